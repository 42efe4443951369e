/*
 * Equality of filter sets by what they sound like: rates, channel counts, delays, taps and every
 * response sample. A set's path and bit depth are left out, though each path's file name still
 * counts.
 */
#include "IRSet.h"

namespace
{
// The shapes are compared first, so neither buffer is indexed past its end when they differ.
bool samplesEqual (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
    {
        const auto* x = a.getReadPointer (ch);
        const auto* y = b.getReadPointer (ch);

        for (int i = 0; i < a.getNumSamples(); ++i)
            if (! (x[i] == y[i])) // a NaN never equals anything
                return false;
    }

    return true;
}
} // namespace

bool IRPath::operator== (const IRPath& other) const
{
    return fileName == other.fileName && sourceChannel == other.sourceChannel && inputs == other.inputs && outputs == other.outputs
           && samplesEqual (ir, other.ir);
}

// A default set has no paths, zero counts and empty delays, so isEmpty holds for any such set
// whatever its path or bit depth.
bool IRSet::operator== (const IRSet& other) const
{
    return sampleRate == other.sampleRate && numInputs == other.numInputs && numOutputs == other.numOutputs
           && numChannels == other.numChannels && inputDelaysMs == other.inputDelaysMs && outputDelaysMs == other.outputDelaysMs
           && paths == other.paths;
}
