/*
 * Builds and runs the plug-in window. The constructor makes one FilterbankPanel per slot, a bank
 * selector bound to the filter index parameter, a level meter fed by the processor's meter source,
 * the master trim and a bypass button tied to its parameter, then listens to every engine and to
 * the selector. The selected bank's transition band, attenuation and phase knobs are rebuilt
 * whenever the filter index parameter changes or the selector reports a bank. Engine callbacks
 * refresh bypass availability and which bank buttons are enabled, and a clear also resets that
 * bank's resampling parameters. A 100 ms timer shows the processor's latency.
 */
#include "PallimoAudioProcessorEditor.h"

#include "PallimoAudioProcessor.h"
#include "VLXLookAndFeel.h"

#include <VelundaAssets.h>

namespace
{
const juce::Colour captionColour { 0xffadadad };
const juce::Colour highlightColour { 0xff88c2f9 };
const juce::Colour bypassOffTextColour { 0xffb5b5b5 };
const juce::Colour meterLowColour { 0xff5678cb };
// The version comes from the VELUNDA_VERSION build macro.
const juce::String versionString { VELUNDA_VERSION };

// getDefaultValue is already normalised, which is what setValueNotifyingHost takes; the gesture
// makes the reset a single edit for the host.
void resetToDefault (juce::RangedAudioParameter& parameter)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (parameter.getDefaultValue());
    parameter.endChangeGesture();
}
} // namespace

PallimoAudioProcessorEditor::PallimoAudioProcessorEditor (PallimoAudioProcessor& p)
    : AudioProcessorEditor (p),
      processor (p),
      masterTrimKnob (p.parameters, masterTrimID),
      bypassButton ("Bypass", juce::DrawableButton::ImageRaw)
{
    // Panels are built for indices 0 to numSlots - 1, so each one passes its own hasValidBank
    // check.
    for (int i = 0; i < PallimoAudioProcessor::numSlots; ++i)
        addAndMakeVisible (filterBankPanels.add (std::make_unique<FilterbankPanel> (processor, i)));

    // The selector exists only if the filter index is an AudioParameterInt; otherwise bankSelector
    // stays null, and every later use checks for that.
    if (auto* filterIndex = dynamic_cast<juce::AudioParameterInt*> (processor.parameters.getParameter (filterIndexID)))
    {
        bankSelector = std::make_unique<RadioButtonPanel> (*filterIndex, bankCount);
        addAndMakeVisible (*bankSelector);
    }

    meterLookAndFeel.setColour (foleys::LevelMeter::gradientLowColourId, meterLowColour);
    // The destructor sets this back to null.
    levelMeter.setLookAndFeel (&meterLookAndFeel);
    levelMeter.setMeterSource (&processor.meterSource);
    addAndMakeVisible (levelMeter);

    const auto labelFont = juce::Font (getLabelFont()).withHeight (14.0f);

    outputCaption.setText ("Output Level", juce::dontSendNotification);
    outputCaption.setColour (juce::Label::textColourId, captionColour);
    outputCaption.setFont (labelFont);
    addAndMakeVisible (outputCaption);

    masterTrimKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    masterTrimKnob.setTextBoxStyle (juce::Slider::TextBoxAbove, false, 50, 20);
    masterTrimKnob.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    masterTrimKnob.setColour (juce::Slider::textBoxTextColourId, highlightColour);
    // A double-click returns the trim to 0.
    masterTrimKnob.setDoubleClickReturnValue (true, 0.0);
    addAndMakeVisible (masterTrimKnob);

    // Each entry gives a label and its text; the loop below styles them all alike.
    const std::pair<juce::Label*, const char*> labels[] = { { &trimCaption, "Master Trim" }, { &trimMinimumLabel, "-12" },
                                                            { &trimMaximumLabel, "+12" },    { &transitionBandUnitLabel, "%" },
                                                            { &attenuationUnitLabel, "dB" }, { &phaseUnitLabel, "phase" } };

    for (const auto& [label, text] : labels)
    {
        label->setText (text, juce::dontSendNotification);
        label->setColour (juce::Label::textColourId, captionColour);
        label->setFont (labelFont);
        addAndMakeVisible (label);
    }

    const auto offFace = makeResourceDrawable (VelundaAssets::bypass_off_png, VelundaAssets::bypass_off_pngSize);
    const auto onFace = makeResourceDrawable (VelundaAssets::bypass_on_png, VelundaAssets::bypass_on_pngSize);
    // The off face serves normal and over, the on face serves down and normal-on; there is no
    // disabled face.
    bypassButton.setImages (offFace.get(), offFace.get(), onFace.get(), nullptr, onFace.get());
    bypassButton.setClickingTogglesState (true);

    // Without a bypass parameter the button still toggles, but it drives nothing.
    if (processor.parameters.getParameter (bypassID) != nullptr)
        bypassAttachment =
            std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.parameters, bypassID, bypassButton);

    // setClickingTogglesState means the toggle has already flipped when this runs, so the text
    // follows the new state.
    bypassButton.onClick = [this] { recolourBypassText(); };
    addAndMakeVisible (bypassButton);

    bypassText.setText ("BYPASS");
    const auto* bypass = processor.parameters.getParameter (bypassID);
    // A normalised bypass value of 0.5 or more counts as on.
    bypassText.setColour (bypass != nullptr && bypass->getValue() >= 0.5f ? highlightColour : bypassOffTextColour);
    bypassText.setFont (labelFont, true);
    addAndMakeVisible (bypassText);

    latencyCaption.setText ("Latency samples:", juce::dontSendNotification);
    latencyCaption.setColour (juce::Label::textColourId, captionColour);
    latencyCaption.setFont (juce::Font (14.0f, juce::Font::plain));
    addAndMakeVisible (latencyCaption);

    latencyValueLabel.setColour (juce::Label::textColourId, highlightColour);
    latencyValueLabel.setFont (juce::Font (14.0f, juce::Font::plain));
    addAndMakeVisible (latencyValueLabel);

    versionLabel.setText ("v " + versionString, juce::dontSendNotification);
    versionLabel.setColour (juce::Label::textColourId, captionColour);
    versionLabel.setFont (labelFont);
    addAndMakeVisible (versionLabel);

    // 100 ms gives ten latency refreshes a second.
    startTimer (100);

    // Only this line places the bypass button; resized never moves it.
    bypassButton.setBounds (7, 555, 102, 33);

    // The default look and feel is process-wide, so it reaches every component that has none of
    // its own; the destructor clears it.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    for (auto& engine : processor.engines)
        engine->addListener (this);

    // Brings the bank buttons and bypass state in line with whatever the engines already hold.
    updateBankButtons();

    if (bankSelector != nullptr)
        bankSelector->addListener (this);

    updateBypassAvailability();

    if (auto* filterIndex = processor.parameters.getParameter (filterIndexID))
    {
        // The parameter value is rounded to a bank index before the knobs are rebuilt.
        bankAttachment = std::make_unique<juce::ParameterAttachment> (*filterIndex, [this] (float value) {
            showBankControls (juce::roundToInt (value));
        });
        // The knobs of the selected bank exist before the window is first shown.
        bankAttachment->sendInitialUpdate();
    }

    // setSize comes last, so the first layout finds every child already made.
    setSize (692, 600);
}

