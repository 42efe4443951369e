#pragma once

#include "IRSet.h"

#include <juce_dsp/juce_dsp.h>

/**
    What one filter load may allocate, taken from a fixed allowance before each allocation: the
    bytes of an inflated zip entry and of a ".cfg" text, the samples read from audio files, the
    responses of the set that is built, and what the engine holds for that set once installed (its
    per-path delay lines and work blocks, and for each channel of the layout a dry line as long as
    the latency and a block of dry signal). A file that asks for
    more is refused before anything is allocated for it, however small the file itself is.

    The allowance is 128 MiB, well above what a real filter set needs: a 10 s stereo reverb at
    96 kHz holds 5.8 M samples (23 MB) in stereo, counting the file's samples, its two paths and
    its two dry lines; an 8 x 8 matrix of 65536-sample responses resampled from 44.1 to 48 kHz on load holds
    about 14 M (56 MB). A 10 s stereo response at 384 kHz (92 MB) still fits, and so do a few paths
    delayed by a minute.

    The convolutions take their own memory on top, in proportion to the responses: about 16 bytes
    a response sample (the partitions' spectra and as many of the input's). The installed paths
    may hold at most 8 M response samples between them at the engine's rate (about 135 MB of
    convolution): the 10 s stereo response at 384 kHz holds 7.7 M, the 8 x 8 matrix 4.6 M.
*/
class LoadBudget
{
public:
    static constexpr juce::int64 totalBytes = (juce::int64) 128 << 20;
    static constexpr juce::int64 maxConvolvedSamples = (juce::int64) 1 << 23;

    /** The allowance of a load into an engine prepared with the process spec: its delays are counted at
        its rate and its block buffers at its block size.
    */
    explicit LoadBudget (const juce::dsp::ProcessSpec& engineSpec, juce::int64 allowance = totalBytes);

    /** Takes the bytes from what is left, or nothing at all when fewer are left. */
    bool take (juce::int64 bytes);

    /** Takes the bytes of this many float samples. */
    bool takeSamples (juce::int64 numSamples);

    /** Takes the input and output delay lines of the set's paths. */
    bool takePathDelays (const IRSet& set);

    /** Takes what the engine holds once the set is installed: a work block per path, and per
        channel of the process spec a block of dry signal and a dry line as long as the longest response at
        the engine's rate, which bounds the latency. Refused too when the paths' convolutions would
        exceed maxConvolvedSamples, counting every path as long as the longest.
    */
    bool takeInstalledPaths (int numPaths, int longestResponse, double responseRate);

    /** True when a file of that many bytes could be read within what is left, whose samples, as
        float, take at least as many; nothing is taken. A refusal counts as a refused take.
    */
    bool admitsFile (juce::int64 fileBytes);

    /** What is left to take. */
    juce::int64 getRemaining() const noexcept { return remaining; }

    /** True once a take has been refused. */
    bool wasExceeded() const noexcept { return exceeded; }

private:
    const juce::dsp::ProcessSpec spec;
    juce::int64 remaining;
    bool exceeded = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoadBudget)
};
