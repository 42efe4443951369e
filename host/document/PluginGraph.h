#pragma once

#include "GraphLatencyFollower.h"
#include "KeptNodes.h"
#include "PluginChoice.h"
#include "PreparingGraph.h"
#include "RetiredPlugins.h"
#include "formats/Lv2PortCheck.h"
#include "windows/PluginWindow.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>
#include <vector>

/** The host's document: the one processing graph that the audio device plays, made of plug-ins
    and the built-in Audio Input and Audio Output nodes, with the node properties that place each
    node on the canvas and remember its windows, saved as a ".filtergraph" file.

    Node properties: "x" and "y" (the relative position, 0 to 1), "useARA", and per window kind
    "uiLastX_", "uiLastY_" and "uiopen_" followed by the kind's name (see WindowKind.h).

    Its reading and writing of the file's XML are in PluginGraphXml.cpp. Every operation runs on
    the message thread.
*/
class PluginGraph : public juce::FileBasedDocument, public juce::AudioProcessorListener, public juce::ChangeListener, private BusLayoutOwner
{
public:
    using NodeID = juce::AudioProcessorGraph::NodeID;

    /** The settings hold "recentFilterGraphFiles", "autoScalePlugins" and
        "autoScalePluginWindows"; the format manager and the known list must outlive the graph.
    */
    PluginGraph (juce::AudioPluginFormatManager& formatManager, juce::KnownPluginList& knownPlugins, juce::PropertiesFile& settings);
    ~PluginGraph() override;

    /** Replaces the graph by one holding only Audio Input and Audio Output, and forgets the file.
        The nodes arrive, and the document is unchanged, once the calls this posts have run.
    */
    void startNewGraph();

    /** Starts creating the plug-in; its node is added at the relative position when it is made.
        A plug-in that the host refuses to run, or one that cannot be made, gets an alert instead.
    */
    void addPluginAt (const PluginChoice& choice, juce::Point<double> position);

    /** Creates the plug-in at once; if that fails, tries the known plug-in of the same format and
        unique id, so that a document still opens after the plug-in was moved or updated. A plug-in
        that the host refuses to run (see Lv2PortCheck) is not created.
    */
    std::unique_ptr<juce::AudioPluginInstance> createInstanceNow (const PluginChoice& choice);

    /** Closes every window, then removes every node and connection, the kept nodes included. */
    void clearGraph();

    /** Closes the node's windows and removes it with its connections, the waiting ones included;
        false if there is no such node. A kept node goes the same way.
    */
    bool removeNode (NodeID nodeId);

    /** Removes the node's connections, those waiting for device channels included. */
    void disconnectNode (NodeID nodeId);

    /** Deletes every open window; true if there was at least one. */
    bool closeAllWindows();

    /** Brings up the node's window of that kind: the open one, or a new one. For the built-in
        Audio Input and Audio Output nodes it calls onShowAudioSettings instead and gives no
        window; a node that is no longer in the graph gets none either.
    */
    PluginWindow* showWindowFor (juce::AudioProcessorGraph::Node::Ptr node, PluginWindow::WindowKind kind);

    /** The built-in nodes stand for the audio device, so their windows are its settings: the
        application sets this to open them. Without it their windows open nothing.
    */
    std::function<void()> onShowAudioSettings;

    /** The node's relative position; (0, 0) when there is no such node. */
    juce::Point<double> getNodePosition (NodeID nodeId) const;

    /** Stores the node's relative position, each coordinate limited to 0..1. */
    void setNodePosition (NodeID nodeId, juce::Point<double> position);

    /** The document as a "FILTERGRAPH" element. */
    std::unique_ptr<juce::XmlElement> writeGraphXml() const;

    /** The node as a "FILTER" element; none for a node that holds no plug-in instance. */
    std::unique_ptr<juce::XmlElement> writeNodeXml (const juce::AudioProcessorGraph::Node& node) const;

    /** Replaces the graph by the nodes and connections of a "FILTERGRAPH" element. One alert
        names every plug-in that could not be created, and why.
    */
    void readGraphXml (const juce::XmlElement& root);

    /** Adds the node of a "FILTER" element. One whose plug-in cannot be created is kept as it was
        read (see KeptNodes); that returns why, as a sentence naming the plug-in, and anything else
        returns nothing. A "FILTER" that describes no plug-in, or whose id another node has, is
        skipped.
    */
    juce::String readNodeXml (const juce::XmlElement& filter);

    /** The nodes of the opened file whose plug-ins could not be created. */
    const KeptNodes& getKeptNodes() const noexcept { return keptNodes; }

    juce::String getDocumentTitle() override;
    juce::Result loadDocument (const juce::File& file) override;
    juce::Result saveDocument (const juce::File& file) override;
    juce::File getLastDocumentOpened() override;
    void setLastDocumentOpened (const juce::File& file) override;

    /** Where "Save As..." starts: the framework's choice (the last graph's folder, else the
        documents folder) where that folder exists, else the home folder.
    */
    juce::File getSuggestedSaveAsFile (const juce::File& defaultFile) override;

    /** The settings the document was given: the node menu keeps the auto-scale choices there. */
    juce::PropertiesFile& getSettings() const noexcept { return settings; }

