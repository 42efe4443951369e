# Tarsoma's application tests: the built executable run as a user runs it, watched through X, its
# settings file and its exit code; and the main window's commands and menus in-process.

find_package(X11 REQUIRED)

set(TARSOMA_VST3_PATH
    VELUNDA_VST3_PATH "$<TARGET_GENEX_EVAL:Velunda_VST3,$<TARGET_PROPERTY:Velunda_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")

add_executable(tarsoma_app_tests
    tests/app/CommandsTest.cpp
    tests/app/GraphDocumentComponentTest.cpp
    tests/app/HostAppFixture.cpp
    tests/app/MainWindowTest.cpp
    tests/app/PluginListWindowTest.cpp
    tests/app/PluginWindowAppTest.cpp
    tests/app/TestPluginTypes.cpp
    tests/host/HostTestSupport.cpp
    tests/host/WindowTestSupport.cpp
    tests/host/WitnessPlugin.cpp
    tests/scanning/ScanTestSupport.cpp
    tests/TestMain.cpp)
target_include_directories(tarsoma_app_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests/app" "${CMAKE_SOURCE_DIR}/tests/host" "${CMAKE_SOURCE_DIR}/tests/scanning")
target_link_libraries(tarsoma_app_tests PRIVATE tarsoma_app tarsoma_test_support X11::X11 juce::juce_recommended_config_flags)
target_precompile_headers(tarsoma_app_tests REUSE_FROM tarsoma_test_support)
target_compile_definitions(tarsoma_app_tests PRIVATE VELUNDA_TESTS_OPEN_WINDOWS=1)
velunda_build_paths(tarsoma_app_tests ${TARSOMA_VST3_PATH})
add_dependencies(tarsoma_app_tests Velunda_VST3)
tarsoma_use_test_plugins(tarsoma_app_tests StateEcho BusFussy)
gtest_discover_tests(tarsoma_app_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)

# The device tests run a JACK server of their own and read its graph as a client.
pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack)

add_executable(tarsoma_run_tests
    tests/app/AudioDeviceTest.cpp
    tests/app/BackgroundProcess.cpp
    tests/app/CommandLineTest.cpp
    tests/app/JackServer.cpp
    tests/app/JackServerTest.cpp
    tests/app/SettingsFileTest.cpp
    tests/app/TarsomaProcess.cpp
    tests/app/UserPathRunTest.cpp
    tests/TestMain.cpp)
