# The host's benchmarks: opening and saving a graph document of real plug-ins.
add_executable(tarsoma_graph_bench bench/GraphDocumentBench.cpp)
target_link_libraries(tarsoma_graph_bench PRIVATE tarsoma_core benchmark::benchmark juce::juce_recommended_config_flags)
add_dependencies(tarsoma_graph_bench Velunda_VST3)
target_compile_definitions(tarsoma_graph_bench PRIVATE
    TARSOMA_VELUNDA_VST3_PATH="$<TARGET_GENEX_EVAL:Velunda_VST3,$<TARGET_PROPERTY:Velunda_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")

# Scanning plug-ins in process and in a worker copy of Tarsoma.
add_executable(tarsoma_scan_bench bench/ScanBench.cpp)
target_link_libraries(tarsoma_scan_bench PRIVATE tarsoma_core benchmark::benchmark juce::juce_recommended_config_flags)
add_dependencies(tarsoma_scan_bench Tarsoma Velunda_VST3)
target_compile_definitions(tarsoma_scan_bench PRIVATE
    TARSOMA_EXECUTABLE="$<TARGET_FILE:Tarsoma>"
    VELUNDA_VST3_PATH="$<TARGET_GENEX_EVAL:Velunda_VST3,$<TARGET_PROPERTY:Velunda_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")

# The audio-processor player's and the graph's cost over the plug-ins they run.
add_executable(tarsoma_player_bench bench/PlayerCostBench.cpp)
target_link_libraries(tarsoma_player_bench PRIVATE tarsoma_core benchmark::benchmark juce::juce_recommended_config_flags)
