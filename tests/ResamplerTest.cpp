// The impulse-response resampler's quality, measured on its double-precision output.
//
// How the stop band is measured: an impulse far from both ends of the input comes out as the
// resampler's whole impulse response at the destination rate, ringing and all, so a long zero-padded
// FFT of the complete output shows the filter's continuous frequency response, with no window to
// limit what it can see. Above the source Nyquist frequency (up-sampling) that spectrum must lie the
// requested attenuation below its DC value; below the pass-band edge it must stay within 0.001 dB of
// it. Down-sampling can fold input above the destination Nyquist frequency back into the output, so
// there the stop band is measured with tones: a comb of Kaiser-windowed tones (beta 38, whose
// side lobes lie some 340 dB down) spread over the stop band goes in, and no output frequency may
// come within the requested attenuation of a windowed pass-band tone's peak. Double precision
// resolves either spectrum to below -280 dB, well under the deepest setting asked for.

#include "resampler/CDSPResampler.h"
#include "resampler/RealFft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <ostream>
#include <random>
#include <vector>

namespace
{

using Signal = std::vector<double>;

constexpr double pi = juce::MathConstants<double>::pi;
constexpr double defaultTransitionBand = 2.0;
constexpr double defaultAttenuation = 206.91;

struct RatePair
{
    double source, destination;
};

constexpr RatePair ratePairs[] = { { 44100.0, 48000.0 }, { 48000.0, 44100.0 }, { 44100.0, 192000.0 }, { 96000.0, 48000.0 } };

std::string describe (const RatePair& rates)
{
    return juce::String (rates.source / 1000.0, 1).toStdString() + " kHz to " + juce::String (rates.destination / 1000.0, 1).toStdString()
           + " kHz";
}

Signal resample (const RatePair& rates,
                 const Signal& input,
                 r8b::EDSPFilterPhaseResponse phase = r8b::fprLinearPhase,
                 double attenuationDb = defaultAttenuation,
                 double transitionBand = defaultTransitionBand)
{
    r8b::CDSPResampler resampler (rates.source, rates.destination, (int) input.size(), transitionBand, attenuationDb, phase);
    Signal copy (input);
    double* output = nullptr;
    const int length = resampler.process (copy.data(), (int) copy.size(), output);
    return Signal (output, output + std::max (0, length));
}

Signal impulseAt (int length, int position)
{
    Signal signal ((size_t) length, 0.0);
    signal[(size_t) position] = 1.0;
    return signal;
}

int nextPowerOfTwo (size_t minimum)
{
    int size = 1;

    while ((size_t) size < minimum)
        size *= 2;

    return size;
}

/** The magnitude spectrum of the whole signal, zero-padded to at least minimumSize points. */
Signal magnitudeSpectrum (const Signal& signal, size_t minimumSize)
{
    r8b::RealFft fft (nextPowerOfTwo (std::max (minimumSize, signal.size())));
    std::fill (fft.getReal(), fft.getReal() + fft.getSize(), 0.0);
    std::copy (signal.begin(), signal.end(), fft.getReal());
    fft.performForward();

    Signal magnitudes ((size_t) fft.getNumBins());

    for (int k = 0; k < fft.getNumBins(); ++k)
        magnitudes[(size_t) k] = std::abs (fft.getSpectrum()[k]);

    return magnitudes;
}

double frequencyOfBin (size_t bin, size_t numBins, double sampleRate)
{
    return (double) bin * 0.5 * sampleRate / (double) (numBins - 1);
}

double decibels (double ratio)
{
    return 20.0 * std::log10 (std::max (ratio, 1.0e-300));
}

double besselI0 (double x)
{
    double term = 1.0, sum = 1.0;

    for (int k = 1; term > sum * 1.0e-17; ++k)
    {
        term *= 0.25 * x * x / ((double) k * (double) k);
        sum += term;
    }

    return sum;
}

/** A Kaiser window of the given length, evaluated at any point of it (0 .. length - 1). */
double kaiserWindow (double position, int length, double beta)
{
    const double r = 2.0 * position / (length - 1) - 1.0;
    return std::abs (r) >= 1.0 ? 0.0 : besselI0 (beta * std::sqrt (1.0 - r * r)) / besselI0 (beta);
}

/** Windowed cosines at the source rate, with silence on both sides for the filter to ring into. */
Signal windowedTones (const std::vector<double>& frequencies, double sampleRate, int windowLength, int margin)
{
    constexpr double beta = 38.0;
    Signal signal ((size_t) (windowLength + 2 * margin), 0.0);

    for (int n = 0; n < windowLength; ++n)
    {
        const double w = kaiserWindow (n, windowLength, beta);

        for (const auto f : frequencies)
            signal[(size_t) (margin + n)] += w * std::cos (2.0 * pi * f * n / sampleRate);
    }

    return signal;
}

double peakOf (const Signal& values)
{
    return *std::max_element (values.begin(), values.end());
}

size_t indexOfPeak (const Signal& signal)
{
    return (size_t) std::distance (signal.begin(), std::max_element (signal.begin(), signal.end(),
                                                                     [] (double a, double b) { return std::abs (a) < std::abs (b); }));
}

double energy (const Signal& signal, size_t from, size_t to)
{
    return std::accumulate (signal.begin() + (std::ptrdiff_t) from, signal.begin() + (std::ptrdiff_t) std::min (to, signal.size()), 0.0,
                            [] (double sum, double v) { return sum + v * v; });
}

//==============================================================================
struct QualityCase
{
    RatePair rates;
    r8b::EDSPFilterPhaseResponse phase;
    double attenuationDb;
};

std::string describe (const QualityCase& c)
{
    return describe (c.rates) + (c.phase == r8b::fprMinPhase ? ", minimum phase, " : ", linear phase, ")
           + juce::String (c.attenuationDb, 2).toStdString() + " dB";
}

void PrintTo (const QualityCase& c, std::ostream* stream)
{
    *stream << describe (c);
}

class ResamplerQuality : public ::testing::TestWithParam<QualityCase>
{
};

TEST_P (ResamplerQuality, ImpulseResponseIsFlatInThePassBandAndQuietInTheStopBand)
{
    const auto& c = GetParam();
    const auto response = resample (c.rates, impulseAt (40000, 20000), c.phase, c.attenuationDb);
    ASSERT_FALSE (response.empty());

    // The whole response is there, rung out below the stop band at both ends, so the spectrum below
    // is its own.
    const auto ends = std::abs (response[indexOfPeak (response)]) * std::pow (10.0, -c.attenuationDb / 20.0);
    EXPECT_LT (std::abs (response.front()), ends) << describe (c);
    EXPECT_LT (std::abs (response.back()), ends) << describe (c);

    const auto spectrum = magnitudeSpectrum (response, 8 * response.size());
    const double lowerNyquist = 0.5 * std::min (c.rates.source, c.rates.destination);
    const double passBandEdge = lowerNyquist * (1.0 - defaultTransitionBand / 100.0);
    const double dc = spectrum[0];

    double passBandDeviation = 0.0, stopBandPeak = 0.0;

    for (size_t k = 0; k < spectrum.size(); ++k)
    {
        const double f = frequencyOfBin (k, spectrum.size(), c.rates.destination);

        if (f <= passBandEdge)
            passBandDeviation = std::max (passBandDeviation, std::abs (decibels (spectrum[k] / dc)));
        else if (f >= lowerNyquist)
            stopBandPeak = std::max (stopBandPeak, spectrum[k] / dc);
    }

    // A resampled impulse keeps unit gain at DC: the response interpolates, it does not add energy.
    EXPECT_NEAR (std::accumulate (response.begin(), response.end(), 0.0), c.rates.destination / c.rates.source, 1.0e-9) << describe (c);
    EXPECT_LT (passBandDeviation, 0.001) << describe (c);
    EXPECT_LE (decibels (stopBandPeak), -c.attenuationDb) << describe (c);
}

std::vector<QualityCase> qualityCases (bool downSamplingOnly)
{
    std::vector<QualityCase> cases;

    for (const auto phase : { r8b::fprLinearPhase, r8b::fprMinPhase })
        for (const auto attenuation : { 120.0, defaultAttenuation })
            for (const auto& rates : ratePairs)
                if (! downSamplingOnly || rates.destination < rates.source)
                    cases.push_back ({ rates, phase, attenuation });

    return cases;
}

std::string caseName (const ::testing::TestParamInfo<QualityCase>& info)
{
    const auto& c = info.param;
    return std::string (c.phase == r8b::fprMinPhase ? "MinimumPhase_" : "LinearPhase_") + std::to_string ((int) c.rates.source) + "_to_"
           + std::to_string ((int) c.rates.destination) + "_" + std::to_string ((int) c.attenuationDb) + "dB";
}

INSTANTIATE_TEST_SUITE_P (RatesPhasesAndAttenuations, ResamplerQuality, ::testing::ValuesIn (qualityCases (false)), caseName);

class DownSamplingQuality : public ::testing::TestWithParam<QualityCase>
{
};

TEST_P (DownSamplingQuality, StopBandTonesDoNotFoldBack)
{
    const auto& c = GetParam();
    constexpr int windowLength = 1 << 15;
    constexpr int margin = 8000;

    // The window spreads each tone over less than 70 Hz either side at these rates; the tones keep
    // 100 Hz from the stop band's edges.
    const double stopBandStart = 0.5 * c.rates.destination + 100.0;
    const double stopBandEnd = 0.5 * c.rates.source - 100.0;
    std::vector<double> tones;

    for (int i = 0; i < 16; ++i)
        tones.push_back (stopBandStart + (stopBandEnd - stopBandStart) * i / 15.0);

    const auto reference = peakOf (
        magnitudeSpectrum (resample (c.rates, windowedTones ({ 1000.0 }, c.rates.source, windowLength, margin), c.phase, c.attenuationDb),
                           0));
    const auto folded = peakOf (
        magnitudeSpectrum (resample (c.rates, windowedTones (tones, c.rates.source, windowLength, margin), c.phase, c.attenuationDb), 0));

    EXPECT_LE (decibels (folded / reference), -c.attenuationDb) << describe (c);
}

INSTANTIATE_TEST_SUITE_P (RatesPhasesAndAttenuations, DownSamplingQuality, ::testing::ValuesIn (qualityCases (true)), caseName);

//==============================================================================
TEST (Resampler, MinimumPhaseHasTheLinearMagnitudeWithItsEnergyUpFront)
{
    for (const auto& rates : ratePairs)
    {
        constexpr int position = 20000;
        const auto linear = resample (rates, impulseAt (40000, position), r8b::fprLinearPhase);
        const auto minimum = resample (rates, impulseAt (40000, position), r8b::fprMinPhase);
        ASSERT_FALSE (minimum.empty());

        const size_t size = 8 * std::max (linear.size(), minimum.size());
        const auto linearSpectrum = magnitudeSpectrum (linear, size);
        const auto minimumSpectrum = magnitudeSpectrum (minimum, size);

        // Wherever the response is above -100 dB the two magnitudes agree to within 0.001 dB.
        double largestDifference = 0.0;

        for (size_t k = 0; k < linearSpectrum.size(); ++k)
            if (linearSpectrum[k] > 1.0e-5 * linearSpectrum[0])
                largestDifference = std::max (largestDifference, std::abs (decibels (minimumSpectrum[k] / linearSpectrum[k])));

        EXPECT_LT (largestDifference, 0.001) << describe (rates);

        // Nothing rings before the impulse's time (less than -180 dB of the response's energy),
        // where the linear-phase response rings for half the filter's length.
        const auto firstAfter = (size_t) std::ceil (position * rates.destination / rates.source);
        const double total = energy (minimum, 0, minimum.size());
        const double linearTotal = energy (linear, 0, linear.size());
        EXPECT_LT (energy (minimum, 0, firstAfter), total * 1.0e-18) << describe (rates);
        EXPECT_GT (energy (linear, 0, firstAfter - 1), linearTotal * 1.0e-3) << describe (rates);

        // Counted from where each starts, the minimum-phase response has gathered at least as large
        // a share of its energy as the linear-phase one at every sample.
        size_t linearStart = 0;

        while (std::abs (linear[linearStart]) < 1.0e-12)
            ++linearStart;

        double linearSum = 0.0, minimumSum = 0.0, largestLag = 0.0;

        for (size_t n = 0; n + firstAfter < minimum.size() && n + linearStart < linear.size(); ++n)
        {
            linearSum += linear[linearStart + n] * linear[linearStart + n];
            minimumSum += minimum[firstAfter + n] * minimum[firstAfter + n];
            largestLag = std::max (largestLag, linearSum / linearTotal - minimumSum / total);
        }

        EXPECT_LT (largestLag, 1.0e-9) << describe (rates);
    }
}

//==============================================================================
TEST (Resampler, LinearPhaseKeepsTheResponseTiming)
{
    struct TimingCase
    {
        int length;
        std::vector<int> positions;
    };

    const TimingCase cases[] = { { 1, { 0 } }, { 2, { 0, 1 } }, { 7, { 0, 3, 6 } }, { 480000, { 0, 1, 44100, 65537, 240000, 479999 } } };

    for (const auto& rates : ratePairs)
    {
        const auto ratio = rates.destination / rates.source;

        for (const auto& c : cases)
        {
            for (const auto position : c.positions)
            {
                const auto output = resample (rates, impulseAt (c.length, position));
                const auto where = describe (rates) + ", length " + std::to_string (c.length) + ", impulse at " + std::to_string (position);

                ASSERT_GE (output.size(), (size_t) std::ceil (c.length * ratio)) << where;

                // The peak lands on the output sample nearest the impulse's time (either of two
                // when that time falls half-way between them).
                const auto peakIndex = indexOfPeak (output);
                EXPECT_LE (std::abs ((double) peakIndex - position * ratio), 0.5) << where;

                // The tail is not cut off: the output rings out after the last input sample.
                EXPECT_LT (std::abs (output.back()), std::abs (output[peakIndex]) * 1.0e-12) << where;
            }
        }
    }
}

TEST (Resampler, LinearPhaseResponseIsSymmetricAboutTheImpulsesTime)
{
    // 44.1 kHz to 48 kHz is 160/147: an impulse at a multiple of 147 lands exactly on sample 160/147
    // times later, about which its response is mirrored.
    const RatePair rates { 44100.0, 48000.0 };
    const int position = 147 * 100;
    const auto output = resample (rates, impulseAt (30000, position));
    const size_t centre = 160 * 100;

    double largestAsymmetry = 0.0;

    for (size_t k = 1; k <= centre; ++k)
        largestAsymmetry = std::max (largestAsymmetry, std::abs (output[centre + k] - output[centre - k]));

    EXPECT_EQ (indexOfPeak (output), centre);
    EXPECT_LT (largestAsymmetry, 1.0e-12);
}

TEST (Resampler, EveryImpulseOfALongSignalGetsTheSameResponse)
{
    // Impulses at multiples of 147 all over a long 44.1 kHz signal, which the resampler works through
    // in many blocks; each must come out as the isolated impulse's response, moved by 160/147 of its
    // position, wherever it falls against the blocks' edges.
    const RatePair rates { 44100.0, 48000.0 };
    constexpr int length = 480000;
    constexpr int spacing = 147 * 23;
    constexpr int reach = 1200;

    const auto reference = resample (rates, impulseAt (8000, 147 * 25));
    const size_t referenceCentre = 160 * 25;

    Signal comb ((size_t) length, 0.0);

    for (int position = spacing; position + spacing < length; position += spacing)
        comb[(size_t) position] = 1.0;

    const auto output = resample (rates, comb);
    ASSERT_GE (output.size(), (size_t) length * 160 / 147);

    double largestDifference = 0.0;

    for (int position = spacing; position + spacing < length; position += spacing)
    {
        const auto centre = (size_t) position / 147 * 160;

        for (int k = -reach; k <= reach; ++k)
        {
            const double expected = reference[(size_t) ((int) referenceCentre + k)];
            largestDifference = std::max (largestDifference, std::abs (output[(size_t) ((int) centre + k)] - expected));
        }
    }

    EXPECT_LT (largestDifference, 1.0e-9);
}

TEST (Resampler, BandLimitedSignalComesOutAsTheSameSignalOnTheNewGrid)
{
    // A few pass-band tones under a wide Kaiser window: a signal whose spectrum lies inside the pass
    // band, so resampling it must give its exact values at the new sample times.
    struct Tone
    {
        double frequency, amplitude, phase;
    };

    const Tone tones[] = { { 97.0, 0.3, 0.1 }, { 1234.5, 0.25, 1.0 }, { 9876.0, 0.2, 2.0 }, { 20500.0, 0.15, 3.0 } };
    constexpr double beta = 38.0;

    for (const auto windowLength : { 20000, 480000 })
    {
        for (const auto& rates : ratePairs)
        {
            const auto value = [&] (double t) {
                double sum = 0.0;

                for (const auto& tone : tones)
                    sum += tone.amplitude * std::cos (2.0 * pi * tone.frequency * t + tone.phase);

                return sum * kaiserWindow (t * rates.source, windowLength, beta);
            };

            Signal input ((size_t) windowLength);

            for (int n = 0; n < windowLength; ++n)
                input[(size_t) n] = value (n / rates.source);

            const auto output = resample (rates, input);
            double largestError = 0.0;

            for (size_t m = 0; m < output.size(); ++m)
                largestError = std::max (largestError, std::abs (output[m] - value ((double) m / rates.destination)));

            EXPECT_LT (largestError, 1.0e-9) << describe (rates) << ", " << windowLength << " samples";
        }
    }
}

//==============================================================================
TEST (Resampler, EmptyInputGivesNoSamples)
{
    r8b::CDSPResampler resampler (44100.0, 48000.0, 0);
    double sample = 1.0;
    double* output = nullptr;

    EXPECT_EQ (resampler.process (&sample, 0, output), 0);
    EXPECT_EQ (resampler.process (&sample, -5, output), 0);
    EXPECT_EQ (resampler.process (nullptr, 10, output), 0);
}

TEST (Resampler, OutputIsItsOwnAndRepeatedCallsGiveTheSameResult)
{
    r8b::CDSPResampler resampler (48000.0, 44100.0, 1000);
    auto input = impulseAt (1000, 500);
    double* output = nullptr;

    const int firstLength = resampler.process (input.data(), (int) input.size(), output);
    const Signal first (output, output + firstLength);

    // The output is the resampler's own memory, untouched by what the caller does to its input.
    std::fill (input.begin(), input.end(), 0.0);
    EXPECT_EQ (Signal (output, output + firstLength), first);

    auto again = impulseAt (1000, 500);
    const int secondLength = resampler.process (again.data(), (int) again.size(), output);

    ASSERT_EQ (firstLength, secondLength);
    EXPECT_EQ (Signal (output, output + secondLength), first);
}

TEST (Resampler, ShortInputsAlwaysGiveSamples)
{
    for (const auto& rates : ratePairs)
        for (const auto phase : { r8b::fprLinearPhase, r8b::fprMinPhase })
            for (const auto length : { 1, 2, 3 })
            {
                const auto output = resample (rates, Signal ((size_t) length, 0.5), phase);
                EXPECT_GE (output.size(), (size_t) std::ceil (length * rates.destination / rates.source)) << describe (rates);
                EXPECT_TRUE (std::all_of (output.begin(), output.end(), [] (double v) { return std::isfinite (v); })) << describe (rates);
            }
}

TEST (Resampler, InvalidRatesPassTheSamplesThrough)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const RatePair cases[] = { { 0.0, 48000.0 }, { 44100.0, -48000.0 }, { nan, 48000.0 }, { 44100.0, infinity } };
    const auto input = impulseAt (100, 10);

