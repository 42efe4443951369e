// The HangOnScan test plug-in: see MisbehavingProcessor.

#include "MisbehavingProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MisbehavingProcessor ("HangOnScan", MisbehavingProcessor::Behaviour::hang);
}
