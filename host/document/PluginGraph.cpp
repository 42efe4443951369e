/*
 * Keeps the graph document: an AudioProcessorGraph with plug-ins created asynchronously and placed
 * by relative position, nodes whose plug-ins could not be created kept aside, and connections that
 * wait for device channels or kept nodes. Changes reported by the graph are checked against a
 * recorded set of nodes and connections, so that only a real difference marks the document as
 * changed. Plug-in windows are closed before their plug-ins are handed to retiredPlugins.
 * startNewGraph stops topology listening and resumeListeningWhenSettled restores it from a later
 * message, with a fresh baseline.
 */
#include "PluginGraph.h"

#include "AutoScale.h"
#include "formats/InternalPluginFormat.h"
#include "formats/NodeDescription.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
const juce::String recentFilesKey ("recentFilterGraphFiles");
// The recent files list never holds more than this many files.
constexpr int maxRecentFiles = 10;

/** As many channels as the host asks the audio device for. */
constexpr int maxDeviceChannels = 256;
} // namespace

PluginGraph::PluginGraph (juce::AudioPluginFormatManager& fm, juce::KnownPluginList& kpl, juce::PropertiesFile& s)
    : juce::FileBasedDocument (".filtergraph", "*.filtergraph", "Load a graph", "Save a graph"),
      formatManager (fm),
      knownPlugins (kpl),
      settings (s)
{
    // Both built-in nodes are requested before the document starts listening to the graph's
    // processor changes.
    startNewGraph();
    graph.addListener (this);
}

PluginGraph::~PluginGraph()
{
    // Editors go before the plug-ins that made them.
    activeWindows.clear();
    // Both listeners go before the nodes are retired and the graph is cleared, so that clearing
    // reports nothing to a document that is being destroyed.
    graph.removeListener (this);
    graph.removeChangeListener (this);

    for (auto* node : graph.getNodes())
        retiredPlugins.retire (node);

    graph.clear();
    retiredPlugins.releaseAll();
}

void PluginGraph::startNewGraph()
{
    clearGraph();

    if (getFile() != juce::File())
        setFile ({});

    // Topology listening stays off while the built-in nodes arrive, so that their creation is not
    // taken as an edit; the first is put at top centre (0.5, 0.1), the second at bottom centre
    // (0.5, 0.9).
    graph.removeChangeListener (this);

    const InternalPluginFormat internalFormat;
    const auto& descriptions = internalFormat.getDescriptions();
    addPluginAt (PluginChoice (descriptions[0]), { 0.5, 0.1 });
    addPluginAt (PluginChoice (descriptions[1]), { 0.5, 0.9 });

    resumeListeningWhenSettled();
}

void PluginGraph::resumeListeningWhenSettled()
{
    // Runs from a later message; if the document is gone by then, the weak reference is null and
    // nothing happens. The present topology becomes the baseline before listening starts again.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<PluginGraph> (this)] {
        if (auto* document = weak.get())
        {
            document->setChangedFlag (false);
            document->recordTopology();
            document->graph.addChangeListener (document);
        }
    });
}

void PluginGraph::addPluginAt (const PluginChoice& choice, juce::Point<double> position)
{
    // An LV2 plug-in refused by the port check is reported at once and never reaches the format
    // manager.
    if (const auto refusal = lv2PortCheck.findReasonToRefuse (choice.description); refusal.isNotEmpty())
    {
        showCreationFailure (refusal);
        return;
    }

    // The guard keeps the thread's DPI context switched until the creation has completed.
    std::shared_ptr<juce::ScopedDPIAwarenessDisabler> guard = makeDpiGuard (settings, choice.description);

    // The guard is held through a shared_ptr so that the lambda capturing it stays copyable; it is
    // released when the callback is destroyed. The weak reference drops the result if the document
    // has gone meanwhile.
    formatManager.createPluginInstanceAsync (choice.description, graph.getSampleRate(), graph.getBlockSize(),
                                             [weak = juce::WeakReference<PluginGraph> (this), description = choice.description, position,
                                              guard, useARA = choice.useARA] (std::unique_ptr<juce::AudioPluginInstance> instance,
                                                                              const juce::String& error) mutable {
                                                 if (auto* document = weak.get())
                                                     document->onInstanceCreated (std::move (instance), error, description, position,
                                                                                  useARA);
                                             });
}