    for (const auto& rates : cases)
        EXPECT_EQ (resample (rates, input), input) << rates.source << " to " << rates.destination;
}

TEST (Resampler, OutOfRangeSettingsAreClamped)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const RatePair rates { 44100.0, 48000.0 };
    const auto input = impulseAt (3000, 1500);

    // Settings that are not numbers fall back to the defaults.
    EXPECT_EQ (resample (rates, input, r8b::fprLinearPhase, nan, nan), resample (rates, input));

    // Others are held to 0.5 .. 45 % and 49 .. 218 dB.
    EXPECT_EQ (resample (rates, input, r8b::fprLinearPhase, 1.0e6, -3.0), resample (rates, input, r8b::fprLinearPhase, 218.0, 0.5));
    EXPECT_EQ (resample (rates, input, r8b::fprMinPhase, -1.0, 1000.0), resample (rates, input, r8b::fprMinPhase, 49.0, 45.0));
}

TEST (Resampler, RatesTooFarApartGiveNoSamplesInsteadOfExhaustingMemory)
{
    const auto input = impulseAt (480000, 0);

    EXPECT_TRUE (resample ({ 768000.0, 1.0 }, input).empty());
    EXPECT_TRUE (resample ({ 1.0, 768000.0 }, input).empty());
}

TEST (Resampler, FractionalRatesAreFollowed)
{
    // A rate off the whole-hertz grid: 48 kHz slowed by 1000/1001.
    const RatePair rates { 44100.0, 48000.0 * 1000.0 / 1001.0 };
    const auto output = resample (rates, impulseAt (100000, 90000));
    const auto ratio = rates.destination / rates.source;

    EXPECT_GE (output.size(), (size_t) std::ceil (100000 * ratio));
    EXPECT_EQ (indexOfPeak (output), (size_t) std::round (90000 * ratio));
}

} // namespace
