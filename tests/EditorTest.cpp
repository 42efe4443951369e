/*
 * Tests the plugin editor through the child components a user would meet. Each test builds a
 * processor in the fixture, opens an editor on it and gathers its parts through EditorView. It
 * then drives them with clicks, taps, drags, parameter writes or direct timer calls, and checks
 * layout, colours, parameter values and the host events that HostLog records. Changes to the
 * processor reach the editor, sometimes only when the editor's or the selector's timer next polls,
 * so tests either call timerCallback directly or pump messages until a condition holds. Later
 * tests count paints and repaint requests and save a snapshot image, and a disabled test measures
 * CPU time with getrusage.
 */
#include "EditorTestSupport.h"
#include "editor/FilterbankPanel.h"
#include "editor/MasterTrimSlider.h"
#include "editor/PallimoAudioProcessorEditor.h"
#include "editor/RadioButtonPanel.h"
#include "editor/VLXLookAndFeel.h"
#include "meter/LevelMeter.h"
#include "meter/LevelMeterLookAndFeel.h"

#include <VelundaAssets.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/resource.h>

using namespace editor_testing;
using testing_support::pumpFor;
using testing_support::pumpUntil;

namespace
{
// Expected colours, compared exactly: static captions use the caption colour, live values and the
// active bypass text use the highlight, and the bypass text turns grey while bypass is off or
// unavailable.
const juce::Colour captionColour { 0xffadadad };
const juce::Colour highlightColour { 0xff88c2f9 };
const juce::Colour greyTextColour { 0xffb5b5b5 };

// Records every bank index the selector reports, in order, so a test can check both which bank was
// chosen and that it was reported only once.
struct SelectionLog : public RadioButtonPanel::Listener
{
    void bankSelected (int bankIndex) override { banks.push_back (bankIndex); }
    std::vector<int> banks;
};

/** The parts of the editor as a user finds them. */
struct EditorView
{
    // Each part is looked up once, at construction, so these pointers keep naming the children
    // that existed then; knobs() searches afresh on every call because the knobs get replaced. The
    // bypass button is found by its name, and the latency readout, which has no text of its own to
    // match, by its exact bounds.
    explicit EditorView (juce::Component& e)
        : editor (e),
          selector (findChild<RadioButtonPanel> (e)),
          panels (childrenOfType<FilterbankPanel> (e)),
          meter (findChild<foleys::LevelMeter> (e)),
          trim (findChild<MasterTrimSlider> (e)),
          bypass (dynamic_cast<juce::DrawableButton*> (findNamed (e, "Bypass"))),
          bypassText (findChild<juce::DrawableText> (e))
    {
        // The last label with these bounds wins; if none matches, latency stays null.
        for (auto* label : childrenOfType<juce::Label> (e))
            if (label->getBounds() == juce::Rectangle<int> (460, 575, 100, 20))
                latency = label;
    }

    /** The three resampling knobs, left to right; empty while there are none. */
    std::vector<ParameterSlider*> knobs() const
    {
        std::vector<ParameterSlider*> result;

        // Any slider that is also a MasterTrimSlider is left out, so only the resampling knobs
        // remain.
        for (auto* slider : childrenOfType<ParameterSlider> (editor))
            if (dynamic_cast<MasterTrimSlider*> (slider) == nullptr)
                result.push_back (slider);

        // Child order does not follow screen order, so sorting by x gives transition band,
        // attenuation and phase, the same order as the ids used in the mouse test.
        std::sort (result.begin(), result.end(), [] (auto* a, auto* b) { return a->getX() < b->getX(); });
        return result;
    }

    // One entry per bank button, in the selector's order, so comparing against a whole vector
    // checks every bank at once.
    std::vector<bool> enabledBanks() const
    {
        std::vector<bool> result;

        for (auto* button : selector->bankButtons)
            result.push_back (button->isEnabled());

        return result;
    }

