/*
 * Registers the host's plug-in formats and wraps a format's scan so that each description it adds
 * passes through Lv2Text's repair.
 */
#include "HostFormats.h"

#include "InternalPluginFormat.h"
#include "Lv2Text.h"

void addHostFormats (juce::AudioPluginFormatManager& formatManager)
{
    formatManager.addFormat (new juce::VST3PluginFormat());
    formatManager.addFormat (new juce::LV2PluginFormat());
    formatManager.addFormat (new InternalPluginFormat());
}

void findAllTypes (juce::AudioPluginFormat& format,
                   juce::OwnedArray<juce::PluginDescription>& results,
                   const juce::String& fileOrIdentifier)
{
    // Results may already hold earlier entries; only those appended from here on are repaired.
    const auto firstFound = results.size();
    format.findAllTypesForFile (results, fileOrIdentifier);

    for (int i = firstFound; i < results.size(); ++i)
        Lv2Text::repairDescription (*results.getUnchecked (i));
}
