// The AbortOnScan test plug-in: see MisbehavingProcessor.

#include "MisbehavingProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MisbehavingProcessor ("AbortOnScan", MisbehavingProcessor::Behaviour::abort);
}
