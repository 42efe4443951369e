#include "ResamplingKernel.h"

#include "RealFft.h"

#include <cmath>
#include <complex>
#include <new>
#include <numeric>

namespace r8b
{

namespace
{
// Below this attenuation the pass band's ripple, equal to the stop band's in a Kaiser design, would
// come near a thousandth of a decibel; such requests get this much attenuation instead.
constexpr double minimumDesignDb = 90.0;

// Kaiser's formulas are empirical fits that fall short at high attenuations, so each design is
// measured, and redone for more until its stop band clears the target by this margin.
constexpr double measuredMarginDb = 0.5;

double besselI0 (double x)
{
    // The power series converges for every argument; its terms stop mattering once they fall
    // below double precision.
    const double q = 0.25 * x * x;
    double term = 1.0, sum = 1.0;

    for (int k = 1; term > sum * 1.0e-17; ++k)
    {
        term *= q / ((double) k * (double) k);
        sum += term;
    }

    return sum;
}

int nextPowerOfTwo (int minimum)
{
    int size = 1;

    while (size < minimum)
        size *= 2;

    return size;
}

/** The transform size for looking at a filter's spectrum: the given multiple of its length, or
    only four times it for filters so long that more would take too much memory. */
int analysisSize (size_t numTaps, int multiple)
{
    const int taps = (int) numTaps;
    return taps <= (1 << 16) ? nextPowerOfTwo (multiple * taps) : nextPowerOfTwo (4 * taps);
}

/** The filter's response at one frequency, in cycles per sample. Each tap's phase is computed
    afresh, from the centre out to keep the arguments small, since a running rotation would gather
    rounding error far above a deep stop band. */
double magnitudeAt (const std::vector<double>& taps, double frequency)
{
    const int centre = (int) taps.size() / 2;
    std::complex<double> sum;

    for (size_t n = 0; n < taps.size(); ++n)
        sum += std::polar (taps[n], -juce::MathConstants<double>::twoPi * frequency * ((int) n - centre));

    return std::abs (sum);
}

/** A Kaiser-windowed sinc designed for the given attenuation, with its taps oversampling to a
    source sample: the same continuous filter, sampled that much more finely. */
std::vector<double> kaiserLowPass (double cutoff, double width, double designDb, int oversampling)
{
    const double beta = 0.1102 * (designDb - 8.7);
    const double halfLength = std::ceil ((designDb - 7.95) / (2.285 * juce::MathConstants<double>::twoPi * width) / 2.0);

    if (! (halfLength * oversampling < (double) (ResamplingKernel::maxTaps / 2)))
        throw std::bad_alloc();

    const int half = std::max (1, (int) halfLength);
    const int fineHalf = half * oversampling;
    const double i0Beta = besselI0 (beta);
    std::vector<double> taps ((size_t) (2 * fineHalf + 1));

    for (int n = 0; n <= fineHalf; ++n)
    {
        const double t = (double) n / oversampling;
        const double sinc =
            n == 0 ? 2.0 * cutoff : std::sin (juce::MathConstants<double>::twoPi * cutoff * t) / (juce::MathConstants<double>::pi * t);
        const double r = t / half;
        const double window = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / i0Beta;

        taps[(size_t) (fineHalf + n)] = taps[(size_t) (fineHalf - n)] = sinc * window;
    }

    const double sum = std::accumulate (taps.begin(), taps.end(), 0.0);

    for (auto& t : taps)
        t /= sum;

    return taps;
}

/** The filter's attenuation in dB: its highest response from the stop-band edge up to the source
    Nyquist frequency, relative to its response at DC, which is 1. The skirt of the transition band
    still falls at the edge, so the edge itself is looked at exactly; beyond it the peaks are wide
    enough for a transform to find. */
double measureAttenuation (const std::vector<double>& taps, double stopBandEdge)
{
    // Sixteen points to a side lobe find its peak to within a few hundredths of a decibel.
    RealFft fft (analysisSize (taps.size(), 16));
    const int size = fft.getSize();

    std::fill (fft.getReal(), fft.getReal() + size, 0.0);
    std::copy (taps.begin(), taps.end(), fft.getReal());
    fft.performForward();

    double highest = magnitudeAt (taps, stopBandEdge);

    for (int k = (int) std::ceil (stopBandEdge * size); k < fft.getNumBins(); ++k)
        highest = std::max (highest, std::abs (fft.getSpectrum()[k]));

    return -20.0 * std::log10 (std::max (highest, 1.0e-300));
}
} // namespace

ResamplingKernel::ResamplingKernel (double stopBandEdge, double transitionWidth, double attenuationDb, bool minimumPhase)
{
    const double width = stopBandEdge * transitionWidth;
    const double cutoff = stopBandEdge - 0.5 * width;
    const double designDb = findDesignAttenuation (cutoff, width, stopBandEdge, attenuationDb);

    if (minimumPhase)
    {
        // The output is the band-limited interpolation of the filtered input, and a filter that is
        // causal only on the source grid rings before its start between the grid's samples: at
        // the source rate a transition band that ends near the grid's Nyquist frequency leaves the
        // minimum-phase taps little room to rise from zero. On a grid at least four times finer than
        // the stop band needs, the taps rise smoothly and so does their interpolation.
        oversampling = juce::jlimit (1, 4, (int) std::ceil (8.0 * stopBandEdge));
    }

    taps = kaiserLowPass (cutoff, width, designDb, oversampling);
    zeroIndex = (int) taps.size() / 2;

    if (minimumPhase)
        makeMinimumPhase (attenuationDb);
}

double ResamplingKernel::findDesignAttenuation (double cutoff, double width, double stopBandEdge, double attenuationDb)
{
    const double targetDb = std::max (attenuationDb, minimumDesignDb) + measuredMarginDb;
    double designDb = targetDb;

    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const double shortfall = targetDb - measureAttenuation (kaiserLowPass (cutoff, width, designDb, 1), stopBandEdge);

        if (shortfall <= 0.0)
            break;

        designDb += shortfall + 1.0;
    }

