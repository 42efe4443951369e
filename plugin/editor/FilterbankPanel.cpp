/*
 * Builds and drives one bank's strip of the editor. The constructor styles the child components in
 * the empty-bank state, then registers with the bank's ConvolutionEngine and shows any filter or
 * missing file it already holds. The engine's load, failure and clear callbacks rewrite the info
 * labels and switch the gain slider, clear and autogain controls on or off. The buttons act on the
 * engine or the gain parameter. Each failure notice gets a number in latestNotice; its queued show
 * and end callbacks act only while that number is still the latest and a notice is shown, so a
 * later failure, load or clear makes earlier callbacks do nothing.
 */
#include "FilterbankPanel.h"

#include "PallimoAudioProcessor.h"
#include "VLXLookAndFeel.h"

#include <VelundaAssets.h>

namespace
{
// valueColour also marks the gain track and the autogain button while a filter is loaded;
// emptyTrackColour marks the track when the bank is empty.
const juce::Colour valueColour { 0xff88c2f9 };
const juce::Colour captionColour { 0xffadadad };
const juce::Colour fileLabelColour { 0xffb5b5b5 };
const juce::Colour unitColour { 0xffa0a0a0 };
const juce::Colour emptyTrackColour { 0xff696969 };
const juce::Colour sliderBackgroundColour { 0xff0c0c0c };
const juce::Colour thumbColour { 0xffededed };
const juce::Colour failureColour { 0xffff0000 };

// How long a failure message stays in place of the file name.
constexpr int failureNoticeMs = 10000;

// The begin and end gesture make the change a single edit for the host; convertTo0to1 maps 0 dB
// into the parameter's normalised range, which depends on how the parameter was defined.
void setGainToZeroDecibels (juce::RangedAudioParameter& gain)
{
    gain.beginChangeGesture();
    gain.setValueNotifyingHost (gain.convertTo0to1 (0.0f));
    gain.endChangeGesture();
}
} // namespace

// Every control that needs a filter starts disabled here; filterLoaded enables them and
// filterCleared disables them again.
FilterbankPanel::FilterbankPanel (PallimoAudioProcessor& processorToUse, int bank)
    : processor (processorToUse),
      gainSlider (processorToUse.parameters, makeGainID (bank)),
      bankIndex (bank),
      makeUpGainButton ("makeUpGainButton"),
      browseButton ("browseButton", juce::DrawableButton::ImageRaw),
      clearFilterButton ("clearFilterButton", juce::DrawableButton::ImageRaw)
{
    gainSlider.setColour (juce::Slider::trackColourId, emptyTrackColour);
    gainSlider.setColour (juce::Slider::backgroundColourId, sliderBackgroundColour);
    gainSlider.setColour (juce::Slider::thumbColourId, thumbColour);
    gainSlider.setColour (juce::Slider::textBoxTextColourId, unitColour);
    gainSlider.setEnabled (false);
    addAndMakeVisible (gainSlider);

    // One drawable serves the normal, over, down and normal-on faces; the disabled face is left
    // empty.
    const auto magnifier = makeResourceDrawable (VelundaAssets::icon_browse_png, VelundaAssets::icon_browse_pngSize);
    browseButton.setImages (magnifier.get(), magnifier.get(), magnifier.get(), nullptr, magnifier.get());
    browseButton.onClick = [this] { browse(); };
    addAndMakeVisible (browseButton);

    const auto redCross = makeResourceDrawable (VelundaAssets::icon_clear_red_png, VelundaAssets::icon_clear_red_pngSize);
    const auto greyCross = makeResourceDrawable (VelundaAssets::icon_clear_grey_png, VelundaAssets::icon_clear_grey_pngSize);
    // The grey cross is the disabled face, shown while the bank holds nothing to clear; the over
    // face is left empty.
    clearFilterButton.setImages (redCross.get(), nullptr, redCross.get(), greyCross.get(), greyCross.get());
    clearFilterButton.onClick = [this] { clear(); };
    clearFilterButton.setEnabled (false);
    addAndMakeVisible (clearFilterButton);

    for (auto* label : { &channelsCaption, &bitDepthCaption, &tapsCaption, &sampleRateCaption, &sampleRateValue, &bitDepthValue,
                         &channelsValue, &tapsValue })
        addAndMakeVisible (label);

    gainUnitLabel.setText ("--dB", juce::dontSendNotification);
    gainUnitLabel.setColour (juce::Label::textColourId, unitColour);
    addAndMakeVisible (gainUnitLabel);

    makeUpGainButton.setEnabled (false);
    makeUpGainButton.setButtonText ("AUTOGAIN");
    // AUTOGAIN puts the bank's gain back to 0 dB through resetGain.
    makeUpGainButton.onClick = [this] { resetGain(); };
    addAndMakeVisible (makeUpGainButton);

    showEmptyFileLabel();
    addAndMakeVisible (fileLabel);

    const juce::Font infoFont (14.0f, juce::Font::plain);

    sampleRateCaption.setText ("Sample Rate:", juce::dontSendNotification);
    channelsCaption.setText ("Channels:", juce::dontSendNotification);
    bitDepthCaption.setText ("Bitdepth:", juce::dontSendNotification);
    tapsCaption.setText ("Filtertaps:", juce::dontSendNotification);

    for (auto* caption : { &sampleRateCaption, &channelsCaption, &bitDepthCaption, &tapsCaption })
    {
        caption->setColour (juce::Label::textColourId, captionColour);
        caption->setFont (infoFont);
    }

    for (auto* value : { &sampleRateValue, &channelsValue, &bitDepthValue, &tapsValue })
    {
        value->setColour (juce::Label::textColourId, valueColour);
        value->setFont (infoFont);
    }

    // A bank index outside the engine range gives a panel that never listens to an engine, and
    // whose buttons then do nothing.
    if (hasValidBank())
    {
        auto& engine = getEngine();
        engine.addListener (this);

        // A bank that already holds a filter when the editor opens is shown at once, and so is the
        // missing file that a bank without one keeps.
        if (engine.getFilterSet() != IRSet {})
            filterLoaded (engine.getFilterSet());
        else if (const auto missing = engine.getMissingFile(); missing.isNotEmpty())
            showMissingFile (missing);
    }
}

