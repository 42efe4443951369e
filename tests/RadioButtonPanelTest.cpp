/*
 * Checks a panel of six bank toggle buttons bound to the processor's filter index parameter. The
 * fixture builds the processor, a host-event log and the panel. It wraps each button's click
 * handler so the bank index and toggle state are recorded before the panel's own handler runs, and
 * it registers a listener that collects reported banks. Tests cover the child layout, the row
 * geometry, gestures written by clicks, host changes picked up by the panel's poll, and disabled
 * buttons.
 */
#include "EditorTestSupport.h"
#include "editor/RadioButtonPanel.h"
#include "editor/VLXLookAndFeel.h"

#include <VelundaAssets.h>
#include <gtest/gtest.h>

using namespace editor_testing;
using testing_support::pumpFor;

namespace
{
const juce::Colour selectedColour { 0xff88c2f9 };
const juce::Colour unselectedColour { 0xffb5b5b5 };

// Keeps every bank index the panel reports, in call order, so tests can tell one notification from
// several.
struct SelectionLog : public RadioButtonPanel::Listener
{
    void bankSelected (int bankIndex) override { banks.push_back (bankIndex); }
    std::vector<int> banks;
};

// Gives an empty image for null or for any drawable that is not a DrawableImage, so a tile
// comparison fails instead of crashing.
juce::Image imageOf (const juce::Drawable* drawable)
{
    const auto* image = dynamic_cast<const juce::DrawableImage*> (drawable);
    return image != nullptr ? image->getImage() : juce::Image();
}

class RadioButtonPanelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // This write happens before the log is created, so events recorded by tests start from a
        // known selection.
        setFilterIndex (initialIndex);
        log = std::make_unique<HostLog> (*processor);
        panel = std::make_unique<RadioButtonPanel> (*processor->filterIndex, 6);
        panel->setBounds (0, 0, 117, 545);
        panel->addListener (&selections);

        // Records which click handlers run, in order, around the panel's own.
        for (int i = 0; i < panel->bankButtons.size(); ++i)
        {
            auto* button = panel->bankButtons[i];
            // The panel's handler is captured by value and called after recording, so the toggle
            // state logged is the one the panel's handler sees.
            button->onClick = [this, button, i, original = button->onClick] {
                handlers.push_back ({ i, button->getToggleState() });
                original();
            };
        }
    }

    // The panel is declared before the listener, so the listener is destroyed first; removing it
    // here keeps the panel from holding a dangling pointer.
    void TearDown() override { panel->removeListener (&selections); }

    void setFilterIndex (int index)
    {
        auto* p = processor->filterIndex;
        // Writes the way a host would, through the parameter's normalised 0..1 value.
        p->setValueNotifyingHost (p->convertTo0to1 ((float) index));
    }

    // Each bank owns three consecutive children: button, caption, number. Bank 2 uses children 6,
    // 7 and 8. The reference dynamic_cast throws std::bad_cast if that child is another type.
    juce::DrawableText& caption (int bank) { return dynamic_cast<juce::DrawableText&> (*panel->getChildComponent (3 * bank + 1)); }
    juce::DrawableText& number (int bank) { return dynamic_cast<juce::DrawableText&> (*panel->getChildComponent (3 * bank + 2)); }

    // Checks all six banks: only the given one is toggled on, and only its two texts use the
    // selected colour.
    void expectSelected (int bank)
    {
        for (int i = 0; i < 6; ++i)
        {
            const auto colour = i == bank ? selectedColour : unselectedColour;
            EXPECT_EQ (panel->bankButtons[i]->getToggleState(), i == bank) << "bank " << i;
            EXPECT_EQ (caption (i).getColour(), colour) << "bank " << i;
            EXPECT_EQ (number (i).getColour(), colour) << "bank " << i;
        }
    }

    float normalised (int bank) const { return processor->filterIndex->convertTo0to1 ((float) bank); }

    static constexpr int initialIndex = 1;
    std::unique_ptr<PallimoAudioProcessor> processor = makeProcessor();
    std::unique_ptr<HostLog> log;
    std::unique_ptr<RadioButtonPanel> panel;
    SelectionLog selections;
    std::vector<std::pair<int, bool>> handlers;
};
} // namespace