    /** The graph itself: the player renders it, the canvas reads and edits it. */
    PreparingGraph graph;

    /** The open plug-in windows, in opening order: a window exists exactly while it is here. */
    juce::OwnedArray<PluginWindow> activeWindows;

private:
    void onInstanceCreated (std::unique_ptr<juce::AudioPluginInstance> instance,
                            const juce::String& error,
                            const juce::PluginDescription& description,
                            juce::Point<double> position,
                            PluginChoice::UseARA useARA);

    /** The node properties that the file keeps as the "FILTER" element's attributes of the same
        names.
    */
    static inline const juce::Identifier xProperty { "x" }, yProperty { "y" }, useARAProperty { "useARA" };

    /** A relative position as a drag limits it, so that the box stays on the canvas where it can be
        reached; a coordinate that is not a number counts as 0, as a missing one does.
    */
    static juce::Point<double> limitToCanvas (juce::Point<double> position);

    void showCreationFailure (const juce::String& error);
    void showAlert (const juce::String& title, const juce::String& message);
    std::unique_ptr<juce::AudioPluginInstance> createWithGuard (const juce::PluginDescription& description, juce::String& error);

    /** createInstanceNow, telling which description made the instance, or which was tried last
        and why that failed.
    */
    std::unique_ptr<juce::AudioPluginInstance>
        createInstanceNow (const PluginChoice& choice, juce::PluginDescription& madeFrom, juce::String& error);

    /** Why the plug-in of the description could not be created, as a sentence that names it. */
    juce::String describeCreationFailure (const juce::String& name, const juce::PluginDescription& tried, const juce::String& error) const;

    /** Keeps a "FILTER" element whose plug-in could not be created, under the file's id or, when
        the file gives none, a free one; returns the reason, or nothing when another node has the id.
    */
    juce::String keepNode (const juce::XmlElement& filter, NodeID fileId, const juce::String& name, const juce::String& reason);

    juce::RecentlyOpenedFilesList readRecentFiles() const;

    /** Posts the call that clears the changed flag and listens to the graph again, after the
        changes being made now have all run.
    */
    void resumeListeningWhenSettled();

    /** Records the graph's nodes and connections, the waiting ones included; true if they differ
        from those last recorded.
    */
    bool recordTopology();

    /** Whether a connection that the graph refused only lacks channels of the built-in input or
        output node that another audio device set-up would offer.
    */
    bool waitsForDeviceChannels (const juce::AudioProcessorGraph::Connection& connection) const;

    /** Whether a connection that the graph refused joins a kept node to a node the document holds. */
    bool waitsForKeptNode (const juce::AudioProcessorGraph::Connection& connection) const;

    /** Whether the node is in the graph or kept. */
    bool holdsNode (NodeID nodeId) const;

    /** Makes the waiting connections that the graph now can, and forgets those whose nodes went. */
    void connectWaitingConnections();

    void forgetWaitingConnectionsOf (NodeID nodeId);

    /** The id for a node the document adds: normally none, so that the graph chooses one above
        the largest it has handed out or been given. The graph never sees the kept nodes' ids, so
        below the largest of them, and from the top of the range, where the graph's count would
        wrap round to 0, which stands for no node, and on into the ids in use, it is freeNodeId.
    */
    NodeID idForNewNode() const;

    /** An id that no node has: one above every id added or kept, or from the top of the range the
        lowest free one.
    */
    NodeID freeNodeId() const;

    void noteNodeId (NodeID nodeId);

    /** Deletes the windows of nodes that have left the graph; their plug-ins go later. */
    void closeWindowsOfRemovedNodes();

    bool changeBuses (NodeID nodeId, const std::function<bool()>& change) override;
    void nodeBusesChanged (NodeID nodeId) override;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::AudioPluginFormatManager& formatManager;
    juce::KnownPluginList& knownPlugins;
    juce::PropertiesFile& settings;

    /** The LV2 plug-ins that the framework's LV2 hosting cannot run are refused. */
    Lv2PortCheck lv2PortCheck { formatManager, settings };

    /** The latest "Couldn't create plugin" alert: a new one replaces it. */
    std::unique_ptr<juce::AlertWindow> messageBox;

    /** Connections of the file to channels of the built-in nodes that the audio device does not
        offer now (none is open, or one with fewer channels), and those to kept nodes. They are
        kept and saved with the graph, and those to device channels are made as soon as the device
        offers the channels, so that a graph opened on another machine, or while its device is
        away, loses no wire.
    */
    std::vector<juce::AudioProcessorGraph::Connection> waitingConnections;

    KeptNodes keptNodes;

    /** The largest node id the document has added, as the graph counts from it. */
    NodeID highestNodeId;

    /** The plug-ins of the file being read whose saved states were not handed on. */
    juce::StringArray pluginsWithStatesSetAside;

    /** The nodes and connections as the document last saw them. */
    std::vector<NodeID> recordedNodes;
    std::vector<juce::AudioProcessorGraph::Connection> recordedConnections;

    GraphLatencyFollower latencyFollower { graph };

    /** The plug-ins of removed nodes, deleted in a later pass of the event loop than their windows. */
    RetiredPlugins retiredPlugins;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginGraph)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginGraph)
};
