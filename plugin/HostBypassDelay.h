#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>

/**
    What the plug-in outputs while the host bypasses it: every input channel delayed by the latency
    the plug-in reports, so that a host that compensates that latency keeps a bypassed track in time.
    The line takes in every block, bypassed or not, so that a bypass starts with the input just
    before it.

    The line is sized off the audio thread. process() never allocates, locks or waits: it outputs
    silence for a block while the line is being resized, and the resizing thread waits for the
    block in flight to end.
*/
class HostBypassDelay
{
public:
    HostBypassDelay() = default;

    /** Sizes the line for the channel count. Host thread, never during process(). */
    void prepare (int numChannels);

    /** Sets the delay in samples, growing the line if it is longer than any before. Message thread. */
    void setDelay (int samples);

    int getDelay() const noexcept { return delay.load(); }

    /** Delays the first numInputChannels channels in place and clears the others. Audio thread,
        for the blocks the host bypasses.
    */
    void process (juce::AudioBuffer<float>& buffer, int numInputChannels) noexcept;

    /** Takes in the first numInputChannels channels and outputs nothing. Audio thread, for the
        blocks the host does not bypass.
    */
    void push (const juce::AudioBuffer<float>& buffer, int numInputChannels) noexcept;

private:
    /** Marks a block in flight and takes up the latest delay. False, with no block in flight,
        while the line is being resized.
    */
    bool beginBlock() noexcept;

    int numChannelsToDelay (const juce::AudioBuffer<float>& buffer, int numInputChannels) const noexcept;

    /** Marks the line changing and waits for the block in flight, if any, to end. */
    void beginChange();

    // Keeps prepare() on a host thread and setDelay() on the message thread apart.
    juce::CriticalSection changeLock;

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> line;
    int numChannels = 0;

    std::atomic<int> delay { 0 };
    std::atomic<bool> changing { false };
    std::atomic<bool> busy { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostBypassDelay)
};
