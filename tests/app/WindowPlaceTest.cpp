// The main window's place kept across starts on a desktop with a window manager (openbox on a
// display of the test's own), which frames the window and holds it to the size limits the window
// asks for, its frame included: the built Tarsoma started on places kept with that frame, at and
// around its smallest size, as a window shrunk to its smallest leaves it, and started again and
// again after the user has resized it.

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

    /** The frame the window manager puts around the window, and the place a first start gives the
        window: centred at 600 by 500 with its frame's corner where the window's would be.
    */
    struct FirstStart
    {
        juce::BorderSize<int> frame;
        juce::Rectangle<int> centred;

        /** The frame as the host keeps it after a place. */
        juce::String frameText() const
        {
            return " frame " + juce::String (frame.getTop()) + " " + juce::String (frame.getLeft()) + " " + juce::String (frame.getBottom())
                   + " " + juce::String (frame.getRight());
        }
    };

    static FirstStart probeFirstStart()
    {
        testing_support::TemporaryFolder home;
        TarsomaProcess probe (home.get());
        FirstStart first;

        if (! probe.waitForWindow() || ! pollUntil ([&] { return probe.getFrameExtents().getTopAndBottom() > 0; }))
        {
            ADD_FAILURE() << "no framed window came up\n" << probe.getErrorOutput();
            return first;
        }

        first.frame = probe.getFrameExtents();
        first.centred = TarsomaProcess::getDefaultBounds().translated (first.frame.getLeft(), first.frame.getTop());
        EXPECT_EQ (probe.waitForScreenBounds (first.centred), first.centred);
        closeAndExpectCleanExit (probe);
        return first;
    }

    WindowManager manager;
};

TEST_F (WindowPlaceTest, ASavedSizeIsRestoredWhenTheWindowWithItsFrameLiesWithinTheLimits)
{
    const auto first = probeFirstStart();
    ASSERT_FALSE (HasFailure());
    const auto& [frame, centred] = first;
    const auto frameText = first.frameText();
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

TEST_F (WindowPlaceTest, AResizedWindowComesBackToTheSamePlaceStartAfterStart)
{
    const auto first = probeFirstStart();
    ASSERT_FALSE (HasFailure());
    const auto& centred = first.centred;

    // Places as the host keeps them once the user has resized the window, and once the user has
    // also moved it.
    for (const auto& place :
         { centred.withSize (centred.getWidth() + 100, centred.getHeight() + 50), juce::Rectangle<int> (502, 290, 640, 480) })
    {
        const auto kept = place.toString() + first.frameText();
        testing_support::TemporaryFolder home;
        writeWindowSetting (home.get(), kept);

        for (int start = 1; start <= 10; ++start)
        {
            SCOPED_TRACE (kept + ", start " + juce::String (start));
            TarsomaProcess host (home.get());
            ASSERT_TRUE (host.waitForWindow()) << host.getErrorOutput();
            EXPECT_EQ (host.waitForScreenBounds (place), place);
            closeAndExpectCleanExit (host);
            ASSERT_EQ (readWindowSetting (home.get()), kept);
        }
    }
}
