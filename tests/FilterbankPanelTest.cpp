/*
 * Tests the panel that shows one filter bank of the processor: its layout, how it looks when
 * empty, loaded, cleared or failed, and what its browse, clear and autogain buttons do to the
 * bank's engine and gain parameter. For each test the fixture makes a fresh processor, a temporary
 * folder and a stereo filter file, and it builds panels for a bank at a fixed size. PanelView
 * finds a panel's children by name, caption text or position. OpenChooser drives the framework's
 * own file dialog, so tests that use it skip when the platform dialog is in use. Clicks and dialog
 * steps are asynchronous, so after each one the message loop is pumped until its effect shows.
 */
#include "EditorTestSupport.h"
#include "editor/FilterBankSlider.h"
#include "editor/FilterbankPanel.h"
#include "editor/PallimoAudioProcessorEditor.h"
#include "editor/VLXLookAndFeel.h"
#include "loading/FilterFileReading.h"
#include "UserPath.h"

#include <VelundaAssets.h>
#include <gtest/gtest.h>

using namespace editor_testing;
using testing_support::pumpFor;
using testing_support::pumpUntil;

namespace
{
// The file label shows this text for a bank with no file, whether the bank was never loaded or has
// been cleared.
const juce::String emptyText { "Insert convolution filter" };
const juce::String chooserTitle { "Select a .wav, .zip convolution file, or IR CFG file" };
// File label text colours: fileColour while it shows a path or the empty text, failureColour while
// a failure notice shows.
const juce::Colour fileColour { 0xffb5b5b5 };
const juce::Colour failureColour { 0xffff0000 };

// Returns a null image when the drawable is absent or is not an image, so a comparison with an
// expected icon fails instead of crashing.
juce::Image imageOf (const juce::Drawable* drawable)
{
    const auto* image = dynamic_cast<const juce::DrawableImage*> (drawable);
    return image != nullptr ? image->getImage() : juce::Image();
}

// juce::Image compares equal only when two images share pixel data, so the icon checks below hold
// only when the panel's icons are these same cached images.
juce::Image resource (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

/** The parts of a panel as a user finds them. */
struct PanelView
{
    // Each part is found once, when the view is built: the slider by type, buttons by component
    // name, captions by their text. A part that is not found leaves a null pointer.
    explicit PanelView (FilterbankPanel& p)
        : panel (p),
          gain (findChild<FilterBankSlider> (p)),
          browse (dynamic_cast<juce::DrawableButton*> (findNamed (p, "browseButton"))),
          clear (dynamic_cast<juce::DrawableButton*> (findNamed (p, "clearFilterButton"))),
          autoGain (dynamic_cast<juce::TextButton*> (findNamed (p, "makeUpGainButton"))),
          unit (findLabel (p, "--dB")),
          sampleRateCaption (findLabel (p, "Sample Rate:")),
          tapsCaption (findLabel (p, "Filtertaps:")),
          channelsCaption (findLabel (p, "Channels:")),
          bitDepthCaption (findLabel (p, "Bitdepth:"))
    {
        // The file label is the one at (1, 30); the values sit on the info row at y 58.
        for (auto* label : childrenOfType<juce::Label> (p))
        {
            // The file label is picked by its exact bounds, so any change to the panel's layout
            // leaves file null.
            if (label->getBounds() == juce::Rectangle<int> (1, 30, 400, 30))
                file = label;

            const auto x = label->getX();

            // Every label on the info row needs somewhere to be assigned, so captions fall into
            // dummy. For example, the taps caption at x 124 goes to dummy and the taps value at x
            // 178 goes to taps.
            if (label->getY() == 58)
                (x == 77 ? sampleRate : x == 178 ? taps : x == 284 ? channels : x == 349 ? bitDepth : dummy) = label;
        }
    }

    // Reads the value labels in caption order (rate, taps, channels, bit depth); it dereferences
    // all four, so all four must have been found.
    juce::StringArray values() const { return { sampleRate->getText(), taps->getText(), channels->getText(), bitDepth->getText() }; }

    // findColour falls back from the label to its parents and the look and feel, so this is the
    // colour actually used, whether or not the label sets it itself.
    juce::Colour fileLabelColour() const { return file->findColour (juce::Label::textColourId); }

    FilterbankPanel& panel;
    FilterBankSlider* gain;
    juce::DrawableButton* browse;
    juce::DrawableButton* clear;
    juce::TextButton* autoGain;
    juce::Label* unit;
    juce::Label* sampleRateCaption;
    juce::Label* tapsCaption;
    juce::Label* channelsCaption;
    juce::Label* bitDepthCaption;
    juce::Label* file = nullptr;
    juce::Label* sampleRate = nullptr;
    juce::Label* taps = nullptr;
    juce::Label* channels = nullptr;
    juce::Label* bitDepth = nullptr;
    juce::Label* dummy = nullptr;
};

class FilterbankPanelTest : public testing::Test
{
protected:
    // The bank is passed on as given, which lets a test build a panel for a bank out of range.
    std::unique_ptr<FilterbankPanel> makePanel (int bank, int height = 90)
    {
        auto panel = std::make_unique<FilterbankPanel> (*processor, bank);
        panel->setBounds (117, 0, 460, height);
        return panel;
    }

    // triggerClick only posts the click, so the handler is wrapped to raise a flag and the loop is
    // pumped until it runs. Each button clicked here must already have an onClick.
    void click (juce::Button& button)
    {
        auto clicked = false;
        auto original = button.onClick;
        button.onClick = [&] {
            clicked = true;
            original();
        };
        button.triggerClick();
        EXPECT_TRUE (pumpUntil ([&] { return clicked; })) << button.getName();
        // The handler is put back because the wrapper captures the local flag by reference; a
        // later click through it would write to a dead variable.
        button.onClick = original;
    }

    void setGain (int bank, float db)
    {
        // Takes the gain in dB, normalises it by the parameter's own range, and sends it as a
        // change the host sees.
        auto* gain = processor->parameters.getParameter (makeGainID (bank));
        gain->setValueNotifyingHost (gain->convertTo0to1 (db));
    }

    // Reads the raw value in dB, not the normalised one: after a reset to 0 dB it reads 0 while
    // the host saw 0.5.
    float gainOf (int bank) const { return processor->parameters.getRawParameterValue (makeGainID (bank))->load(); }

    // Members initialise in declaration order, so the folder exists before the filter file is
    // written into it.
    testing_support::TemporaryFolder folder;
    std::unique_ptr<PallimoAudioProcessor> processor = makeProcessor();
    juce::File filter = writeStereoFilter (folder.file ("room.wav"));
};

//==============================================================================
// The chooser as the framework draws it when there is no native dialog: the test drives it.
class OpenChooser
{
public:
    // Waits until the modal component is the framework's dialog box; if it never appears, dialog
    // stays null and isOpen reports false.
    OpenChooser()
    {
        EXPECT_TRUE (pumpUntil ([this] {
            return (dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent())) != nullptr;
        }));

        if (dialog != nullptr)
        {
            const auto browsers = findAll<juce::FileBrowserComponent> (*dialog);
            browser = browsers.empty() ? nullptr : browsers.front();
        }
    }

    bool isOpen() const { return dialog != nullptr && browser != nullptr; }

    /** Types the name of an existing file. */
    void choose (const juce::String& path)
    {
        // The dialog hears of the new name through a posted message, and then lets it be opened.
        browser->setFileName (path);
        auto* open = button ("Open");
        ASSERT_NE (open, nullptr);
        // Open stays disabled until the dialog has taken in the name, so its enabling shows that
        // the choice has landed.
        EXPECT_TRUE (pumpUntil ([open] { return open->isEnabled(); })) << path;
    }

    // Waits until nothing is modal, meaning the dialog has closed; the extra 50 ms lets messages
    // posted on closing run.
    void press (const juce::String& buttonText)
    {
        auto* pressed = button (buttonText);
        // A failed ASSERT leaves only this helper; the test carries on and its later checks report
        // the outcome.
        ASSERT_NE (pressed, nullptr);
        ASSERT_TRUE (pressed->isEnabled()) << buttonText;
        pressed->triggerClick();
        EXPECT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
        pumpFor (50);
    }

    // Exactly one button with that text is expected, and null is returned otherwise, so a
    // duplicate caption fails just as a missing one does.
    juce::TextButton* button (const juce::String& buttonText) const
    {
        const auto buttons = findAll<juce::TextButton> (*dialog, [&] (juce::TextButton& b) { return b.getButtonText() == buttonText; });
        EXPECT_EQ (buttons.size(), 1u) << buttonText;
        return buttons.size() == 1 ? buttons.front() : nullptr;
    }

    juce::FileChooserDialogBox* dialog = nullptr;
    juce::FileBrowserComponent* browser = nullptr;
};

// When the platform dialog is available the framework shows that instead, and no component lookup
// can reach it.
bool nativeChooserInUse()
{
    return juce::FileChooser::isPlatformDialogAvailable();
}
} // namespace

