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

bool HostBypassDelay::beginBlock() noexcept
{
    busy.store (true);

    if (changing.load())
    {
        busy.store (false);
        return false;
    }

    // The line keeps every channel's recent input, whatever the delay: a new delay that the line
    // already holds reads the very samples that were that far back. Only growing it starts silent.
    if (const auto target = (float) delay.load(); line.getDelay() != target)
        line.setDelay (target);

    return true;
}

int HostBypassDelay::numChannelsToDelay (const juce::AudioBuffer<float>& buffer, int numInputChannels) const noexcept
{
    return juce::jmin (numInputChannels, numChannels, buffer.getNumChannels());
}

void HostBypassDelay::process (juce::AudioBuffer<float>& buffer, int numInputChannels) noexcept
{
    const auto numSamples = buffer.getNumSamples();

    if (! beginBlock())
    {
        buffer.clear();
        return;
    }

    const auto channels = numChannelsToDelay (buffer, numInputChannels);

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

void HostBypassDelay::push (const juce::AudioBuffer<float>& buffer, int numInputChannels) noexcept
{
    if (! beginBlock())
        return;

    const auto channels = numChannelsToDelay (buffer, numInputChannels);

    // Popping as well keeps the read position in step with the write position.
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* data = buffer.getReadPointer (ch);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            line.pushSample (ch, data[i]);
            line.popSample (ch);
        }
    }

    busy.store (false);
}
