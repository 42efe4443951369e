// The built Tarsoma opening and saving a graph whose path a user named in every way a user opens
// and saves one with the keyboard, the menus and a drop: each name of the table works as an ASCII
// name does. Each test has a display of its own, as it gives windows the focus.

#include "DesktopUser.h"
#include "TarsomaProcess.h"
#include "TestSupport.h"
#include "UserPath.h"

#include <gtest/gtest.h>

using testing_support::UserPath;

namespace
{
juce::String readRecentFiles (const juce::File& home)
{
    if (const auto xml = juce::parseXMLIfTagMatches (TarsomaProcess::settingsFileFor (home), "PROPERTIES"))
        for (const auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == "recentFilterGraphFiles")
                return value->getStringAttribute ("val");

    return {};
}
} // namespace

class TarsomaDesktopOnUserPath : public testing::TestWithParam<UserPath>
{
protected:
    testing_support::TemporaryFolder home;
};

TEST_P (TarsomaDesktopOnUserPath, OpensTheGraphThroughTheMenusAndADropAndSavesIt)
{
    const auto graph = GetParam().in (home.get(), ".filtergraph");
    ASSERT_TRUE (graph.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FILTERGRAPH/>\n"));
    const auto title = graph.getFileName() + " - Tarsoma";

    TarsomaProcess host (home.get(), { graph.getFullPathName() });
    DesktopUser desktop;
    ASSERT_TRUE (desktop.isConnected());
    ASSERT_TRUE (host.waitForWindow()) << host.getErrorOutput();
    const auto window = desktop.waitForWindow (title, 30000);
    ASSERT_NE (window, 0u) << host.getTitle() << "\n" << host.getErrorOutput();

    // A key, click or drop that comes while the host is still busy (on a loaded machine) may be
    // missed, as a user's may: each way is tried again until the title shows its outcome.
    const auto titleAfter = [&] (const juce::String& expected, const std::function<void()>& action) {
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            action();

            if (host.waitForTitle (expected, 20000))
                return true;
        }

        return false;
    };

    const auto startNewGraph = [&] { return titleAfter ("Tarsoma", [&] { desktop.pressControlKey (window, "n"); }); };

    // File > Open...: the chooser offers the file last opened, taken with the Return key.
    ASSERT_TRUE (startNewGraph());
    EXPECT_TRUE (titleAfter (title,
                             [&] {
                                 auto chooser = desktop.findWindow ("Load a graph");

                                 if (chooser == 0)
                                 {
                                     desktop.pressControlKey (window, "o");
                                     chooser = desktop.waitForWindow ("Load a graph", 30000);
                                 }

                                 desktop.pressKeys (chooser, { "Return" });
                             }))
        << "File > Open...: " << host.getTitle();

    // File > Open recent file, its newest entry: "New", "Open...", "Open recent file", then the
    // submenu's first entry. A click on the menu bar while the last menu closes only ends that one.
    ASSERT_TRUE (startNewGraph());
    EXPECT_TRUE (titleAfter (title,
                             [&] {
                                 const auto windowsBefore = desktop.countShownWindows();
                                 pollUntil ([&] {
                                     desktop.click (desktop.getScreenBounds (window).getTopLeft() + juce::Point<int> (12, 10));
                                     return pollUntil ([&] { return desktop.countShownWindows() > windowsBefore; }, 5000);
                                 });
                                 desktop.pressKeys (window, { "Down", "Down", "Down", "Right", "Return" });
                             }))
        << "File > Open recent file: " << host.getTitle();

    ASSERT_TRUE (startNewGraph());
    EXPECT_TRUE (
        titleAfter (title,
                    [&] { desktop.dropFiles (window, { graph.getFullPathName() }, desktop.getScreenBounds (window).getCentre(), 3); }))
        << "dropped: " << host.getTitle();

    // File > Save writes the file again in the host's own form.
    const auto written = graph.loadFileAsString();
    const auto saved = [&] { return graph.loadFileAsString() != written; };
    EXPECT_TRUE (pollUntil ([&] {
        desktop.pressControlKey (window, "s");
        return pollUntil (saved, 20000);
    })) << graph.loadFileAsString();
    EXPECT_NE (juce::parseXMLIfTagMatches (graph, "FILTERGRAPH"), nullptr);

    EXPECT_TRUE (host.isRunning()) << host.getErrorOutput();
    host.requestClose();
    EXPECT_EQ (host.waitForExit(), 0) << host.getErrorOutput();
    EXPECT_EQ (readRecentFiles (home.get()), graph.getFullPathName());
}

INSTANTIATE_TEST_SUITE_P (UserPaths, TarsomaDesktopOnUserPath, testing::ValuesIn (UserPath::table()), UserPath::testName);