//==============================================================================
TEST_F (FilterbankPanelTest, TopRowAndInfoRowSitWhereTheLayoutPutsThem)
{
    // The editor's look and feel is the default for this scope, so text-fitted widths such as the
    // autogain button's are measured with the panel's own fonts.
    const ScopedDefaultLookAndFeel<VLXLookAndFeel> editorsLook;

    // Heights 90 and 91 must give identical bounds, so nothing here moves with one pixel of
    // height.
    for (const auto height : { 90, 91 })
    {
        auto panel = makePanel (0, height);
        PanelView view (*panel);

        EXPECT_EQ (view.browse->getBounds(), juce::Rectangle<int> (6, 8, 75, 27));
        EXPECT_EQ (view.clear->getBounds(), juce::Rectangle<int> (42, 8, 56, 27));
        // The slider's right edge is 139 + 317 = 456, four pixels inside the 460-wide panel, the
        // same edge the autogain button is aligned to.
        EXPECT_EQ (view.gain->getBounds(), juce::Rectangle<int> (139, 4, 317, 27));
        EXPECT_EQ (view.unit->getBounds(), juce::Rectangle<int> (95, 2, 40, 30));
        ASSERT_NE (view.file, nullptr);

        // Caption and value labels alternate, each with its required x; every label on the row is
        // 100 by 30 at y 58.
        const std::pair<juce::Label*, int> row[] = { { view.sampleRateCaption, 1 }, { view.sampleRate, 77 },
                                                     { view.tapsCaption, 124 },     { view.taps, 178 },
                                                     { view.channelsCaption, 228 }, { view.channels, 284 },
                                                     { view.bitDepthCaption, 300 }, { view.bitDepth, 349 } };

        for (const auto& [label, x] : row)
        {
            ASSERT_NE (label, nullptr) << x;
            EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (x, 58, 100, 30));
        }

        // Right edge first at 456, then the width fitted to the text with the left edge kept.
        const auto autoGain = view.autoGain->getBounds();
        EXPECT_EQ (autoGain.getPosition(), juce::Point<int> (376, 63));
        EXPECT_EQ (autoGain.getHeight(), 20);
        // The width is compared with the fitted width at height 20, not with a fixed number, so
        // the check holds under any font metrics.
        EXPECT_EQ (autoGain.getWidth(), view.autoGain->getBestWidthForHeight (20));

        // The gain slider's own layout puts its text box right of its 250 px track.
        const auto boxes = childrenOfType<juce::Label> (*view.gain);
        ASSERT_EQ (boxes.size(), 1u);
        // The text box starts at 270, 20 px past the end of the 250 px track, and its 40 px width
        // ends at 310, inside the slider's 317.
        EXPECT_EQ (boxes.front()->getBounds(), juce::Rectangle<int> (270, 0, 40, 30));
    }
}

