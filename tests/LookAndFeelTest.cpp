/*
 * Tests the editor's look and feel and its parameter sliders: the embedded Inter faces and the
 * shared semibold label font, slider text boxes, a fixed slider layout per slider class, the
 * pixels of a drawn knob, and how ParameterSlider binds to and detaches from a processor
 * parameter. The knob checks draw with drawRotarySlider onto a transparent 65 px image and sample
 * pixels at a distance and angle from its centre through knobPixel. Font checks compare style
 * names with spaces removed.
 */
#include "EditorTestSupport.h"
#include "editor/FilterBankSlider.h"
#include "editor/MasterTrimSlider.h"
#include "editor/VLXLookAndFeel.h"

#include <gtest/gtest.h>

#include <thread>

using namespace editor_testing;

namespace
{
juce::String styleOf (const juce::Font& font)
{
    // Spaces are removed so style names such as "Semi Bold" and "SemiBold" compare equal.
    return font.getTypefacePtr()->getStyle().removeCharacters (" ");
}

// Draws a knob of the given size on a transparent image.
juce::Image drawKnob (VLXLookAndFeel& lookAndFeel, int size, float position)
{
    // Cleared to transparent, so any pixel the knob does not paint reads as 0x00000000.
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    juce::Slider slider;
    // The rotary range runs from 1.2π to 2.8π, so position 0 draws the pointer at the start angle
    // and position 1 at the end angle.
    lookAndFeel.drawRotarySlider (g, 0, 0, size, size, position, juce::MathConstants<float>::pi * 1.2f,
                                  juce::MathConstants<float>::pi * 2.8f, slider);
    return image;
}

// The pixel at a distance from the centre of a 65 px knob, along a direction given in JUCE's
// angle convention (0 at twelve o'clock, clockwise).
juce::Colour knobPixel (const juce::Image& image, float distance, float angle)
{
    const auto centre = 32.5f;
    // Screen y grows downward, hence the minus on the cosine; e.g. distance 12 at angle 0 gives
    // floor(32.5) = 32 and floor(20.5) = 20, the pixel (32, 20).
    return image.getPixelAt ((int) std::floor (centre + distance * std::sin (angle)),
                             (int) std::floor (centre - distance * std::cos (angle)));
}

bool isColour (juce::Colour actual, juce::uint32 expected)
{
    // Compares the exact ARGB value, alpha included, so a transparent pixel matches only
    // 0x00000000.
    return actual.getARGB() == expected;
}
} // namespace

//==============================================================================
TEST (VLXLookAndFeel, DrawsPlainFontsWithTheEmbeddedRegularFace)
{
    VLXLookAndFeel lookAndFeel;
    // A font with no name given is the default sans-serif one, which this look and feel maps to
    // the embedded regular face.
    const auto typeface = lookAndFeel.getTypefaceForFont (juce::Font (14.0f));

    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "Inter");
    EXPECT_EQ (typeface->getStyle().removeCharacters (" "), "Regular");

    // A named face is not the default sans-serif one and is left to the system.
    EXPECT_NE (lookAndFeel.getTypefaceForFont (juce::Font ("DejaVu Serif", 14.0f, juce::Font::plain)), typeface);
}

TEST (VLXLookAndFeel, LabelFontIsTheSemiboldFaceAtHeight14AndSurvivesAHeightChange)
{
    const auto& font = getLabelFont();
    EXPECT_FLOAT_EQ (font.getHeight(), 14.0f);
    EXPECT_EQ (font.getTypefacePtr()->getName(), "Inter");
    EXPECT_EQ (styleOf (font), "SemiBold");
    // Each call returns the same object, compared by address, not a new font.
    EXPECT_EQ (&font, &getLabelFont());

    // Callers copy it and set their own height; the face must stay the semibold one.
    const auto big = juce::Font (font).withHeight (22.0f);
    EXPECT_EQ (styleOf (big), "SemiBold");
    // A larger height must give a wider string, so the new height took effect and did not just
    // leave the face untouched.
    EXPECT_GT (big.getStringWidthFloat ("FILTERBANK"), font.getStringWidthFloat ("FILTERBANK"));
}

TEST (VLXLookAndFeel, LabelFontIsBuiltOnceWhenFirstAskedForFromManyThreads)
{
    // Each thread writes only its own slot of a vector sized beforehand, so the vector never
    // reallocates while the threads run.
    std::vector<const juce::Font*> seen (8, nullptr);
    std::vector<std::thread> threads;

    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&seen, i] { seen[i] = &getLabelFont(); });

    // All threads are joined before the slots are read.
    for (auto& t : threads)
        t.join();

    for (const auto* f : seen)
        EXPECT_EQ (f, &getLabelFont());
}

