#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace foleys
{

/**
    Measures the level of the audio stream for a meter.

    The audio thread calls measureBlock() once per block; a component on the message thread reads
    the peak, RMS and hold levels at any time. Every reading is an atomic, so neither side locks or
    waits, and nothing is allocated after construction: the channel storage has a fixed capacity.
*/
class LevelMeterSource
{
public:
    static constexpr int maxChannels = 64;
    static constexpr int maxRmsWindow = 64;

    LevelMeterSource() = default;

    /** Sets the channel count (at most maxChannels) and the RMS window in blocks, and clears every
        reading. A window of 0 (or 1) gives the RMS of the latest block alone. Call it while the
        audio thread is not measuring, as prepare-to-play does.
    */
    void resize (int numChannels, int rmsWindowInBlocks);

    /** Takes the levels of one block. Audio thread; no allocation, no lock. */
    void measureBlock (const juce::AudioBuffer<float>& buffer);

    int getNumChannels() const noexcept { return numChannels.load(); }
    int getRmsWindow() const noexcept { return rmsWindow.load(); }

    /** The largest absolute sample of the latest block. */
    float getMaxLevel (int channel) const noexcept;

    /** The RMS over the latest window of blocks. */
    float getRMSLevel (int channel) const noexcept;

    /** The highest peak of the last hold time; after that it follows the newer peaks. */
    float getHoldLevel (int channel) const noexcept;

    /** True once a sample above full scale has been measured, until clearClipFlag(). */
    bool getClipFlag (int channel) const noexcept;
    void clearClipFlag (int channel) noexcept;

    void setMaxHoldMS (juce::int64 milliseconds) noexcept { holdMs.store (milliseconds); }
    juce::int64 getMaxHoldMS() const noexcept { return holdMs.load(); }

    /** The milliseconds counter at the last measured block; a meter can fall silent without it. */
    juce::uint32 getLastMeasurementTime() const noexcept { return lastMeasurement.load(); }

private:
    struct ChannelLevels
    {
        std::atomic<float> max { 0.0f };
        std::atomic<float> rms { 0.0f };
        std::atomic<float> hold { 0.0f };
        std::atomic<juce::uint32> holdTime { 0 };
        std::atomic<bool> clip { false };

        // written by the audio thread only
        std::array<float, maxRmsWindow> squareHistory {};
        int historyIndex = 0;
    };

    static bool isValid (int channel) noexcept { return juce::isPositiveAndBelow (channel, maxChannels); }

    std::array<ChannelLevels, maxChannels> levels;
    std::atomic<int> numChannels { 2 };
    std::atomic<int> rmsWindow { 0 };
    std::atomic<juce::int64> holdMs { 500 };
    std::atomic<juce::uint32> lastMeasurement { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeterSource)
};

} // namespace foleys