TEST_F (FilterbankPanelTest, AnEmptyBankOffersOnlyBrowsing)
{
    auto panel = makePanel (0);
    PanelView view (*panel);

    EXPECT_EQ (view.file->getText(), emptyText);
    EXPECT_EQ (view.fileLabelColour(), fileColour);
    EXPECT_EQ (view.file->getFont().getTypefacePtr(), getLabelFont().getTypefacePtr());
    EXPECT_FLOAT_EQ (view.file->getFont().getHeight(), 14.0f);
    // A never-loaded bank shows empty values; a cleared one shows zeros, as the clearing test
    // checks.
    EXPECT_EQ (view.values(), juce::StringArray ({ "", "", "", "" }));

    for (auto* caption : { view.sampleRateCaption, view.tapsCaption, view.channelsCaption, view.bitDepthCaption })
    {
        EXPECT_EQ (caption->findColour (juce::Label::textColourId), juce::Colour (0xffadadad));
        EXPECT_EQ (caption->getFont(), juce::Font (14.0f, juce::Font::plain));
    }

    for (auto* value : { view.sampleRate, view.taps, view.channels, view.bitDepth })
        EXPECT_EQ (value->findColour (juce::Label::textColourId), juce::Colour (0xff88c2f9));

    EXPECT_EQ (view.unit->findColour (juce::Label::textColourId), juce::Colour (0xffa0a0a0));

    EXPECT_FALSE (view.gain->isEnabled());
    EXPECT_EQ (view.gain->findColour (juce::Slider::trackColourId), juce::Colour (0xff696969));
    EXPECT_EQ (view.gain->findColour (juce::Slider::backgroundColourId), juce::Colour (0xff0c0c0c));
    EXPECT_EQ (view.gain->findColour (juce::Slider::thumbColourId), juce::Colour (0xffededed));
    EXPECT_EQ (view.gain->findColour (juce::Slider::textBoxTextColourId), juce::Colour (0xffa0a0a0));

    EXPECT_TRUE (view.browse->isEnabled());
    EXPECT_FALSE (view.clear->isEnabled());
    EXPECT_FALSE (view.autoGain->isEnabled());
    EXPECT_EQ (view.autoGain->getButtonText(), "AUTOGAIN");
    // No button colour is set while the bank has never been loaded; a cleared panel sets colours
    // explicitly, so the two states differ here.
    EXPECT_FALSE (view.autoGain->isColourSpecified (juce::TextButton::buttonColourId));

    // The icons: a magnifier, a red cross while the clear button works and a grey one while not.
    const auto magnifier = resource (VelundaAssets::icon_browse_png, VelundaAssets::icon_browse_pngSize);
    const auto redCross = resource (VelundaAssets::icon_clear_red_png, VelundaAssets::icon_clear_red_pngSize);
    const auto greyCross = resource (VelundaAssets::icon_clear_grey_png, VelundaAssets::icon_clear_grey_pngSize);

    for (const auto& image : { magnifier, redCross, greyCross })
        EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 23, 23));

    EXPECT_EQ (drawnImage (*view.browse), magnifier);
    EXPECT_EQ (imageOf (view.browse->getOverImage()), magnifier);
    EXPECT_EQ (imageOf (view.browse->getDownImage()), magnifier);
    // The disabled clear button draws the grey cross at full opacity while its normal image is the
    // red one, so the grey comes from a disabled image and not from the framework dimming the
    // normal image.
    EXPECT_EQ (drawnImage (*view.clear), greyCross);
    EXPECT_FLOAT_EQ (drawnOpacity (*view.clear), 1.0f);
    EXPECT_EQ (imageOf (view.clear->getNormalImage()), redCross);
    EXPECT_EQ (imageOf (view.clear->getDownImage()), redCross);
}

