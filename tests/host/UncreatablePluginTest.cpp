// Plug-ins of a graph file that cannot be created here: Debian's fomp reverbs, which the
// framework's LV2 hosting refuses (they require lv2core#isLive), swh's Multiband EQ, which it
// cannot instantiate, and a VST3 plug-in whose bundle is not on this machine. The open names each
// of them in one alert, and the document keeps their nodes as the file holds them, so that saving
// loses nothing and the graph opens whole where the plug-in exists.

#include "HostTestSupport.h"
#include "fileformat/XmlLookup.h"
#include "formats/InternalPluginFormat.h"

#include <gtest/gtest.h>

#include <functional>

using namespace host_testing;

namespace
{
constexpr const char* fompReverbUri = "http://drobilla.net/plugins/fomp/reverb";
constexpr const char* fompAmbisonicReverbUri = "http://drobilla.net/plugins/fomp/reverb_amb";
constexpr const char* swhMultibandEqUri = "http://plugin.org.uk/swh-plugins/mbeq";

const juce::String keptNote ("Nodes that could not be created are kept as the file holds them and saved with the graph, so that it "
                             "opens whole where their plug-ins can be created.");

/** The nodes of the graphs the tests write. The plug-in's id is the one the graph would hand out
    next, as it has seen only the built-in nodes' ids.
*/
constexpr int inputUid = 1, outputUid = 2, pluginUid = 3;

juce::String alertText()
{
    const auto alerts = visibleAlerts();
    return alerts.size() == 1 ? alerts[0]->getDescription() : juce::String();
}

/** The FILTER element of that uid exactly as the file's text holds it; empty when there is none. */
juce::String filterText (const juce::File& file, int uid)
{
    const auto text = file.loadFileAsString();
    const auto start = text.indexOf ("<FILTER uid=\"" + juce::String (uid) + "\"");
    const juce::String end ("</FILTER>");
    const auto endStart = start < 0 ? -1 : text.indexOf (start, end);
    return endStart < 0 ? juce::String() : text.substring (start, endStart + end.length());
}

/** The file's FILTER uids and connections, as "1 2 3 1:0>2:0 ...", in the file's order. */
juce::String outline (const juce::XmlElement& graph)
{
    juce::StringArray items;

    for (const auto* e : XmlLookup::children (graph, "FILTER"))
        items.add (e->getStringAttribute ("uid"));

    for (const auto* e : XmlLookup::children (graph, "CONNECTION"))
        items.add (e->getStringAttribute ("srcFilter") + ":" + e->getStringAttribute ("srcChannel") + ">"
                   + e->getStringAttribute ("dstFilter") + ":" + e->getStringAttribute ("dstChannel"));

    return items.joinIntoString (" ");
}

juce::String outline (const juce::File& file)
{
    const auto xml = juce::parseXML (file);
    return xml != nullptr ? outline (*xml) : juce::String();
}

/** Audio Input -> plug-in -> Audio Output, both channels. */
const juce::String wiredThrough ("1 2 3 1:0>3:0 1:1>3:1 3:0>2:0 3:1>2:1");

/** What the outline holds of the plug-in's node: its uid and its connections. */
juce::String pluginPart (const juce::XmlElement& graph)
{
    juce::StringArray items;
    items.addTokens (outline (graph), " ", {});
    const auto uid = juce::String (pluginUid);

    for (int i = items.size(); --i >= 0;)
        if (items[i] != uid && ! items[i].startsWith (uid + ":") && ! items[i].contains (">" + uid + ":"))
            items.remove (i);

    return items.joinIntoString (" ");
}

class UncreatablePlugins : public testing::Test
{
protected:
    void SetUp() override
    {
        document = host.makeGraph();
        prepareStereo (document->graph);
    }

    void TearDown() override { document.reset(); }

    /** A graph file as the host writes one: Audio Input -> the plug-in -> Audio Output in stereo,
        the plug-in's node with its state, its bus layout, a position and the memory of a window.
    */
    juce::File writeGraph (const juce::PluginDescription& plugin, const juce::String& stateText) const
    {
        const InternalPluginFormat internal;
        const std::tuple<int, juce::PluginDescription, juce::String> nodes[] { { inputUid, internal.getDescriptions()[0], "0." },
                                                                               { outputUid, internal.getDescriptions()[1], "0." },
                                                                               { pluginUid, plugin, stateText } };
        juce::XmlElement root ("FILTERGRAPH");

        for (const auto& [uid, description, state] : nodes)
        {
            auto* filter = root.createNewChildElement ("FILTER");
            filter->setAttribute ("uid", uid);
            filter->setAttribute ("x", 0.25 * uid);
            filter->setAttribute ("y", 0.5);
            filter->setAttribute ("useARA", 0);

            if (uid == pluginUid)
            {
                // A generic window's place, the window closed.
                filter->setAttribute ("uiLastX_Generic", 140);
                filter->setAttribute ("uiLastY_Generic", 160);
                filter->setAttribute ("uiopen_Generic", 0);
            }

            filter->addChildElement (description.createXml().release());
            filter->createNewChildElement ("STATE")->addTextElement (state);

            if (uid == pluginUid)
            {
                auto* layout = filter->createNewChildElement ("LAYOUT");

                for (const auto* direction : { "INPUTS", "OUTPUTS" })
                {
                    auto* bus = layout->createNewChildElement (direction)->createNewChildElement ("BUS");
                    bus->setAttribute ("index", 0);
                    bus->setAttribute ("layout", "L R");
                }
            }
        }

        addStereoConnections (root, inputUid, pluginUid);
        addStereoConnections (root, pluginUid, outputUid);

        const auto file = host.folder.file ("written.filtergraph");
        EXPECT_TRUE (root.writeTo (file));
        return file;
    }