void PluginGraph::onInstanceCreated (std::unique_ptr<juce::AudioPluginInstance> instance,
                                     const juce::String& error,
                                     const juce::PluginDescription& description,
                                     juce::Point<double> position,
                                     PluginChoice::UseARA useARA)
{
    // A failed creation shows the format's error and adds no node.
    if (instance == nullptr)
    {
        showCreationFailure (error);
        return;
    }

    instance->enableAllBuses();

    // idForNewNode may return a default id, which leaves the choice to the graph; if addNode
    // fails, the instance is discarded and the document stays unchanged.
    if (auto node = graph.addNode (std::move (instance), idForNewNode()))
    {
        NodeDescription::remember (*node, description);
        noteNodeId (node->nodeID);
        node->properties.set (xProperty, position.x);
        node->properties.set (yProperty, position.y);
        node->properties.set (useARAProperty, useARA == PluginChoice::UseARA::yes);
        changed();
    }
}

void PluginGraph::showCreationFailure (const juce::String& error)
{
    showAlert (TRANS ("Couldn't create plugin"), error);
}

void PluginGraph::showAlert (const juce::String& title, const juce::String& message)
{
    // Replacing the previous alert closes it, so failures never pile up on the screen.
    messageBox.reset (juce::LookAndFeel::getDefaultLookAndFeel().createAlertWindow (title, message, "OK", {}, {},
                                                                                    juce::MessageBoxIconType::WarningIcon, 1, nullptr));

    auto* alert = messageBox.get();
    // The final false keeps the window from deleting itself, since messageBox owns it. The
    // callback clears messageBox only if it still holds this alert, so an older alert being
    // dismissed never drops a newer one.
    alert->enterModalState (true, juce::ModalCallbackFunction::create ([weak = juce::WeakReference<PluginGraph> (this), alert] (int) {
                                if (auto* document = weak.get())
                                    if (document->messageBox.get() == alert)
                                        document->messageBox.reset();
                            }),
                            false);
}

std::unique_ptr<juce::AudioPluginInstance> PluginGraph::createWithGuard (const juce::PluginDescription& description, juce::String& error)
{
    // A refusal is returned in error, with no instance.
    if (error = lv2PortCheck.findReasonToRefuse (description); error.isNotEmpty())
        return {};

    // The guard lives until the function returns, so it covers the whole synchronous creation.
    const auto guard = makeDpiGuard (settings, description);
    return formatManager.createPluginInstance (description, graph.getSampleRate(), graph.getBlockSize(), error);
}

std::unique_ptr<juce::AudioPluginInstance> PluginGraph::createInstanceNow (const PluginChoice& choice)
{
    juce::PluginDescription madeFrom;
    juce::String error;
    return createInstanceNow (choice, madeFrom, error);
}

std::unique_ptr<juce::AudioPluginInstance>
    PluginGraph::createInstanceNow (const PluginChoice& choice, juce::PluginDescription& madeFrom, juce::String& error)
{
    madeFrom = choice.description;

    // If the saved description fails, the plug-in is sought among the known plug-ins of the same
    // format name by uniqueId; madeFrom tells the caller which description was used. For example,
    // a plug-in file that has moved is found again under its known new path.
    if (auto instance = createWithGuard (choice.description, error))
        return instance;

    const auto& saved = choice.description;

    for (auto* format : formatManager.getFormats())
    {
        if (format->getName() != saved.pluginFormatName)
            continue;

        for (const auto& known : knownPlugins.getTypesForFormat (*format))
        {
            if (known.uniqueId == saved.uniqueId)
            {
                madeFrom = known;
                return createWithGuard (known, error);
            }
        }

        // Only the first format with a matching name is searched; with no known match, or no such
        // format, the result is null and error holds the last failure.
        return {};
    }

    return {};
}

PluginGraph::NodeID PluginGraph::idForNewNode() const
{
    // The graph picks the id only while no kept node has a higher id than any noted one and the
    // noted id is below the uint32 maximum; otherwise an id that neither holds is searched for.
    if (highestNodeId.uid < std::numeric_limits<juce::uint32>::max() && keptNodes.getHighestId().uid <= highestNodeId.uid)
        return {};

    return freeNodeId();
}

