#pragma once

#include "LevelMeterSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace foleys
{

/**
    A peak meter for the levels of a LevelMeterSource: one bar per channel, a peak-hold line that
    stays for the source's hold time and then falls, and a clip lamp per channel. A click on the
    meter puts the clip lamps out.

    Its timer runs while the meter is visible in a window, and reads the source's atomics only
    while the meter is showing; it repaints only when something it draws has changed. Drawing is left to a look and feel that
    implements LevelMeter::LookAndFeelMethods, such as LevelMeterLookAndFeel.
*/
class LevelMeter : public juce::Component, private juce::Timer
{
public:
    enum ColourIds
    {
        scaleTextColourId = 0x2200001, ///< the dB numbers of the scale
        clipReadoutColourId = 0x2200002, ///< a channel's peak readout once it has clipped
        readoutColourId = 0x2200003, ///< a channel's peak readout
        tickColourId = 0x2200004, ///< the tick marks of the scale
        frameColourId = 0x2200005, ///< the outline of the whole meter
        backgroundColourId = 0x2200006, ///< behind the whole meter
        clipLampColourId = 0x2200007, ///< a lit clip lamp
        rmsLineColourId = 0x2200008, ///< the RMS mark across a bar
        barOutlineColourId = 0x2200009, ///< around each bar
        barBackgroundColourId = 0x220000a, ///< an empty bar, and an unlit clip lamp
        holdNormalColourId = 0x220000b, ///< the hold line below the warning level
        holdWarningColourId = 0x220000c, ///< the hold line from the warning level to full scale
        holdOverColourId = 0x220000d, ///< the hold line above full scale
        gradientLowColourId = 0x220000e, ///< the bottom of the level gradient
        gradientMidColourId = 0x220000f, ///< the level gradient at the warning level
        gradientHighColourId = 0x2200010, ///< the level gradient at full scale
        warningTickColourId = 0x2200011 ///< the tick at the warning level
    };

    /** What one channel's bar shows, in decibels. */
    struct ChannelDisplay
    {
        float peakDb = minimumDb;
        float rmsDb = minimumDb;
        float holdDb = minimumDb;
        bool clipped = false;

        bool operator== (const ChannelDisplay& other) const noexcept;
        bool operator!= (const ChannelDisplay& other) const noexcept { return ! operator== (other); }
    };

    struct LookAndFeelMethods
    {
        virtual ~LookAndFeelMethods() = default;

        virtual void drawMeter (
            juce::Graphics& g, const LevelMeter& meter, juce::Rectangle<float> bounds, const ChannelDisplay* channels, int numChannels) = 0;
    };

    static constexpr float minimumDb = -60.0f;
    static constexpr float warningDb = -6.0f;
    static constexpr int refreshIntervalMs = 40;

    LevelMeter();
    ~LevelMeter() override;

    /** The source to show, or none. The source must outlive the meter or be replaced first. */
    void setMeterSource (LevelMeterSource* source);
    LevelMeterSource* getMeterSource() const noexcept { return meterSource; }

    int getNumChannels() const noexcept { return numChannels; }
    const ChannelDisplay& getChannelDisplay (int channel) const;

    /** Reads the source once and repaints if anything shown has changed; the timer calls it. */
    void refresh();

    /** Whether the meter's timer runs: only while it is in a window. */
    using juce::Timer::isTimerRunning;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

private:
    void timerCallback() override;
    void updateTimer();

    LevelMeterSource* meterSource = nullptr;
    std::array<ChannelDisplay, LevelMeterSource::maxChannels> display {};
    int numChannels = 0;
    juce::uint32 lastRefreshMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};

} // namespace foleys
