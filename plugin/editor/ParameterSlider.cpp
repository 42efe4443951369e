#include "ParameterSlider.h"

ParameterSlider::ParameterSlider (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID)
    : attachment (state, parameterID, *this)
{
    setSliderStyle (LinearHorizontal);
    // The position only says that there is a text box: the look and feel decides where it goes.
    setTextBoxStyle (TextBoxRight, false, 50, 20);
    setColour (textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (textBoxTextColourId, juce::Colour (0xffadadad));
}

ParameterSlider::~ParameterSlider() = default;