PluginGraph::NodeID PluginGraph::freeNodeId() const
{
    const auto highest = std::max (highestNodeId, keptNodes.getHighestId());
    // The search starts one above the higher of the two maxima, wrapping to 1 at the uint32
    // maximum; with highest 7 and 8 taken by the graph, the result is 9.
    auto uid = highest.uid < std::numeric_limits<juce::uint32>::max() ? highest.uid + 1 : 1u;

    while (holdsNode (NodeID { uid }))
        ++uid;

    return NodeID { uid };
}

bool PluginGraph::holdsNode (NodeID nodeId) const
{
    return graph.getNodeForId (nodeId) != nullptr || keptNodes.contains (nodeId);
}

void PluginGraph::noteNodeId (NodeID nodeId)
{
    // Only ever grows, so an id given once is never handed out again by the counting above.
    highestNodeId = std::max (highestNodeId, nodeId);
}

void PluginGraph::clearGraph()
{
    // The windows, and with them the editors, go in this pass of the event loop, the plug-ins in a
    // later one.
    activeWindows.clear();

    // Every node is retired before the graph clears, and waiting connections and kept nodes go
    // with them, so nothing refers to an id that is gone.
    for (auto* node : graph.getNodes())
        retiredPlugins.retire (node);

    waitingConnections.clear();
    keptNodes.clear();
    graph.clear();
    changed();
}

bool PluginGraph::removeNode (NodeID nodeId)
{
    // A kept node is only forgotten; its waiting connections go with it.
    if (keptNodes.remove (nodeId))
    {
        // The graph never held the node, so it reports nothing: the document records the edit.
        forgetWaitingConnectionsOf (nodeId);
        recordTopology();
        changed();
        return true;
    }

    // The Ptr keeps the node alive while its windows close and it is retired, before the graph
    // lets go of it.
    const juce::AudioProcessorGraph::Node::Ptr node = graph.getNodeForId (nodeId);

    if (node == nullptr)
        return false;

    forgetWaitingConnectionsOf (nodeId);

    for (int i = activeWindows.size(); --i >= 0;)
        if (activeWindows.getUnchecked (i)->node == node)
            activeWindows.remove (i);

    retiredPlugins.retire (node);
    return graph.removeNode (nodeId) != nullptr;
}

void PluginGraph::disconnectNode (NodeID nodeId)
{
    // Waiting connections go first, so that connectWaitingConnections never wires the node again.
    forgetWaitingConnectionsOf (nodeId);
    graph.disconnectNode (nodeId);
}

void PluginGraph::forgetWaitingConnectionsOf (NodeID nodeId)
{
    waitingConnections.erase (std::remove_if (waitingConnections.begin(), waitingConnections.end(),
                                              [nodeId] (const auto& connection) {
                                                  return connection.source.nodeID == nodeId || connection.destination.nodeID == nodeId;
                                              }),
                              waitingConnections.end());
}

// Returns whether any window was open.
bool PluginGraph::closeAllWindows()
{
    const auto hadWindows = ! activeWindows.isEmpty();
    activeWindows.clear();
    return hadWindows;
}

PluginWindow* PluginGraph::showWindowFor (juce::AudioProcessorGraph::Node::Ptr node, PluginWindow::WindowKind kind)
{
    // The node must still be in the graph under its own id; a node whose id now belongs to another
    // gets no window.
    if (node == nullptr || graph.getNodeForId (node->nodeID) != node.get())
        return nullptr;

    // An open window of the same node and kind is returned rather than duplicated.
    for (auto* window : activeWindows)
        if (window->node == node && window->kind == kind)
            return window;

    const auto description = NodeDescription::of (*node);

    if (! description.has_value())
        return nullptr;

    // An internal node without an editor opens the audio settings instead, through the callback if
    // one is set, and gets no window.
    if (node->getProcessor()->hasEditor() || description->pluginFormatName != "Internal")
    {
        const auto guard = makeDpiGuard (settings, *description);
        return activeWindows.add (new PluginWindow (node, kind, activeWindows, *this));
    }

    if (onShowAudioSettings != nullptr)
        onShowAudioSettings();

    return nullptr;
}

// Returns what the change returned; a node the graph does not hold gets the change run directly,
// without the graph's handling.
bool PluginGraph::changeBuses (NodeID nodeId, const std::function<bool()>& change)
{
    auto* node = graph.getNodeForId (nodeId);

    // A processor that the graph no longer holds is played by nobody.
    if (node == nullptr)
        return change();

    auto taken = false;
    graph.changeBuses (*node, [&] { taken = change(); });
    return taken;
}