TEST_F (RadioButtonPanelTest, BuildsOneImageButtonWithTwoTextsPerBank)
{
    // 18 children is six banks times three.
    ASSERT_EQ (panel->getNumChildComponents(), 18);
    ASSERT_EQ (panel->bankButtons.size(), 6);

    const auto offTile = juce::ImageCache::getFromMemory (VelundaAssets::bank_off_png, VelundaAssets::bank_off_pngSize);
    const auto onTile = juce::ImageCache::getFromMemory (VelundaAssets::bank_on_png, VelundaAssets::bank_on_pngSize);
    ASSERT_EQ (offTile.getBounds(), juce::Rectangle<int> (0, 0, 113, 89));
    ASSERT_EQ (onTile.getBounds(), juce::Rectangle<int> (0, 0, 113, 89));

    for (int i = 0; i < 6; ++i)
    {
        auto* button = panel->bankButtons[i];
        EXPECT_EQ (panel->getChildComponent (3 * i), button);
        EXPECT_EQ (button->getName(), juce::String (i) + " p");
        EXPECT_EQ (button->getButtonText(), "Filterbank " + juce::String (i + 1));
        EXPECT_EQ (button->getStyle(), juce::DrawableButton::ImageRaw);
        EXPECT_EQ (button->getRadioGroupId(), 8002);
        EXPECT_TRUE (button->getClickingTogglesState());

        const auto on = button->getToggleState();
        // Normal and hover images follow the toggle state, while the pressed image is always the
        // lit tile.
        EXPECT_EQ (imageOf (button->getNormalImage()), on ? onTile : offTile);
        EXPECT_EQ (imageOf (button->getOverImage()), on ? onTile : offTile);
        EXPECT_EQ (imageOf (button->getDownImage()), onTile);

        EXPECT_EQ (caption (i).getText(), "FILTERBANK");
        EXPECT_EQ (number (i).getText(), juce::String (i + 1));
        EXPECT_FLOAT_EQ (caption (i).getFontHeight(), 14.0f);
        EXPECT_FLOAT_EQ (number (i).getFontHeight(), 22.0f);
        EXPECT_EQ (caption (i).getFont().getTypefacePtr(), getLabelFont().getTypefacePtr());
        EXPECT_FALSE (takesClicks (caption (i)));
        EXPECT_FALSE (takesClicks (number (i)));
    }

    expectSelected (initialIndex);
    EXPECT_TRUE (panel->isTimerRunning());
    EXPECT_EQ (panel->getTimerInterval(), 100);
}

TEST_F (RadioButtonPanelTest, RowsShareTheHeightFromTheTopAndTheTextsSitInThem)
{
    // 545 / 6 is 90 remainder 5, so the first row gets 90 and the other five get 91 each; the tops
    // are the running sums.
    const int tops[] = { 0, 90, 181, 272, 363, 454 };
    const int heights[] = { 90, 91, 91, 91, 91, 91 };

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (panel->bankButtons[i]->getBounds(), juce::Rectangle<int> (0, tops[i], 117, heights[i])) << "bank " << i;
        // The caption box starts at x 18 (width 117 - 18 = 99) and reaches 15 above its row; the
        // number box starts 30 below the row top at x 54.
        EXPECT_EQ (caption (i).getBoundingBox().getBoundingBox(),
                   juce::Rectangle<float> (18.0f, (float) tops[i] - 15.0f, 99.0f, (float) heights[i] + 15.0f));
        EXPECT_EQ (number (i).getBoundingBox().getBoundingBox(),
                   juce::Rectangle<float> (54.0f, (float) tops[i] + 30.0f, 63.0f, (float) heights[i] - 30.0f));
    }

    // Later rows take the remainder; texts never get a negative width.
    panel->setBounds (0, 0, 10, 100);
    // 100 / 6 is 16 remainder 4. A 10-wide panel is narrower than the caption's 18 offset, so its
    // width becomes 0. In a 16-high row the number's offset of 30 passes the bottom, so its top
    // sits at the row's bottom edge.
    const int smallHeights[] = { 16, 16, 17, 17, 17, 17 };

    for (int i = 0, top = 0; i < 6; top += smallHeights[i], ++i)
    {
        EXPECT_EQ (panel->bankButtons[i]->getBounds(), juce::Rectangle<int> (0, top, 10, smallHeights[i]));
        EXPECT_EQ (caption (i).getBoundingBox().getWidth(), 0.0f);
        EXPECT_EQ (number (i).getBoundingBox().getBoundingBox().getY(), (float) (top + smallHeights[i]));
    }
}

