#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Registers the formats the host loads, in the order the host lists them: VST3, LV2, then the
    built-in nodes' format.
*/
void addHostFormats (juce::AudioPluginFormatManager& formatManager);
