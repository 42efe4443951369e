#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** A plug-in's own choice of automatic window scaling: its line in "autoScalePlugins", or none. */
enum class AutoScaleMode
{
    enabled = 0,
    disabled = 1,
    useDefault = 2
};

/** The mode of the plug-in with this fileOrIdentifier; useDefault when it has no line. */
AutoScaleMode getPluginAutoScale (const juce::PropertiesFile& settings, const juce::String& fileOrIdentifier);

/** Writes, replaces or (for useDefault) removes the plug-in's line. */
void setPluginAutoScale (juce::PropertiesFile& settings, const juce::String& fileOrIdentifier, AutoScaleMode mode);

/** Whether the plug-in is scaled automatically: its own line, else "autoScalePluginWindows". Only
    VST and LV2 plug-ins are ever scaled; the built-in nodes never are.
*/
bool shouldAutoScale (const juce::PropertiesFile& settings, const juce::PluginDescription& description);

/** The guard to hold while creating this plug-in or its windows: it makes the creating thread
    DPI-unaware, so that the system scales the plug-in's windows as bitmaps. None when the plug-in
    is not scaled automatically.
*/
std::unique_ptr<juce::ScopedDPIAwarenessDisabler> makeDpiGuard (const juce::PropertiesFile& settings,
                                                                const juce::PluginDescription& description);
