#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Registers the formats the host loads, in the order the host lists them: VST3, LV2, then the
    built-in nodes' format.
*/
void addHostFormats (juce::AudioPluginFormatManager& formatManager);

/** The types in the file or identifier, as the format finds them, with the texts of LV2
    descriptions given back their characters (Lv2Text). Every scan, in the host's process or in a
    worker, finds them so.
*/
void findAllTypes (juce::AudioPluginFormat& format,
                   juce::OwnedArray<juce::PluginDescription>& results,
                   const juce::String& fileOrIdentifier);