    juce::Component& editor;
    RadioButtonPanel* selector;
    std::vector<FilterbankPanel*> panels;
    foleys::LevelMeter* meter;
    MasterTrimSlider* trim;
    juce::DrawableButton* bypass;
    juce::DrawableText* bypassText;
    // Stays null unless a label sits exactly at the readout's bounds.
    juce::Label* latency = nullptr;
};

// Each test gets a fresh temporary folder, processor and stereo filter file. The declaration order
// matters because filter is initialised from folder.
class EditorTest : public testing::Test
{
protected:
    // Takes a value in the parameter's own range, converts it to 0..1 and sets it as the host
    // would, so listeners, attachments and HostLog all see it. On an unknown id the ASSERT returns
    // only from this helper, not from the calling test.
    void setParameter (const juce::String& id, float value)
    {
        auto* parameter = processor->parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Reads the raw value, in the parameter's own units, from the parameter tree.
    float valueOf (const juce::String& id) const { return processor->parameters.getRawParameterValue (id)->load(); }

    // The normalised form is what host events carry, so it is used to build the expected events.
    float normalised (const juce::String& id, float value) const { return processor->parameters.getParameter (id)->convertTo0to1 (value); }

    // If createEditor returns something other than this plugin's editor, the cast yields null and
    // the EXPECT reports it.
    std::unique_ptr<PallimoAudioProcessorEditor> openEditor()
    {
        std::unique_ptr<PallimoAudioProcessorEditor> editor (dynamic_cast<PallimoAudioProcessorEditor*> (processor->createEditor()));
        EXPECT_NE (editor, nullptr) << "createEditor made no editor of ours";
        return editor;
    }

    // triggerClick delivers the click asynchronously. So the handler is wrapped to set a flag,
    // messages are pumped until the flag is set, and the wrapped handler still calls the original
    // so the click has its normal effect.
    void clickAndWait (juce::Button& button)
    {
        auto clicked = false;
        auto original = button.onClick;
        button.onClick = [&] {
            clicked = true;
            if (original)
                original();
        };
        button.triggerClick();
        EXPECT_TRUE (pumpUntil ([&] { return clicked; })) << button.getName();
        // Restoring is needed because the wrapper captures the local flag by reference, and that
        // flag dies when this helper returns.
        button.onClick = original;
    }

    // Null if the panel has no child by that name.
    juce::Button* clearButtonOf (FilterbankPanel& panel) { return dynamic_cast<juce::Button*> (findNamed (panel, "clearFilterButton")); }

    testing_support::TemporaryFolder folder;
    std::unique_ptr<PallimoAudioProcessor> processor = makeProcessor();
    // Tests rely on this file's latency reading as 10 samples once it is loaded.
    juce::File filter = writeStereoFilter (folder.file ("room.wav"));
};

// True only while the process-wide default look and feel is a VLXLookAndFeel.
bool isOurLookAndFeelTheDefault()
{
    return dynamic_cast<VLXLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()) != nullptr;
}
} // namespace

//==============================================================================
TEST_F (EditorTest, EveryChildSitsAtItsFixedPlace)
{
    auto editor = openEditor();
    EditorView view (*editor);

    // The editor is fixed at 692 by 600 and cannot be resized, so every bound below is absolute.
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 692, 600));
    EXPECT_FALSE (editor->isResizable());

    ASSERT_NE (view.selector, nullptr);
    EXPECT_EQ (view.selector->getBounds(), juce::Rectangle<int> (0, 0, 117, 545));

    ASSERT_EQ (view.panels.size(), 6u);
    // Each top is the previous top plus the previous height, for example 90 + 91 = 181. The last
    // row ends at 454 + 91 = 545, which is the selector's height.
    const int tops[] = { 0, 90, 181, 272, 363, 454 };
    const int heights[] = { 90, 91, 91, 91, 91, 91 };

    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ (view.panels[i]->getBounds(), juce::Rectangle<int> (117, tops[i], 460, heights[i])) << "panel " << i;
        // The bank buttons share the panels' rows.
        EXPECT_EQ (view.selector->bankButtons[(int) i]->getBounds().getVerticalRange(), view.panels[i]->getBounds().getVerticalRange());
    }

    // Each caption is found by its text and must be a direct child of the editor, not of a panel
    // or slider.
    const std::pair<const char*, juce::Rectangle<int>> labels[] = {
        { "Output Level", { 590, 1, 100, 30 } }, { "Master Trim", { 598, 570, 100, 30 } },
        { "-12", { 580, 548, 50, 30 } },         { "+12", { 659, 548, 50, 30 } },
        { "%", { 170, 570, 30, 20 } },           { "dB", { 248, 570, 30, 20 } },
        { "phase", { 324, 570, 40, 20 } },       { "Latency samples:", { 367, 575, 100, 20 } },
        { "v 1.2.5", { 516, 575, 100, 20 } },
    };

    for (const auto& [text, bounds] : labels)
    {
        auto* label = findLabel (*editor, text);
        ASSERT_NE (label, nullptr) << text;
        EXPECT_EQ (label->getParentComponent(), editor.get()) << text;
        EXPECT_EQ (label->getBounds(), bounds) << text;
    }

    // Null here means that no label sits at 460, 575, 100 by 20.
    ASSERT_NE (view.latency, nullptr);
    EXPECT_EQ (view.trim->getBounds(), juce::Rectangle<int> (585, 485, 100, 100));
    EXPECT_EQ (view.meter->getBounds(), juce::Rectangle<int> (590, 30, 95, 450));
    EXPECT_EQ (view.bypass->getBounds(), juce::Rectangle<int> (7, 555, 102, 33));
    // The bypass caption is a DrawableText, so its place is checked through its float bounding box
    // rather than through integer bounds.
    EXPECT_EQ (view.bypassText->getBoundingBox().getBoundingBox(), juce::Rectangle<float> (40.0f, 555.0f, 100.0f, 30.0f));
    EXPECT_FLOAT_EQ (view.bypassText->getFontHeight(), 12.0f);

    const auto knobs = view.knobs();
    ASSERT_EQ (knobs.size(), 3u);
    EXPECT_EQ (knobs[0]->getBounds(), juce::Rectangle<int> (102, 520, 95, 70));
    EXPECT_EQ (knobs[1]->getBounds(), juce::Rectangle<int> (182, 520, 95, 70));
    EXPECT_EQ (knobs[2]->getBounds(), juce::Rectangle<int> (262, 520, 105, 70));

    // Back to front: the panels, the selector, the meter; the knobs were added last of all.
    EXPECT_EQ (editor->getChildComponent (0), view.panels[0]);
    // Children 0 to 5 are the six panels, which makes the selector the seventh child and the meter
    // the eighth.
    EXPECT_EQ (editor->getChildComponent (6), view.selector);
    EXPECT_EQ (editor->getChildComponent (7), view.meter);
    EXPECT_EQ (editor->getChildComponent (editor->getNumChildComponents() - 1), knobs[2]);
}