TEST_F (FilterbankPanelTest, ALoadShowsTheSetAndEnablesTheBanksControls)
{
    auto panel = makePanel (2);
    PanelView view (*panel);
    // The panel exists before the load, so the checks below show it follows a load as it happens.
    loadFilter (*processor, 2, filter);

    EXPECT_EQ (view.file->getText(), filter.getFullPathName());
    EXPECT_EQ (view.fileLabelColour(), fileColour);
    EXPECT_EQ (view.values(), juce::StringArray ({ "48000", "256", "2", "32" }));

    EXPECT_TRUE (view.gain->isEnabled());
    EXPECT_EQ (view.gain->findColour (juce::Slider::trackColourId), juce::Colour (0xff88c2f9));
    EXPECT_TRUE (view.clear->isEnabled());
    EXPECT_EQ (drawnImage (*view.clear), resource (VelundaAssets::icon_clear_red_png, VelundaAssets::icon_clear_red_pngSize));
    EXPECT_TRUE (view.autoGain->isEnabled());
    EXPECT_EQ (view.autoGain->findColour (juce::TextButton::buttonColourId), juce::Colour (0xff88c2f9));
    EXPECT_EQ (view.autoGain->findColour (juce::TextButton::textColourOffId), juce::Colour (0xff0c0c0c));

    // A panel made for a bank that already holds a filter shows it at once.
    auto later = makePanel (2);
    PanelView laterView (*later);
    EXPECT_EQ (laterView.file->getText(), filter.getFullPathName());
    EXPECT_EQ (laterView.values(), view.values());
    EXPECT_TRUE (laterView.clear->isEnabled());

    // Only its own bank: the other panels stay empty.
    auto other = makePanel (3);
    // Bank 3 stays empty even though bank 2 of the same processor holds a filter.
    EXPECT_EQ (PanelView (*other).file->getText(), emptyText);
}

