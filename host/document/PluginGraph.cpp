#include "PluginGraph.h"

#include "AutoScale.h"
#include "NodeDescription.h"
#include "fileformat/BusesLayoutXml.h"
#include "fileformat/GraphFileParser.h"
#include "fileformat/StateText.h"
#include "fileformat/Vst3StateCheck.h"
#include "fileformat/XmlLookup.h"
#include "formats/InternalPluginFormat.h"
#include "windows/WindowKind.h"

#include "HostCommandId.h"
#include "PluginHostApp.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
const juce::Identifier xProperty ("x");
const juce::Identifier yProperty ("y");
const juce::Identifier useARAProperty ("useARA");
const juce::String recentFilesKey ("recentFilterGraphFiles");
constexpr int maxRecentFiles = 10;

/** A node id as the graph file holds it: unsigned decimal. Earlier versions of the host wrote the
    ids from 2^31 up as negative numbers; those are read back as the same 32 bits. Zero, and
    anything beyond 32 bits, leaves the choice to the graph.
*/
juce::AudioProcessorGraph::NodeID nodeIdFromFile (const juce::XmlElement& e, juce::StringRef name)
{
    // A leading decimal number, as the file's other integers are read, but without the wrap round
    // of a number too long for its type.
    auto p = e.getStringAttribute (name).getCharPointer().findEndOfWhitespace();
    const auto negative = *p == '-';

    if (negative)
        ++p;

    juce::int64 magnitude = 0;

    for (; *p >= '0' && *p <= '9'; ++p)
        if ((magnitude = magnitude * 10 + (*p - '0')) > std::numeric_limits<juce::uint32>::max())
            return {};

    if (negative && magnitude > -(juce::int64) std::numeric_limits<juce::int32>::min())
        return {};

    return juce::AudioProcessorGraph::NodeID { (juce::uint32) (negative ? -magnitude : magnitude) };
}

juce::String nodeIdToFile (juce::AudioProcessorGraph::NodeID id)
{
    return juce::String (id.uid);
}

/** As many channels as the host asks the audio device for. */
constexpr int maxDeviceChannels = 256;

/** A relative position as a drag limits it, so that the box stays on the canvas where it can be
    reached; a coordinate that is not a number counts as 0, as a missing one does.
*/
juce::Point<double> limitToCanvas (juce::Point<double> position)
{
    const auto limit = [] (double v) { return std::isnan (v) ? 0.0 : juce::jlimit (0.0, 1.0, v); };
    return { limit (position.x), limit (position.y) };
}

const juce::String keptNodesNote ("Nodes that could not be created are kept as the file holds them and saved with the graph, so "
                                  "that it opens whole where their plug-ins can be created.");

void writeConnectionXml (juce::XmlElement& graphXml, const juce::AudioProcessorGraph::Connection& connection)
{
    auto* e = graphXml.createNewChildElement ("CONNECTION");
    e->setAttribute ("srcFilter", nodeIdToFile (connection.source.nodeID));
    e->setAttribute ("srcChannel", connection.source.channelIndex);
    e->setAttribute ("dstFilter", nodeIdToFile (connection.destination.nodeID));
    e->setAttribute ("dstChannel", connection.destination.channelIndex);
}
} // namespace

PluginGraph::PluginGraph (juce::AudioPluginFormatManager& fm, juce::KnownPluginList& kpl, juce::PropertiesFile& s)
    : juce::FileBasedDocument (".filtergraph", "*.filtergraph", "Load a graph", "Save a graph"),
      formatManager (fm),
      knownPlugins (kpl),
      settings (s)
{
    startNewGraph();
    graph.addListener (this);
}

PluginGraph::~PluginGraph()
{
    // Editors go before the plug-ins that made them.
    activeWindows.clear();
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

    graph.removeChangeListener (this);

    const InternalPluginFormat internalFormat;
    const auto& descriptions = internalFormat.getDescriptions();
    addPluginAt (PluginChoice (descriptions[0]), { 0.5, 0.1 });
    addPluginAt (PluginChoice (descriptions[1]), { 0.5, 0.9 });

    resumeListeningWhenSettled();
}

void PluginGraph::resumeListeningWhenSettled()
{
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
    if (const auto refusal = lv2PortCheck.findReasonToRefuse (choice.description); refusal.isNotEmpty())
    {
        showCreationFailure (refusal);
        return;
    }

    // The guard keeps the thread's DPI context switched until the creation has completed.
    std::shared_ptr<juce::ScopedDPIAwarenessDisabler> guard = makeDpiGuard (settings, choice.description);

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
    if (instance == nullptr)
    {
        showCreationFailure (error);
        return;
    }

    instance->enableAllBuses();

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
    alert->enterModalState (true, juce::ModalCallbackFunction::create ([weak = juce::WeakReference<PluginGraph> (this), alert] (int) {
                                if (auto* document = weak.get())
                                    if (document->messageBox.get() == alert)
                                        document->messageBox.reset();
                            }),
                            false);
}

