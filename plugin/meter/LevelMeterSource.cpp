/*
 * Keeps, for each channel, the latest block's peak, an RMS taken over a ring of per-block mean
 * squares, a held peak with its timestamp, and a clip flag that stays set. measureBlock writes
 * these on the audio thread and the getters read them from elsewhere.
 */
#include "LevelMeterSource.h"

#include <cmath>

namespace foleys
{

void LevelMeterSource::resize (int newNumChannels, int rmsWindowInBlocks)
{
    numChannels.store (juce::jlimit (0, maxChannels, newNumChannels));
    rmsWindow.store (juce::jlimit (0, maxRmsWindow, rmsWindowInBlocks));

    // All maxChannels slots are cleared, not just the new count, so the getters never return stale
    // levels.
    for (auto& l : levels)
    {
        l.max.store (0.0f);
        l.rms.store (0.0f);
        l.hold.store (0.0f);
        l.holdTime.store (0);
        l.clip.store (false);
        l.squareHistory.fill (0.0f);
        l.historyIndex = 0;
    }
}

void LevelMeterSource::measureBlock (const juce::AudioBuffer<float>& buffer)
{
    const auto now = juce::Time::getMillisecondCounter();
    const auto window = juce::jmax (1, rmsWindow.load());
    const auto numSamples = buffer.getNumSamples();
    const auto channels = juce::jmin (buffer.getNumChannels(), numChannels.load());

    for (int ch = 0; ch < channels; ++ch)
    {
        auto& l = levels[(size_t) ch];
        const auto* data = buffer.getReadPointer (ch);

        auto peak = 0.0f;
        auto sumOfSquares = 0.0;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto s = data[i];
            peak = juce::jmax (peak, std::abs (s));
            sumOfSquares += (double) s * (double) s;
        }

        // Each slot of the ring holds one block's mean square; an empty block stores 0.
        l.squareHistory[(size_t) l.historyIndex] = numSamples > 0 ? (float) (sumOfSquares / numSamples) : 0.0f;
        l.historyIndex = (l.historyIndex + 1) % window;

        auto meanSquare = 0.0f;
        // Slots not yet filled count as zeros. For example, with a window of 4, one block with a
        // mean square of 0.25 gives an RMS of sqrt(0.25 / 4) = 0.25.
        for (int i = 0; i < window; ++i)
            meanSquare += l.squareHistory[(size_t) i];

        l.max.store (peak);
        l.rms.store (std::sqrt (meanSquare / (float) window));

        // The unsigned subtraction still works when the counter wraps around. For example, with a
        // hold of 0.8 and holdMs of 500, a peak of 0.5 that arrives 600 ms later replaces the
        // hold.
        if (peak >= l.hold.load() || now - l.holdTime.load() > (juce::uint32) holdMs.load())
        {
            l.hold.store (peak);
            l.holdTime.store (now);
        }

        if (peak > 1.0f)
            l.clip.store (true);
    }

    lastMeasurement.store (now);
}

float LevelMeterSource::getMaxLevel (int channel) const noexcept
{
    // The index is checked against maxChannels, not the current count, so channels past the count
    // still read their last or reset values.
    return isValid (channel) ? levels[(size_t) channel].max.load() : 0.0f;
}

float LevelMeterSource::getRMSLevel (int channel) const noexcept
{
    return isValid (channel) ? levels[(size_t) channel].rms.load() : 0.0f;
}

float LevelMeterSource::getHoldLevel (int channel) const noexcept
{
    return isValid (channel) ? levels[(size_t) channel].hold.load() : 0.0f;
}

bool LevelMeterSource::getClipFlag (int channel) const noexcept
{
    return isValid (channel) && levels[(size_t) channel].clip.load();
}

void LevelMeterSource::clearClipFlag (int channel) noexcept
{
    if (isValid (channel))
        levels[(size_t) channel].clip.store (false);
}

} // namespace foleys