TEST_F (FilterbankPanelTest, ClearingEmptiesThePanelAndPutsTheGainBackAsAGesture)
{
    auto panel = makePanel (1);
    PanelView view (*panel);
    loadFilter (*processor, 1, filter);
    // The gain moves off 0 dB before the clear, so the reset is a real change.
    setGain (1, 5.0f);

    // The log starts after setup, so it records only the clear's events.
    HostLog log (*processor);
    click (*view.clear);

    EXPECT_FALSE (processor->engines[1]->hasFilter());
    // The host sees one full gesture to normalised 0.5, which the gain then reads as 0 dB.
    EXPECT_EQ (log.eventsFor (makeGainID (1)), fullGesture (0.5f));
    EXPECT_FLOAT_EQ (gainOf (1), 0.0f);
    EXPECT_DOUBLE_EQ (view.gain->getValue(), 0.0);

    // A cleared panel shows zeros where a never-loaded one shows nothing.
    EXPECT_EQ (view.file->getText(), emptyText);
    EXPECT_EQ (view.fileLabelColour(), fileColour);
    EXPECT_EQ (view.values(), juce::StringArray ({ "0", "0", "0", "0" }));
    EXPECT_FALSE (view.gain->isEnabled());
    EXPECT_EQ (view.gain->findColour (juce::Slider::trackColourId), juce::Colour (0xff696969));
    EXPECT_FALSE (view.clear->isEnabled());
    EXPECT_FALSE (view.autoGain->isEnabled());
    EXPECT_EQ (view.autoGain->findColour (juce::TextButton::buttonColourId), juce::Colour (0x00000000));
    EXPECT_EQ (view.autoGain->findColour (juce::TextButton::textColourOffId), juce::Colour (0xffffffff));

    // The other banks' gains are not touched.
    for (int bank = 0; bank < 6; ++bank)
        if (bank != 1)
            EXPECT_TRUE (log.eventsFor (makeGainID (bank)).isEmpty()) << bank;
}

TEST_F (FilterbankPanelTest, AutogainSendsACompleteGestureToZeroDecibelsEvenWhenAlreadyThere)
{
    auto panel = makePanel (4);
    PanelView view (*panel);
    loadFilter (*processor, 4, filter);

    // Starting from 0 dB as well checks that the button sends the whole gesture even when the
    // value is already there.
    for (const auto startDb : { 7.5f, 0.0f })
    {
        setGain (4, startDb);
        HostLog log (*processor);
        click (*view.autoGain);

        EXPECT_EQ (log.eventsFor (makeGainID (4)), fullGesture (0.5f)) << startDb;
        EXPECT_EQ (log.events.size(), 3) << log.events.joinIntoString (", ");
        EXPECT_FLOAT_EQ (gainOf (4), 0.0f);
        // The button never stays toggled after a click.
        EXPECT_FALSE (view.autoGain->getToggleState());
    }
}

TEST_F (FilterbankPanelTest, APanelWithoutAValidBankTouchesNoEngineAndNoParameter)
{
    // Bank 0 holds a filter before the out-of-range panels exist, so touching any real bank would
    // show in its engine or in the saved state.
    loadFilter (*processor, 0, filter);
    const auto before = processor->parameters.copyState().toXmlString();

    for (const auto bank : { -1, 6 })
    {
        auto panel = makePanel (bank);
        PanelView view (*panel);
        EXPECT_EQ (view.file->getText(), emptyText);

        // The notification is sent straight to the panel with its own invalid bank; the panel
        // still shows zeros, as a cleared panel does.
        panel->filterCleared (bank);
        EXPECT_EQ (view.values(), juce::StringArray ({ "0", "0", "0", "0" }));
    }

    EXPECT_TRUE (processor->engines[0]->hasFilter());
    EXPECT_EQ (processor->parameters.copyState().toXmlString(), before);
}

