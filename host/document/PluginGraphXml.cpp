#include "PluginGraph.h"

#include "fileformat/BusesLayoutXml.h"
#include "fileformat/GraphFileParser.h"
#include "fileformat/StateText.h"
#include "fileformat/Vst3StateCheck.h"
#include "fileformat/XmlLookup.h"
#include "formats/NodeDescription.h"
#include "windows/WindowKind.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace
{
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
