// The ThrowOnScan test plug-in: see MisbehavingProcessor.

#include "MisbehavingProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MisbehavingProcessor ("ThrowOnScan", MisbehavingProcessor::Behaviour::throwException);
}
