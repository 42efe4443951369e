/*
 * Keeps every spectrum in one FFTW-allocated block, as stride real floats followed by stride
 * imaginary ones, where stride is the bin count rounded up to a multiple of eight. The interleaved
 * copies convert to and from FFTW's complex layout and touch only the real bins, so the padding
 * the constructor zeroes stays zero. multiplyAdd runs over the whole stride in SIMD registers, and
 * zero padding times anything adds only zero.
 */
#include "SpectrumArray.h"

#include "FloatFft.h"

#include <juce_dsp/juce_dsp.h>

#include <fftw3.h>

#include <new>

namespace
{
using Register = juce::dsp::SIMDRegister<float>;

// Every spectrum starts on a register boundary and fills whole registers; the padding stays zero.
constexpr int registerFloats = 8;
static_assert (registerFloats % Register::SIMDNumElements == 0);

// Rounds up to whole registers' worth: 129 bins become 136, and 8 stay 8.
int paddedSize (int bins)
{
    return (bins + registerFloats - 1) / registerFloats * registerFloats;
}
} // namespace

SpectrumArray::SpectrumArray (int numSpectraIn, int numBinsIn)
    : numSpectra (numSpectraIn), numBins (numBinsIn), stride (paddedSize (numBinsIn))
{
    const auto total = (size_t) numSpectra * 2 * (size_t) stride;
    // Asks for at least one float, so an array of no spectra still gets a block and a null result
    // means only failure.
    data = fftwf_alloc_real (juce::jmax ((size_t) 1, total));

    if (data == nullptr)
        throw std::bad_alloc();

    std::fill (data, data + total, 0.0f);
}

SpectrumArray::~SpectrumArray()
{
    fftwf_free (data);
}

void SpectrumArray::clear() noexcept
{
    std::fill (data, data + (size_t) numSpectra * 2 * (size_t) stride, 0.0f);
}

void SpectrumArray::clear (int index) noexcept
{
    std::fill (real (index), real (index) + 2 * stride, 0.0f);
}

void SpectrumArray::copyFromInterleaved (int index, const float* bins, float gain) noexcept
{
    auto* re = real (index);
    auto* im = imag (index);

    for (int i = 0; i < numBins; ++i)
    {
        re[i] = bins[2 * i] * gain;
        im[i] = bins[2 * i + 1] * gain;
    }
}

void SpectrumArray::copyToInterleaved (int index, float* bins) const noexcept
{
    const auto* re = real (index);
    const auto* im = imag (index);

    for (int i = 0; i < numBins; ++i)
    {
        bins[2 * i] = re[i];
        bins[2 * i + 1] = im[i];
    }
}

void SpectrumArray::copyFrom (int index, const SpectrumArray& source, int sourceIndex) noexcept
{
    jassert (source.stride == stride);
    std::copy (source.real (sourceIndex), source.real (sourceIndex) + 2 * stride, real (index));
}

void SpectrumArray::transformPartitions (FloatFft& fft, const float* response, int responseLength, int offset, int partitionSize) noexcept
{
    const auto gain = 1.0f / (float) fft.getSize();
    auto* input = fft.getInput();

    for (int p = 0; p < numSpectra; ++p)
    {
        // Cleared for each partition, so the transform's second half is zero padding and a short
        // last partition is padded too.
        std::fill (input, input + fft.getSize(), 0.0f);
        const auto start = offset + p * partitionSize;
        // With partitionSize 64, responseLength 100 and offset 0, partition 1 takes 36 samples and
        // partition 2 takes none, which gives an all-zero spectrum.
        const auto count = juce::jlimit (0, partitionSize, responseLength - start);
        std::copy (response + start, response + start + count, input);
        fft.forward();
        copyFromInterleaved (p, fft.getSpectrum(), gain);
    }
}

void SpectrumArray::multiplyAdd (int index, const SpectrumArray& a, int aIndex, const SpectrumArray& b, int bIndex) noexcept
{
    jassert (a.stride == stride && b.stride == stride);

    auto* yRe = real (index);
    auto* yIm = imag (index);
    const auto* aRe = a.real (aIndex);
    const auto* aIm = a.imag (aIndex);
    const auto* bRe = b.real (bIndex);
    const auto* bIm = b.imag (bIndex);

    // stride is a multiple of the register width, by the static_assert above, so no tail loop is
    // needed. Each step adds (ar + i ai)(br + i bi) = (ar br - ai bi) + i (ar bi + ai br).
    for (int i = 0; i < stride; i += (int) Register::SIMDNumElements)
    {
        const auto ar = Register::fromRawArray (aRe + i);
        const auto ai = Register::fromRawArray (aIm + i);
        const auto br = Register::fromRawArray (bRe + i);
        const auto bi = Register::fromRawArray (bIm + i);

        (Register::fromRawArray (yRe + i) + ar * br - ai * bi).copyToRawArray (yRe + i);
        (Register::fromRawArray (yIm + i) + ar * bi + ai * br).copyToRawArray (yIm + i);
    }
}