TEST (VLXLookAndFeel, SliderTextBoxUsesTheSemiboldFaceAndTheSlidersColours)
{
    VLXLookAndFeel lookAndFeel;
    juce::Slider slider;
    // Colours set on the slider are expected to carry over to the text box the look and feel
    // creates.
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xff123456));
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));

    // The caller owns the returned label; unique_ptr deletes it at the end of the test.
    std::unique_ptr<juce::Label> box (lookAndFeel.createSliderTextBox (slider));
    ASSERT_NE (box, nullptr);
    EXPECT_FLOAT_EQ (box->getFont().getHeight(), 14.0f);
    EXPECT_EQ (styleOf (box->getFont()), "SemiBold");
    EXPECT_EQ (box->findColour (juce::Label::textColourId), juce::Colour (0xff123456));
    EXPECT_EQ (box->findColour (juce::Label::outlineColourId), juce::Colour (0x00000000));
}

TEST (VLXLookAndFeel, SliderLayoutDependsOnTheClassAlone)
{
    auto processor = makeProcessor();
    VLXLookAndFeel lookAndFeel;

    // Three ParameterSlider kinds and a plain juce::Slider; the plain ParameterSlider and the
    // framework slider expect the same rectangles.
    MasterTrimSlider trim (processor->parameters, masterTrimID);
    FilterBankSlider gain (processor->parameters, makeGainID (0));
    ParameterSlider plain (processor->parameters, makeReqAttenID (0));
    juce::Slider framework;

    const struct
    {
        juce::Slider* slider;
        juce::Rectangle<int> knob, textBox;
    } cases[] = {
        { &trim, { 10, 20, 80, 80 }, { 30, -5, 40, 30 } },
        { &gain, { 10, -10, 250, 50 }, { 270, 0, 40, 30 } },
        { &plain, { 10, 20, 65, 65 }, { 60, 30, 40, 30 } },
        { &framework, { 10, 20, 65, 65 }, { 60, 30, 40, 30 } },
    };

    for (const auto& c : cases)
    {
        // Neither the style, the text box position nor the size moves anything.
        for (const auto style : { juce::Slider::LinearHorizontal, juce::Slider::RotaryHorizontalVerticalDrag })
        {
            c.slider->setSliderStyle (style);
            c.slider->setTextBoxStyle (style == juce::Slider::LinearHorizontal ? juce::Slider::TextBoxRight : juce::Slider::TextBoxAbove,
                                       false, 50, 20);
            // Width changes with style (317 or 95 by 70), so a size that affected the layout would
            // show up as a mismatch.
            c.slider->setSize (style == juce::Slider::LinearHorizontal ? 317 : 95, 70);

            const auto layout = lookAndFeel.getSliderLayout (*c.slider);
            EXPECT_EQ (layout.sliderBounds, c.knob);
            EXPECT_EQ (layout.textBoxBounds, c.textBox);
        }
    }
}

TEST (VLXLookAndFeel, KnobHasABodyTwoFullBandsAndAPointerAtTheValue)
{
    VLXLookAndFeel lookAndFeel;
    const auto pi = juce::MathConstants<float>::pi;
    const auto atStart = drawKnob (lookAndFeel, 65, 0.0f);
    const auto atEnd = drawKnob (lookAndFeel, 65, 1.0f);

    // A 65 px area gives a radius of 11: body to 11, track band 11 to 14.3, outer band 18 to 20.7.
    for (const auto* image : { &atStart, &atEnd })
    {
        // Each band is sampled at twelve o'clock, between the bands, and beyond the outer one; at
        // both values the ring is full, so the same pixels hold whatever the pointer shows.
        EXPECT_TRUE (isColour (knobPixel (*image, 12.0f, 0.0f), 0xff0c0c0c)) << "track band at twelve o'clock";
        EXPECT_TRUE (isColour (knobPixel (*image, 16.0f, 0.0f), 0x00000000)) << "gap between the bands";
        EXPECT_TRUE (isColour (knobPixel (*image, 19.0f, 0.0f), 0xff88c2f9)) << "outer band at twelve o'clock";
        EXPECT_TRUE (isColour (knobPixel (*image, 23.0f, 0.0f), 0x00000000)) << "outside the outer band";
        EXPECT_TRUE (isColour (knobPixel (*image, 19.0f, pi * 0.5f), 0xff88c2f9)) << "outer band at three o'clock";
        EXPECT_TRUE (isColour (knobPixel (*image, 19.0f, pi), 0x00000000)) << "the bands leave the bottom open";
        // At 9 px, inside the body radius of 11, straight up, where neither pointer position
        // reaches.
        EXPECT_TRUE (isColour (knobPixel (*image, 9.0f, 0.0f), 0xff696969)) << "body";
    }

    // The pointer runs from the centre along the value's angle: seven o'clock at 0, five at 1.
    EXPECT_TRUE (isColour (knobPixel (atStart, 7.0f, pi * 1.2f), 0xffffffff));
    // Along the angle the pointer is not at, the same distance shows the body colour instead.
    EXPECT_TRUE (isColour (knobPixel (atStart, 7.0f, pi * 2.8f), 0xff696969));
    EXPECT_TRUE (isColour (knobPixel (atEnd, 7.0f, pi * 2.8f), 0xffffffff));
    EXPECT_TRUE (isColour (knobPixel (atEnd, 7.0f, pi * 1.2f), 0xff696969));
}

