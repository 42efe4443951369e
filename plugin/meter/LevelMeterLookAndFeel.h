#pragma once

#include "LevelMeter.h"

namespace foleys
{

/**
    Draws a LevelMeter: a dB scale on the left, then one bar per channel with its clip lamp on top
    and, where the bars are wide enough, a readout of the held peak above the lamp.

    It sets every LevelMeter colour id from its construction on.
*/
class LevelMeterLookAndFeel : public juce::LookAndFeel_V4, public LevelMeter::LookAndFeelMethods
{
public:
    LevelMeterLookAndFeel();

    void drawMeter (juce::Graphics& g,
                    const LevelMeter& meter,
                    juce::Rectangle<float> bounds,
                    const LevelMeter::ChannelDisplay* channels,
                    int numChannels) override;

    /** Where the parts of a meter of the given size and channel count lie. */
    struct Layout
    {
        juce::Rectangle<float> scale;
        juce::Rectangle<float> bars;
        float readoutHeight = 0.0f;
        float lampHeight = 0.0f;
        float barWidth = 0.0f;
        float barGap = 0.0f;

        juce::Rectangle<float> getBar (int channel) const;
        juce::Rectangle<float> getLamp (int channel) const;
        juce::Rectangle<float> getReadout (int channel) const;
        float getY (float db) const;
    };

    static Layout getLayout (juce::Rectangle<float> bounds, int numChannels);

private:
    void drawScale (juce::Graphics& g, const LevelMeter& meter, const Layout& layout) const;
    void drawChannel (
        juce::Graphics& g, const LevelMeter& meter, const Layout& layout, int channel, const LevelMeter::ChannelDisplay& shown) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeterLookAndFeel)
};

} // namespace foleys