    void open (const juce::File& file)
    {
        ASSERT_TRUE (document->loadDocument (file).wasOk());
        runPostedCalls();
    }

    juce::File save (const juce::String& name)
    {
        const auto file = host.folder.file (name);
        EXPECT_TRUE (document->saveDocument (file).wasOk());
        return file;
    }

    /** The StateEcho bundle copied into a folder of its own, where a test can take it away and
        bring it back. The bundle keeps its name, which the framework's VST3 hosting finds the
        library by.
    */
    juce::File copyOfStateEcho (const juce::String& folderName) const
    {
        const juce::File built (TARSOMA_STATEECHO_VST3_PATH);
        const auto copy = host.folder.file (folderName).getChildFile (built.getFileName());
        EXPECT_TRUE (copy.getParentDirectory().createDirectory());
        EXPECT_TRUE (built.isDirectory()) << "StateEcho.vst3 is not built at " << built.getFullPathName();
        EXPECT_TRUE (built.copyDirectoryTo (copy));
        return copy;
    }

    HostEnvironment host;
    std::unique_ptr<PluginGraph> document;
};
} // namespace

TEST_F (UncreatablePlugins, EachIsNamedInOneAlertAndSavedAsTheFileHoldsIt)
{
    auto absent = host.vst3 (copyOfStateEcho ("here").getFullPathName());
    absent.fileOrIdentifier = host.folder.file ("absent").getChildFile ("StateEcho.vst3").getFullPathName();

    struct Case
    {
        const char* name;
        juce::PluginDescription plugin;
        juce::String why;
    };

    const Case cases[] = {
        { "fomp's reverb", host.lv2 (fompReverbUri),
          "\"reverb\" could not be created: plugin requires missing features: http://lv2plug.in/ns/lv2core#isLive" },
        { "fomp's Ambisonic reverb", host.lv2 (fompAmbisonicReverbUri),
          "\"reverb-amb\" could not be created: plugin requires missing features: http://lv2plug.in/ns/lv2core#isLive" },
        // Its library does not instantiate it in the framework's LV2 hosting.
        { "swh's Multiband EQ", host.lv2 (swhMultibandEqUri),
          "\"Multiband EQ\" could not be created: Plugin was located, but could not be opened" },
        { "a VST3 plug-in that is not installed", absent,
          "\"StateEcho\" is not installed on this machine (" + absent.fileOrIdentifier + ")." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto written = writeGraph (c.plugin, juce::MemoryBlock ("saved bytes", 11).toBase64Encoding());
        open (written);

        ASSERT_TRUE (testing_support::pumpUntil ([] { return visibleAlerts().size() == 1; }));
        EXPECT_EQ (alertText(), "Couldn't create plugin. " + c.why + "\n\n" + keptNote);
        EXPECT_EQ (document->graph.getNumNodes(), 2);
        EXPECT_TRUE (document->graph.getConnections().empty());
        EXPECT_FALSE (document->hasChangedSinceSaved());

        const auto saved = save ("saved.filtergraph");
        EXPECT_NE (filterText (written, pluginUid), "");
        EXPECT_EQ (filterText (saved, pluginUid), filterText (written, pluginUid));
        EXPECT_EQ (outline (saved), wiredThrough);
    }
}

TEST_F (UncreatablePlugins, AGraphSavedWhileItsPluginWasAwayOpensWholeAndPlaysOnceItIsBack)
{
    const auto echo = copyOfStateEcho ("here");
    const auto plugin = host.vst3 (echo.getFullPathName());

    // The state StateEcho gives for these bytes, as the host saves it.
    const juce::MemoryBlock bytes ("kept across the absence", 23);
    juce::String error;
    auto instance = host.formatManager.createPluginInstance (plugin, sampleRate, blockSize, error);
    ASSERT_NE (instance, nullptr) << error;
    testing_support::setVst3ComponentState (*instance, bytes);
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    instance.reset();

    const auto written = writeGraph (plugin, state.toBase64Encoding());
    const auto away = host.folder.file ("away").getChildFile (echo.getFileName());
    ASSERT_TRUE (away.getParentDirectory().createDirectory());
    ASSERT_TRUE (echo.moveFileTo (away));
    open (written);
    const auto saved = save ("while away.filtergraph");
    EXPECT_EQ (filterText (saved, pluginUid), filterText (written, pluginUid));

    ASSERT_TRUE (away.moveFileTo (echo));
    open (saved);

    auto& graph = document->graph;
    ASSERT_EQ (graph.getNumNodes(), 3);
    auto* node = graph.getNodeForId (PluginGraph::NodeID { pluginUid });
    ASSERT_NE (node, nullptr);
    EXPECT_EQ (testing_support::vst3ProcessorState (testing_support::vst3ComponentState (*node->getProcessor())), bytes);
    EXPECT_EQ (outline (*document->writeGraphXml()), wiredThrough);

    // An impulse at the input comes out of the output through the plug-in.
    graph.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    buffer.setSample (1, 0, 1.0f);
    juce::MidiBuffer midi;
    graph.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (1, 0), 1.0f);
    EXPECT_EQ (buffer.getMagnitude (0, 0, blockSize), 0.0f);
}

