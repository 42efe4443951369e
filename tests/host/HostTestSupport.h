#pragma once

#include "TestSupport.h"
#include "document/PluginGraph.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace host_testing
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** An LV2 plug-in of Debian's mda-lv2: a stereo delay with a handful of parameters. */
constexpr const char* mdaDelayUri = "http://drobilla.net/plugins/mda/Delay";

/** What a graph document needs around it, as the main window will give it: the host's formats
    (LV2 searching /usr/lib/lv2 only, so nothing of the user's own matters), a known-plug-in list
    and a settings file in a temporary folder.
*/
class HostEnvironment
{
public:
    HostEnvironment();
    ~HostEnvironment();

    /** A new document, once its posted calls have run. */
    std::unique_ptr<PluginGraph> makeGraph();

    /** The one plug-in of that format at the file or identifier (a VST3 bundle, an LV2 URI). */
    juce::PluginDescription describe (const juce::String& formatName, const juce::String& fileOrIdentifier) const;
    juce::PluginDescription vst3 (const juce::String& path) const { return describe ("VST3", path); }
    juce::PluginDescription lv2 (const juce::String& uri) const { return describe ("LV2", uri); }
    juce::PluginDescription velunda() const { return vst3 (VELUNDA_VST3_PATH); }

    /** Velunda with a WAV filter in slot 0, loaded through its state as a host restores it. */
    std::unique_ptr<juce::AudioPluginInstance> velundaWithFilter (const juce::File& wav);

    juce::AudioPluginFormat& format (const juce::String& name) const;

    testing_support::TemporaryFolder folder;
    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;
    std::unique_ptr<juce::PropertiesFile> settings;
};

/** Runs the message loop until everything posted so far, and what that posts in turn, has run. */
void runPostedCalls();

/** Gives Velunda (hosted as VST3) the given file in filter slot 0 through its state, as a host
    restores a saved state.
*/
void loadFilterIntoVelunda (juce::AudioPluginInstance& velunda, const juce::File& wav);

/** The node holding a processor of this name; null if there is none. */
juce::AudioProcessorGraph::Node* findNode (const juce::AudioProcessorGraph& graph, const juce::String& name);

/** Prepares the graph as the audio player does: two inputs and two outputs at the test's rate. */
void prepareStereo (juce::AudioProcessorGraph& graph);

/** Wires channels 0 and 1 of one node to channels 0 and 1 of the other. */
void connectStereo (juce::AudioProcessorGraph& graph, juce::AudioProcessorGraph::NodeID from, juce::AudioProcessorGraph::NodeID to);

/** Adds to a graph file's root the "CONNECTION"s that wire channels 0 and 1 of one node to
    channels 0 and 1 of the other.
*/
void addStereoConnections (juce::XmlElement& graphFile, int sourceUid, int destinationUid);

/** A file of the given text in the folder. */
juce::File writeFile (const juce::File& file, const juce::String& text);

/** The alert windows on screen. */
juce::Array<juce::AlertWindow*> visibleAlerts();

/** The process's peak resident memory in bytes so far. */
juce::int64 peakResidentBytes();
} // namespace host_testing
