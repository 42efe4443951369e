#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A horizontal slider with an editable text box, bound to one parameter of the tree by its ID. */
class ParameterSlider : public juce::Slider
{
public:
    ParameterSlider (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID);
    ~ParameterSlider() override;

private:
    juce::AudioProcessorValueTreeState::SliderAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterSlider)
};
