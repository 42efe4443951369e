# The plug-in scanner's tests: real plug-ins (Velunda, the misbehaving test plug-ins, Debian's LV2
# plug-ins) scanned in process and in worker copies of the built Tarsoma; a worker that forges its
# replies; and a program that scans in its own process, for the plug-in that brings it down.

add_executable(tarsoma_forged_worker tests/scanning/ForgedWorker.cpp)
target_link_libraries(tarsoma_forged_worker PRIVATE tarsoma_core juce::juce_recommended_config_flags)

add_executable(tarsoma_scan_in_process tests/scanning/ScanInProcess.cpp)
target_link_libraries(tarsoma_scan_in_process PRIVATE tarsoma_core juce::juce_recommended_config_flags)

add_executable(tarsoma_scan_tests
    tests/scanning/OutOfProcessScanTest.cpp
    tests/scanning/ScannerBehaviourTest.cpp
    tests/scanning/ScanTestSupport.cpp
    tests/scanning/WorkerProcessesTest.cpp
    tests/TestMain.cpp)
target_include_directories(tarsoma_scan_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests/scanning")
target_link_libraries(tarsoma_scan_tests PRIVATE tarsoma_core tarsoma_test_support juce::juce_recommended_config_flags)
target_precompile_headers(tarsoma_scan_tests REUSE_FROM tarsoma_test_support)
velunda_build_paths(tarsoma_scan_tests
    TARSOMA_EXECUTABLE "$<TARGET_FILE:Tarsoma>"
    TARSOMA_FORGED_WORKER "$<TARGET_FILE:tarsoma_forged_worker>"
    TARSOMA_SCAN_IN_PROCESS "$<TARGET_FILE:tarsoma_scan_in_process>"
    VELUNDA_VST3_PATH "$<TARGET_GENEX_EVAL:Velunda_VST3,$<TARGET_PROPERTY:Velunda_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
add_dependencies(tarsoma_scan_tests Tarsoma Velunda_VST3 tarsoma_forged_worker tarsoma_scan_in_process)
tarsoma_use_test_plugins(tarsoma_scan_tests StateEcho BusFussy CrashOnScan AbortOnScan HangOnScan SlowOnScan ThrowOnScan)
gtest_discover_tests(tarsoma_scan_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