// At 7.1 and below the meter keeps its default bounds; for 7.0.2 it gains 20 pixels, 10 on each
// side (x from 590 to 580, right edge from 685 to 695).
TEST_F (EditorTest, TheMeterWidensForMoreThanEightOutputChannels)
{
    const struct
    {
        juce::AudioChannelSet layout;
        juce::Rectangle<int> meter;
    } cases[] = {
        { juce::AudioChannelSet::mono(), { 590, 30, 95, 450 } },
        { juce::AudioChannelSet::create7point1(), { 590, 30, 95, 450 } },
        { juce::AudioChannelSet::create7point0point2(), { 580, 30, 115, 450 } },
    };

    for (const auto& c : cases)
    {
        // Each layout gets its own processor, and the meter must be bound to that processor's own
        // meter source.
        auto p = makeProcessor (c.layout);
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditor());
        EditorView view (*editor);
        EXPECT_EQ (view.meter->getBounds(), c.meter) << c.layout.size() << " channels";
        EXPECT_EQ (view.meter->getMeterSource(), &p->meterSource);
    }
}

TEST_F (EditorTest, CaptionsKnobsAndTheMeterHaveTheirLookAndFeel)
{
    auto editor = openEditor();
    EditorView view (*editor);

    // These eight captions share the caption colour and the label font at 14 points, while the
    // latency caption and readout use a plain 14-point font.
    for (const auto* text : { "Output Level", "Master Trim", "-12", "+12", "%", "dB", "phase", "v 1.2.5" })
    {
        auto* label = findLabel (*editor, text);
        EXPECT_EQ (label->findColour (juce::Label::textColourId), captionColour) << text;
        EXPECT_EQ (label->getFont().getTypefacePtr(), getLabelFont().getTypefacePtr()) << text;
        EXPECT_FLOAT_EQ (label->getFont().getHeight(), 14.0f) << text;
    }

    auto* caption = findLabel (*editor, "Latency samples:");
    EXPECT_EQ (caption->getFont(), juce::Font (14.0f, juce::Font::plain));
    EXPECT_EQ (view.latency->getFont(), juce::Font (14.0f, juce::Font::plain));
    EXPECT_EQ (view.latency->findColour (juce::Label::textColourId), highlightColour);

    EXPECT_EQ (view.trim->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (view.trim->getTextBoxPosition(), juce::Slider::TextBoxAbove);
    EXPECT_TRUE (view.trim->isTextBoxEditable());
    EXPECT_EQ (view.trim->findColour (juce::Slider::textBoxTextColourId), highlightColour);
    // A double click on the trim returns it to 0.
    EXPECT_DOUBLE_EQ (view.trim->getDoubleClickReturnValue(), 0.0);

    const auto knobs = view.knobs();
    // These are the knobs' parameter defaults in left-to-right order, as the clearing test
    // confirms. 206.91 is converted from float so that it equals a float parameter value widened
    // to double.
    const double doubleClickValues[] = { 2.0, (double) 206.91f, 0.0 };

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        EXPECT_EQ (knobs[i]->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knobs[i]->findColour (juce::Slider::textBoxTextColourId), highlightColour);
        EXPECT_EQ (knobs[i]->findColour (juce::Slider::textBoxOutlineColourId), juce::Colour (0x00000000));
        EXPECT_DOUBLE_EQ (knobs[i]->getDoubleClickReturnValue(), doubleClickValues[i]);

        // Built after the look and feel became the default: its text box, where it puts it.
        const auto boxes = childrenOfType<juce::Label> (*knobs[i]);
        ASSERT_EQ (boxes.size(), 1u);
        // In editor terms, knob 0's box spans x 162 to 202 (102 + 60, plus 40), which is past its
        // own right edge at 197. The mouse test depends on that overlap.
        EXPECT_EQ (boxes.front()->getBounds(), juce::Rectangle<int> (60, 30, 40, 30));
        EXPECT_EQ (boxes.front()->getFont().getTypefacePtr(), getLabelFont().getTypefacePtr());
    }

    // The meter uses its own look and feel rather than the editor's default.
    auto* meterLook = dynamic_cast<foleys::LevelMeterLookAndFeel*> (&view.meter->getLookAndFeel());
    ASSERT_NE (meterLook, nullptr);
    EXPECT_EQ (view.meter->findColour (foleys::LevelMeter::gradientLowColourId), juce::Colour (0xff5678cb));

    EXPECT_EQ (view.bypassText->getText(), "BYPASS");
    EXPECT_EQ (view.bypassText->getFont().getTypefacePtr(), getLabelFont().getTypefacePtr());
    // The caption is drawn over the bypass button, so it must not take the button's clicks.
    EXPECT_FALSE (takesClicks (*view.bypassText));
}

