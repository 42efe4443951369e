#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <string>

class Convproc;

/**
    The reference convolver: zita-convolver running one stereo filter as two mono paths (left
    input to left output through the filter's first channel, right to right through its second),
    the way the plug-in runs a stereo WAV filter.

    Its smallest partition equals the block size and runs on the calling thread; its larger
    partitions run on zita's own worker threads, so its cost must be read from the process's CPU
    time, not the caller's.
*/
class ZitaStereoConvolver
{
public:
    /** Partitions from the block size up to zita's largest partition size. */
    ZitaStereoConvolver (const juce::AudioBuffer<float>& filter, int blockSize);
    ~ZitaStereoConvolver();

    /** Convolves one block of exactly the block size in place (two channels). Waits for the
        worker threads' partitions that are due, so that none of their work is ever skipped.
    */
    void process (juce::AudioBuffer<float>& block);

    /** Feeds one block without reading the result, as the plug-in's unselected slots do. */
    void processDiscardingOutput (const juce::AudioBuffer<float>& block);

    /** True when zita reported a partition that was not ready in time. */
    bool hasBeenLate() const noexcept { return late; }

private:
    void feed (const juce::AudioBuffer<float>& block);

    std::unique_ptr<Convproc> convproc;
    const std::string workerName; // the name its worker threads carry
    const int blockSize;
    bool late = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZitaStereoConvolver)
};