TEST_F (UncreatablePlugins, AKeptNodeKeepsItsIdAndGoesWithItsBoxOrTheWholeGraph)
{
    const auto written = writeGraph (host.lv2 (fompReverbUri), "0.");

    // The graph never saw the kept node's id, the next it would hand out: the node added next
    // must not take it.
    open (written);
    document->addPluginAt (PluginChoice (InternalPluginFormat().getDescriptions()[1]), { 0.5, 0.5 });
    ASSERT_TRUE (testing_support::pumpUntil ([this] { return document->graph.getNumNodes() == 3; }));
    EXPECT_EQ (outline (*document->writeGraphXml()), "1 2 3 4 1:0>3:0 1:1>3:1 3:0>2:0 3:1>2:1");

    struct Case
    {
        const char* name;
        std::function<void (PluginGraph&)> edit;
        juce::String pluginPartAfter;
        bool changed;
    };

    const Case cases[] = {
        { "deleting its box", [] (PluginGraph& d) { EXPECT_TRUE (d.removeNode (PluginGraph::NodeID { pluginUid })); }, "", true },
        { "deleting a node wired to it", [] (PluginGraph& d) { EXPECT_TRUE (d.removeNode (PluginGraph::NodeID { inputUid })); },
          "3 3:0>2:0 3:1>2:1", true },
        { "Delete All", [] (PluginGraph& d) { d.clearGraph(); }, "", true },
        // The new graph's own nodes take ids above those the graph has seen, never 3.
        { "New", [] (PluginGraph& d) { d.startNewGraph(); }, "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        open (written);
        ASSERT_EQ (pluginPart (*document->writeGraphXml()), "3 1:0>3:0 1:1>3:1 3:0>2:0 3:1>2:1");

        c.edit (*document);
        runPostedCalls();

        EXPECT_EQ (pluginPart (*document->writeGraphXml()), c.pluginPartAfter);
        EXPECT_EQ (document->hasChangedSinceSaved(), c.changed);
    }
}

TEST_F (UncreatablePlugins, AStateNotHandedOnInTheSameOpenIsToldInTheSameAlert)
{
    // A VST3 state in the framework's binary XML, cut short, which its hosting cannot parse safely.
    const juce::String cutShort ("<VST3PluginState><IComponent>");
    juce::MemoryOutputStream state;
    state.writeInt (0x21324356);
    state.writeInt ((int) cutShort.getNumBytesAsUTF8());
    state << cutShort;
    state.writeByte (0);

    const auto root = juce::parseXML (writeGraph (host.lv2 (fompReverbUri), "0."));
    ASSERT_NE (root, nullptr);
    auto* echo = root->createNewChildElement ("FILTER");
    echo->setAttribute ("uid", 4);
    echo->addChildElement (host.vst3 (TARSOMA_STATEECHO_VST3_PATH).createXml().release());
    echo->createNewChildElement ("STATE")->addTextElement (state.getMemoryBlock().toBase64Encoding());

    const auto file = host.folder.file ("both.filtergraph");
    ASSERT_TRUE (root->writeTo (file));
    open (file);

    ASSERT_TRUE (testing_support::pumpUntil ([] { return visibleAlerts().size() == 1; }));
    const auto* alert = visibleAlerts().getFirst();
    EXPECT_EQ (alert->getName(), "Couldn't create plugin");
    EXPECT_TRUE (alert->getDescription().contains ("\"reverb\" could not be created")) << alert->getDescription();
    EXPECT_TRUE (alert->getDescription().contains ("The saved state of \"StateEcho\" cannot be read safely")) << alert->getDescription();
}
