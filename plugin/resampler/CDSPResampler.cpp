#include "CDSPResampler.h"

#include "FftBlockResampler.h"
#include "ResamplingKernel.h"

#include <cmath>
#include <new>
#include <numeric>
#include <utility>

namespace r8b
{

namespace
{
constexpr double defaultTransitionBand = 2.0;
constexpr double defaultAttenuation = 206.91;

double clampSetting (double value, double low, double high, double fallback)
{
    return std::isfinite (value) ? juce::jlimit (low, high, value) : fallback;
}

bool isWholeRate (double rate)
{
    return rate < 2147483647.0 && rate == std::floor (rate);
}

/** The ratio destination / source in lowest terms. Rates in whole hertz, as audio files and
    devices have them, give it exactly; other rates get the closest fraction whose terms stay
    small enough for a transform size, or {0, 0} when their ratio is too extreme for one. */
std::pair<juce::int64, juce::int64> rateRatio (double sourceRate, double destinationRate)
{
    if (isWholeRate (sourceRate) && isWholeRate (destinationRate))
    {
        const auto source = (juce::int64) sourceRate;
        const auto destination = (juce::int64) destinationRate;
        const auto divisor = std::gcd (source, destination);
        return { destination / divisor, source / divisor };
    }

    constexpr juce::int64 maxTerm = juce::int64 (1) << 20;
    juce::int64 up = 1, down = 0, previousUp = 0, previousDown = 1;
    double x = destinationRate / sourceRate;

    for (int i = 0; i < 64 && x < (double) maxTerm; ++i)
    {
        const auto whole = (juce::int64) std::floor (x);
        const auto nextUp = whole * up + previousUp;
        const auto nextDown = whole * down + previousDown;

        if (nextUp > maxTerm || nextDown > maxTerm)
            break;

        previousUp = std::exchange (up, nextUp);
        previousDown = std::exchange (down, nextDown);

        const double fraction = x - (double) whole;

        if (fraction < 1.0e-12)
            break;

        x = 1.0 / fraction;
    }

    if (down == 0 || up == 0)
        return { 0, 0 };

    return { up, down };
}
} // namespace

class CDSPResampler::Impl
{
public:
    Impl (double sourceRate, double destinationRate, double transitionBandPercent, double attenuationDb, bool minimumPhase)
    {
        if (! (std::isfinite (sourceRate) && std::isfinite (destinationRate) && sourceRate > 0.0 && destinationRate > 0.0))
        {
            // Without two rates there is nothing to convert between; the samples pass unchanged, so
            // that a response is never lost to a bad rate.
            passThrough = true;
            return;
        }

        std::tie (up, down) = rateRatio (sourceRate, destinationRate);

        if (up == 0)
            return;

        // The filter is designed at the source rate, with its stop band starting at the lower of
        // the two Nyquist frequencies.
        const double stopBandEdge = 0.5 * (double) std::min (up, down) / (double) down;

        try
        {
            kernel = std::make_unique<ResamplingKernel> (stopBandEdge,
                                                         clampSetting (transitionBandPercent, 0.5, 45.0, defaultTransitionBand) / 100.0,
                                                         clampSetting (attenuationDb, 49.0, 218.0, defaultAttenuation), minimumPhase);
        }
        catch (const std::bad_alloc&)
        {
            // A rate pair so far apart that its filter cannot be built: process() gives no samples.
        }
    }

    int process (const double* input, int length)
    {
        output.clear();

        if (input == nullptr || length <= 0)
            return 0;

        if (passThrough)
        {
            output.assign (input, input + length);
            return length;
        }

        if (kernel == nullptr)
            return 0;

        try
        {
            FftBlockResampler (*kernel, up, down).process (input, length, output);
        }
        catch (const std::bad_alloc&)
        {
            output.clear();
            output.shrink_to_fit();
        }

        return (int) output.size();
    }

    double* getOutput() noexcept { return output.data(); }

private:
    bool passThrough = false;
    juce::int64 up = 0, down = 0;
    std::unique_ptr<ResamplingKernel> kernel;
    std::vector<double> output;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Impl)
};

CDSPResampler::CDSPResampler (double sourceRate,
                              double destinationRate,
                              int /*maxInputLength: each call is resampled whole, at whatever length*/,
                              double transitionBandPercent,
                              double stopBandAttenuationDb,
                              EDSPFilterPhaseResponse phase)
    : impl (std::make_unique<Impl> (sourceRate, destinationRate, transitionBandPercent, stopBandAttenuationDb, phase == fprMinPhase))
{
}

CDSPResampler::~CDSPResampler() = default;

int CDSPResampler::process (double* input, int length, double*& output)
{
    const int numSamples = impl->process (input, length);
    output = impl->getOutput();
    return numSamples;
}

} // namespace r8b
