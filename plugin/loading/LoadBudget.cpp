#include "LoadBudget.h"

#include <cmath>

namespace
{
// The samples a delay line holds for a delay given in milliseconds, as the engine sizes it: a
// delay that is not a positive number is none.
juce::int64 delayLineSamples (double delayMs, double sampleRate)
{
    const auto samples = delayMs * sampleRate / 1000.0;
    return samples > 0.0 && std::isfinite (samples) ? (juce::int64) std::ceil (samples) + 1 : 0;
}
} // namespace

LoadBudget::LoadBudget (const juce::dsp::ProcessSpec& engineSpec, juce::int64 allowance) : spec (engineSpec), remaining (allowance) {}

bool LoadBudget::take (juce::int64 bytes)
{
    if (bytes < 0 || bytes > remaining)
    {
        exceeded = true;
        return false;
    }

    remaining -= bytes;
    return true;
}

bool LoadBudget::admitsFile (juce::int64 fileBytes)
{
    if (fileBytes >= 0 && fileBytes <= remaining)
        return true;

    exceeded = true;
    return false;
}

bool LoadBudget::takeSamples (juce::int64 numSamples)
{
    // Checked before multiplying, so that no claim can wrap around.
    if (numSamples < 0 || numSamples > remaining / (juce::int64) sizeof (float))
        return take (-1);

    return take (numSamples * (juce::int64) sizeof (float));
}

bool LoadBudget::takePathDelays (const IRSet& set)
{
    juce::int64 samples = 0;

    for (size_t i = 0; i < set.paths.size(); ++i)
    {
        for (const auto* delays : { &set.inputDelaysMs, &set.outputDelaysMs })
            if (i < delays->size())
                samples += delayLineSamples ((*delays)[i], spec.sampleRate);

        if (samples > remaining / (juce::int64) sizeof (float))
            return take (-1);
    }

    return takeSamples (samples);
}

bool LoadBudget::takeInstalledPaths (int numPaths, int longestResponse, double responseRate)
{
    const auto stretch = responseRate > 0.0 ? juce::jmax (1.0, spec.sampleRate / responseRate) : 1.0;
    const auto longestAtEngineRate = (juce::int64) std::ceil (longestResponse * stretch);
    const auto block = (juce::int64) spec.maximumBlockSize;
    const auto numChannels = (juce::int64) juce::jmax (1, (int) spec.numChannels);

    if (numPaths < 0 || (numPaths > 0 && longestAtEngineRate > maxConvolvedSamples / numPaths))
        return take (-1);

    // Neither product can wrap: the paths' blocks are bounded by the paths' count, the dry lines'
    // length by maxConvolvedSamples.
    const auto pathSamples = (juce::int64) numPaths * block;
    const auto channelSamples = numChannels * (longestAtEngineRate + block);
    return takeSamples (pathSamples) && takeSamples (channelSamples);
}
