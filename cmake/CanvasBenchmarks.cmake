# The graph editor canvas: rebuilding and painting its boxes and wires, and dragging a box. Run
# under a display: xvfb-run -a build/tarsoma_canvas_bench
add_executable(tarsoma_canvas_bench bench/CanvasBench.cpp tests/app/TestPluginTypes.cpp)
target_include_directories(tarsoma_canvas_bench PRIVATE "${CMAKE_SOURCE_DIR}/tests/app")
target_link_libraries(tarsoma_canvas_bench PRIVATE tarsoma_app benchmark::benchmark X11::X11 juce::juce_recommended_config_flags)
target_compile_definitions(tarsoma_canvas_bench PRIVATE
    VELUNDA_VST3_PATH="$<TARGET_GENEX_EVAL:Velunda_VST3,$<TARGET_PROPERTY:Velunda_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
add_dependencies(tarsoma_canvas_bench Velunda_VST3)
