#include "FftBlockResampler.h"

#include "RealFft.h"

#include <algorithm>
#include <new>

namespace r8b
{

namespace
{
juce::int64 floorDivide (juce::int64 numerator, juce::int64 denominator)
{
    const auto quotient = numerator / denominator;
    return quotient * denominator > numerator ? quotient - 1 : quotient;
}

juce::int64 ceilDivide (juce::int64 numerator, juce::int64 denominator)
{
    return -floorDivide (-numerator, denominator);
}

/** The smallest number at least minimum with no prime factor above 7, the sizes FFTW's
    codelets transform fastest. */
juce::int64 nextSmoothNumber (juce::int64 minimum)
{
    for (auto n = std::max<juce::int64> (minimum, 1);; ++n)
    {
        auto m = n;

        for (const juce::int64 prime : { 2, 3, 5, 7 })
            while (m % prime == 0)
                m /= prime;

        if (m == 1)
            return n;
    }
}

// The transform size each block aims at, in source samples, unless the filter asks for more:
// small enough for a block's data to stay in cache, large enough that the filter's length beside
// each block costs little.
constexpr juce::int64 preferredTransformSize = 1 << 15;
} // namespace

FftBlockResampler::FftBlockResampler (const ResamplingKernel& k, juce::int64 upFactor, juce::int64 downFactor)
    : kernel (k), up (upFactor), down (downFactor)
{
    jassert (up > 0 && down > 0);
}

void FftBlockResampler::process (const double* input, int length, std::vector<double>& output) const
{
    // The filter's reach before and after time zero, in source samples.
    const auto& taps = kernel.getTaps();
    const juce::int64 oversampling = kernel.getOversampling();
    const juce::int64 before = ceilDivide (kernel.getZeroIndex(), oversampling);
    const juce::int64 after = ceilDivide ((juce::int64) taps.size() - 1 - kernel.getZeroIndex(), oversampling);
    const juce::int64 numTaps = before + after + 1;

    const auto outputLength = std::max (floorDivide ((length - 1 + after) * up, down) + 1, ceilDivide ((juce::int64) length * up, down));

    if (outputLength > maxOutputLength)
        throw std::bad_alloc();

    // Beside each block the transform holds the filter's length, and a guard gap where the
    // circular transform's faint wrap-around residue is split between the block's two ends.
    const juce::int64 span = numTaps + 2 * ceilDivide (down, up) + 64;

    // A block's length must be a multiple of down, so that it starts on an output sample.
    auto multiplier = nextSmoothNumber (ceilDivide (std::max (preferredTransformSize, 8 * numTaps), down));

    while (multiplier * down - span < down)
        multiplier = nextSmoothNumber (multiplier + 1);

    auto blockLength = floorDivide (multiplier * down - span, down) * down;

    if (blockLength >= length)
    {
        // One block holds it all: transform no more than it needs.
        blockLength = ceilDivide (length, down) * down;
        multiplier = nextSmoothNumber (ceilDivide (blockLength + span, down));
    }

    const auto inputSize = multiplier * down;
    const auto outputSize = multiplier * up;

    if (inputSize * oversampling > maxOutputLength || outputSize > maxOutputLength)
        throw std::bad_alloc();

    RealFft forward ((int) inputSize);
    RealFft inverse ((int) outputSize);

    // The bins below the lower Nyquist frequency; the Nyquist bin itself lies in the stop band.
    const int numBins = (int) std::min ((inputSize + 1) / 2, (outputSize + 1) / 2);

    // The filter's spectrum at the blocks' bins, with its zero tap at time zero of the circular
    // transform and the inverse transform's scaling folded in. Oversampled taps are transformed at
    // as many times the size, which keeps the bin spacing.
    std::vector<std::complex<double>> filter ((size_t) numBins);
    {
        const auto filterSize = inputSize * oversampling;
        RealFft filterFft ((int) filterSize);
        auto* real = filterFft.getReal();
        std::fill (real, real + filterSize, 0.0);

        for (size_t n = 0; n < taps.size(); ++n)
            real[((juce::int64) n - kernel.getZeroIndex() + filterSize) % filterSize] = taps[n];

        filterFft.performForward();

        const double scale = 1.0 / (double) inputSize;

        for (int k = 0; k < numBins; ++k)
            filter[(size_t) k] = filterFft.getSpectrum()[k] * scale;
    }

    output.assign ((size_t) outputLength, 0.0);

    // Where a block's output splits into what follows its start and what precedes it (the
    // wrapped-round end of the circular transform): in the middle of the gap between the two.
    const auto reachAfter = floorDivide ((blockLength - 1 + after) * up, down) + 1;
    const auto reachBefore = ceilDivide (before * up, down);
    const auto split = reachAfter + (outputSize - reachAfter - reachBefore) / 2;
    jassert (reachAfter + reachBefore <= outputSize);

    const auto outputBlockStep = blockLength / down * up;
    auto* in = forward.getReal();
    const auto* spectrum = forward.getSpectrum();
    auto* product = inverse.getSpectrum();
    const auto* result = inverse.getReal();
    const int numOutputBins = inverse.getNumBins();

    for (juce::int64 start = 0, outputStart = 0; start < length; start += blockLength, outputStart += outputBlockStep)
    {
        const auto count = std::min<juce::int64> (blockLength, length - start);
        std::copy (input + start, input + start + count, in);
        std::fill (in + count, in + inputSize, 0.0);

        forward.performForward();

        for (int k = 0; k < numBins; ++k)
        {
            const auto x = spectrum[k];
            const auto h = filter[(size_t) k];
            product[k] = { x.real() * h.real() - x.imag() * h.imag(), x.real() * h.imag() + x.imag() * h.real() };
        }

        std::fill (product + numBins, product + numOutputBins, std::complex<double>());

        inverse.performInverse();

        const auto addRange = [&] (juce::int64 from, juce::int64 to, juce::int64 offset) {
            const auto first = std::max (from, -offset);
            const auto last = std::min (to, outputLength - offset);

            for (auto m = first; m < last; ++m)
                output[(size_t) (m + offset)] += result[m];
        };

        addRange (0, split, outputStart);
        addRange (split, outputSize, outputStart - outputSize);
    }
}

} // namespace r8b
