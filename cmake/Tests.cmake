# GoogleTest suites, registered with CTest.

find_package(GTest REQUIRED)
include(GoogleTest)

# velunda_add_test_support(<name> <framework library> [DSP])
#
# The helpers every suite shares (TestSupport, UserPath), compiled once for one of the framework's
# two builds, with the precompiled headers that the suites of that build reuse
# (cmake/PrecompiledHeaders.cmake). Its sources are compiled as an executable's are (-fPIE), so that
# the executables can take its precompiled header.
function(velunda_add_test_support name framework)
    add_library(${name} STATIC tests/TestSupport.cpp tests/UserPath.cpp)
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/tests")
    target_link_libraries(${name} PUBLIC GTest::gtest ${framework} PRIVATE juce::juce_recommended_config_flags)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${name} PRIVATE -fPIE)
    velunda_precompile_framework_headers(${name} TESTS ${ARGN})
endfunction()

# The plug-in's build of the framework, for the suites that run its code in-process; the host's
# (tarsoma_juce), for those that host plug-ins.
velunda_add_test_support(velunda_test_support velunda_juce DSP)
velunda_add_test_support(tarsoma_test_support tarsoma_juce)

# The entry point of the suites that open no windows.
add_library(velunda_test_main STATIC tests/TestMain.cpp)
target_link_libraries(velunda_test_main PUBLIC velunda_test_support PRIVATE juce::juce_recommended_config_flags)
set_target_properties(velunda_test_main PROPERTIES POSITION_INDEPENDENT_CODE OFF)
target_compile_options(velunda_test_main PRIVATE -fPIE)
target_precompile_headers(velunda_test_main REUSE_FROM velunda_test_support)

# The plug-in's code in-process.
add_executable(velunda_tests
    tests/ConvolutionEngineTest.cpp
    tests/FilterLoadingTest.cpp
    tests/ProcessorTest.cpp
    tests/LevelMeterSourceTest.cpp
    tests/CfgLoadingTest.cpp)
target_link_libraries(velunda_tests PRIVATE velunda_core velunda_test_main juce::juce_recommended_config_flags)
target_precompile_headers(velunda_tests REUSE_FROM velunda_test_support)
gtest_discover_tests(velunda_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)

# The partitioned convolution against direct convolution and the framework's.
add_executable(velunda_convolution_tests tests/PartitionedConvolverTest.cpp)
target_link_libraries(velunda_convolution_tests PRIVATE velunda_core velunda_test_main juce::juce_recommended_config_flags)
target_precompile_headers(velunda_convolution_tests REUSE_FROM velunda_test_support)
gtest_discover_tests(velunda_convolution_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)

# The impulse-response resampler's quality.
add_executable(velunda_resampler_tests tests/ResamplerTest.cpp)
target_link_libraries(velunda_resampler_tests PRIVATE velunda_core velunda_test_main juce::juce_recommended_config_flags)
target_precompile_headers(velunda_resampler_tests REUSE_FROM velunda_test_support)
gtest_discover_tests(velunda_resampler_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)

# Counts every heap call made on the audio thread; its own binary, since it replaces malloc.
add_executable(velunda_alloc_tests tests/AudioThreadAllocationTest.cpp tests/AllocationCounter.cpp)
target_link_libraries(velunda_alloc_tests PRIVATE velunda_core velunda_test_main juce::juce_recommended_config_flags)
target_precompile_headers(velunda_alloc_tests REUSE_FROM velunda_test_support)
# Exported symbols let the counter name the functions in the call stack it reports.
set_target_properties(velunda_alloc_tests PROPERTIES ENABLE_EXPORTS ON)
gtest_discover_tests(velunda_alloc_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)

# Loading, clearing and re-preparing while the audio thread runs. Build with -DVELUNDA_TSAN=ON to
# run it under ThreadSanitizer.
add_executable(velunda_stress_tests tests/EngineStressTest.cpp)
target_link_libraries(velunda_stress_tests PRIVATE velunda_core velunda_test_main juce::juce_recommended_config_flags)
target_precompile_headers(velunda_stress_tests REUSE_FROM velunda_test_support)
gtest_discover_tests(velunda_stress_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600
    ENVIRONMENT "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp")

# The saved state: its layout, restores, hostile bytes, and saving while other threads run. Build
# with -DVELUNDA_TSAN=ON to run it under ThreadSanitizer.
add_executable(velunda_state_tests tests/StateTest.cpp)
target_link_libraries(velunda_state_tests PRIVATE velunda_core velunda_test_main juce::juce_recommended_config_flags)
target_precompile_headers(velunda_state_tests REUSE_FROM velunda_test_support)
gtest_discover_tests(velunda_state_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)

# The editor on a real processor, drawn and clicked under a display. Each test process gets an
# Xvfb server of its own, so tests running side by side never see each other's windows, focus or
# pointer. Its own main ignores the X errors of a bare X server.
find_package(X11 REQUIRED)
add_executable(velunda_editor_tests
    tests/EditorTest.cpp
    tests/TestMain.cpp
    tests/EditorTestSupport.cpp
    tests/FilterbankPanelTest.cpp
    tests/LevelMeterTest.cpp
    tests/LookAndFeelTest.cpp
    tests/RadioButtonPanelTest.cpp)
target_link_libraries(velunda_editor_tests PRIVATE velunda_core velunda_test_support X11::X11 juce::juce_recommended_config_flags)
target_precompile_headers(velunda_editor_tests REUSE_FROM velunda_test_support)
target_compile_definitions(velunda_editor_tests PRIVATE VELUNDA_TESTS_OPEN_WINDOWS=1)
set_target_properties(velunda_editor_tests PROPERTIES CROSSCOMPILING_EMULATOR "bash;${CMAKE_SOURCE_DIR}/scripts/own-display.sh")
gtest_discover_tests(velunda_editor_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)

# The built plug-in, loaded as a host loads it: through the host's own build of the framework, with
# its VST3 hosting, which spares the tests a third copy of the framework.

add_executable(velunda_vst3_tests tests/Vst3HostingTest.cpp tests/Vst3StateTest.cpp tests/TestMain.cpp)
target_link_libraries(velunda_vst3_tests PRIVATE tarsoma_test_support juce::juce_recommended_config_flags)
target_precompile_headers(velunda_vst3_tests REUSE_FROM tarsoma_test_support)
# The VST3 SDK's interfaces that the framework does not wrap, such as the program list.
target_link_libraries(velunda_vst3_tests PRIVATE juce_vst3_headers)
add_dependencies(velunda_vst3_tests Velunda_VST3)
velunda_build_paths(velunda_vst3_tests
    VELUNDA_VST3_PATH "$<TARGET_GENEX_EVAL:Velunda_VST3,$<TARGET_PROPERTY:Velunda_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
gtest_discover_tests(velunda_vst3_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)

# The host's test plug-ins, loaded as the host's tests load them.
include(TestPlugins)

add_executable(tarsoma_test_plugins_tests tests/TestPluginsTest.cpp tests/TestMain.cpp)
target_link_libraries(tarsoma_test_plugins_tests PRIVATE tarsoma_test_support juce::juce_recommended_config_flags)
target_precompile_headers(tarsoma_test_plugins_tests REUSE_FROM tarsoma_test_support)
tarsoma_use_test_plugins(tarsoma_test_plugins_tests StateEcho BusFussy)
gtest_discover_tests(tarsoma_test_plugins_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)

# Velunda loaded after another plug-in built on the same framework, as a host's process may hold.
tarsoma_use_test_plugins(velunda_vst3_tests StateEcho)
