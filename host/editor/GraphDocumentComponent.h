#pragma once

#include "document/PluginGraph.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

/** The main window's content: it owns the graph document and plays it on the audio device
    through an audio-processor player, which also hands the graph the MIDI of every enabled input.
    Until the graph editor stands, the component shows nothing but its background.
*/
class GraphDocumentComponent : public juce::Component
{
public:
    GraphDocumentComponent (juce::AudioPluginFormatManager& formatManager,
                            juce::AudioDeviceManager& deviceManager,
                            juce::KnownPluginList& knownPlugins,
                            juce::PropertiesFile& settings);
    ~GraphDocumentComponent() override;

    /** Adds the plug-in at a point in this component's coordinates, made relative to its size. */
    void createPluginAt (const PluginChoice& choice, juce::Point<int> position);

    /** Stops playing the graph and deletes the document; harmless when run twice. */
    void shutDownGraph();

    /** Renders in double precision, where the graph supports it, when on. */
    void setRenderDoublePrecision (bool doublePrecision);

    /** The graph document; none after shutDownGraph. */
    std::unique_ptr<PluginGraph> document;

    /** Whether the player renders in double precision. */
    bool isRenderingDoublePrecision() noexcept { return player.getDoublePrecisionProcessing(); }

private:
    juce::AudioDeviceManager& deviceManager;
    juce::AudioProcessorPlayer player;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphDocumentComponent)
};