FilterbankPanel::~FilterbankPanel()
{
    fileChooser.reset();

    // Only a panel that registered in the constructor unregisters, under the same test.
    if (hasValidBank())
        getEngine().removeListener (this);
}

bool FilterbankPanel::hasValidBank() const noexcept
{
    // True for 0 up to numSlots - 1; -1 fails, and so does an index equal to numSlots.
    return juce::isPositiveAndBelow (bankIndex, PallimoAudioProcessor::numSlots);
}

ConvolutionEngine& FilterbankPanel::getEngine() const
{
    // Does no bounds check of its own, so every caller tests hasValidBank first.
    return *processor.engines[(size_t) bankIndex];
}

//==============================================================================
void FilterbankPanel::resized()
{
    // Example with a 460 x 90 panel: margin 4, inner 452 x 82, top row 27 high; browse 75 wide,
    // clear 56, gap 4, so the gain slider starts at x 139 and is 317 wide.
    const auto margin = (int) ((float) getHeight() / 20.0f);
    const auto width = juce::jmax (0, getWidth() - 2 * margin);
    const auto height = juce::jmax (0, getHeight() - 2 * margin);
    const auto topRowHeight = juce::jmin (height, (int) ((float) height / 3.0f));

    const auto browseWidth = juce::jmin (width, (int) (width / 6.0));
    browseButton.setBounds (margin, margin, browseWidth, topRowHeight);
    // Only the size computed above stays; the button is then moved to a fixed position whatever
    // the margin.
    browseButton.setTopLeftPosition (6, 8);

    const auto clearWidth = juce::jmin (width - browseWidth, (int) (width * 0.125));
    clearFilterButton.setBounds (margin + browseWidth, margin, clearWidth, topRowHeight);
    clearFilterButton.setTopLeftPosition (42, 8);

    gainUnitLabel.setBounds (95, 2, 40, 30);

    // Clamping the gap keeps the slider width at zero or above, since clearWidth already never
    // exceeds width - browseWidth.
    const auto gap = juce::jmin (width - browseWidth - clearWidth, (int) (width / 100.0));
    gainSlider.setBounds (margin + browseWidth + clearWidth + gap, margin, width - browseWidth - clearWidth - gap, topRowHeight);

    fileLabel.setBounds (1, 30, 400, 30);

    sampleRateCaption.setBounds (1, 58, 100, 30);
    sampleRateValue.setBounds (77, 58, 100, 30);
    tapsCaption.setBounds (124, 58, 100, 30);
    tapsValue.setBounds (178, 58, 100, 30);
    channelsCaption.setBounds (228, 58, 100, 30);
    channelsValue.setBounds (284, 58, 100, 30);
    bitDepthCaption.setBounds (300, 58, 100, 30);
    bitDepthValue.setBounds (349, 58, 100, 30);

    // The button is anchored with its right edge at x 456, then changeWidthToFitText resizes it
    // while keeping its top-left, so its final width follows the text.
    makeUpGainButton.setBounds (375, 63, 100, 20);
    makeUpGainButton.setSize (80, 20);
    makeUpGainButton.setTopRightPosition (456, 63);
    makeUpGainButton.changeWidthToFitText (20);
}