PallimoAudioProcessorEditor::~PallimoAudioProcessorEditor()
{
    if (bankSelector != nullptr)
        bankSelector->removeListener (this);

    for (auto& engine : processor.engines)
        engine->removeListener (this);

    levelMeter.setLookAndFeel (nullptr);
    // Cleared before the lookAndFeel member is destroyed, so the process-wide default never points
    // at a dead object.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    stopTimer();
}

//==============================================================================
void PallimoAudioProcessorEditor::paint (juce::Graphics& g)
{
    // ImageCache keeps the decoded image, so repaints don't decode the background again.
    g.drawImageAt (juce::ImageCache::getFromMemory (VelundaAssets::background_jpg, VelundaAssets::background_jpgSize), 0, 0);
}

void PallimoAudioProcessorEditor::resized()
{
    bankSelectorArea = { 0, 0, 117, 545 };

    if (bankSelector != nullptr)
        bankSelector->setBounds (bankSelectorArea);

    juce::Rectangle<int> panelArea { 117, 0, 460, 545 };

    for (int i = 0; i < filterBankPanels.size(); ++i)
        filterBankPanels[i]->setBounds (panelArea.removeFromTop (panelArea.getHeight() / (filterBankPanels.size() - i)));

    meterArea = { 577, 0, 115, 600 };
    // The meter is 450 high after losing 75 at the top and bottom.
    auto meterBounds = meterArea.reduced (0, 75);

    // With 8 or fewer outputs the meter loses 10 on each side, so it is 95 wide.
    if (processor.getTotalNumOutputChannels() <= 8)
        meterBounds = meterBounds.reduced (10, 0);

    // The meter is moved 3 to the right and up to y 30; with 8 or fewer outputs it starts at x
    // 590.
    levelMeter.setBounds (meterBounds.withPosition (meterBounds.getX() + 3, 30));

    outputCaption.setBounds (590, 1, 100, 30);
    masterTrimKnob.setBounds (585, 485, 100, 100);
    trimCaption.setBounds (598, 570, 100, 30);
    trimMinimumLabel.setBounds (580, 548, 50, 30);
    trimMaximumLabel.setBounds (659, 548, 50, 30);

    // The knobs are null until showBankControls first runs.
    if (transitionBandKnob != nullptr)
        transitionBandKnob->setBounds (102, 520, 95, 70);

    if (attenuationKnob != nullptr)
        attenuationKnob->setBounds (182, 520, 95, 70);

    if (phaseKnob != nullptr)
        phaseKnob->setBounds (262, 520, 105, 70);

    transitionBandUnitLabel.setBounds (170, 570, 30, 20);
    attenuationUnitLabel.setBounds (248, 570, 30, 20);
    phaseUnitLabel.setBounds (324, 570, 40, 20);
    latencyCaption.setBounds (367, 575, 100, 20);
    latencyValueLabel.setBounds (460, 575, 100, 20);
    versionLabel.setBounds (516, 575, 100, 20);

    const juce::Parallelogram<float> bypassTextBounds (juce::Rectangle<float> (40.0f, 555.0f, 100.0f, 30.0f));

    // Both values are set only when they differ, so a repeated layout leaves the drawable
    // untouched.
    if (bypassText.getBoundingBox() != bypassTextBounds)
        bypassText.setBoundingBox (bypassTextBounds);

    if (! juce::approximatelyEqual (bypassText.getFontHeight(), 12.0f))
        bypassText.setFontHeight (12.0f);
}

