// The main window's place kept across starts on a desktop with a window manager (openbox on a
// display of the test's own), which frames the window and holds it to the size limits the window
// asks for, its frame included: the built Tarsoma started on places kept with that frame, at and
// around its smallest size, as a window shrunk to its smallest leaves it.

#include "TarsomaProcess.h"
#include "TestSupport.h"
#include "WindowManager.h"

#include <gtest/gtest.h>

namespace juce
{
// Places are printed as the settings keep them.
void PrintTo (const Rectangle<int>& r, std::ostream* os)
{
    *os << r.toString();
}
} // namespace juce

namespace
{
juce::String readWindowSetting (const juce::File& home)
{
    if (const auto xml = juce::parseXML (TarsomaProcess::settingsFileFor (home)))
        for (const auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == "mainWindowPos")
                return value->getStringAttribute ("val");

    return {};
}

void writeWindowSetting (const juce::File& home, const juce::String& state)
{
    const auto settings = TarsomaProcess::settingsFileFor (home);
    settings.getParentDirectory().createDirectory();
    settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"mainWindowPos\" val=\"" + state
                              + "\"/></PROPERTIES>\n");
}

void closeAndExpectCleanExit (TarsomaProcess& host)
{
    host.requestClose();
    EXPECT_EQ (host.waitForExit(), 0) << host.getErrorOutput();
}

/** The smallest the window may be, its frame included. */
const juce::Point<int> smallestFramed { 500, 400 };
} // namespace

class WindowPlaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (manager.waitUntilReady()) << "openbox did not start (scripts/install-deps.sh installs it): " << manager.getOutput();
    }

    WindowManager manager;
};

TEST_F (WindowPlaceTest, ASavedSizeIsRestoredWhenTheWindowWithItsFrameLiesWithinTheLimits)
{
    // The frame the window manager puts around the window, as a first start shows it.
    juce::BorderSize<int> frame;
    juce::Rectangle<int> centred;

    {
        testing_support::TemporaryFolder home;
        TarsomaProcess probe (home.get());
        ASSERT_TRUE (probe.waitForWindow()) << probe.getErrorOutput();
        ASSERT_TRUE (pollUntil ([&] { return probe.getFrameExtents().getTopAndBottom() > 0; }));
        frame = probe.getFrameExtents();

        // Centred at 600 by 500 with its frame's corner where the window's would be.
        centred = TarsomaProcess::getDefaultBounds().translated (frame.getLeft(), frame.getTop());
        EXPECT_EQ (probe.waitForScreenBounds (centred), centred);
        closeAndExpectCleanExit (probe);
    }

    const auto frameText = " frame " + juce::String (frame.getTop()) + " " + juce::String (frame.getLeft()) + " "
                           + juce::String (frame.getBottom()) + " " + juce::String (frame.getRight());
    const auto smallestWidth = smallestFramed.x - frame.getLeftAndRight();
    const auto smallestHeight = smallestFramed.y - frame.getTopAndBottom();

    struct Case
    {
        int width, height;
        bool restored;
    };

    for (const auto& c :
         { Case { smallestWidth, smallestHeight, true }, Case { smallestWidth + 1, smallestHeight, true },
           Case { smallestWidth, smallestHeight + 1, true }, Case { smallestFramed.x, smallestFramed.y, true }, Case { 700, 600, true },
           Case { smallestWidth - 1, smallestHeight, false }, Case { smallestWidth, smallestHeight - 1, false },
           Case { smallestWidth - 1, smallestHeight - 1, false }, Case { 20, 20, false } })
    {
        const juce::Rectangle<int> saved (101, 120, c.width, c.height);
        const auto state = saved.toString() + frameText;
        SCOPED_TRACE (state);

        testing_support::TemporaryFolder home;
        writeWindowSetting (home.get(), state);

        TarsomaProcess host (home.get());
        ASSERT_TRUE (host.waitForWindow()) << host.getErrorOutput();
        const auto expected = c.restored ? saved : centred;
        EXPECT_EQ (host.waitForScreenBounds (expected), expected);
        closeAndExpectCleanExit (host);

        // The size it came back at is the one kept for the next start.
        juce::StringArray kept;
        kept.addTokens (readWindowSetting (home.get()), false);
        EXPECT_EQ (kept[2] + " " + kept[3], juce::String (expected.getWidth()) + " " + juce::String (expected.getHeight()))
            << kept.joinIntoString (" ");
    }
}