TEST_F (EditorTest, TheLatencyReadoutShowsTheProcessorsLatencyEveryHundredMilliseconds)
{
    auto editor = openEditor();
    EditorView view (*editor);
    // Calling timerCallback directly below spares the test waiting for each 100 ms poll.
    EXPECT_TRUE (editor->isTimerRunning());
    EXPECT_EQ (editor->getTimerInterval(), 100);

    // The expected texts show whole numbers without a decimal point and 1048576 in exponent form
    // with six significant digits.
    const std::pair<float, const char*> cases[] = { { 0.0f, "0" }, { 2047.0f, "2047" }, { 1048576.0f, "1.04858e+06" } };

    for (const auto& [samples, text] : cases)
    {
        processor->latency.store (samples);
        editor->timerCallback();
        EXPECT_EQ (view.latency->getText(), text);
    }

    // A real load: the filter's peak at sample 10 is its latency.
    loadFilter (*processor, 0, filter);
    // The readout changes only when a poll picks up the processor's new latency, so messages are
    // pumped until it shows.
    EXPECT_TRUE (pumpUntil ([&] { return view.latency->getText() == "10"; })) << view.latency->getText();
}

TEST_F (EditorTest, BankButtonsAreEnabledExactlyForTheBanksThatHoldAFilter)
{
    auto editor = openEditor();
    EditorView view (*editor);
    // A fresh processor holds no filters, so all six buttons start disabled.
    EXPECT_EQ (view.enabledBanks(), std::vector<bool> (6, false));

    loadFilter (*processor, 0, filter);
    loadFilter (*processor, 3, filter);
    const std::vector<bool> zeroAndThree { true, false, false, true, false, false };
    EXPECT_EQ (view.enabledBanks(), zeroAndThree);

    // A failure recomputes the buttons and changes nothing.
    processor->engines[1]->setFile (writeBrokenWav (folder.file ("broken.wav")).getFullPathName());
    // The broken file goes straight to engine 1, not through loadFilter. The 50 ms of pumping
    // gives the failure time to be reported before the check.
    pumpFor (50);
    EXPECT_EQ (view.enabledBanks(), zeroAndThree);

    // Clearing bank 3 from its panel disables that bank's button alone.
    clickAndWait (*clearButtonOf (*view.panels[3]));
    EXPECT_EQ (view.enabledBanks(), (std::vector<bool> { true, false, false, false, false, false }));

    // An editor opened on loaded banks starts with their buttons enabled.
    editor.reset();
    // The temporary editor, and the view's reference to it, live until the end of this full
    // expression.
    EXPECT_EQ (EditorView (*openEditor()).enabledBanks(), (std::vector<bool> { true, false, false, false, false, false }));
}

TEST_F (EditorTest, ATapOnABankSelectsItOnceAndRebuildsTheKnobsForIt)
{
    loadFilter (*processor, 0, filter);
    loadFilter (*processor, 2, filter);
    // Bank 2's transition band is set before the editor opens, so the knob's value after the tap
    // shows which bank the knobs are bound to.
    setParameter (makeReqTransBandID (2), 10.0f);

    auto editor = openEditor();
    EditorView view (*editor);
    // Shown on the desktop so that taps go through real hit-testing.
    ScopedOnDesktop shown (*editor);

    SelectionLog selections;
    view.selector->addListener (&selections);
    HostLog log (*processor);
    // A SafePointer becomes null when its component is deleted, which shows that the knobs were
    // rebuilt.
    const auto oldKnob = juce::Component::SafePointer<juce::Component> (view.knobs()[0]);

    // x 50 lies inside the 117-pixel-wide selector, and y 241 falls in the third row (181 to 272),
    // which is bank 2.
    tap (*editor, { 50, 181 + 60 });

    // Selecting writes filterIndex as one full host gesture, with the value normalised from 2.
    EXPECT_EQ (log.eventsFor (filterIndexID), fullGesture (normalised (filterIndexID, 2.0f)));
    EXPECT_EQ (selections.banks, std::vector<int> { 2 });
    EXPECT_EQ (oldKnob, nullptr) << "the knobs are replaced, not rebound";
    ASSERT_EQ (view.knobs().size(), 3u);
    EXPECT_DOUBLE_EQ (view.knobs()[0]->getValue(), 10.0);

    // A tap on an empty bank's button does nothing.
    tap (*editor, { 50, 363 + 60 });
    // Still the three events from the first gesture, because y 423 lands in row 363 to 454, which
    // is bank 4, and bank 4 holds no filter.
    EXPECT_EQ (log.eventsFor (filterIndexID).size(), 3);
    EXPECT_EQ (processor->filterIndex->get(), 2);

    // The host moves the selection: the knobs follow at once, the buttons at the next poll, and
    // nothing is written back.
    log.events.clear();
    // The knobs switch to bank 0 and show its default transition band of 2, while the toggle state
    // waits for the selector's timer.
    setParameter (filterIndexID, 0.0f);
    EXPECT_DOUBLE_EQ (view.knobs()[0]->getValue(), 2.0);
    EXPECT_TRUE (pumpUntil ([&] { return view.selector->bankButtons[0]->getToggleState(); }));
    EXPECT_FALSE (view.selector->bankButtons[2]->getToggleState());
    // Only the host's own write appears in the log; the editor's reaction sends nothing back, and
    // the listener hears of no new selection.
    EXPECT_EQ (log.events.size(), 1) << log.events.joinIntoString (", ");
    EXPECT_EQ (selections.banks, std::vector<int> { 2 });

    // The listener is a local, so it is detached before it goes out of scope.
    view.selector->removeListener (&selections);
}