target_include_directories(tarsoma_run_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests/app")
# The framework's VST3 hosting describes Velunda for the graph files the tests write.
target_link_libraries(tarsoma_run_tests PRIVATE tarsoma_test_support X11::X11 PkgConfig::JACK juce::juce_recommended_config_flags)
target_precompile_headers(tarsoma_run_tests REUSE_FROM tarsoma_test_support)
velunda_build_paths(tarsoma_run_tests TARSOMA_EXECUTABLE "$<TARGET_FILE:Tarsoma>" ${TARSOMA_VST3_PATH})
add_dependencies(tarsoma_run_tests Tarsoma Velunda_VST3)
gtest_discover_tests(tarsoma_run_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)

# Real audio through the built host on a JACK server of the test's own, compared with the same
# plug-ins hosted directly in the test, which therefore links the host's code; graphs opened in the
# running host as a user opens them (keys, menus and drops through X); the document component
# in-process on such a server while nodes are removed; and the built host quitting with plug-ins
# whose teardown is hard. Build with -DVELUNDA_TSAN=ON to run it under ThreadSanitizer.
add_executable(tarsoma_audio_tests
    tests/windows/DesktopUser.cpp
    tests/app/BackgroundProcess.cpp
    tests/app/JackServer.cpp
    tests/app/JackTestClient.cpp
    tests/app/RealAudioTest.cpp
    tests/app/TarsomaProcess.cpp
    tests/app/TeardownRunTest.cpp
    tests/host/HostTestSupport.cpp
    tests/TestMain.cpp)
target_include_directories(tarsoma_audio_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests/app" "${CMAKE_SOURCE_DIR}/tests/host" "${CMAKE_SOURCE_DIR}/tests/windows")
target_link_libraries(tarsoma_audio_tests PRIVATE tarsoma_app tarsoma_test_support X11::X11 X11::Xtst PkgConfig::JACK juce::juce_recommended_config_flags)
target_precompile_headers(tarsoma_audio_tests REUSE_FROM tarsoma_test_support)
target_compile_definitions(tarsoma_audio_tests PRIVATE VELUNDA_TESTS_OPEN_WINDOWS=1)
velunda_build_paths(tarsoma_audio_tests TARSOMA_EXECUTABLE "$<TARGET_FILE:Tarsoma>" ${TARSOMA_VST3_PATH})
add_dependencies(tarsoma_audio_tests Tarsoma Velunda_VST3)
tarsoma_use_test_plugins(tarsoma_audio_tests LatencyOnDelete ReadyRunLoop)
# Real-time audio: each test runs alone, so that the other tests' load costs it fewer xruns.
gtest_discover_tests(tarsoma_audio_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)

# The main window on a desktop: with a window manager, which frames the window and holds it to its
# size limits; worked by a user with keys, menus and drops; and quit in each way a user quits it,
# with every window open. Each test process gets an X display of its own, so that the manager it
# starts, the focus and the keys concern no other test's windows.
add_executable(tarsoma_desktop_tests
    tests/windows/DesktopUser.cpp
    tests/app/BackgroundProcess.cpp
    tests/app/QuitDesktopTest.cpp
    tests/app/TarsomaProcess.cpp
    tests/app/UserPathDesktopTest.cpp
    tests/app/WindowManager.cpp
    tests/app/WindowPlaceTest.cpp
    tests/TestMain.cpp)
target_include_directories(tarsoma_desktop_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests/app" "${CMAKE_SOURCE_DIR}/tests/windows")
# The framework's VST3 hosting describes Velunda for the graph files the tests write.
target_link_libraries(tarsoma_desktop_tests PRIVATE tarsoma_test_support X11::X11 X11::Xtst juce::juce_recommended_config_flags)
target_precompile_headers(tarsoma_desktop_tests REUSE_FROM tarsoma_test_support)
velunda_build_paths(tarsoma_desktop_tests TARSOMA_EXECUTABLE "$<TARGET_FILE:Tarsoma>" ${TARSOMA_VST3_PATH})
add_dependencies(tarsoma_desktop_tests Tarsoma Velunda_VST3)
set_target_properties(tarsoma_desktop_tests PROPERTIES CROSSCOMPILING_EMULATOR "bash;${CMAKE_SOURCE_DIR}/scripts/own-display.sh")
gtest_discover_tests(tarsoma_desktop_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)

# The host fed mutants of the files it saves, named with the user-path table: long, so it is no
# part of the test command; scripts/mutation-run.sh builds and runs it.
add_executable(tarsoma_mutation_run EXCLUDE_FROM_ALL
    tests/windows/DesktopUser.cpp
    tests/app/TarsomaProcess.cpp
    tests/host/HostTestSupport.cpp
    tests/mutation/MutationRun.cpp
    tests/TestMain.cpp)
target_include_directories(tarsoma_mutation_run PRIVATE "${CMAKE_SOURCE_DIR}/tests/app" "${CMAKE_SOURCE_DIR}/tests/host" "${CMAKE_SOURCE_DIR}/tests/windows")
target_link_libraries(tarsoma_mutation_run PRIVATE tarsoma_app tarsoma_test_support X11::X11 X11::Xtst juce::juce_recommended_config_flags)
target_precompile_headers(tarsoma_mutation_run REUSE_FROM tarsoma_test_support)
target_compile_definitions(tarsoma_mutation_run PRIVATE VELUNDA_TESTS_OPEN_WINDOWS=1)
velunda_build_paths(tarsoma_mutation_run TARSOMA_EXECUTABLE "$<TARGET_FILE:Tarsoma>" ${TARSOMA_VST3_PATH})
add_dependencies(tarsoma_mutation_run Tarsoma Velunda_VST3)
