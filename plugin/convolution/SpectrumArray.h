#pragma once

#include <juce_core/juce_core.h>

class FloatFft;

/**
    A fixed number of spectra of one size, each stored as separate real and imaginary parts,
    padded and aligned so that their products run on whole SIMD registers.

    Everything but the constructor is free of allocation, for the audio thread.
    Throws std::bad_alloc when the memory cannot be had.
*/
class SpectrumArray
{
public:
    SpectrumArray (int numSpectra, int numBins);
    ~SpectrumArray();

    int getNumSpectra() const noexcept { return numSpectra; }
    int getNumBins() const noexcept { return numBins; }

    void clear() noexcept;
    void clear (int index) noexcept;

    /** Stores the interleaved complex bins, times the gain, as spectrum index. */
    void copyFromInterleaved (int index, const float* bins, float gain = 1.0f) noexcept;
    void copyToInterleaved (int index, float* bins) const noexcept;
    void copyFrom (int index, const SpectrumArray& source, int sourceIndex) noexcept;

    /** Fills every spectrum with the transform of one partition of the response, the first from
        the given offset on, each partitionSize samples long and zero-padded to the transform's
        size, scaled by the inverse transform's 1 / size, which FFTW leaves out. Message thread.
    */
    void transformPartitions (FloatFft& fft, const float* response, int responseLength, int offset, int partitionSize) noexcept;

    /** Adds the bin-by-bin product of the two spectra to spectrum index. */
    void multiplyAdd (int index, const SpectrumArray& a, int aIndex, const SpectrumArray& b, int bIndex) noexcept;

private:
    const int numSpectra, numBins, stride;
    float* data = nullptr;

    float* real (int index) const noexcept { return data + (size_t) index * 2 * (size_t) stride; }
    float* imag (int index) const noexcept { return real (index) + stride; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumArray)
};
