#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The built Velunda.vst3 and five of Debian's mda LV2 plug-ins, as the formats describe them. */
juce::OwnedArray<juce::PluginDescription> findVelundaAndMdaPlugins (juce::AudioPluginFormatManager& formats);