//==============================================================================
TEST_F (FilterbankPanelTest, BrowsingLoadsTheChosenFileIntoTheBank)
{
    if (nativeChooserInUse())
        GTEST_SKIP() << "a native file dialog cannot be driven by the test";

    auto panel = makePanel (3);
    PanelView view (*panel);
    click (*view.browse);

    OpenChooser chooser;
    ASSERT_TRUE (chooser.isOpen());
    EXPECT_EQ (chooser.dialog->getName(), chooserTitle);

    // The dialog judges files by their names here: wav, zip and cfg pass and txt does not.
    for (const auto* name : { "a.wav", "b.zip", "c.cfg" })
        EXPECT_TRUE (chooser.browser->isFileSuitable (folder.file (name))) << name;

    EXPECT_FALSE (chooser.browser->isFileSuitable (folder.file ("d.txt")));

    chooser.choose (filter.getFullPathName());
    chooser.press ("Open");

    // Loading goes on after the dialog has closed, so the engine is polled until it holds the
    // filter.
    ASSERT_TRUE (pumpUntil ([this] { return processor->engines[3]->hasFilter(); }));
    EXPECT_EQ (view.file->getText(), filter.getFullPathName());
}

TEST_F (FilterbankPanelTest, ACancelAVanishedFileOrAFolderLoadsNothingAndSaysNothing)
{
    if (nativeChooserInUse())
        GTEST_SKIP() << "a native file dialog cannot be driven by the test";

    auto panel = makePanel (0);
    PanelView view (*panel);

    // These are real files so that Open enables for them; each is then removed or replaced between
    // choosing and opening.
    const auto vanishing = writeStereoFilter (folder.file ("vanishing.wav"));
    const auto becomesFolder = writeStereoFilter (folder.file ("folder.wav"));

    const std::function<void (OpenChooser&)> cases[] = {
        [] (OpenChooser& c) { c.press ("Cancel"); },
        [&] (OpenChooser& c) {
            c.choose (vanishing.getFullPathName());
            ASSERT_TRUE (vanishing.deleteFile());
            c.press ("Open");
        },
        [&] (OpenChooser& c) {
            c.choose (becomesFolder.getFullPathName());
            ASSERT_TRUE (becomesFolder.deleteFile());
            // The chosen name now belongs to a folder, which the panel must not load.
            ASSERT_TRUE (becomesFolder.createDirectory());
            c.press ("Open");
        },
    };

    for (const auto& run : cases)
    {
        click (*view.browse);
        OpenChooser chooser;
        ASSERT_TRUE (chooser.isOpen());
        run (chooser);
        // Gives any load or notice started by the choice 100 ms to appear before the checks.
        pumpFor (100);

        EXPECT_FALSE (processor->engines[0]->hasFilter());
        EXPECT_EQ (view.file->getText(), emptyText);
        // The colour staying normal shows that none of these cases raised a failure notice.
        EXPECT_EQ (view.fileLabelColour(), fileColour);
    }
}

TEST_F (FilterbankPanelTest, DeletingThePanelWhileItsChooserIsOpenClosesTheChooser)
{
    if (nativeChooserInUse())
        GTEST_SKIP() << "a native file dialog cannot be driven by the test";

    auto panel = makePanel (5);
    click (*PanelView (*panel).browse);

    OpenChooser chooser;
    ASSERT_TRUE (chooser.isOpen());
    chooser.choose (filter.getFullPathName());

    // Destroying the panel while its dialog is open with a file chosen must close the dialog and
    // drop the choice.
    panel.reset();
    EXPECT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    pumpFor (100);

    EXPECT_FALSE (processor->engines[5]->hasFilter());
}

// A filter missing when a state is restored (an unmounted drive) fails as any load does, and its
// path stays the bank's file until the user clears the bank.
TEST_F (FilterbankPanelTest, AFilterMissingAtARestoreShowsTheFailureThenItsPathUntilCleared)
{
    auto panel = makePanel (1);
    PanelView view (*panel);

    // The path lies in a folder that was never created, so no file can exist there.
    const auto missing = folder.file ("unmounted").getChildFile ("room.wav").getFullPathName();
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    auto tree = juce::ValueTree::readFromData (state.getData(), state.getSize());
    // Only bank 1's engine entry gets the missing path; the rest of the saved state is restored as
    // it was.
    tree.getChildWithName ("Engines").getChild (1).setProperty ("LoadedFile", missing, nullptr);
    juce::MemoryOutputStream blob;
    tree.writeToStream (blob);
    processor->setStateInformation (blob.getData(), (int) blob.getDataSize());

    ASSERT_TRUE (pumpUntil ([&] { return view.fileLabelColour() == failureColour; }));
    EXPECT_EQ (view.file->getText(), FilterFileReading::wavFailedMessage);
    EXPECT_EQ (view.values(), juce::StringArray ({ "", "", "", "" }));
    EXPECT_FALSE (view.gain->isEnabled());
    // Clear stays enabled because the engine keeps the missing path as its file.
    EXPECT_TRUE (view.clear->isEnabled());
    EXPECT_EQ (processor->engines[1]->getLoadedFile(), missing);

    // A panel opened later, as an editor is, shows the path the bank waits for.
    auto later = makePanel (1);
    PanelView laterView (*later);
    EXPECT_EQ (laterView.file->getText(), missing);
    EXPECT_EQ (laterView.fileLabelColour(), fileColour);
    EXPECT_EQ (laterView.values(), juce::StringArray ({ "", "", "", "" }));
    EXPECT_FALSE (laterView.gain->isEnabled());
    ASSERT_TRUE (laterView.clear->isEnabled());

    // Clearing through the later panel updates the first too, since both follow bank 1.
    click (*laterView.clear);

    EXPECT_EQ (processor->engines[1]->getLoadedFile(), juce::String());
    EXPECT_EQ (laterView.file->getText(), emptyText);
    EXPECT_FALSE (laterView.clear->isEnabled());
    EXPECT_EQ (view.file->getText(), emptyText);
    EXPECT_FALSE (view.clear->isEnabled());
}