    return designDb;
}

void ResamplingKernel::makeMinimumPhase (double attenuationDb)
{
    // The real cepstrum of the magnitude response, folded onto positive quefrencies, is the complex
    // cepstrum of the minimum-phase filter with that magnitude. A long transform keeps the folded
    // cepstrum from wrapping round, which would smear filter energy past its end and blur its
    // magnitude: at 32 times the filter's length, by less than a ten-thousandth of a decibel down
    // to -100 dB.
    RealFft fft (analysisSize (taps.size(), 32));
    const int size = fft.getSize();
    const int numBins = fft.getNumBins();
    auto* real = fft.getReal();
    auto* bins = fft.getSpectrum();

    std::fill (real, real + size, 0.0);
    std::copy (taps.begin(), taps.end(), real);
    fft.performForward();

    // Exact zeros of the stop band have no logarithm. A floor 20 dB under the requested stop band
    // fills those notches, which keeps the logarithm finite and smooth enough for a short cepstrum,
    // and leaves the attenuation beyond what was asked.
    const double floor = std::pow (10.0, -(std::max (attenuationDb, minimumDesignDb) + 20.0) / 20.0);

    for (int k = 0; k < numBins; ++k)
        bins[k] = std::log (std::max (std::abs (bins[k]), floor));

    fft.performInverse();

    const double scale = 1.0 / size;
    real[0] *= scale;

    for (int n = 1; n < size / 2; ++n)
        real[n] *= 2.0 * scale;

    real[size / 2] *= scale;
    std::fill (real + size / 2 + 1, real + size, 0.0);

    fft.performForward();

    for (int k = 0; k < numBins; ++k)
        bins[k] = std::exp (bins[k]);

    fft.performInverse();

    // The response rings down from its start as the linear-phase one does from its centre; it ends
    // after its last sample above a ten-thousandth of the stop band, where the ringing has decayed
    // to rounding noise.
    const double threshold = 1.0e-4 * std::pow (10.0, -std::max (attenuationDb, minimumDesignDb) / 20.0) * size;
    int length = size / 2;

    while (length > 1 && std::abs (real[length - 1]) <= threshold)
        --length;

    taps.assign (real, real + length);
    zeroIndex = 0;

    const double sum = std::accumulate (taps.begin(), taps.end(), 0.0);

    for (auto& t : taps)
        t /= sum;
}

} // namespace r8b
