# The Windows build, checked under Wine. scripts/build-windows.sh cross-builds the products and the
# probes into one folder; given that folder, the Linux test run starts them under Wine, each test in
# a Wine prefix of its own, and compares them with the Linux build.

set(VELUNDA_WINDOWS_PRODUCTS "" CACHE PATH "The products of scripts/build-windows.sh, for the tests under Wine")

if(NOT VELUNDA_WINDOWS_PRODUCTS)
    return()
endif()

# The same small VST3 host as the Windows build's, for the Linux build.
add_executable(velunda_plugin_probe tests/windows/probes/PluginProbe.cpp)
target_link_libraries(velunda_plugin_probe PRIVATE tarsoma_juce juce::juce_recommended_config_flags)

find_package(X11 REQUIRED)

# These tests host plug-ins, so they take the helpers compiled for the host's JUCE build.
add_executable(velunda_wine_tests
    tests/windows/DesktopUser.cpp
    tests/windows/DpiGuardOnWindowsTest.cpp
    tests/windows/TarsomaOnWindowsTest.cpp
    tests/windows/VelundaOnWindowsTest.cpp
    tests/windows/WinePrefix.cpp
    tests/TestMain.cpp)
target_include_directories(velunda_wine_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests/windows")
target_link_libraries(velunda_wine_tests PRIVATE tarsoma_test_support X11::X11 X11::Xtst juce::juce_recommended_config_flags)
target_precompile_headers(velunda_wine_tests REUSE_FROM tarsoma_test_support)
# The tests work the display through X, so X errors are no reason to end (VELUNDA_TESTS_OPEN_WINDOWS).
target_compile_definitions(velunda_wine_tests PRIVATE VELUNDA_TESTS_OPEN_WINDOWS=1)
velunda_build_paths(velunda_wine_tests
    VELUNDA_WINDOWS_PRODUCTS "${VELUNDA_WINDOWS_PRODUCTS}"
    TARSOMA_TEST_DATA_FOLDER "${CMAKE_SOURCE_DIR}/tests/host/data"
    VELUNDA_LINUX_PLUGIN_PROBE "$<TARGET_FILE:velunda_plugin_probe>"
    VELUNDA_VST3_PATH "$<TARGET_GENEX_EVAL:Velunda_VST3,$<TARGET_PROPERTY:Velunda_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
add_dependencies(velunda_wine_tests Velunda_VST3 velunda_plugin_probe)
# Each test on a display of its own: the host tests give windows the focus and move the pointer.
set_target_properties(velunda_wine_tests PROPERTIES CROSSCOMPILING_EMULATOR "bash;${CMAKE_SOURCE_DIR}/scripts/own-display.sh")
gtest_discover_tests(velunda_wine_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 900 LABELS wine)
