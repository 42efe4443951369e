// The SlowOnScan test plug-in: see MisbehavingProcessor.

#include "MisbehavingProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MisbehavingProcessor ("SlowOnScan", MisbehavingProcessor::Behaviour::slow);
}