//==============================================================================
TEST (ParameterSlider, BindsToTheParameterWithItsSettings)
{
    auto processor = makeProcessor();
    ParameterSlider slider (processor->parameters, makeGainID (2));

    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxRight);
    EXPECT_TRUE (slider.isTextBoxEditable());
    EXPECT_EQ (slider.findColour (juce::Slider::textBoxOutlineColourId), juce::Colour (0x00000000));
    // The ParameterSlider constructor is expected to set these text box colours itself.
    EXPECT_EQ (slider.findColour (juce::Slider::textBoxTextColourId), juce::Colour (0xffadadad));
    EXPECT_DOUBLE_EQ (slider.getMinimum(), -12.0);
    EXPECT_DOUBLE_EQ (slider.getMaximum(), 12.0);
    // The parameter's range and double-click value are taken from the parameter, -12 to 12 with a
    // default of 0.
    EXPECT_DOUBLE_EQ (slider.getDoubleClickReturnValue(), 0.0);

    slider.setValue (6.0, juce::sendNotificationSync);
    // With a synchronous notification, moving the slider updates the parameter's raw value at
    // once.
    EXPECT_FLOAT_EQ (processor->parameters.getRawParameterValue (makeGainID (2))->load(), 6.0f);

    auto* gain = processor->parameters.getParameter (makeGainID (2));
    // A change from the host side is read back from the slider straight away, with no message
    // pumping.
    gain->setValueNotifyingHost (gain->convertTo0to1 (-3.0f));
    EXPECT_DOUBLE_EQ (slider.getValue(), -3.0);
}

TEST (ParameterSlider, AnUnknownIDLeavesAnUnboundSliderThatChangesNothing)
{
    auto processor = makeProcessor();
    const auto before = processor->parameters.copyState().toXmlString();

    ParameterSlider slider (processor->parameters, "NoSuchParameter");
    // With no parameter of that name the slider keeps the juce::Slider default range of 0 to 10.
    EXPECT_DOUBLE_EQ (slider.getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ (slider.getMaximum(), 10.0);

    slider.setValue (7.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (slider.getValue(), 7.0);
    // The parameter state's XML is compared as a whole, so a change to any parameter would fail
    // the test.
    EXPECT_EQ (processor->parameters.copyState().toXmlString(), before);
}

TEST (ParameterSlider, DestroyingItDetachesItFromTheParameter)
{
    auto processor = makeProcessor();
    auto* atten = processor->parameters.getParameter (makeReqAttenID (0));

    {
        auto slider = std::make_unique<ParameterSlider> (processor->parameters, makeReqAttenID (0));
        // The float default is widened to double before comparing, so the exact float value is
        // matched.
        EXPECT_DOUBLE_EQ (slider->getDoubleClickReturnValue(), (double) 206.91f);
    }

    // Would reach a deleted slider if the attachment were still listening.
    atten->setValueNotifyingHost (atten->convertTo0to1 (100.0f));
    // Gives any asynchronous listener the chance to run after the slider is gone.
    testing_support::pumpFor (20);
    // The parameter keeps the new value of 100 within 0.01.
    EXPECT_NEAR (atten->convertFrom0to1 (atten->getValue()), 100.0f, 0.01f);
}
