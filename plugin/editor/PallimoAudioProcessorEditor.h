#pragma once

#include "FilterbankPanel.h"
#include "MasterTrimSlider.h"
#include "RadioButtonPanel.h"
#include "VLXLookAndFeel.h"
#include "meter/LevelMeter.h"
#include "meter/LevelMeterLookAndFeel.h"

class PallimoAudioProcessor;

/**
    The plug-in's window, a fixed 692 x 600: the bank selector on the left, the six filter bank
    panels in the middle, the output meter and the master trim on the right, and the bypass
    button, the selected bank's resampling knobs, the latency and the version along the bottom.

    While it exists its look and feel is the process-wide default.
*/
class PallimoAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public ConvolutionEngine::Listener,
                                    public RadioButtonPanel::Listener,
                                    public juce::Timer
{
public:
    explicit PallimoAudioProcessorEditor (PallimoAudioProcessor& processor);
    ~PallimoAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void filterLoaded (const IRSet& filterSet) override;
    void filterLoadFailed (const juce::String& message) override;
    void filterCleared (int bankIndex) override;

    void bankSelected (int bankIndex) override;

    void timerCallback() override;

private:
    void showBankControls (int bankIndex);
    void updateBypassAvailability();
    void updateBankButtons();
    void recolourBypassText();
    std::unique_ptr<ParameterSlider> createBankKnob (const juce::String& parameterID, double doubleClickValue);

    PallimoAudioProcessor& processor;
    const int bankCount = 6;
    juce::Rectangle<int> bankSelectorArea;
    juce::Rectangle<int> meterArea;
    juce::Label outputCaption;
    MasterTrimSlider masterTrimKnob;
    juce::Label trimCaption;
    juce::Label trimMinimumLabel;
    juce::Label trimMaximumLabel;
    juce::Label transitionBandUnitLabel;
    juce::Label attenuationUnitLabel;
    juce::Label phaseUnitLabel;
    std::unique_ptr<ParameterSlider> transitionBandKnob;
    std::unique_ptr<ParameterSlider> attenuationKnob;
    std::unique_ptr<ParameterSlider> phaseKnob;
    std::unique_ptr<juce::ParameterAttachment> bankAttachment;
    juce::Label versionLabel;
    juce::Label latencyCaption;
    juce::Label latencyValueLabel;
    VLXLookAndFeel lookAndFeel;
    juce::DrawableButton bypassButton;
    juce::DrawableText bypassText;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
    juce::OwnedArray<FilterbankPanel> filterBankPanels;
    foleys::LevelMeterLookAndFeel meterLookAndFeel;
    foleys::LevelMeter levelMeter;
    std::unique_ptr<RadioButtonPanel> bankSelector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PallimoAudioProcessorEditor)
};