void PluginGraph::nodeBusesChanged (NodeID nodeId)
{
    // Every connection of the node goes, and its waiting connections with it.
    disconnectNode (nodeId);

    // The canvas draws its boxes and wires again on every change message of the document.
    sendChangeMessage();
}

juce::Point<double> PluginGraph::getNodePosition (NodeID nodeId) const
{
    // A node not in the graph, a kept node included, gives (0, 0), as does a missing property.
    if (const auto* node = graph.getNodeForId (nodeId))
        return { (double) node->properties.getWithDefault (xProperty, 0.0), (double) node->properties.getWithDefault (yProperty, 0.0) };

    return {};
}

void PluginGraph::setNodePosition (NodeID nodeId, juce::Point<double> position)
{
    // Positions are clamped on the way in; a kept node's position is not changed here.
    if (auto* node = graph.getNodeForId (nodeId))
    {
        const auto limited = limitToCanvas (position);
        node->properties.set (xProperty, limited.x);
        node->properties.set (yProperty, limited.y);
    }
}

juce::Point<double> PluginGraph::limitToCanvas (juce::Point<double> position)
{
    // NaN needs its own test because jlimit would pass it through unchanged; (1.3, NaN) becomes
    // (1, 0).
    const auto limit = [] (double v) { return std::isnan (v) ? 0.0 : juce::jlimit (0.0, 1.0, v); };
    return { limit (position.x), limit (position.y) };
}

//==============================================================================
juce::String PluginGraph::getDocumentTitle()
{
    if (getFile().existsAsFile())
        return getFile().getFileNameWithoutExtension();

    // A document whose file does not exist as a file is titled "Unnamed".
    return "Unnamed";
}

juce::RecentlyOpenedFilesList PluginGraph::readRecentFiles() const
{
    juce::RecentlyOpenedFilesList recent;
    recent.setMaxNumberOfItems (maxRecentFiles);
    recent.restoreFromString (settings.getValue (recentFilesKey));
    return recent;
}

juce::File PluginGraph::getLastDocumentOpened()
{
    const auto recent = readRecentFiles();
    // The list keeps the most recently added file first, so index 0 is the last one opened.
    return recent.getNumFiles() > 0 ? recent.getFile (0) : juce::File();
}

void PluginGraph::setLastDocumentOpened (const juce::File& file)
{
    auto recent = readRecentFiles();
    recent.addFile (file);
    settings.setValue (recentFilesKey, recent.toString());
}

juce::File PluginGraph::getSuggestedSaveAsFile (const juce::File& defaultFile)
{
    // Neither folder need exist (a fresh home has no documents folder, a graph's folder may have
    // been removed), and saving into a missing one fails.
    const auto file = defaultFile.getParentDirectory().isDirectory()
                          ? defaultFile
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (defaultFile.getFileName());

    return juce::FileBasedDocument::getSuggestedSaveAsFile (file);
}

//==============================================================================
void PluginGraph::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    // The graph recalculates its total latency whenever it rebuilds, also when the audio device
    // starts or a plug-in has settled after its state was restored; that follows from the nodes
    // and is not saved, so it is no edit of the document.
    if (details.latencyChanged && ! (details.parameterInfoChanged || details.programChanged || details.nonParameterStateChanged))
        return;

    changed();
}

void PluginGraph::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The graph reports a change of topology also when it is prepared or released (the audio device
    // starting or stopping) and for calls that alter nothing; only a different set of nodes or
    // connections is an edit of the document. A device that starts may bring the channels that
    // waiting connections need.
    connectWaitingConnections();

    // Waiting connections are tried first, so one that succeeds is already part of the recorded
    // set and adds no edit.
    if (recordTopology())
        changed();

    // Windows of nodes that have left the graph are closed last, once the set is recorded.
    closeWindowsOfRemovedNodes();
}

void PluginGraph::closeWindowsOfRemovedNodes()
{
    for (int i = activeWindows.size(); --i >= 0;)
    {
        const auto node = activeWindows.getUnchecked (i)->node;

        // The pointer is compared, not just the id, because a different node may now hold the id;
        // the window goes before its node is retired.
        if (graph.getNodeForId (node->nodeID) != node.get())
        {
            activeWindows.remove (i);
            retiredPlugins.retire (node);
        }
    }
}