std::unique_ptr<juce::AudioPluginInstance> PluginGraph::createWithGuard (const juce::PluginDescription& description, juce::String& error)
{
    if (error = lv2PortCheck.findReasonToRefuse (description); error.isNotEmpty())
        return {};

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

        return {};
    }

    return {};
}

PluginGraph::NodeID PluginGraph::idForNewNode() const
{
    if (highestNodeId.uid < std::numeric_limits<juce::uint32>::max() && keptNodes.getHighestId().uid <= highestNodeId.uid)
        return {};

    return freeNodeId();
}

PluginGraph::NodeID PluginGraph::freeNodeId() const
{
    const auto highest = std::max (highestNodeId, keptNodes.getHighestId());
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
    highestNodeId = std::max (highestNodeId, nodeId);
}

void PluginGraph::clearGraph()
{
    // The windows, and with them the editors, go in this pass of the event loop, the plug-ins in a
    // later one.
    activeWindows.clear();

    for (auto* node : graph.getNodes())
        retiredPlugins.retire (node);

    waitingConnections.clear();
    keptNodes.clear();
    graph.clear();
    changed();
}

bool PluginGraph::removeNode (NodeID nodeId)
{
    if (keptNodes.remove (nodeId))
    {
        // The graph never held the node, so it reports nothing: the document records the edit.
        forgetWaitingConnectionsOf (nodeId);
        recordTopology();
        changed();
        return true;
    }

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

bool PluginGraph::closeAllWindows()
{
    const auto hadWindows = ! activeWindows.isEmpty();
    activeWindows.clear();
    return hadWindows;
}

PluginWindow* PluginGraph::showWindowFor (juce::AudioProcessorGraph::Node::Ptr node, PluginWindow::WindowKind kind)
{
    if (node == nullptr || graph.getNodeForId (node->nodeID) != node.get())
        return nullptr;

    for (auto* window : activeWindows)
        if (window->node == node && window->kind == kind)
            return window;

    const auto description = NodeDescription::of (*node);

    if (! description.has_value())
        return nullptr;

    if (node->getProcessor()->hasEditor() || description->pluginFormatName != "Internal")
    {
        const auto guard = makeDpiGuard (settings, *description);
        return activeWindows.add (new PluginWindow (node, kind, activeWindows));
    }

    // The built-in nodes stand for the audio device: their windows are its settings.
    if (juce::JUCEApplicationBase::getInstance() != nullptr)
        appCommandManager().invokeDirectly (HostCommandId::audioSettings, false);

    return nullptr;
}

juce::Point<double> PluginGraph::getNodePosition (NodeID nodeId) const
{
    if (const auto* node = graph.getNodeForId (nodeId))
        return { (double) node->properties.getWithDefault (xProperty, 0.0), (double) node->properties.getWithDefault (yProperty, 0.0) };

    return {};
}

void PluginGraph::setNodePosition (NodeID nodeId, juce::Point<double> position)
{
    if (auto* node = graph.getNodeForId (nodeId))
    {
        const auto limited = limitToCanvas (position);
        node->properties.set (xProperty, limited.x);
        node->properties.set (yProperty, limited.y);
    }
}

//==============================================================================
juce::String PluginGraph::getDocumentTitle()
{
    if (getFile().existsAsFile())
        return getFile().getFileNameWithoutExtension();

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

    if (recordTopology())
        changed();

    closeWindowsOfRemovedNodes();
}

void PluginGraph::closeWindowsOfRemovedNodes()
{
    for (int i = activeWindows.size(); --i >= 0;)
    {
        const auto node = activeWindows.getUnchecked (i)->node;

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
    std::sort (connections.begin(), connections.end());
    const auto differs = nodes != recordedNodes || connections != recordedConnections;
    recordedNodes = std::move (nodes);
    recordedConnections = std::move (connections);
    return differs;
}

//==============================================================================
juce::Result PluginGraph::saveDocument (const juce::File& file)
{
    // What the user set in a plug-in's editor is saved also when no audio device plays the graph.
    graph.flushParameterChanges();

    if (writeGraphXml()->writeTo (file))
        return juce::Result::ok();

    return juce::Result::fail ("Couldn't write to the file");
}

std::unique_ptr<juce::XmlElement> PluginGraph::writeGraphXml() const
{
    auto xml = std::make_unique<juce::XmlElement> ("FILTERGRAPH");

    // The kept nodes' elements go back among the others in the order of their ids, the order in
    // which the host wrote them.
    std::vector<std::pair<NodeID, std::unique_ptr<juce::XmlElement>>> filters;

    for (const auto* node : graph.getNodes())
        if (auto filter = writeNodeXml (*node))
            filters.emplace_back (node->nodeID, std::move (filter));

    for (const auto& kept : keptNodes.getNodes())
        filters.emplace_back (kept.id, std::make_unique<juce::XmlElement> (kept.element));

    std::sort (filters.begin(), filters.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    for (auto& filter : filters)
        xml->addChildElement (filter.second.release());

    for (const auto& connection : graph.getConnections())
        writeConnectionXml (*xml, connection);

    for (const auto& connection : waitingConnections)
        writeConnectionXml (*xml, connection);

    return xml;
}

std::unique_ptr<juce::XmlElement> PluginGraph::writeNodeXml (const juce::AudioProcessorGraph::Node& node) const
{
    auto* plugin = dynamic_cast<juce::AudioPluginInstance*> (node.getProcessor());
    const auto description = NodeDescription::of (node);

    if (plugin == nullptr || ! description.has_value())
        return {};

    const auto& properties = node.properties;
    auto xml = std::make_unique<juce::XmlElement> ("FILTER");
    xml->setAttribute ("uid", nodeIdToFile (node.nodeID));
    xml->setAttribute (xProperty, properties[xProperty].toString());
    xml->setAttribute (yProperty, properties[yProperty].toString());
    xml->setAttribute (useARAProperty, properties[useARAProperty].toString());

    for (int i = 0; i < numWindowKinds; ++i)
    {
        const auto kind = (WindowKind) i;

        if (properties.contains (openPropertyName (kind)))
            for (const auto& name : { lastXPropertyName (kind), lastYPropertyName (kind), openPropertyName (kind) })
                xml->setAttribute (name, properties[name].toString());
    }

    xml->addChildElement (description->createXml().release());

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    xml->createNewChildElement ("STATE")->addTextElement (StateText::encode (state));

    const auto layout = plugin->getBusesLayout();
    auto* layoutXml = xml->createNewChildElement ("LAYOUT");
    layoutXml->addChildElement (writeBusesXml (layout, true).release());
    layoutXml->addChildElement (writeBusesXml (layout, false).release());

    return xml;
}

//==============================================================================
juce::Result PluginGraph::loadDocument (const juce::File& file)
{
    // Said apart from the rest, so that the user does not look for damage in a file that is whole.
    if (file.getSize() > GraphFileParser::maxFileBytes)
        return juce::Result::fail ("Not a valid graph file: it is larger than " + juce::String (GraphFileParser::maxFileBytes >> 20)
                                   + " MB, which no graph reaches");

    const auto root = GraphFileParser::parse (file);

    if (root == nullptr)
        return juce::Result::fail ("Not a valid graph file");

    graph.removeChangeListener (this);
    readGraphXml (*root);
    resumeListeningWhenSettled();
    return juce::Result::ok();
}

void PluginGraph::readGraphXml (const juce::XmlElement& root)
{
    clearGraph();
    pluginsWithStatesSetAside.clear();

    juce::StringArray notCreated;

    for (const auto* filter : XmlLookup::children (root, "FILTER"))
    {
        notCreated.add (readNodeXml (*filter));
        changed();
    }

    // The nodes and connections are added without rebuilding the graph's render sequence after
    // each one; it is rebuilt once the nodes are in, so that the built-in nodes have their channels
    // when the connections are checked, and once more at the end.
    graph.removeIllegalConnections();

    for (const auto* e : XmlLookup::children (root, "CONNECTION"))
    {
        const juce::AudioProcessorGraph::Connection connection { { nodeIdFromFile (*e, "srcFilter"), e->getIntAttribute ("srcChannel") },
                                                                 { nodeIdFromFile (*e, "dstFilter"), e->getIntAttribute ("dstChannel") } };

        if (! graph.addConnection (connection, juce::AudioProcessorGraph::UpdateKind::async)
            && (waitsForDeviceChannels (connection) || waitsForKeptNode (connection))
            && std::find (waitingConnections.begin(), waitingConnections.end(), connection) == waitingConnections.end())
            waitingConnections.push_back (connection);
    }

    graph.removeIllegalConnections();

    // One alert names every plug-in that could not be created and every state not handed on: a
    // second alert would close the first.
    notCreated.removeEmptyStrings();
    juce::StringArray messages;

    if (! notCreated.isEmpty())
        messages.add (notCreated.joinIntoString ("\n") + "\n\n" + keptNodesNote);

    if (! pluginsWithStatesSetAside.isEmpty())
        messages.add ("The saved state of \"" + pluginsWithStatesSetAside.joinIntoString ("\", \"") + "\""
                      + " cannot be read safely (it is nested too deeply, too large or malformed), so it was not handed on: the "
                        "plug-in starts with its default settings, and saving the graph replaces that state.");

    if (! messages.isEmpty())
        showAlert (notCreated.isEmpty() ? TRANS ("Couldn't restore plugin state") : TRANS ("Couldn't create plugin"),
                   messages.joinIntoString ("\n\n"));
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

                                                  return graph.addConnection (connection, juce::AudioProcessorGraph::UpdateKind::async);
                                              }),
                              waitingConnections.end());
}

