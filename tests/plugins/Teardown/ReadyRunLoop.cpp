// The ReadyRunLoop test plug-in: see TeardownProcessor.

#include "TeardownProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TeardownProcessor ("ReadyRunLoop", TeardownProcessor::Behaviour::readyRunLoop);
}