//==============================================================================
void FilterbankPanel::filterLoaded (const IRSet& filterSet)
{
    // Dismissing first puts the label colour back and makes pending notice callbacks do nothing,
    // before setFilterInfo writes the new path.
    dismissFailureNotice();

    // The tap count is the sample count of the first path's impulse response; a set with no paths
    // shows 0.
    const auto taps = filterSet.paths.empty() ? 0 : filterSet.paths.front().ir.getNumSamples();
    setFilterInfo (filterSet.path, filterSet.sampleRate, taps, filterSet.numOutputs, filterSet.bitsPerSample);

    clearFilterButton.setEnabled (true);

    gainSlider.setColour (juce::Slider::trackColourId, valueColour);
    gainSlider.setEnabled (true);

    makeUpGainButton.setColour (juce::TextButton::buttonColourId, valueColour);
    makeUpGainButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff0c0c0c));
    makeUpGainButton.setEnabled (true);
}

// Saved label state comes from after the missing-file update; if a notice is already up,
// showMissingFile writes the path into the saved state instead, so the notice's end restores it.
void FilterbankPanel::filterLoadFailed (const juce::String& message)
{
    // A bank without a filter keeps a file that was missing: the notice ends on its path.
    if (hasValidBank() && ! getEngine().hasFilter())
        if (const auto missing = getEngine().getMissingFile(); missing.isNotEmpty())
            showMissingFile (missing);

    juce::Component::SafePointer<FilterbankPanel> safeThis (this);

    // Only the first of overlapping failures saves the label; a later one would otherwise save the
    // red message as the text to restore.
    if (! noticeShown)
    {
        textUnderNotice = fileLabel.getText();
        colourUnderNotice = fileLabel.findColour (juce::Label::textColourId);
        noticeShown = true;
    }

    // Example: failures 3 s apart get numbers 1 and 2; the first one's end at 10 s sees
    // latestNotice 2 and does nothing, and the second one's end at 13 s restores the label.
    const auto notice = ++latestNotice;

    // The message is written from a posted callback; the SafePointer makes it do nothing if the
    // panel has been deleted by then.
    juce::MessageManager::callAsync ([safeThis, message, notice] {
        if (safeThis != nullptr)
            safeThis->showFailureNotice (message, notice);
    });

    juce::Timer::callAfterDelay (failureNoticeMs, [safeThis, notice] {
        if (safeThis != nullptr)
            safeThis->endFailureNotice (notice);
    });
}

// The bank index is ignored, since the panel listens to its own bank's engine only.
void FilterbankPanel::filterCleared (int)
{
    dismissFailureNotice();

    // This runs even for an invalid bank, which blanks the info labels but leaves the other
    // controls as they are.
    setFilterInfo ({}, 0.0, 0, 0, 0);
    makeUpGainButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));

    if (! hasValidBank())
        return;

    // A clear also puts the gain back to 0 dB; an ID the tree doesn't know gives null and is
    // skipped.
    if (auto* gain = processor.parameters.getParameter (makeGainID (bankIndex)))
        setGainToZeroDecibels (*gain);

    clearFilterButton.setEnabled (false);

    makeUpGainButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    makeUpGainButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffffff));
    makeUpGainButton.setEnabled (false);

    gainSlider.setEnabled (false);
    // The prompt replaces the empty path that setFilterInfo wrote above.
    showEmptyFileLabel();
    gainSlider.setColour (juce::Slider::trackColourId, emptyTrackColour);
}