TEST_F (EditorTest, OpeningWhileBankFourIsSelectedBindsTheKnobsToBankFour)
{
    // Everything is set before the editor exists, so the knobs must pick up the selected bank when
    // they are built.
    setParameter (filterIndexID, 4.0f);
    setParameter (makeReqTransBandID (4), 10.0f);
    setParameter (makeReqAttenID (4), 100.0f);
    setParameter (makeReqPhaseID (4), 1.0f);

    auto editor = openEditor();
    const auto knobs = EditorView (*editor).knobs();
    ASSERT_EQ (knobs.size(), 3u);

    EXPECT_DOUBLE_EQ (knobs[0]->getValue(), 10.0);
    // Attenuation is compared with a tolerance because its round trip through the normalised form
    // need not be exact.
    EXPECT_NEAR (knobs[1]->getValue(), 100.0, 1e-4);
    EXPECT_DOUBLE_EQ (knobs[2]->getValue(), 1.0);
    // A phase value of 1 reads as "Min" on its knob.
    EXPECT_EQ (knobs[2]->getTextFromValue (knobs[2]->getValue()), "Min");

    // Moving the knob writes only bank 4's parameter; bank 0 keeps its default of 2.
    knobs[0]->setValue (30.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (valueOf (makeReqTransBandID (4)), 30.0f);
    EXPECT_FLOAT_EQ (valueOf (makeReqTransBandID (0)), 2.0f);
}

TEST_F (EditorTest, EachKnobTakesTheMouseOnlyOnItsDiscAndItsOwnTextBox)
{
    setParameter (makeReqTransBandID (0), 20.0f);
    setParameter (makeReqAttenID (0), 100.0f);

    auto editor = openEditor();
    ScopedOnDesktop shown (*editor);
    const auto knobs = EditorView (*editor).knobs();
    ASSERT_EQ (knobs.size(), 3u);

    const juce::String ids[] = { makeReqTransBandID (0), makeReqAttenID (0), makeReqPhaseID (0) };
    // Takes the three bank-0 values in knob order, so before-and-after vectors compare all three
    // at once.
    const auto values = [&] {
        std::vector<float> result;

        for (const auto& id : ids)
            result.push_back (valueOf (id));

        return result;
    };

    HostLog log (*processor);
    // A 150-pixel upward drag, which turns a RotaryHorizontalVerticalDrag knob up.
    const auto upwards = juce::Point<int> (0, -150);

    // The right part of each knob's value text lies inside the bounds of the knob to its right,
    // which was added later and so lies in front.
    for (size_t i = 0; i + 1 < knobs.size(); ++i)
    {
        auto* box = childrenOfType<juce::Label> (*knobs[i]).front();
        // The box's area in editor coordinates, clipped to its own knob, because only that part
        // can receive the mouse through the knob.
        const auto boxInEditor = editor->getLocalArea (knobs[i], box->getBounds()).getIntersection (knobs[i]->getBounds());
        // For knob 0 the clipped box is x 162 to 197, y 550 to 580. Knob 1 starts at x 182, so the
        // shared strip is x 182 to 197.
        const auto shared = boxInEditor.getIntersection (knobs[i + 1]->getBounds());
        ASSERT_FALSE (shared.isEmpty()) << "knob " << i;

        const auto point = shared.getCentre();
        const auto textWidth = box->getFont().getStringWidthFloat (box->getText());
        // The point must lie on the drawn text, left of its right edge when the text is centred in
        // the box, so the check concerns clicks on visible text.
        ASSERT_LT ((float) point.x, (float) boxInEditor.getCentreX() + 0.5f * textWidth) << "on the text " << box->getText();

        const auto before = values();
        drag (*editor, point, point + upwards);
        EXPECT_EQ (values(), before) << "a drag on knob " << i << "'s value moved a knob";
        EXPECT_TRUE (log.events.isEmpty()) << log.events.joinIntoString (", ");

        // A tap there edits that knob's own value.
        tap (*editor, point);
        EXPECT_TRUE (box->isBeingEdited()) << "knob " << i;
        // Passing true discards the edit, so the values stay as they were for the next round.
        box->hideEditor (true);
    }

    // A drag on a knob's disc moves that knob's parameter alone.
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        // The disc centre comes from the same look and feel that paints the knob, and is then
        // mapped into editor coordinates.
        const auto layout = knobs[i]->getLookAndFeel().getSliderLayout (*knobs[i]);
        const auto centre = editor->getLocalPoint (knobs[i], VLXLookAndFeel::getKnobDisc (layout.sliderBounds).getCentre().roundToInt());

        auto expected = values();
        drag (*editor, centre, centre + upwards);
        const auto after = values();
        EXPECT_GT (after[i], expected[i]) << ids[i];
        // Only the dragged knob's entry is updated in the expectation, so a change to any other
        // entry fails the comparison.
        expected[i] = after[i];
        EXPECT_EQ (after, expected) << "a drag on knob " << i << " moved another knob";
    }
}

