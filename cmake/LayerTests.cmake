# Tarsoma's folders include one another only as the layer table of ARCHITECTURE.md allows.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_test(NAME HostLayers.EveryIncludeFollowsTheLayerTable
         COMMAND Python3::Interpreter "${CMAKE_SOURCE_DIR}/scripts/check-layers.py" --root "${CMAKE_SOURCE_DIR}")