//==============================================================================
// The only test that waits out the real 10 s: every case of the failure notice runs at once.
TEST_F (FilterbankPanelTest, AFailureNoticeShowsInRedForTenSecondsThenTheBanksStateReturns)
{
    // The file exists but fails to read as a WAV; fail sets it as a bank's file.
    const auto broken = writeBrokenWav (folder.file ("broken.wav"));
    const auto fail = [&] (int bank) { processor->engines[(size_t) bank]->setFile (broken.getFullPathName()); };

    // Bank 0 holds a good filter before it fails, so its notice overlaps a loaded state and must
    // give that state back.
    loadFilter (*processor, 0, filter);
    auto overlapping = makePanel (0);
    PanelView overlappingView (*overlapping);

    auto reloaded = makePanel (4);
    PanelView reloadedView (*reloaded);

    auto goneBeforeShowing = makePanel (1);
    auto goneWhileShowing = makePanel (2);

    // A file missing when asked for stays the file of its empty bank.
    auto missingBank = makePanel (5);
    PanelView missingView (*missingBank);
    const auto missing = folder.file ("unmounted").getChildFile ("room.wav").getFullPathName();

    // An editor deleted with its panels' notices pending.
    {
        // The editor and its panels are destroyed with bank 3's notice pending, and the test then
        // outlives that notice's end.
        PallimoAudioProcessorEditor editor (*processor);
        fail (3);
    }

    const auto started = juce::Time::getMillisecondCounter();
    // Waits until ms milliseconds after started, giving the pump one extra second.
    const auto at = [started] (int ms) {
        pumpUntil ([=] { return juce::Time::getMillisecondCounter() - started >= (juce::uint32) ms; }, ms + 1000);
    };

    fail (0);
    fail (1);
    // Panel 1 goes after its failure but before the notice shows; panel 2 goes while its notice is
    // up.
    goneBeforeShowing.reset();
    fail (2);
    fail (4);
    processor->engines[5]->setFile (missing);

    ASSERT_TRUE (pumpUntil ([&] { return overlappingView.fileLabelColour() == failureColour; }));
    goneWhileShowing.reset();

    EXPECT_EQ (overlappingView.file->getText(), FilterFileReading::wavFailedMessage);
    // During the notice only the file label changes; the values, the clear button and the loaded
    // filter stay.
    EXPECT_EQ (overlappingView.values(), juce::StringArray ({ "48000", "256", "2", "32" }));
    EXPECT_TRUE (overlappingView.clear->isEnabled());
    EXPECT_TRUE (processor->engines[0]->hasFilter());
    EXPECT_EQ (reloadedView.fileLabelColour(), failureColour);

    // A load during the notice shows the new state at once; the notice's end leaves it alone.
    at (2000);
    // A load two seconds into bank 4's notice shows its path in the normal colour at once.
    loadFilter (*processor, 4, filter);
    EXPECT_EQ (reloadedView.file->getText(), filter.getFullPathName());
    EXPECT_EQ (reloadedView.fileLabelColour(), fileColour);

    // A second failure within the 10 s gets its own 10 s.
    at (3000);
    // A text file named as a zip fails with a message other than the WAV one, which is how the
    // second notice is told apart.
    const auto badZip = folder.file ("broken.zip");
    ASSERT_TRUE (badZip.replaceWithText ("no zip", false, false, nullptr));
    // Read before setFile, so the 9900 ms bound counts from no later than the failure.
    const auto secondFailureAt = juce::Time::getMillisecondCounter();
    processor->engines[0]->setFile (badZip.getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { return overlappingView.file->getText() != FilterFileReading::wavFailedMessage; }));
    EXPECT_EQ (overlappingView.fileLabelColour(), failureColour);
    const auto secondMessage = overlappingView.file->getText();

    // The earlier notices end first, 10 s after their own failures; the second notice stays until
    // 10 s after the second failure. The framework's timers may fire up to 100 ms early. Overlapping
    // notices end with what the label showed before the first of them.
    ASSERT_TRUE (pumpUntil ([&] { return overlappingView.file->getText() != secondMessage; }, 20000));
    // The first notice ends about 10 s after the start, some 3 s before this bound; the 100 ms
    // margin allows for timers that fire early.
    EXPECT_GE (juce::Time::getMillisecondCounter() - secondFailureAt, 9900u) << "the first notice's end cut the second short";
    // After both notices the label is back to what it showed before the first one.
    EXPECT_EQ (overlappingView.file->getText(), filter.getFullPathName());
    EXPECT_EQ (overlappingView.fileLabelColour(), fileColour);

    EXPECT_EQ (reloadedView.file->getText(), filter.getFullPathName());
    EXPECT_EQ (reloadedView.fileLabelColour(), fileColour);

    // The notice of a missing file ends on its path.
    EXPECT_EQ (missingView.file->getText(), missing);
    EXPECT_EQ (missingView.fileLabelColour(), fileColour);
    EXPECT_TRUE (missingView.clear->isEnabled());
}

