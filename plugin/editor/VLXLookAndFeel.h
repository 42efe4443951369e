#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The plug-in's own look: Inter as the default sans-serif face, dark knobs with two arc bands and
    a white pointer, semibold slider text boxes, and fixed knob and text-box rectangles chosen by
    the slider's class.
*/
class VLXLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VLXLookAndFeel();

    void drawRotarySlider (juce::Graphics& g,
                           int x,
                           int y,
                           int width,
                           int height,
                           float sliderPosProportional,
                           float rotaryStartAngle,
                           float rotaryEndAngle,
                           juce::Slider& slider) override;

    juce::Label* createSliderTextBox (juce::Slider& slider) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider& slider) override;

    /** The square around the disc that a knob drawn in the given area covers, out to the edge of
        its outer band.
    */
    static juce::Rectangle<float> getKnobDisc (juce::Rectangle<int> knobArea);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VLXLookAndFeel)
};

/** The semibold face at height 14, shared by every caption of the editor. Copy it and set the
    height you need; it is built once, on first use, from any thread.
*/
const juce::Font& getLabelFont();

/** One of the editor's embedded images, as a drawable for buttons. */
std::unique_ptr<juce::Drawable> makeResourceDrawable (const char* data, int size);
