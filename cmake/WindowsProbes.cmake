# The programs that check the Windows build under Wine (see cmake/WindowsTests.cmake): a small VST3
# host that reports what it finds in a plug-in and renders audio through it, a program that holds
# the host's DPI guard and reports the thread's DPI context, and the test plug-in that crashes
# while it is scanned.

add_executable(velunda_plugin_probe tests/windows/probes/PluginProbe.cpp)
target_link_libraries(velunda_plugin_probe PRIVATE tarsoma_juce juce::juce_recommended_config_flags)

if(WIN32)
    # CommandLineToArgvW, for arguments outside the ANSI code page.
    target_link_libraries(velunda_plugin_probe PRIVATE shell32)
endif()

add_executable(tarsoma_dpi_probe WIN32 tests/windows/probes/DpiGuardProbe.cpp)
target_link_libraries(tarsoma_dpi_probe PRIVATE tarsoma_core juce::juce_recommended_config_flags)

include(TestPlugins)
