// Velunda's impulse-response resampler against libsoxr at its highest precision (33 bits), resampling
// whole 480000- and 4800000-sample responses from 44.1 kHz to 48 kHz and to 192 kHz, with linear and
// with minimum phase. Both get the same band: the pass band ends 2 % below the 22.05 kHz Nyquist
// frequency (soxr's passband_end 0.98) and the stop band starts at it. Each timed run builds the
// resampler and converts the whole response in one go, as loading a filter does.
//
// Beside its time every case reports the quality it bought, measured as the tests measure it: a lone
// impulse comes out as the resampler's whole impulse response, and a long FFT of it gives
// "stop_dB", the highest response above 22.05 kHz relative to DC, and "pass_dB", the largest
// deviation from DC's level below 21.609 kHz.

#include "resampler/CDSPResampler.h"
#include "resampler/RealFft.h"

#include <benchmark/benchmark.h>

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
using Signal = std::vector<double>;
/** Resamples the input from 44.1 kHz and gives the number of output samples; copies them into
    result when one is given (outside the timed runs, so that neither side pays for the copy). */
using Resampler = std::function<int (Signal& input, double destinationRate, bool minimumPhase, Signal* result)>;

constexpr double sourceRate = 44100.0;
constexpr double transitionBand = 2.0;
constexpr double attenuation = 206.91;

int velundaResample (Signal& input, double destinationRate, bool minimumPhase, Signal* result)
{
    r8b::CDSPResampler resampler (sourceRate, destinationRate, (int) input.size(), transitionBand, attenuation,
                                  minimumPhase ? r8b::fprMinPhase : r8b::fprLinearPhase);
    double* output = nullptr;
    const int length = resampler.process (input.data(), (int) input.size(), output);

    if (result != nullptr)
        result->assign (output, output + length);

    return length;
}

int soxrResample (Signal& input, double destinationRate, bool minimumPhase, Signal* result)
{
    // The phase is part of the recipe, not of the flags.
    auto quality = soxr_quality_spec (SOXR_VHQ | (minimumPhase ? SOXR_MINIMUM_PHASE : SOXR_LINEAR_PHASE), 0);
    quality.precision = 33.0;
    quality.passband_end = 1.0 - transitionBand / 100.0;
    quality.stopband_begin = 1.0;

    const auto io = soxr_io_spec (SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const auto runtime = soxr_runtime_spec (1);

    Signal output ((size_t) std::ceil ((double) input.size() * destinationRate / sourceRate) + 16);
    size_t used = 0, written = 0;
    const auto error = soxr_oneshot (sourceRate, destinationRate, 1, input.data(), input.size(), &used, output.data(), output.size(),
                                     &written, &io, &quality, &runtime);

    if (error != nullptr)
        written = 0;

    if (result != nullptr)
        result->assign (output.begin(), output.begin() + (std::ptrdiff_t) written);

    return (int) written;
}

/** Noise whose envelope falls by 60 dB over its length, like a room's response. */
Signal decayingNoise (int length)
{
    std::mt19937 generator (1);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    Signal signal ((size_t) length);

    for (int n = 0; n < length; ++n)
        signal[(size_t) n] = uniform (generator) * std::pow (10.0, -3.0 * n / length);

    return signal;
}

struct Quality
{
    double stopBandDb, passBandDeviationDb;
};

Quality measureQuality (const Resampler& resample, double destinationRate, bool minimumPhase)
{
    Signal impulse (40000, 0.0);
    impulse[20000] = 1.0;
    Signal response;
    resample (impulse, destinationRate, minimumPhase, &response);

    int size = 1;

    while ((size_t) size < 8 * response.size())
        size *= 2;

    r8b::RealFft fft (size);
    std::fill (fft.getReal(), fft.getReal() + size, 0.0);
    std::copy (response.begin(), response.end(), fft.getReal());
    fft.performForward();

    const double nyquist = 0.5 * sourceRate;
    const double dc = std::abs (fft.getSpectrum()[0]);
    Quality quality { -400.0, 0.0 };

    for (int k = 0; k < fft.getNumBins(); ++k)
    {
        const double f = k * destinationRate / size;
        const double level = 20.0 * std::log10 (std::max (std::abs (fft.getSpectrum()[k]) / dc, 1.0e-20));

        if (f >= nyquist)
            quality.stopBandDb = std::max (quality.stopBandDb, level);
        else if (f <= nyquist * (1.0 - transitionBand / 100.0))
            quality.passBandDeviationDb = std::max (quality.passBandDeviationDb, std::abs (level));
    }

    return quality;
}

void runCase (benchmark::State& state, const Resampler& resample, double destinationRate, bool minimumPhase, int length)
{
    const auto quality = measureQuality (resample, destinationRate, minimumPhase);
    auto input = decayingNoise (length);

    for (auto _ : state)
        benchmark::DoNotOptimize (resample (input, destinationRate, minimumPhase, nullptr));

    state.SetItemsProcessed (state.iterations() * length);
    state.counters["stop_dB"] = quality.stopBandDb;
    state.counters["pass_dB"] = quality.passBandDeviationDb;
}

void registerCases()
{
    const std::pair<const char*, Resampler> resamplers[] = { { "velunda", velundaResample }, { "soxr33", soxrResample } };

    for (const auto length : { 480000, 4800000 })
        for (const auto destinationRate : { 48000.0, 192000.0 })
            for (const auto minimumPhase : { false, true })
                for (const auto& [name, resample] : resamplers)
                {
                    const auto caseName = std::string (name) + (minimumPhase ? "/min" : "/linear")
                                          + "/to:" + std::to_string ((int) destinationRate) + "/len:" + std::to_string (length);

                    benchmark::RegisterBenchmark (caseName.c_str(),
                                                  [resample = resample, destinationRate, minimumPhase, length] (benchmark::State& state) {
                                                      runCase (state, resample, destinationRate, minimumPhase, length);
                                                  })
                        ->Unit (benchmark::kMillisecond)
                        ->MinTime (1.0);
                }
}
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    registerCases();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
