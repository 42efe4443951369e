#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A horizontal slider with an editable text box, bound to one parameter of the tree by its ID. */
class ParameterSlider : public juce::Slider
{
public:
    ParameterSlider (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID);
    ~ParameterSlider() override;

    /** A rotary knob takes the mouse only on its drawn disc and its own text box: the editor's
        knobs overlap, and each one's bounds cover part of its left neighbour's text box.
    */
    bool hitTest (int x, int y) override;

private:
    juce::AudioProcessorValueTreeState::SliderAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterSlider)
};
