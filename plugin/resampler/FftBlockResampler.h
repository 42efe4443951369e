#pragma once

#include "ResamplingKernel.h"

#include <vector>

namespace r8b
{

/**
    Resamples a whole signal by the exact ratio up / down, block by block in the frequency domain.

    Each block of the input is transformed with room for the filter's length beside it, multiplied by
    the filter's spectrum, and transformed back at a size up / down times the input's, which keeps the
    bins the lower Nyquist band has in common and drops or zero-fills the rest. Both transforms have
    the same bin spacing, so this is band-limited interpolation onto the new sample grid; the blocks'
    outputs are overlap-added. The filter's tap at its zero index lands on the output's time zero:
    input sample n is at output time n * up / down.
*/
class FftBlockResampler
{
public:
    /** @param kernel     the low-pass filter, at the source rate
        @param upFactor   the numerator of destination rate / source rate, in lowest terms
        @param downFactor its denominator
    */
    FftBlockResampler (const ResamplingKernel& kernel, juce::int64 upFactor, juce::int64 downFactor);

    /** Resamples length samples into output: every sample from time zero up to where the filter's
        ringing after the last input sample ends. Throws std::bad_alloc when the result or the
        transforms would be too large to make.
    */
    void process (const double* input, int length, std::vector<double>& output) const;

    /** The most output samples one call gives: far more than any impulse response needs, but a
        bound on what absurd rate pairs would try to allocate. */
    static constexpr juce::int64 maxOutputLength = juce::int64 (1) << 27;

private:
    const ResamplingKernel& kernel;
    const juce::int64 up, down;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FftBlockResampler)
};

} // namespace r8b
