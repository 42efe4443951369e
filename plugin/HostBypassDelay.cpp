#include "HostBypassDelay.h"

#include <thread>

void HostBypassDelay::beginChange()
{
    changing.store (true);

    while (busy.load())
        std::this_thread::yield();
}

void HostBypassDelay::prepare (int newNumChannels)
{
    const juce::ScopedLock sl (changeLock);
    beginChange();

    // Without interpolation the line uses neither the rate nor the block size.
    numChannels = juce::jmax (1, newNumChannels);
    line.prepare ({ 44100.0, 1, (juce::uint32) numChannels });

    changing.store (false);
}

void HostBypassDelay::setDelay (int samples)
{
    samples = juce::jmax (0, samples);

    const juce::ScopedLock sl (changeLock);

    if (samples > line.getMaximumDelayInSamples())
    {
        beginChange();
        line.setMaximumDelayInSamples (samples);
        changing.store (false);
    }

    // Stored only once the line can hold it: the audio thread may take it up at once.
    delay.store (samples);
}

void HostBypassDelay::process (juce::AudioBuffer<float>& buffer, int numInputChannels) noexcept
{
    busy.store (true);

    const auto numSamples = buffer.getNumSamples();

    if (changing.load())
    {
        buffer.clear();
        busy.store (false);
        return;
    }

    // The line keeps every channel's recent input, whatever the delay: a new delay that the line
    // already holds reads the very samples that were that far back. Only growing it starts silent.
    if (const auto target = (float) delay.load(); line.getDelay() != target)
        line.setDelay (target);

    const auto channels = juce::jmin (numInputChannels, numChannels, buffer.getNumChannels());

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);

        for (int i = 0; i < numSamples; ++i)
        {
            line.pushSample (ch, data[i]);
            data[i] = line.popSample (ch);
        }
    }

    for (int ch = channels; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    busy.store (false);
}