//==============================================================================
void PallimoAudioProcessorEditor::filterLoaded (const IRSet&)
{
    updateBypassAvailability();
    updateBankButtons();
}

void PallimoAudioProcessorEditor::filterLoadFailed (const juce::String&)
{
    updateBypassAvailability();
    updateBankButtons();
}

void PallimoAudioProcessorEditor::filterCleared (int bankIndex)
{
    updateBypassAvailability();
    updateBankButtons();

    // A cleared bank's transition band, phase and attenuation return to their defaults, each as
    // its own gesture; IDs the tree doesn't know are skipped.
    for (const auto& id : { makeReqTransBandID (bankIndex), makeReqPhaseID (bankIndex), makeReqAttenID (bankIndex) })
        if (auto* parameter = processor.parameters.getParameter (id))
            resetToDefault (*parameter);
}

void PallimoAudioProcessorEditor::bankSelected (int bankIndex)
{
    showBankControls (bankIndex);
}

void PallimoAudioProcessorEditor::timerCallback()
{
    // Label::setText repaints only when the text changes.
    latencyValueLabel.setText (juce::String ((double) processor.latency.load()), juce::dontSendNotification);
}

//==============================================================================
std::unique_ptr<ParameterSlider> PallimoAudioProcessorEditor::createBankKnob (const juce::String& parameterID, double doubleClickValue)
{
    // The knob becomes a child of the editor but is owned by the returned pointer; destroying it
    // takes it off the editor.
    auto knob = std::make_unique<ParameterSlider> (processor.parameters, parameterID);
    knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob->setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    knob->setColour (juce::Slider::textBoxTextColourId, highlightColour);
    knob->setDoubleClickReturnValue (true, doubleClickValue);
    addAndMakeVisible (*knob);
    return knob;
}

void PallimoAudioProcessorEditor::showBankControls (int bankIndex)
{
    // Each old knob, with its attachment, is destroyed before its replacement for the newly
    // selected bank is added.
    transitionBandKnob.reset();
    transitionBandKnob = createBankKnob (makeReqTransBandID (bankIndex), 2.0);

    attenuationKnob.reset();
    // The float literal is widened, so the double-click value is the float nearest 206.91.
    attenuationKnob = createBankKnob (makeReqAttenID (bankIndex), (double) 206.91f);

    phaseKnob.reset();
    phaseKnob = createBankKnob (makeReqPhaseID (bankIndex), 0.0);

    // resized places the new knobs, which are created with no bounds.
    resized();
}

void PallimoAudioProcessorEditor::updateBypassAvailability()
{
    auto available = true;

    for (const auto& engine : processor.engines)
    {
        // Bypass is disabled as soon as any engine's filter set has more than two paths, and its
        // text then shows the off colour; the toggle state itself is not changed.
        if (engine->getFilterSet().paths.size() > 2)
        {
            bypassText.setColour (bypassOffTextColour);
            available = false;
            break;
        }
    }

    bypassButton.setEnabled (available);
}

void PallimoAudioProcessorEditor::updateBankButtons()
{
    if (bankSelector == nullptr)
        return;

    // A bank button is enabled only while its engine holds a filter; a null button entry is
    // skipped.
    for (int i = 0; i < PallimoAudioProcessor::numSlots; ++i)
        if (auto* button = bankSelector->bankButtons[i])
            button->setEnabled (processor.engines[(size_t) i]->hasFilter());
}

void PallimoAudioProcessorEditor::recolourBypassText()
{
    // DrawableText repaints only when its colour really changes.
    bypassText.setColour (bypassButton.getToggleState() ? highlightColour : bypassOffTextColour);
}
