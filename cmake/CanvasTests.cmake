# The graph editor canvas in-process: the host's real main window with real plug-ins in its graph,
# driven by mouse events delivered to its window. Each test process gets an X display of its own,
# so focus and menus of tests running side by side never meet.

add_executable(tarsoma_canvas_tests
    tests/app/BackgroundProcess.cpp
    tests/app/HostAppFixture.cpp
    tests/app/JackServer.cpp
    tests/canvas/CanvasFixture.cpp
    tests/canvas/CanvasGeometryTest.cpp
    tests/canvas/DeviceChannelsTest.cpp
    tests/canvas/KeptNodeBoxTest.cpp
    tests/canvas/NodeBoxTest.cpp
    tests/canvas/NodeMenuTest.cpp
    tests/canvas/PointerDriver.cpp
    tests/canvas/StateFileTest.cpp
    tests/canvas/WireDragTest.cpp
    tests/TestMain.cpp)
target_include_directories(tarsoma_canvas_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests/app" "${CMAKE_SOURCE_DIR}/tests/canvas")
target_link_libraries(tarsoma_canvas_tests PRIVATE tarsoma_app tarsoma_test_support X11::X11 PkgConfig::JACK juce::juce_recommended_config_flags)
target_precompile_headers(tarsoma_canvas_tests REUSE_FROM tarsoma_test_support)
target_compile_definitions(tarsoma_canvas_tests PRIVATE VELUNDA_TESTS_OPEN_WINDOWS=1)
velunda_build_paths(tarsoma_canvas_tests ${TARSOMA_VST3_PATH})
add_dependencies(tarsoma_canvas_tests Velunda_VST3)
tarsoma_use_test_plugins(tarsoma_canvas_tests StateEcho BusFussy)
set_target_properties(tarsoma_canvas_tests PROPERTIES CROSSCOMPILING_EMULATOR "bash;${CMAKE_SOURCE_DIR}/scripts/own-display.sh")
gtest_discover_tests(tarsoma_canvas_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
