// The LatencyOnDelete test plug-in: see TeardownProcessor.

#include "TeardownProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TeardownProcessor ("LatencyOnDelete", TeardownProcessor::Behaviour::latencyOnDelete);
}
