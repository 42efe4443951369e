# Tarsoma's start-up and its "Create Plug-in" menu. Run under a display:
#   xvfb-run -a build/tarsoma_startup_bench

find_package(X11 REQUIRED)

add_executable(tarsoma_startup_bench bench/HostStartupBench.cpp tests/app/TarsomaProcess.cpp tests/app/TestPluginTypes.cpp)
target_include_directories(tarsoma_startup_bench PRIVATE "${CMAKE_SOURCE_DIR}/tests/app")
target_link_libraries(tarsoma_startup_bench PRIVATE tarsoma_app benchmark::benchmark X11::X11 juce::juce_recommended_config_flags)
target_compile_definitions(tarsoma_startup_bench PRIVATE
    TARSOMA_EXECUTABLE="$<TARGET_FILE:Tarsoma>"
    VELUNDA_VST3_PATH="$<TARGET_GENEX_EVAL:Velunda_VST3,$<TARGET_PROPERTY:Velunda_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
add_dependencies(tarsoma_startup_bench Tarsoma Velunda_VST3)
