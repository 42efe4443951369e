#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The framework's list of known plug-ins, with its scans and its "Options..." menu, and one row
    of the host's own: the "Scan mode" box, which stores how the scanner scans under
    "pluginScanMode" (0 in process, 1 in a worker process).
*/
class CustomPluginListComponent : public juce::PluginListComponent
{
public:
    CustomPluginListComponent (juce::AudioPluginFormatManager& formats,
                               juce::KnownPluginList& knownPlugins,
                               const juce::File& crashListFile,
                               juce::PropertiesFile* userSettings);
    ~CustomPluginListComponent() override;

    void resized() override;

    /** The "Scan mode" box. */
    juce::ComboBox& getScanModeBox() noexcept { return scanModeBox; }

private:
    juce::Label scanModeLabel { {}, "Scan mode" };
    juce::ComboBox scanModeBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPluginListComponent)
};
