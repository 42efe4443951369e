/*
 * Asks each registered format for the plug-in types at fixed places: the VST3 format for the built
 * bundle's path, and the LV2 format for five mda URIs built from one prefix. Each call appends
 * what it finds to the one list.
 */
#include "TestPluginTypes.h"

juce::OwnedArray<juce::PluginDescription> findVelundaAndMdaPlugins (juce::AudioPluginFormatManager& formats)
{
    juce::OwnedArray<juce::PluginDescription> found;

    for (auto* format : formats.getFormats())
    {
        if (format->getName() == "VST3")
            format->findAllTypesForFile (found, VELUNDA_VST3_PATH);

        if (format->getName() == "LV2")
            for (const auto* name : { "Delay", "Ambience", "Combo", "Limiter", "DeEss" })
                format->findAllTypesForFile (found, juce::String ("http://drobilla.net/plugins/mda/") + name);
    }

    return found;
}
