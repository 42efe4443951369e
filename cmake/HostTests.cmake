# The host's GoogleTest suites. They link the host's own JUCE build, so they link the helpers
# compiled for it (tarsoma_test_support) and compile the test main themselves.

add_executable(tarsoma_tests
    tests/host/AutoScaleTest.cpp
    tests/host/BusLayoutEditorTest.cpp
    tests/host/DebugLogWindowTest.cpp
    tests/host/GraphFileFormatTest.cpp
    tests/host/GraphFileParserTest.cpp
    tests/host/GraphReadingRulesTest.cpp
    tests/host/HostTestSupport.cpp
    tests/host/InternalPluginFormatTest.cpp
    tests/host/Lv2PortCheckTest.cpp
    tests/host/Lv2TextTest.cpp
    tests/host/MalformedGraphFileTest.cpp
    tests/host/NodePreparationTest.cpp
    tests/host/PluginGraphTest.cpp
    tests/host/PluginWindowTest.cpp
    tests/host/StateTextTest.cpp
    tests/host/UncreatablePluginTest.cpp
    tests/host/TeardownTest.cpp
    tests/host/WindowTestSupport.cpp
    tests/host/WitnessPlugin.cpp
    tests/TestMain.cpp)
target_include_directories(tarsoma_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests/host")
target_link_libraries(tarsoma_tests PRIVATE tarsoma_core tarsoma_test_support X11::X11 juce::juce_recommended_config_flags)
target_precompile_headers(tarsoma_tests REUSE_FROM tarsoma_test_support)
# The alert tests open windows on the bare X server.
target_compile_definitions(tarsoma_tests PRIVATE VELUNDA_TESTS_OPEN_WINDOWS=1)
velunda_build_paths(tarsoma_tests
    TARSOMA_TEST_DATA_FOLDER "${CMAKE_SOURCE_DIR}/tests/host/data"
    VELUNDA_VST3_PATH "$<TARGET_GENEX_EVAL:Velunda_VST3,$<TARGET_PROPERTY:Velunda_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
add_dependencies(tarsoma_tests Velunda_VST3)
tarsoma_use_test_plugins(tarsoma_tests StateEcho BusFussy FewPrograms ManyPrograms LatencyOnDelete ReadyRunLoop)
gtest_discover_tests(tarsoma_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
