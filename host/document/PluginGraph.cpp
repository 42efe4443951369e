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

std::unique_ptr<juce::AudioPluginInstance> PluginGraph::createWithGuard (const juce::PluginDescription& description)
{
    if (lv2PortCheck.findReasonToRefuse (description).isNotEmpty())
        return {};

    const auto guard = makeDpiGuard (settings, description);
    juce::String error;
    return formatManager.createPluginInstance (description, graph.getSampleRate(), graph.getBlockSize(), error);
}

std::unique_ptr<juce::AudioPluginInstance> PluginGraph::createInstanceNow (const PluginChoice& choice)
{
    juce::PluginDescription madeFrom;
    return createInstanceNow (choice, madeFrom);
}

std::unique_ptr<juce::AudioPluginInstance> PluginGraph::createInstanceNow (const PluginChoice& choice, juce::PluginDescription& madeFrom)
{
    madeFrom = choice.description;

    if (auto instance = createWithGuard (choice.description))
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
                return createWithGuard (known);
            }
        }

        return {};
    }

    return {};
}

PluginGraph::NodeID PluginGraph::idForNewNode() const
{
    if (highestNodeId.uid < std::numeric_limits<juce::uint32>::max())
        return {};

    juce::uint32 uid = 1;

    while (graph.getNodeForId (NodeID { uid }) != nullptr)
        ++uid;

    return NodeID { uid };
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
    graph.clear();
    changed();
}

bool PluginGraph::removeNode (NodeID nodeId)
{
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
        // A coordinate that is not a number counts as 0, as a missing one does.
        const auto limit = [] (double v) { return std::isnan (v) ? 0.0 : juce::jlimit (0.0, 1.0, v); };
        node->properties.set (xProperty, limit (position.x));
        node->properties.set (yProperty, limit (position.y));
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

    for (const auto* node : graph.getNodes())
        if (auto filter = writeNodeXml (*node))
            xml->addChildElement (filter.release());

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

    juce::StringArray refusals;

    for (const auto* filter : XmlLookup::children (root, "FILTER"))
    {
        refusals.add (readNodeXml (*filter));
        changed();
    }

    // One alert names every plug-in left out; the rest of the graph is built without them.
    refusals.removeEmptyStrings();

    if (! refusals.isEmpty())
        showCreationFailure (refusals.joinIntoString ("\n"));

    // The nodes and connections are added without rebuilding the graph's render sequence after
    // each one; it is rebuilt once the nodes are in, so that the built-in nodes have their channels
    // when the connections are checked, and once more at the end.
    graph.removeIllegalConnections();

    for (const auto* e : XmlLookup::children (root, "CONNECTION"))
    {
        const juce::AudioProcessorGraph::Connection connection { { nodeIdFromFile (*e, "srcFilter"), e->getIntAttribute ("srcChannel") },
                                                                 { nodeIdFromFile (*e, "dstFilter"), e->getIntAttribute ("dstChannel") } };

        if (! graph.addConnection (connection, juce::AudioProcessorGraph::UpdateKind::async) && waitsForDeviceChannels (connection)
            && std::find (waitingConnections.begin(), waitingConnections.end(), connection) == waitingConnections.end())
            waitingConnections.push_back (connection);
    }

    graph.removeIllegalConnections();

    if (! pluginsWithStatesSetAside.isEmpty())
        showAlert (TRANS ("Couldn't restore plugin state"),
                   "The saved state of \"" + pluginsWithStatesSetAside.joinIntoString ("\", \"") + "\""
                       + " cannot be read safely (it is nested too deeply, too large or malformed), so it was not handed on: the "
                         "plug-in starts with its default settings, and saving the graph replaces that state.");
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

void PluginGraph::connectWaitingConnections()
{
    waitingConnections.erase (std::remove_if (waitingConnections.begin(), waitingConnections.end(),
                                              [this] (const auto& connection) {
                                                  // Gone with a node, or wired again by hand.
                                                  if (graph.getNodeForId (connection.source.nodeID) == nullptr
                                                      || graph.getNodeForId (connection.destination.nodeID) == nullptr
                                                      || graph.isConnected (connection))
                                                      return true;

                                                  return graph.addConnection (connection, juce::AudioProcessorGraph::UpdateKind::async);
                                              }),
                              waitingConnections.end());
}

juce::String PluginGraph::readNodeXml (const juce::XmlElement& filter)
{
    PluginChoice choice;

    for (const auto* e : filter.getChildIterator())
        if (choice.description.loadFromXml (*e))
            break;

    choice.useARA = filter.getBoolAttribute (useARAProperty) ? PluginChoice::UseARA::yes : PluginChoice::UseARA::no;

    if (auto refusal = lv2PortCheck.findReasonToRefuse (choice.description); refusal.isNotEmpty())
        return refusal;

    juce::PluginDescription madeFrom;
    auto instance = createInstanceNow (choice, madeFrom);

    if (instance == nullptr)
        return {};

    if (const auto* layoutXml = XmlLookup::firstChild (filter, "LAYOUT"))
    {
        auto layout = instance->getBusesLayout();
        readBusesXml (layout, *instance, *layoutXml, true);
        readBusesXml (layout, *instance, *layoutXml, false);
        instance->setBusesLayout (layout);
    }

    auto node = graph.addNode (std::move (instance), nodeIdFromFile (filter, "uid"), juce::AudioProcessorGraph::UpdateKind::async);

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