juce::String PluginGraph::readNodeXml (const juce::XmlElement& filter)
{
    // The first child that the framework reads a description from describes the plug-in; a
    // "FILTER" without one is no node.
    PluginChoice choice;
    const auto children = filter.getChildIterator();

    if (std::none_of (children.begin(), children.end(), [&choice] (const auto* e) { return choice.description.loadFromXml (*e); }))
        return {};

    choice.useARA = filter.getBoolAttribute (useARAProperty) ? PluginChoice::UseARA::yes : PluginChoice::UseARA::no;
    const auto fileId = nodeIdFromFile (filter, "uid");
    const auto& pluginName = choice.description.name;

    // The graph never sees the kept nodes' ids: a node with one of them is refused as the graph
    // refuses one whose id it holds.
    if (keptNodes.contains (fileId))
        return {};

    if (auto refusal = lv2PortCheck.findReasonToRefuse (choice.description); refusal.isNotEmpty())
        return keepNode (filter, fileId, pluginName, refusal);

    juce::PluginDescription madeFrom;
    juce::String error;
    auto instance = createInstanceNow (choice, madeFrom, error);

    if (instance == nullptr)
        return keepNode (filter, fileId, pluginName, describeCreationFailure (pluginName, madeFrom, error));

    if (const auto* layoutXml = XmlLookup::firstChild (filter, "LAYOUT"))
    {
        auto layout = instance->getBusesLayout();
        readBusesXml (layout, *instance, *layoutXml, true);
        readBusesXml (layout, *instance, *layoutXml, false);
        instance->setBusesLayout (layout);
    }

    auto node =
        graph.addNode (std::move (instance), fileId != NodeID() ? fileId : idForNewNode(), juce::AudioProcessorGraph::UpdateKind::async);

    if (node == nullptr)
        return {};

    NodeDescription::remember (*node, madeFrom);
    noteNodeId (node->nodeID);

    if (const auto* state = XmlLookup::firstChild (filter, "STATE"))
    {
        const auto bytes = StateText::decode (state->getAllSubText());

        // The framework's VST3 hosting parses the state itself, without bounds of its own.
        if (choice.description.pluginFormatName == "VST3" && ! Vst3StateCheck::canBeHandedOn (bytes))
            pluginsWithStatesSetAside.add (node->getProcessor()->getName());
        else
            node->getProcessor()->setStateInformation (bytes.getData(), (int) bytes.getSize());
    }

    // Limited as a drag limits it, so that the box stays on the canvas where it can be reached.
    setNodePosition (node->nodeID, { filter.getDoubleAttribute (xProperty), filter.getDoubleAttribute (yProperty) });
    node->properties.set (useARAProperty, choice.useARA == PluginChoice::UseARA::yes);

    for (int i = 0; i < numWindowKinds; ++i)
    {
        const auto kind = (WindowKind) i;

        if (! filter.hasAttribute (openPropertyName (kind)))
            continue;

        for (const auto& name : { lastXPropertyName (kind), lastYPropertyName (kind), openPropertyName (kind) })
            node->properties.set (name, filter.getIntAttribute (name));

        if (filter.getIntAttribute (openPropertyName (kind)) != 0)
            if (auto* window = showWindowFor (node, kind))
                window->toFront (true);
    }

    return {};
}

juce::String PluginGraph::keepNode (const juce::XmlElement& filter, NodeID fileId, const juce::String& name, const juce::String& reason)
{
    if (graph.getNodeForId (fileId) != nullptr)
        return {};

    const auto id = fileId != NodeID() ? fileId : freeNodeId();
    const auto position = limitToCanvas ({ filter.getDoubleAttribute (xProperty), filter.getDoubleAttribute (yProperty) });
    return keptNodes.keep ({ id, name, reason, position, filter }) ? reason : juce::String();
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