TEST_F (EditorTest, BypassTextFollowsTheToggleAndGreysWhileBypassIsUnavailable)
{
    auto editor = openEditor();
    EditorView view (*editor);
    EXPECT_TRUE (view.bypass->isEnabled());
    EXPECT_EQ (view.bypass->getStyle(), juce::DrawableButton::ImageRaw);
    // Bypass starts off, so its text is grey.
    EXPECT_EQ (view.bypassText->getColour(), greyTextColour);

    // The drawn face is compared by content with the cached image assets.
    const auto onFace = juce::ImageCache::getFromMemory (VelundaAssets::bypass_on_png, VelundaAssets::bypass_on_pngSize);
    const auto offFace = juce::ImageCache::getFromMemory (VelundaAssets::bypass_off_png, VelundaAssets::bypass_off_pngSize);
    // The face matches the button's size, so with ImageRaw it draws without scaling.
    ASSERT_EQ (onFace.getBounds(), juce::Rectangle<int> (0, 0, 102, 33));
    const auto shownFace = [&] { return drawnImage (*view.bypass); };
    EXPECT_EQ (shownFace(), offFace);

    // The user's click writes the parameter; the host's change moves the button.
    clickAndWait (*view.bypass);
    EXPECT_FLOAT_EQ (valueOf (bypassID), 1.0f);
    EXPECT_EQ (view.bypassText->getColour(), highlightColour);
    EXPECT_EQ (shownFace(), onFace);

    // A host write moves the toggle and recolours the text without any pumping.
    setParameter (bypassID, 0.0f);
    EXPECT_FALSE (view.bypass->getToggleState());
    EXPECT_EQ (view.bypassText->getColour(), greyTextColour);

    // A stereo set keeps bypass available; four paths anywhere take it away.
    setParameter (bypassID, 1.0f);
    // With bypass on, a stereo filter in bank 0 keeps the button enabled and the text highlighted.
    loadFilter (*processor, 0, filter);
    EXPECT_TRUE (view.bypass->isEnabled());
    EXPECT_EQ (view.bypassText->getColour(), highlightColour);

    // A four-path set disables the button and greys the text while bypass stays on; the on face is
    // still drawn, at 0.4 opacity.
    loadFilter (*processor, 1, writeFourPathCfg (folder.get()));
    ASSERT_EQ (processor->engines[1]->getFilterSet().paths.size(), 4u);
    EXPECT_FALSE (view.bypass->isEnabled());
    EXPECT_EQ (view.bypassText->getColour(), greyTextColour);
    EXPECT_EQ (shownFace(), onFace);
    EXPECT_FLOAT_EQ (drawnOpacity (*view.bypass), 0.4f);

    // While unavailable, the host's change still moves the button and recolours the text.
    setParameter (bypassID, 0.0f);
    // Writing 0 and then 1 makes the toggle change twice and end where it was.
    setParameter (bypassID, 1.0f);
    EXPECT_TRUE (view.bypass->getToggleState());
    EXPECT_EQ (view.bypassText->getColour(), highlightColour);

    // Loading a four-path set again greys the text once more.
    loadFilter (*processor, 1, writeFourPathCfg (folder.get()));
    EXPECT_EQ (view.bypassText->getColour(), greyTextColour);

    // Available again: the text keeps its grey until the toggle next changes.
    clickAndWait (*clearButtonOf (*view.panels[1]));
    EXPECT_TRUE (view.bypass->isEnabled());
    EXPECT_TRUE (view.bypass->getToggleState());
    EXPECT_EQ (view.bypassText->getColour(), greyTextColour);

    // An off-then-on cycle changes the toggle, and that change restores the highlight.
    setParameter (bypassID, 0.0f);
    setParameter (bypassID, 1.0f);
    EXPECT_EQ (view.bypassText->getColour(), highlightColour);
}

TEST_F (EditorTest, ClearingABankPutsItsResamplingParametersBackAsGestures)
{
    // Only bank 3 holds a filter. Bank 2 gets the same settings to show that clearing touches one
    // bank alone.
    loadFilter (*processor, 3, filter);

    for (const auto bank : { 2, 3 })
    {
        setParameter (makeReqTransBandID (bank), 10.0f);
        setParameter (makeReqAttenID (bank), 100.0f);
        setParameter (makeReqPhaseID (bank), 1.0f);
    }

    auto editor = openEditor();
    EditorView view (*editor);
    HostLog log (*processor);
    clickAndWait (*clearButtonOf (*view.panels[3]));

    // getDefaultValue is already normalised, as the host events are.
    const auto defaultOf = [&] (const juce::String& id) { return processor->parameters.getParameter (id)->getDefaultValue(); };

    EXPECT_EQ (log.eventsFor (makeReqTransBandID (3)), fullGesture (defaultOf (makeReqTransBandID (3))));
    // Phase's default is checked as a normalised 0.
    EXPECT_EQ (log.eventsFor (makeReqPhaseID (3)), fullGesture (0.0f));
    EXPECT_EQ (log.eventsFor (makeReqAttenID (3)), fullGesture (defaultOf (makeReqAttenID (3))));
    EXPECT_FLOAT_EQ (valueOf (makeReqTransBandID (3)), 2.0f);
    EXPECT_FLOAT_EQ (valueOf (makeReqAttenID (3)), 206.91f);

    // In that order: transition band, phase, attenuation.
    const auto first = [&] (const juce::String& id) { return log.events.indexOf ("begin " + id); };
    // indexOf gives -1 for a missing begin event.
    EXPECT_LT (first (makeReqTransBandID (3)), first (makeReqPhaseID (3)));
    EXPECT_LT (first (makeReqPhaseID (3)), first (makeReqAttenID (3)));

    // Another bank's settings stay, though bank 3 was not even the selected one.
    for (const auto& id : { makeReqTransBandID (2), makeReqAttenID (2), makeReqPhaseID (2) })
        EXPECT_TRUE (log.eventsFor (id).isEmpty()) << id;

    EXPECT_FLOAT_EQ (valueOf (makeReqTransBandID (2)), 10.0f);
}