bool PluginGraph::recordTopology()
{
    std::vector<NodeID> nodes;

    for (const auto* node : graph.getNodes())
        nodes.push_back (node->nodeID);

    // A waiting connection that is made is no edit either: the document held it all along.
    auto connections = graph.getConnections();
    connections.insert (connections.end(), waitingConnections.begin(), waitingConnections.end());
    // Sorting makes the comparison blind to the order in which the graph lists connections.
    std::sort (connections.begin(), connections.end());
    // The recorded set is replaced either way, so each call compares with the previous one.
    const auto differs = nodes != recordedNodes || connections != recordedConnections;
    recordedNodes = std::move (nodes);
    recordedConnections = std::move (connections);
    return differs;
}

bool PluginGraph::waitsForDeviceChannels (const juce::AudioProcessorGraph::Connection& connection) const
{
    using IOProcessor = juce::AudioProcessorGraph::AudioGraphIOProcessor;

    const auto* source = graph.getNodeForId (connection.source.nodeID);
    const auto* destination = graph.getNodeForId (connection.destination.nodeID);

    if (source == nullptr || destination == nullptr || source == destination)
        return false;

    const auto sourceIsDevice = dynamic_cast<IOProcessor*> (source->getProcessor()) != nullptr;
    const auto destinationIsDevice = dynamic_cast<IOProcessor*> (destination->getProcessor()) != nullptr;
    const auto sourceChannel = connection.source.channelIndex;
    const auto destinationChannel = connection.destination.channelIndex;

    // Only audio channels, and only channels that a device could have; the other end's channel
    // must exist now unless it too belongs to a built-in node.
    if (! juce::isPositiveAndBelow (sourceChannel, maxDeviceChannels) || ! juce::isPositiveAndBelow (destinationChannel, maxDeviceChannels))
        return false;

    const auto sourceMissing = sourceChannel >= source->getProcessor()->getTotalNumOutputChannels();
    const auto destinationMissing = destinationChannel >= destination->getProcessor()->getTotalNumInputChannels();

    // Waits only when at least one end's channel is missing and each missing end is a device node.
    // For example, a plug-in's output channel 0 wired to the device output channel 5 while the
    // output has 2 channels waits; a missing plug-in channel never does.
    return (sourceMissing || destinationMissing) && (! sourceMissing || sourceIsDevice) && (! destinationMissing || destinationIsDevice);
}

bool PluginGraph::waitsForKeptNode (const juce::AudioProcessorGraph::Connection& connection) const
{
    const auto source = connection.source.nodeID;
    const auto destination = connection.destination.nodeID;

    // The channels of a plug-in that could not be created are not known: the connection is kept
    // as the file gives it.
    return (keptNodes.contains (source) || keptNodes.contains (destination)) && holdsNode (source) && holdsNode (destination);
}

void PluginGraph::connectWaitingConnections()
{
    waitingConnections.erase (std::remove_if (waitingConnections.begin(), waitingConnections.end(),
                                              [this] (const auto& connection) {
                                                  // Gone with a node, or wired again by hand.
                                                  if (! holdsNode (connection.source.nodeID) || ! holdsNode (connection.destination.nodeID)
                                                      || graph.isConnected (connection))
                                                      return true;

                                                  // A connection the graph accepts is dropped from the
                                                  // list; one it refuses keeps waiting. The async
                                                  // update lets the graph rebuild later rather than
                                                  // once per connection.
                                                  return graph.addConnection (connection, juce::AudioProcessorGraph::UpdateKind::async);
                                              }),
                              waitingConnections.end());
}

juce::String
    PluginGraph::describeCreationFailure (const juce::String& name, const juce::PluginDescription& tried, const juce::String& error) const
{
    const auto formats = formatManager.getFormats();
    const auto formatIsKnown =
        std::any_of (formats.begin(), formats.end(), [&tried] (const auto* format) { return format->getName() == tried.pluginFormatName; });

    // For a plug-in file that is not there the framework says only that no format fits it.
    if (formatIsKnown && ! formatManager.doesPluginStillExist (tried))
        return "\"" + name + "\" is not installed on this machine (" + tried.fileOrIdentifier + ").";

    return "\"" + name + "\" could not be created" + (error.isNotEmpty() ? ": " + error : juce::String ("."));
}
