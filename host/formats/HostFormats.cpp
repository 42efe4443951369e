#include "HostFormats.h"

#include "InternalPluginFormat.h"

void addHostFormats (juce::AudioPluginFormatManager& formatManager)
{
    formatManager.addFormat (new juce::VST3PluginFormat());
    formatManager.addFormat (new juce::LV2PluginFormat());
    formatManager.addFormat (new InternalPluginFormat());
}
