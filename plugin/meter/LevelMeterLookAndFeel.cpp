/*
 * Draws a LevelMeter in layers: the background, then the dB scale, then each channel's bar, RMS
 * line, hold line, clip lamp and readout, and finally the frame on top. getLayout splits the
 * bounds into a scale column on the left and equal-width bars, with a lamp row and an optional
 * readout row above them. Every height comes from Layout::getY, which puts 0 dB at the top of the
 * bars and minimumDb at the bottom, so the scale marks line up with the bars. Colours are read
 * through the meter's findColour, so the defaults set in the constructor can be overridden on the
 * meter or its parents.
 */
#include "LevelMeterLookAndFeel.h"

namespace foleys
{

namespace
{
constexpr float scaleWidth = 24.0f;
constexpr float edge = 2.0f;
constexpr float readoutRowHeight = 13.0f;
constexpr float lampRowHeight = 6.0f;
constexpr float rowGap = 3.0f;
constexpr float minimumReadoutWidth = 20.0f;
constexpr float scaleFontHeight = 10.0f;

// Only -6 equals warningDb, so it is the one mark drawn with the warning tick colour.
constexpr float scaleMarks[] = { 0.0f, -3.0f, -6.0f, -9.0f, -12.0f, -18.0f, -24.0f, -30.0f, -36.0f, -48.0f, -60.0f };

juce::String formatDb (float db)
{
    // The meter clamps silence to minimumDb, so anything at that floor reads as "-inf" rather than
    // "-60.0".
    if (db <= LevelMeter::minimumDb)
        return "-inf";

    return juce::String (db, 1);
}
} // namespace

LevelMeterLookAndFeel::LevelMeterLookAndFeel()
{
    setColour (LevelMeter::scaleTextColourId, juce::Colour (0xffe4e4e4));
    setColour (LevelMeter::clipReadoutColourId, juce::Colour (0xffffffff));
    setColour (LevelMeter::readoutColourId, juce::Colour (0xffffffff));
    setColour (LevelMeter::tickColourId, juce::Colour (0xffe4e4e4));
    // A colour with zero alpha draws nothing, so the frame, the background and the bar outlines
    // are invisible by default.
    setColour (LevelMeter::frameColourId, juce::Colour (0x00000000));
    setColour (LevelMeter::backgroundColourId, juce::Colour (0x00000000));
    setColour (LevelMeter::clipLampColourId, juce::Colour (0xfffa5538));
    setColour (LevelMeter::rmsLineColourId, juce::Colour (0xff5678cb));
    setColour (LevelMeter::barOutlineColourId, juce::Colour (0x00000000));
    setColour (LevelMeter::barBackgroundColourId, juce::Colour (0xff0c0c0c));
    setColour (LevelMeter::holdNormalColourId, juce::Colour (0xffd3d3d3));
    setColour (LevelMeter::holdWarningColourId, juce::Colour (0xffffa500));
    setColour (LevelMeter::holdOverColourId, juce::Colour (0xff8b0000));
    setColour (LevelMeter::gradientLowColourId, juce::Colour (0xff5678cb));
    setColour (LevelMeter::gradientMidColourId, juce::Colour (0xff88c2f9));
    setColour (LevelMeter::gradientHighColourId, juce::Colour (0xff88c2f9));
    setColour (LevelMeter::warningTickColourId, juce::Colour (0xffffa500));
}

//==============================================================================
LevelMeterLookAndFeel::Layout LevelMeterLookAndFeel::getLayout (juce::Rectangle<float> bounds, int numChannels)
{
    Layout layout;
    auto area = bounds.reduced (edge);
    layout.scale = area.removeFromLeft (scaleWidth);

    // With no channels, one is assumed so that the division below never divides by zero. For
    // example, bounds 100 wide with 2 channels leave 72 after the edges and the scale; the bar
    // width is then (72 - 3) / 2 = 34.5. That is at least 20, so the readout row is shown. With 8
    // channels, the width is (72 - 14) / 8 = 7.25 and there is no readout.
    const auto channels = (float) juce::jmax (1, numChannels);
    layout.barGap = numChannels > 4 ? 2.0f : 3.0f;
    layout.barWidth = juce::jmax (1.0f, (area.getWidth() - layout.barGap * (channels - 1.0f)) / channels);
    layout.readoutHeight = layout.barWidth >= minimumReadoutWidth ? readoutRowHeight : 0.0f;
    layout.lampHeight = lampRowHeight;

    // Half a scale number below the bars, so that the lowest number is not cut off.
    area.removeFromBottom (scaleFontHeight / 2.0f);
    // The rows above the bars (readout, lamp and gap) come off the top here; getLamp and
    // getReadout then count back upward from bars.getY.
    area.removeFromTop (layout.readoutHeight + layout.lampHeight + rowGap);
    layout.bars = area;
    // The scale spans only the bars' height, so each number sits at the same getY as the level it
    // names.
    layout.scale = layout.scale.withY (area.getY()).withHeight (area.getHeight());
    return layout;
}

juce::Rectangle<float> LevelMeterLookAndFeel::Layout::getBar (int channel) const
{
    return { bars.getX() + (float) channel * (barWidth + barGap), bars.getY(), barWidth, bars.getHeight() };
}

juce::Rectangle<float> LevelMeterLookAndFeel::Layout::getLamp (int channel) const
{
    return getBar (channel).withY (bars.getY() - rowGap - lampHeight).withHeight (lampHeight);
}

juce::Rectangle<float> LevelMeterLookAndFeel::Layout::getReadout (int channel) const
{
    return getLamp (channel).translated (0.0f, -readoutHeight).withHeight (readoutHeight);
}

float LevelMeterLookAndFeel::Layout::getY (float db) const
{
    // The position is linear in dB: 0 dB gives 0 (the top), -6 gives 0.1 and -60 gives 1 (the
    // bottom). Levels above 0 dB give a negative proportion, which is clamped to the top.
    const auto proportion = juce::jlimit (0.0f, 1.0f, db / LevelMeter::minimumDb);
    return bars.getY() + proportion * bars.getHeight();
}

//==============================================================================
void LevelMeterLookAndFeel::drawMeter (
    juce::Graphics& g, const LevelMeter& meter, juce::Rectangle<float> bounds, const LevelMeter::ChannelDisplay* channels, int numChannels)
{
    g.setColour (meter.findColour (LevelMeter::backgroundColourId));
    g.fillRect (bounds);

    const auto layout = getLayout (bounds, numChannels);
    drawScale (g, meter, layout);

    for (int ch = 0; ch < numChannels; ++ch)
        drawChannel (g, meter, layout, ch, channels[ch]);

    g.setColour (meter.findColour (LevelMeter::frameColourId));
    g.drawRect (bounds, 1.0f);
}

void LevelMeterLookAndFeel::drawScale (juce::Graphics& g, const LevelMeter& meter, const Layout& layout) const
{
    g.setFont (juce::Font (scaleFontHeight));

    const auto tickX = layout.scale.getRight() - 4.0f;

    for (const auto db : scaleMarks)
    {
        const auto y = layout.getY (db);
        const auto isWarning = juce::approximatelyEqual (db, LevelMeter::warningDb);

        g.setColour (meter.findColour (isWarning ? LevelMeter::warningTickColourId : LevelMeter::tickColourId));
        g.fillRect (tickX, y - 0.5f, 3.0f, 1.0f);

        g.setColour (meter.findColour (LevelMeter::scaleTextColourId));
        g.drawText (juce::String (juce::roundToInt (db)),
                    juce::Rectangle<float> (layout.scale.getX(), y - scaleFontHeight / 2.0f, tickX - layout.scale.getX() - 2.0f,
                                            scaleFontHeight),
                    juce::Justification::centredRight, false);
    }
}

void LevelMeterLookAndFeel::drawChannel (
    juce::Graphics& g, const LevelMeter& meter, const Layout& layout, int channel, const LevelMeter::ChannelDisplay& shown) const
{
    const auto bar = layout.getBar (channel);

    g.setColour (meter.findColour (LevelMeter::barBackgroundColourId));
    g.fillRect (bar);

    if (shown.peakDb > LevelMeter::minimumDb)
    {
        // The gradient spans the whole bar, not just its filled part, so each height always has
        // the same colour whatever the level.
        juce::ColourGradient gradient (meter.findColour (LevelMeter::gradientLowColourId), 0.0f, bar.getBottom(),
                                       meter.findColour (LevelMeter::gradientHighColourId), 0.0f, bar.getY(), false);
        // This is the warning level's distance up from the bottom: 1 - (-6 / -60) = 0.9.
        gradient.addColour (1.0 - (double) (LevelMeter::warningDb / LevelMeter::minimumDb),
                            meter.findColour (LevelMeter::gradientMidColourId));
        g.setGradientFill (gradient);
        // The bar is filled from the peak's height down to the bottom of the bar.
        g.fillRect (bar.withTop (layout.getY (shown.peakDb)));
    }

    if (shown.rmsDb > LevelMeter::minimumDb)
    {
        g.setColour (meter.findColour (LevelMeter::rmsLineColourId));
        g.fillRect (bar.withY (layout.getY (shown.rmsDb) - 1.0f).withHeight (2.0f));
    }

    if (shown.holdDb > LevelMeter::minimumDb)
    {
        // The hold line is drawn in the over colour above 0 dB, in the warning colour from -6 to 0
        // dB, and in the normal colour below -6 dB.
        const auto colourId = shown.holdDb > 0.0f ? LevelMeter::holdOverColourId
                                                  : (shown.holdDb >= LevelMeter::warningDb ? LevelMeter::holdWarningColourId
                                                                                           : LevelMeter::holdNormalColourId);
        g.setColour (meter.findColour (colourId));
        g.fillRect (bar.withY (layout.getY (shown.holdDb) - 1.0f).withHeight (2.0f));
    }

    g.setColour (meter.findColour (LevelMeter::barOutlineColourId));
    g.drawRect (bar, 1.0f);

    // An unlit lamp takes the empty bar's colour, so it shows only when a channel has clipped.
    g.setColour (meter.findColour (shown.clipped ? LevelMeter::clipLampColourId : LevelMeter::barBackgroundColourId));
    g.fillRect (layout.getLamp (channel));

    if (layout.readoutHeight > 0.0f)
    {
        g.setColour (meter.findColour (shown.clipped ? LevelMeter::clipReadoutColourId : LevelMeter::readoutColourId));
        g.setFont (juce::Font (scaleFontHeight));
        // The readout shows the held peak, which changes less often than the bar itself.
        g.drawText (formatDb (shown.holdDb), layout.getReadout (channel), juce::Justification::centred, false);
    }
}

} // namespace foleys
