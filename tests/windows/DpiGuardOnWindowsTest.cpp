// The host's DPI guard on Windows, where it has an effect: a program that, like Tarsoma, lets the
// framework make the process per-monitor DPI-aware holds the guard under Wine, which implements
// the per-thread DPI context, and reports what the system says of the thread.

#include "TestSupport.h"
#include "WinePrefix.h"

#include <gtest/gtest.h>

using namespace testing_support;

TEST (DpiGuardOnWindows, SwitchesTheThreadToUnawareForAScaledPluginAndRestoresIt)
{
    const auto probe = juce::File (VELUNDA_WINDOWS_PRODUCTS).getChildFile ("tarsoma_dpi_probe.exe");
    ASSERT_TRUE (probe.existsAsFile()) << probe.getFullPathName();

    const WinePrefix prefix;
    ASSERT_TRUE (prefix.isReady()) << prefix.getBootOutput();

    const TemporaryFolder folder;
    const auto report = folder.file ("dpi.txt");
    const auto result = prefix.run (probe, { WinePrefix::windowsPath (report) }, 120000);
    ASSERT_TRUE (result.finished) << result.output;
    ASSERT_EQ (result.exitCode, 0) << result.output;

    juce::StringArray lines;
    lines.addLines (report.loadFileAsString());
    lines.removeEmptyStrings();

    const juce::StringArray expected { "before: per-monitor", "guarded: unaware", "restored: per-monitor", "unscaled: per-monitor",
                                       "after-unscaled: per-monitor" };
    EXPECT_EQ (lines, expected) << lines.joinIntoString ("\n");
}
