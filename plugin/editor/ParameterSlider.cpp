/*
 * Base slider for the editor's gain, trim and resampling controls: its SliderAttachment ties the
 * value and range to one tree parameter for the slider's lifetime, and hitTest narrows where
 * rotary knobs take the mouse.
 */
#include "ParameterSlider.h"

#include "VLXLookAndFeel.h"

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

bool ParameterSlider::hitTest (int x, int y)
{
    if (! Slider::hitTest (x, y))
        return false;

    if (! isRotary())
        return true;

    const auto layout = getLookAndFeel().getSliderLayout (*this);

    if (getTextBoxPosition() != NoTextBox && layout.textBoxBounds.contains (x, y))
        return true;

    const auto disc = VLXLookAndFeel::getKnobDisc (layout.sliderBounds);
    // The mouse point is taken at the pixel's centre and hits when it lies within the disc's
    // radius.
    return disc.getCentre().getDistanceFrom ({ (float) x + 0.5f, (float) y + 0.5f }) <= 0.5f * disc.getWidth();
}