TEST_F (RadioButtonPanelTest, ATapOnAnotherBankWritesTheParameterOnceAndTellsTheListeners)
{
    // Putting the panel on the desktop lets the tap arrive as real mouse events; clearing the log
    // drops events from setup.
    ScopedOnDesktop shown (*panel);
    log->events.clear();

    // On the caption of bank 3: the texts let the tap through to the button beneath.
    tap (*panel, { 40, 272 + 38 });

    // The old button's handler runs first, switched off, then the new one's, switched on.
    ASSERT_EQ (handlers.size(), 2u);
    // The radio group switches the old button off before the new one's handler runs.
    EXPECT_EQ (handlers[0], std::make_pair (initialIndex, false));
    EXPECT_EQ (handlers[1], std::make_pair (3, true));

    EXPECT_EQ (log->eventsFor (filterIndexID), fullGesture (normalised (3)));
    EXPECT_EQ (selections.banks, std::vector<int> { 3 });
    EXPECT_EQ (processor->filterIndex->get(), 3);
    expectSelected (3);
}

TEST_F (RadioButtonPanelTest, ClickingTheSelectedBankAgainSendsAnotherFullGesture)
{
    // triggerClick is handled asynchronously, hence the pumping; the extra 20 ms lets any late
    // events arrive.
    panel->bankButtons[initialIndex]->triggerClick();
    ASSERT_TRUE (testing_support::pumpUntil ([this] { return ! handlers.empty(); }));
    pumpFor (20);

    // Only one handler runs because the button stays on; the parameter is still written and
    // listeners are told.
    EXPECT_EQ (handlers, (std::vector<std::pair<int, bool>> { { initialIndex, true } }));
    EXPECT_EQ (log->eventsFor (filterIndexID), fullGesture (normalised (initialIndex)));
    EXPECT_EQ (selections.banks, std::vector<int> { initialIndex });
    expectSelected (initialIndex);
}

TEST_F (RadioButtonPanelTest, TheHostsChangeIsFollowedWithinAPollWithoutWritingBack)
{
    setFilterIndex (4);
    // That single event is this write itself; the later check proves the poll added nothing.
    ASSERT_EQ (log->events.size(), 1);

    ASSERT_TRUE (testing_support::pumpUntil ([this] { return panel->bankButtons[4]->getToggleState(); }));
    expectSelected (4);

    EXPECT_EQ (log->events.size(), 1) << log->events.joinIntoString (", ");
    EXPECT_TRUE (selections.banks.empty());
    EXPECT_TRUE (handlers.empty());

    // A poll that finds nothing new changes nothing.
    panel->timerCallback();
    expectSelected (4);
}

TEST_F (RadioButtonPanelTest, ADisabledBankIgnoresTapsWhileThePollStillShowsIt)
{
    ScopedOnDesktop shown (*panel);

    for (auto* button : panel->bankButtons)
        button->setEnabled (false);

    log->events.clear();
    // This point lies inside bank 2's row (181 to 272).
    tap (*panel, { 60, 181 + 40 });
    pumpFor (20);

    EXPECT_TRUE (handlers.empty());
    EXPECT_TRUE (log->events.isEmpty());
    expectSelected (initialIndex);

    setFilterIndex (2);
    panel->timerCallback();
    expectSelected (2);

    // A disabled selected bank still shows the lit tile, dimmed by the framework.
    const auto onTile = juce::ImageCache::getFromMemory (VelundaAssets::bank_on_png, VelundaAssets::bank_on_pngSize);
    EXPECT_EQ (drawnImage (*panel->bankButtons[2]), onTile);
    // The framework draws the disabled button at 0.4 opacity.
    EXPECT_FLOAT_EQ (drawnOpacity (*panel->bankButtons[2]), 0.4f);
    EXPECT_EQ (drawnImage (*panel->bankButtons[1]),
               juce::ImageCache::getFromMemory (VelundaAssets::bank_off_png, VelundaAssets::bank_off_pngSize));
}
