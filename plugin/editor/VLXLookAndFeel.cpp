/*
 * Gives the plug-in its look: the embedded regular face becomes the default sans-serif face, and
 * rotary knobs are drawn as a body, a dark track band and a coloured outer band, with a pointer at
 * the slider's angle. Slider text boxes take the shared label font at height 14, and slider
 * layouts are fixed rectangles chosen by the slider's runtime class. knobRadius and the outer-band
 * constants are shared by drawRotarySlider and getKnobDisc, so the disc that getKnobDisc reports
 * is the one that is drawn. The file also holds the once-built label font and a helper that turns
 * embedded images into drawables.
 */
#include "VLXLookAndFeel.h"

#include "FilterBankSlider.h"
#include "MasterTrimSlider.h"

#include <VelundaAssets.h>

namespace
{
const juce::Colour knobBodyColour { 0xff696969 };
const juce::Colour knobTrackColour { 0xff0c0c0c };
const juce::Colour knobOuterBandColour { 0xff88c2f9 };
const juce::Colour knobPointerColour { 0xffffffff };

// The outer band starts this far outside the knob's body and reaches this proportion of its own
// inner radius.
constexpr float outerBandGap = 7.0f;
constexpr float outerBandProportion = 1.15f;

float knobRadius (int width, int height)
{
    // The halves are whole pixels on purpose: a 65 px knob has a radius of 11, not 11.5.
    return (float) juce::jmin (width / 2, height / 2) - 21.0f;
}
} // namespace

VLXLookAndFeel::VLXLookAndFeel()
{
    setDefaultSansSerifTypeface (
        juce::Typeface::createSystemTypefaceFor (VelundaAssets::InterRegular_otf, (size_t) VelundaAssets::InterRegular_otfSize));
}

void VLXLookAndFeel::drawRotarySlider (
    juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    const auto radius = knobRadius (width, height);
    const auto centreX = (float) x + 0.5f * (float) width;
    const auto centreY = (float) y + 0.5f * (float) height;
    // With sliderPos 0.5 the pointer sits halfway between the start and end angles.
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    g.setColour (knobBodyColour);
    g.fillEllipse (centreX - radius, centreY - radius, 2.0f * radius, 2.0f * radius);

    // An inner-circle proportion above 1 turns each pie segment into a band outside its square.
    juce::Path track;
    // Spans the whole rotary range, not the value, from the body's edge out to 1.3 times its
    // radius: with a radius of 11, that is 11 to 14.3.
    track.addPieSegment (centreX - radius, centreY - radius, 2.0f * radius, 2.0f * radius, rotaryStartAngle, rotaryEndAngle, 1.3f);
    g.setColour (knobTrackColour);
    g.fillPath (track);

    juce::Path outerBand;
    // Also spans the whole range, from radius + 7 out to 1.15 times that: with a radius of 11,
    // that is 18 to 20.7. Only the pointer follows sliderPos.
    outerBand.addPieSegment (centreX - radius - outerBandGap, centreY - radius - outerBandGap, 2.0f * (radius + outerBandGap),
                             2.0f * (radius + outerBandGap), rotaryStartAngle, rotaryEndAngle, outerBandProportion);
    g.setColour (knobOuterBandColour);
    g.fillPath (outerBand);

    juce::Path pointer;
    // At angle 0 the rectangle points straight up from the centre for the length of the radius; it
    // is rotated first and then moved to the centre.
    pointer.addRectangle (-1.25f, -radius, 2.5f, radius);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (centreX, centreY));
    g.setColour (knobPointerColour);
    g.fillPath (pointer);
}

juce::Label* VLXLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // Only the font changes; the label itself is the base class's own.
    auto* label = LookAndFeel_V2::createSliderTextBox (slider);
    label->setFont (juce::Font (::getLabelFont()).withHeight (14.0f));
    return label;
}

juce::Slider::SliderLayout VLXLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    // The slider's class decides the layout; each pair is the knob rectangle and then the text
    // box, in slider coordinates, and the text boxes at y = -5 and the knob at y = -10 reach above
    // the slider.
    if (dynamic_cast<MasterTrimSlider*> (&slider) != nullptr)
        return { { 10, 20, 80, 80 }, { 30, -5, 40, 30 } };

    if (dynamic_cast<FilterBankSlider*> (&slider) != nullptr)
        return { { 10, -10, 250, 50 }, { 270, 0, 40, 30 } };

    return { { 10, 20, 65, 65 }, { 60, 30, 40, 30 } };
}

juce::Rectangle<float> VLXLookAndFeel::getKnobDisc (juce::Rectangle<int> knobArea)
{
    // For a 65 px area the radius is 11, so reach = 1.15 × 18 = 20.7 and the disc is a 41.4 px
    // square centred on the area.
    const auto reach = outerBandProportion * (knobRadius (knobArea.getWidth(), knobArea.getHeight()) + outerBandGap);
    return juce::Rectangle<float> (2.0f * reach, 2.0f * reach).withCentre (knobArea.toFloat().getCentre());
}

const juce::Font& getLabelFont()
{
    // A function-local static: built on the first call, once, with initialisation that is
    // thread-safe under C++11.
    static const juce::Font font { juce::Typeface::createSystemTypefaceFor (VelundaAssets::InterSemiBold_otf,
                                                                            (size_t) VelundaAssets::InterSemiBold_otfSize) };
    return font;
}

std::unique_ptr<juce::Drawable> makeResourceDrawable (const char* data, int size)
{
    auto drawable = std::make_unique<juce::DrawableImage>();
    drawable->setImage (juce::ImageCache::getFromMemory (data, size));
    return drawable;
}