TEST_F (EditorTest, WhileOpenItsLookAndFeelIsTheDefaultAndClosingLeavesJucesOwn)
{
    // Precondition: no earlier test has left the editor's look and feel installed.
    ASSERT_FALSE (isOurLookAndFeelTheDefault());

    auto first = openEditor();
    EXPECT_TRUE (isOurLookAndFeelTheDefault());
    auto* firstLook = &juce::LookAndFeel::getDefaultLookAndFeel();

    auto second = openEditor();
    // Each editor has its own look and feel instance, and the one opened later becomes the
    // default.
    EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), firstLook) << "the later editor's look and feel is the default";

    first.reset();
    // Destroying the first editor restores JUCE's own default even while the second is still open.
    EXPECT_FALSE (isOurLookAndFeelTheDefault());

    second.reset();
    EXPECT_FALSE (isOurLookAndFeelTheDefault());

    auto third = openEditor();
    EXPECT_TRUE (isOurLookAndFeelTheDefault());
    third.reset();
    EXPECT_FALSE (isOurLookAndFeelTheDefault());
}

TEST_F (EditorTest, AnEditorDeletedWhileAChooserIsOpenLeavesNothingBehind)
{
    // Only JUCE's own non-native chooser runs as a modal component that the message loop can pump.
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a native file dialog cannot be driven by the test";

    auto editor = openEditor();
    EditorView view (*editor);
    clickAndWait (*dynamic_cast<juce::Button*> (findNamed (*view.panels[2], "browseButton")));
    // The browse button opens the chooser asynchronously, so the test waits until it is modal.
    ASSERT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));

    // Deleting the editor must dismiss the chooser, load nothing into bank 2 and restore the look
    // and feel.
    editor.reset();
    EXPECT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    // A further 100 ms of pumping lets any late chooser callback run before the checks.
    pumpFor (100);
    EXPECT_FALSE (processor->engines[2]->hasFilter());
    EXPECT_FALSE (isOurLookAndFeelTheDefault());
}

//==============================================================================
namespace
{
// Counts paints and timer polls while keeping the editor's own behaviour, so a test can wait for
// the first paint and poll and then see whether idle polls ask for more drawing.
class CountingEditor : public PallimoAudioProcessorEditor
{
public:
    using PallimoAudioProcessorEditor::PallimoAudioProcessorEditor;

    void paint (juce::Graphics& g) override
    {
        ++paints;
        PallimoAudioProcessorEditor::paint (g);
    }

    void timerCallback() override
    {
        ++polls;
        PallimoAudioProcessorEditor::timerCallback();
    }

    int paints = 0;
    int polls = 0;
};
} // namespace

TEST_F (EditorTest, AnIdleOpenEditorRepaintsNothing)
{
    loadFilter (*processor, 0, filter);
    CountingEditor editor (*processor);
    ScopedOnDesktop shown (editor, offScreen);
    EditorView view (editor);

    // Settled: drawn, and the first polls have shown the latency and the selected bank.
    ASSERT_TRUE (pumpUntil ([&] {
        return editor.paints > 0 && editor.polls > 0 && view.latency->getText() == "10" && view.selector->bankButtons[0]->getToggleState();
    }));

    // Timers keep polling, but with nothing changed nothing asks to be drawn again.
    const RepaintRequests requests (editor);
    const auto polled = editor.polls;
    // Ten polls with nothing changed must make no repaint request.
    ASSERT_TRUE (pumpUntil ([&] { return editor.polls >= polled + 10; }));
    EXPECT_EQ (requests.get(), 0);

    // A real change is drawn.
    const auto paints = editor.paints;
    // A new latency changes the readout at the next poll, which must lead to a paint.
    processor->latency.store (512.0f);
    EXPECT_TRUE (pumpUntil ([&] { return editor.paints > paints; }));
    EXPECT_GT (requests.get(), 0);
}

