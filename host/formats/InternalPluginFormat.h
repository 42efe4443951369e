#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

/** The format of the graph's two built-in nodes, "Audio Input" and "Audio Output": where the audio
    device's input enters the graph and where its output leaves. Being a plug-in format, the
    built-in nodes are created, described, saved and reloaded by the same paths as plug-ins.
*/
class InternalPluginFormat : public juce::AudioPluginFormat
{
public:
    InternalPluginFormat();

    /** Audio Input, then Audio Output. */
    const std::vector<juce::PluginDescription>& getDescriptions() const noexcept { return descriptions; }

    /** A new node of the type whose name equals the given one, ignoring case; none for others. */
    std::unique_ptr<juce::AudioPluginInstance> createInstanceNow (const juce::String& name) const;

    juce::String getName() const override { return "Internal"; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override {}
    bool fileMightContainThisPluginType (const juce::String&) override { return true; }
    juce::String getNameOfPluginFromIdentifier (const juce::String& fileOrIdentifier) override { return fileOrIdentifier; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

private:
    using Factory = std::function<std::unique_ptr<juce::AudioPluginInstance>()>;

    void createPluginInstance (const juce::PluginDescription&,
                               double initialSampleRate,
                               int initialBufferSize,
                               PluginCreationCallback) override;
    void collectDescriptions();

    const std::vector<Factory> factories;
    std::vector<juce::PluginDescription> descriptions;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalPluginFormat)
};