//==============================================================================
/** The bank's chooser given filters under a name a user gave them: a WAV, a zip of one, and a
    ".cfg" set with the WAV it names beside it.
*/
class FilterbankPanelNamedByUser : public FilterbankPanelTest, public testing::WithParamInterface<testing_support::UserPath>
{
};

TEST_P (FilterbankPanelNamedByUser, BrowsingLoadsEveryKindOfFilterAsUnderAnAsciiName)
{
    if (nativeChooserInUse())
        GTEST_SKIP() << "a native file dialog cannot be driven by the test";

    const auto wav = writeStereoFilter (GetParam().in (folder.get(), ".wav"));
    const auto zip = GetParam().in (folder.get(), ".zip");
    testing_support::writeZip (zip, { wav.getFileName() }, { wav });
    // The cfg refers to a second WAV beside the first, named with the same stem plus " matrix", so
    // both names are read under the user's spelling.
    const auto matrixWav = wav.getSiblingFile (wav.getFileNameWithoutExtension() + " matrix.wav");
    testing_support::writeWav (matrixWav, testing_support::decayingResponse (4, 600, 20, 3), testRate);
    const auto cfg = GetParam().in (folder.get(), ".cfg");
    ASSERT_TRUE (cfg.replaceWithText (testing_support::trueStereoCfg (matrixWav.getFileName(), "0 0 0 0", "0 0 0 0")));

    // As a host tells the plug-in its rate, by which a zip's entry is chosen.
    processor->setRateAndBufferSizeDetails (testRate, testBlock);
    auto panel = makePanel (2);
    PanelView view (*panel);

    // One panel browses all three files in turn, and each load replaces the previous one on bank
    // 2.
    for (const auto& file : { wav, zip, cfg })
    {
        SCOPED_TRACE (file.getFullPathName());
        click (*view.browse);

        OpenChooser chooser;
        ASSERT_TRUE (chooser.isOpen());
        chooser.choose (file.getFullPathName());
        chooser.press ("Open");

        // hasFilter alone would already be true from the previous file, so the loaded path must
        // match as well.
        ASSERT_TRUE (pumpUntil (
            [&] { return processor->engines[2]->hasFilter() && processor->engines[2]->getLoadedFile() == file.getFullPathName(); }));
        EXPECT_EQ (view.file->getText(), file.getFullPathName());
    }
}

// One run for each row of the user-path table, named by that table's testName.
INSTANTIATE_TEST_SUITE_P (UserPaths,
                          FilterbankPanelNamedByUser,
                          testing::ValuesIn (testing_support::UserPath::table()),
                          testing_support::UserPath::testName);