TEST_F (EditorTest, WithTwoBanksLoadedItLooksAsItShould)
{
    loadFilter (*processor, 0, filter);
    loadFilter (*processor, 2, writeStereoFilter (folder.file ("hall.wav"), 4096, 100));
    setParameter (filterIndexID, 2.0f);
    setParameter (makeGainID (2), -3.5f);
    setParameter (masterTrimID, 4.0f);

    auto editor = openEditor();
    EditorView view (*editor);

    // Some audio for the meter, the right channel over full scale.
    juce::MidiBuffer midi;
    auto input = testing_support::noise (2, testBlock, 3);
    input.applyGain (1, 0, testBlock, 2.0f);
    // One block through the processor feeds the meter source. refresh and the two timer calls then
    // update the meter, the latency readout and the bank toggles without waiting for timers.
    processor->processBlock (input, midi);
    view.meter->refresh();
    editor->timerCallback();
    view.selector->timerCallback();

    // Includes children, at scale 1, so snapshot pixels map one to one onto editor coordinates.
    const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    ASSERT_EQ (snapshot.getBounds(), juce::Rectangle<int> (0, 0, 692, 600));

    // The image is written beside the test executable for a person to look at, and its path is
    // printed.
    const auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("velunda-editor-snapshot.png");
    // JUCE's FileOutputStream appends to an existing file, so the old image is deleted first.
    file.deleteFile();
    {
        juce::FileOutputStream stream (file);
        ASSERT_TRUE (stream.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (snapshot, stream));
    }
    std::cout << "snapshot: " << file.getFullPathName() << std::endl;

    // The background shows where no child draws, the knob's outer band where the knob is.
    const auto background = juce::ImageCache::getFromMemory (VelundaAssets::background_jpg, VelundaAssets::background_jpgSize);
    EXPECT_EQ (snapshot.getPixelAt (600, 595), background.getPixelAt (600, 595));
    // y 553 and x 144 lie on knob 0 (102 to 197 by 520 to 590), and the colour is the same value
    // as highlightColour.
    EXPECT_EQ (snapshot.getPixelAt (144, 572 - 19), juce::Colour (0xff88c2f9));
    EXPECT_EQ (view.selector->bankButtons[2]->getToggleState(), true);
    EXPECT_EQ (view.meter->getChannelDisplay (1).clipped, true);
}

//==============================================================================
// The framework's own blocking dispatch, as a host's message loop runs it. The test harness's
// pumping polls every millisecond instead, which would cost more than the editor itself.
namespace juce
{
// Passing false asks it to wait for a message rather than return when the queue is empty.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
// Sums user and system CPU time in seconds, for the calling thread with RUSAGE_THREAD or the whole
// process with RUSAGE_SELF; a failed getrusage leaves the zeroed struct and gives 0.
double cpuSeconds (int who)
{
    rusage usage {};
    getrusage (who, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec / 1e6 + (double) usage.ru_stime.tv_sec
           + (double) usage.ru_stime.tv_usec / 1e6;
}

// The message thread's own time is the editor's cost (it also paints); the whole process adds
// the processor's and the framework's background threads.
void measureCpu (const char* what, int milliseconds)
{
    const auto threadBefore = cpuSeconds (RUSAGE_THREAD);
    const auto processBefore = cpuSeconds (RUSAGE_SELF);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The last blocking dispatch can run past end, so the elapsed wall time is measured rather
    // than assumed.
    const auto end = start + milliseconds;

    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::dispatchNextMessageOnSystemQueue (false);

    const auto wall = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    const auto thread = cpuSeconds (RUSAGE_THREAD) - threadBefore;
    const auto process = cpuSeconds (RUSAGE_SELF) - processBefore;
    // For example, 0.05 s of thread CPU over 10 s of wall time prints as 0.5 % of one core.
    std::cout << what << " over " << wall << " s: message thread " << thread << " s CPU (" << 100.0 * thread / wall
              << " % of one core), whole process " << process << " s (" << 100.0 * process / wall << " %)" << std::endl;
}
} // namespace

// Not a test: run with --gtest_also_run_disabled_tests --gtest_filter='*IdleCpu*' to measure the
// CPU that an open editor costs while nothing happens, and while the meter moves.
TEST_F (EditorTest, DISABLED_IdleCpu)
{
    loadFilter (*processor, 0, filter);

    // The loop itself with a timer of the same rate as the editor's, for comparison.
    {
        // A do-nothing timer at the editor's 100 ms rate isolates the message loop's own cost.
        struct Idle : juce::Timer
        {
            void timerCallback() override {}
        } idle;
        idle.startTimer (100);
        measureCpu ("message loop with one 100 ms timer, no editor", 10000);
    }

    // A window of the editor's size with nothing in it: what the framework's window costs.
    {
        juce::Component empty;
        empty.setSize (692, 600);
        ScopedOnDesktop shownEmpty (empty);
        measureCpu ("empty window of the same size", 10000);
    }

    auto editor = openEditor();
    ScopedOnDesktop shown (*editor);
    // The first second takes in the editor's initial polls and paints, which keeps them out of the
    // idle figure.
    measureCpu ("editor settling", 1000);
    measureCpu ("idle editor", 10000);

    // The meter fed as by an audio thread, without the cost of the convolution itself.
    std::atomic<bool> running { true };
    // Stands in for the audio thread, calling measureBlock from a thread other than the message
    // thread.
    std::thread feeder ([&] {
        const auto source = testing_support::noise (2, testBlock, 9);
        juce::AudioBuffer<float> block (source);

        // A level swinging between -26 and -1 dB once a second.
        for (int n = 0; running; ++n)
        {
            // n % 94 completes one sine cycle every 94 blocks; with a 10 ms sleep plus the work
            // for each block, that is about a second.
            const auto phase = juce::MathConstants<float>::twoPi * (float) (n % 94) / 94.0f;
            // Each block starts from a fresh copy of the noise, so the gains never accumulate.
            block.makeCopyOf (source, true);
            block.applyGain (juce::Decibels::decibelsToGain (-13.5f + 12.5f * std::sin (phase)));
            processor->meterSource.measureBlock (block);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    });

    measureCpu ("editor with a moving meter", 10000);
    // Clears the flag and joins before running goes out of scope, since the thread captures it by
    // reference.
    running = false;
    feeder.join();
}