//==============================================================================
void FilterbankPanel::showFailureNotice (const juce::String& message, int notice)
{
    // A load or clear since the failure has shown the bank's state; the notice is out of date.
    if (notice != latestNotice || ! noticeShown)
        return;

    // Text and colour are overwritten directly; what they cover was saved when the first
    // overlapping failure arrived.
    fileLabel.setColour (juce::Label::textColourId, failureColour);
    fileLabel.setText (message, juce::dontSendNotification);
}

void FilterbankPanel::endFailureNotice (int notice)
{
    // Only the latest of overlapping notices ends the notice, 10 s after its own failure.
    if (notice != latestNotice || ! noticeShown)
        return;

    // The saved text and colour come back, which may be a missing-file path stored there while the
    // notice was up.
    noticeShown = false;
    fileLabel.setColour (juce::Label::textColourId, colourUnderNotice);
    fileLabel.setText (textUnderNotice, juce::dontSendNotification);
}

// The number is bumped so queued show and end callbacks do nothing; only the colour is restored,
// as each caller writes new text right after.
void FilterbankPanel::dismissFailureNotice()
{
    if (! noticeShown)
        return;

    noticeShown = false;
    ++latestNotice;
    fileLabel.setColour (juce::Label::textColourId, colourUnderNotice);
}

//==============================================================================
void FilterbankPanel::browse()
{
    // A new chooser replaces any earlier one; it is held as a member because the asynchronous
    // dialog needs it alive until the callback runs.
    fileChooser = createFileChooser();

    juce::Component::SafePointer<FilterbankPanel> safeThis (this);

    // A single existing file may be picked, never a folder.
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safeThis] (const juce::FileChooser& chooser) {
                                  if (safeThis == nullptr)
                                      return;

                                  // A cancel gives an empty path; a folder or a vanished file is no filter either.
                                  const auto file = chooser.getResult();

                                  if (file.getFullPathName().isNotEmpty() && file.existsAsFile() && safeThis->hasValidBank())
                                      safeThis->getEngine().setFile (file.getFullPathName());
                              });
}

std::unique_ptr<juce::FileChooser> FilterbankPanel::createFileChooser() const
{
    // Opens at the default location, filtered to .wav, .zip and .cfg files, with the native dialog
    // and no parent component.
    return std::make_unique<juce::FileChooser> ("Select a .wav, .zip convolution file, or IR CFG file", juce::File(), "*.wav,*.zip,*.cfg",
                                                true, false, nullptr);
}

void FilterbankPanel::clear()
{
    if (hasValidBank())
        getEngine().clearFilter();
}

void FilterbankPanel::resetGain()
{
    // Unlike filterCleared, a gain parameter that is not an AudioParameterFloat is left alone
    // here.
    if (! hasValidBank())
        return;

    // The full gesture goes out even when the gain already is 0 dB.
    if (auto* gain = dynamic_cast<juce::AudioParameterFloat*> (processor.parameters.getParameter (makeGainID (bankIndex))))
        setGainToZeroDecibels (*gain);
}

void FilterbankPanel::showEmptyFileLabel()
{
    // Also restores the prompt colour and font, which the filter's path or a failure notice may
    // have changed.
    fileLabel.setText ("Insert convolution filter", juce::dontSendNotification);
    fileLabel.setColour (juce::Label::textColourId, fileLabelColour);
    fileLabel.setFont (juce::Font (getLabelFont()).withHeight (14.0f));
}

void FilterbankPanel::showMissingFile (const juce::String& path)
{
    // The path shows where a file name would, and the bank can be cleared of it.
    clearFilterButton.setEnabled (true);

    // While a failure notice covers the label, the path goes into the saved state so that it
    // appears when the notice ends.
    if (noticeShown)
    {
        textUnderNotice = path;
        colourUnderNotice = fileLabelColour;
        return;
    }

    fileLabel.setText (path, juce::dontSendNotification);
    fileLabel.setColour (juce::Label::textColourId, fileLabelColour);
}

void FilterbankPanel::setFilterInfo (const juce::String& path, double sampleRate, int taps, int channels, int bitDepth)
{
    fileLabel.setText (path, juce::dontSendNotification);
    // Values are shown as plain numbers with no units; after a clear they all show zero.
    sampleRateValue.setText (juce::String (sampleRate), juce::dontSendNotification);
    channelsValue.setText (juce::String (channels), juce::dontSendNotification);
    bitDepthValue.setText (juce::String (bitDepth), juce::dontSendNotification);
    tapsValue.setText (juce::String (taps), juce::dontSendNotification);
}
