// The audio device coming and going: the host started in-process on a JACK set-up whose server is
// not running yet, with a graph whose wires to the built-in nodes wait for the device's channels;
// then the test starts the server (and stops and starts it again) and the user chooses its ports in
// the audio settings. The main window says when the saved device does not play, and choosing it
// again brings back the whole saved set-up, with the wires and what the canvas draws of them. And
// the device's ports rewired by another JACK client while the host plays: the built-in nodes take
// the channels the framework's device reports, and the canvas draws them and their wires.

#include "HostAppFixture.h"
#include "JackServer.h"
#include "app/MainHostWindow.h"
#include "app/PluginHostApp.h"
#include "canvas/ConnectorComponent.h"
#include "canvas/GraphEditorPanel.h"
#include "canvas/PinComponent.h"
#include "canvas/PluginComponent.h"
#include "document/PluginGraph.h"
#include "editor/GraphDocumentComponent.h"
#include "formats/InternalPluginFormat.h"

#include <algorithm>
#include <cstdlib>

namespace
{
constexpr const char* mdaDelay = "http://drobilla.net/plugins/mda/Delay";

juce::String filterXml (int uid, const juce::PluginDescription& description, double x, double y)
{
    juce::XmlElement filter ("FILTER");
    filter.setAttribute ("uid", uid);
    filter.setAttribute ("x", x);
    filter.setAttribute ("y", y);
    filter.addChildElement (description.createXml().release());
    return filter.toString (juce::XmlElement::TextFormat().withoutHeader().singleLine());
}

juce::String connectionXml (int source, int sourceChannel, int destination, int destinationChannel)
{
    return "<CONNECTION srcFilter=\"" + juce::String (source) + "\" srcChannel=\"" + juce::String (sourceChannel) + "\" dstFilter=\""
           + juce::String (destination) + "\" dstChannel=\"" + juce::String (destinationChannel) + "\"/>";
}
} // namespace

class DeviceChannelsTest : public HostAppFixture
{
protected:
    void SetUp() override
    {
        HostAppFixture::SetUp();

        // The host's JACK device looks for the server the test starts later, and never starts one.
        setenv ("JACK_DEFAULT_SERVER", slot.getServerName().toRawUTF8(), 1);
        setenv ("JACK_NO_START_SERVER", "1", 1);

        writeJackSetup ({});
    }

    /** Saves a JACK set-up on the server's "system" ports with the further attributes given. */
    void writeJackSetup (const juce::String& channelAttributes) const
    {
        settingsFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (settingsFile().replaceWithText (
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"audioDeviceState\"><DEVICESETUP deviceType=\"JACK\" "
            "audioOutputDeviceName=\"system\" audioInputDeviceName=\"system\" "
            + channelAttributes + "/></VALUE></PROPERTIES>\n"));
    }

    void TearDown() override
    {
        if (app != nullptr && app->getMainWindow() != nullptr)
            window().deviceManager.closeAudioDevice();

        HostAppFixture::TearDown();
    }

    GraphEditorPanel& panel() const { return *window().documentComponent->editorPanel; }

    juce::PluginDescription describeLv2 (const juce::String& uri) const
    {
        for (auto* format : window().formatManager.getFormats())
        {
            juce::OwnedArray<juce::PluginDescription> types;

            if (format->getName() == "LV2")
                format->findAllTypesForFile (types, uri);

            if (types.size() == 1)
                return *types[0];
        }

        throw std::runtime_error ("no LV2 plug-in " + uri.toStdString());
    }

    /** Opens the audio settings and waits for their device selector. */
    juce::AudioDeviceSelectorComponent* openAudioSettings() const
    {
        window().showAudioSettings();
        juce::AudioDeviceSelectorComponent* settings = nullptr;
        EXPECT_TRUE (testing_support::pumpUntil ([&] {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* c = juce::Desktop::getInstance().getComponent (i); c != nullptr && c->isVisible())
                    if ((settings = findChild<juce::AudioDeviceSelectorComponent> (*c, [] (auto&) { return true; })) != nullptr)
                        return true;

            return false;
        }));
        return settings;
    }

    static void closeAudioSettings (juce::AudioDeviceSelectorComponent& settings)
    {
        settings.getTopLevelComponent()->exitModalState (0);
        ASSERT_TRUE (testing_support::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
    }

    /** The text of the line in the main window that tells about the audio device; empty when none
        is shown.
    */
    juce::String deviceNoticeShown() const
    {
        const juce::String prefix ("The audio device");
        auto* notice =
            findChild<juce::Label> (window(), [&] (auto& label) { return label.isShowing() && label.getText().startsWith (prefix); });
        return notice != nullptr && ! notice->getBounds().isEmpty() ? notice->getText() : juce::String();
    }

    /** Chooses the item of that text in the audio settings' box that the label names, as the user
        picks it from the box's list.
    */
    static void choose (juce::Component& settings, const juce::String& label, const juce::String& item)
    {
        auto* l = findChild<juce::Label> (settings, [&] (auto& candidate) { return candidate.getText() == label; });
        ASSERT_NE (l, nullptr) << "no " << label;
        auto* box = dynamic_cast<juce::ComboBox*> (l->getAttachedComponent());
        ASSERT_NE (box, nullptr) << label;

        for (int i = 0; i < box->getNumItems(); ++i)
            if (box->getItemText (i) == item)
                return box->setSelectedItemIndex (i);

        FAIL() << label << " offers no " << item;
    }

    /** Writes the graph Audio Input -> mda Delay -> Audio Output, stereo, with the built-in nodes'
        usual ids 1 and 2.
    */
    juce::File writeDelayGraph() const
    {
        const InternalPluginFormat internal;
        const auto builtIns = internal.getDescriptions();
        const auto file = folder.file ("delay.filtergraph");
        file.replaceWithText ("<FILTERGRAPH>" + filterXml (1, builtIns[0], 0.5, 0.1) + filterXml (2, builtIns[1], 0.5, 0.9)
                              + filterXml (3, describeLv2 (mdaDelay), 0.5, 0.5) + connectionXml (1, 0, 3, 0) + connectionXml (1, 1, 3, 1)
                              + connectionXml (3, 0, 2, 0) + connectionXml (3, 1, 2, 1) + "</FILTERGRAPH>");
        return file;
    }

    /** Whether the canvas shows the graph as it is, and nothing else: each node's box has a pin
        for each of its node's channels and MIDI ports, and each connection a wire, shown while
        both its pins are there, from the centre of its source's pin to the centre of its
        destination's.
    */
    bool canvasShowsTheGraph() const
    {
        for (const auto* node : graph().graph.getNodes())
        {
            const auto* box = panel().findNodeBox (node->nodeID);

            if (box == nullptr)
                return false;

            const auto& processor = *node->getProcessor();
            int inputPins = 0, outputPins = 0;

            for (const auto* pin : box->pinList)
                ++(pin->inputSide ? inputPins : outputPins);

            if (inputPins != processor.getTotalNumInputChannels() + (processor.acceptsMidi() ? 1 : 0)
                || outputPins != processor.getTotalNumOutputChannels() + (processor.producesMidi() ? 1 : 0))
                return false;
        }

        const auto connections = graph().graph.getConnections();
        int wires = 0;

        for (auto* child : panel().getChildren())
            if (dynamic_cast<GraphEditorPanel::ConnectorComponent*> (child) != nullptr)
                ++wires;

        if (wires != (int) connections.size())
            return false;

        for (const auto& connection : connections)
        {
            const auto* wire = panel().findWire (connection);
            const auto* source = panel().findNodeBox (connection.source.nodeID);
            const auto* destination = panel().findNodeBox (connection.destination.nodeID);

            if (wire == nullptr || source == nullptr || destination == nullptr)
                return false;

            const auto pinsThere = source->findPin (connection.source.channelIndex, false) != nullptr
                                   && destination->findPin (connection.destination.channelIndex, true) != nullptr;

            if (wire->isVisible() != pinsThere)
                return false;

            if (pinsThere
                && (wire->lastSourceEnd != source->pinCentre (connection.source.channelIndex, false)
                    || wire->lastDestinationEnd != destination->pinCentre (connection.destination.channelIndex, true)))
                return false;
        }

        return true;
    }

    /** Whether every connection of the graph is drawn between its pins, and nothing else. */
    bool everyConnectionIsDrawn() const
    {
        const auto connections = graph().graph.getConnections();
        return canvasShowsTheGraph() && std::all_of (connections.begin(), connections.end(), [this] (const auto& connection) {
                   const auto* wire = panel().findWire (connection);
                   return wire != nullptr && wire->isVisible();
               });
    }

    // The host is pointed at the server's name before the server runs.
    const JackServer::Slot slot;
};

TEST_F (DeviceChannelsTest, TheWiresOfTheBuiltInNodesAreDrawnOnceTheDeviceOffersTheirChannels)
{
    startHost();
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_EQ (window().deviceManager.getCurrentAudioDevice(), nullptr) << "a JACK server is already running";

    ASSERT_TRUE (graph().loadFrom (writeDelayGraph(), false).wasOk());
    ASSERT_TRUE (testing_support::pumpUntil ([this] { return graph().graph.getNumNodes() == 3; }));

    // No device, so no channels on the built-in nodes: no wire can be made yet.
    EXPECT_TRUE (graph().graph.getConnections().empty());
    EXPECT_TRUE (testing_support::pumpUntil ([this] { return everyConnectionIsDrawn(); }));

    JackServer server (slot);
    ASSERT_TRUE (server.waitUntilReady()) << server.describeFailure();

    auto* settings = openAudioSettings();
    ASSERT_NE (settings, nullptr);

    // Choosing the output brings back the saved set-up, its input too: every wire is made and drawn.
    choose (*settings, "Output:", "system");
    ASSERT_TRUE (testing_support::pumpUntil ([this] { return graph().graph.getConnections().size() == 4; }));
    EXPECT_TRUE (testing_support::pumpUntil ([this] { return everyConnectionIsDrawn(); }));

    closeAudioSettings (*settings);
    EXPECT_TRUE (testing_support::pumpUntil ([this] { return everyConnectionIsDrawn(); }));
}

TEST_F (DeviceChannelsTest, TheWindowSaysWhenTheSavedDeviceDoesNotPlayAndChoosingItAgainBringsBackItsSetUp)
{
    // The first capture port and the second playback port only, which a device chosen anew would
    // not take: it takes every port.
    writeJackSetup ("audioDeviceInChans=\"1\" audioDeviceOutChans=\"10\"");
    startHost();
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_EQ (window().deviceManager.getCurrentAudioDevice(), nullptr) << "a JACK server is already running";

    // Audio Input's first channel to Audio Output's first (the second playback port), waiting for
    // the device: the graph sees only the ports in use.
    const InternalPluginFormat internal;
    const auto builtIns = internal.getDescriptions();
    const auto file = folder.file ("through.filtergraph");
    ASSERT_TRUE (file.replaceWithText ("<FILTERGRAPH>" + filterXml (1, builtIns[0], 0.5, 0.1) + filterXml (2, builtIns[1], 0.5, 0.9)
                                       + connectionXml (1, 0, 2, 0) + "</FILTERGRAPH>"));
    ASSERT_TRUE (graph().loadFrom (file, false).wasOk());
    const juce::AudioProcessorGraph::Connection wire { { juce::AudioProcessorGraph::NodeID (1), 0 },
                                                       { juce::AudioProcessorGraph::NodeID (2), 0 } };

    const juce::StringArray keptPorts { "JUCEJack:out_2 -> system:playback_2", "system:capture_1 -> JUCEJack:in_1" };

    // Closing the settings saves the set-up in the form it was saved in.
    const auto closeSettingsAndExpectTheSetUpSaved = [] (juce::AudioDeviceSelectorComponent& settings) {
        closeAudioSettings (settings);
        const auto saved = appProperties().getUserSettings()->getXmlValue ("audioDeviceState");
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getStringAttribute ("deviceType"), "JACK");
        EXPECT_EQ (saved->getStringAttribute ("audioInputDeviceName"), "system");
        EXPECT_EQ (saved->getStringAttribute ("audioOutputDeviceName"), "system");
        EXPECT_EQ (saved->getStringAttribute ("audioDeviceInChans"), "1");
        EXPECT_EQ (saved->getStringAttribute ("audioDeviceOutChans"), "10");
    };

    struct Case
    {
        const char* name;
        const char* notice;
        const char* box;
    };

    for (const auto& c :
         { Case { "the server starts after the host", "The audio device \"system\" (JACK) could not be opened.", "Output:" },
           Case { "the server starts again after it went", "The audio device \"system\" (JACK) was lost.", "Input:" } })
    {
        SCOPED_TRACE (c.name);
        EXPECT_TRUE (testing_support::pumpUntil ([&] { return deviceNoticeShown() == c.notice; }, 30000)) << deviceNoticeShown();

        JackServer server (slot);
        ASSERT_TRUE (server.waitUntilReady()) << server.describeFailure();

        auto* settings = openAudioSettings();
        ASSERT_NE (settings, nullptr);
        choose (*settings, c.box, "system");

        EXPECT_TRUE (testing_support::pumpUntil ([&] { return server.getConnections() == keptPorts; }, 30000))
            << server.getConnections().joinIntoString ("\n");
        EXPECT_TRUE (testing_support::pumpUntil ([&] { return deviceNoticeShown().isEmpty(); }, 30000)) << deviceNoticeShown();
        EXPECT_TRUE (testing_support::pumpUntil ([&] { return graph().graph.isConnected (wire) && everyConnectionIsDrawn(); }, 30000));

        closeSettingsAndExpectTheSetUpSaved (*settings);
    }

    // Gone again: the window says so, and the wire stays in the graph and the set-up in the
    // settings, also when they are opened and closed meanwhile.
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return deviceNoticeShown() == "The audio device \"system\" (JACK) was lost."; }, 30000))
        << deviceNoticeShown();
    EXPECT_TRUE (graph().graph.isConnected (wire));

    auto* settings = openAudioSettings();
    ASSERT_NE (settings, nullptr);
    closeSettingsAndExpectTheSetUpSaved (*settings);
    EXPECT_TRUE (graph().graph.isConnected (wire));
}

TEST_F (DeviceChannelsTest, TheBoxesAndWiresFollowThePortsAnotherClientRewiresWhileTheHostPlays)
{
    JackServer server (slot);
    ASSERT_TRUE (server.waitUntilReady()) << server.describeFailure();
    startHost();
    ASSERT_FALSE (HasFatalFailure());

    ASSERT_TRUE (graph().loadFrom (writeDelayGraph(), false).wasOk());
    ASSERT_TRUE (
        testing_support::pumpUntil ([this] { return graph().graph.getConnections().size() == 4 && everyConnectionIsDrawn(); }, 30000));
    const auto connections = graph().graph.getConnections();

    // The built-in nodes have the file's ids.
    const auto* inputNode = graph().graph.getNodeForId (juce::AudioProcessorGraph::NodeID (1));
    const auto* outputNode = graph().graph.getNodeForId (juce::AudioProcessorGraph::NodeID (2));
    ASSERT_TRUE (inputNode != nullptr && outputNode != nullptr);
    const auto& audioInput = *inputNode->getProcessor();
    const auto& audioOutput = *outputNode->getProcessor();

    // A patchbay's changes to the host's ports, one after the other with nothing in between: the
    // framework's device restarts with the ports connected when it looks, and its channels are the
    // connected ports in order, so the second port alone is the built-in node's first channel.
    const auto input = [] (int port, bool connected) {
        return JackServer::PortChange { "system:capture_" + juce::String (port), "JUCEJack:in_" + juce::String (port), connected };
    };
    const auto output = [] (int port, bool connected) {
        return JackServer::PortChange { "JUCEJack:out_" + juce::String (port), "system:playback_" + juce::String (port), connected };
    };

    struct Case
    {
        const char* name;
        std::vector<JackServer::PortChange> changes;

        /** The device's ports connected afterwards, bit 0 for the first. */
        int inputs, outputs;
    };

    for (const auto& c :
         { Case { "both inputs unplugged and plugged in again, twice",
                  { input (1, false), input (2, false), input (1, true), input (2, true), input (1, false), input (2, false),
                    input (1, true), input (2, true) },
                  0b11,
                  0b11 },
           Case { "the second input unplugged", { input (2, false) }, 0b01, 0b11 },
           Case { "the first input unplugged and the second plugged in", { input (1, false), input (2, true) }, 0b10, 0b11 },
           Case { "the second input unplugged as well", { input (2, false) }, 0b00, 0b11 },
           Case { "the second output unplugged", { output (2, false) }, 0b00, 0b01 },
           Case { "everything plugged in again", { output (2, true), input (2, true), input (1, true) }, 0b11, 0b11 } })
    {
        SCOPED_TRACE (c.name);

        if (const auto refused = server.changeConnections (c.changes))
            FAIL() << "the server refused " << refused->source << " -> " << refused->destination << "\n"
                   << server.getConnections().joinIntoString ("\n");

        // Once the device has seen the last change it stays as it is; until then it may still be
        // restarting for the earlier ones.
        const auto deviceSeesTheChanges = [&] {
            auto* device = window().deviceManager.getCurrentAudioDevice();
            return device != nullptr && device->isPlaying() && device->getActiveInputChannels() == juce::BigInteger (c.inputs)
                   && device->getActiveOutputChannels() == juce::BigInteger (c.outputs);
        };
        EXPECT_TRUE (testing_support::pumpUntil (deviceSeesTheChanges, 30000)) << server.getConnections().joinIntoString ("\n");

        EXPECT_TRUE (testing_support::pumpUntil (
            [&] {
                return audioInput.getTotalNumOutputChannels() == juce::BigInteger (c.inputs).countNumberOfSetBits()
                       && audioOutput.getTotalNumInputChannels() == juce::BigInteger (c.outputs).countNumberOfSetBits()
                       && canvasShowsTheGraph();
            },
            30000));

        // The wires to channels that have gone are kept, and made again when they are back.
        EXPECT_EQ (graph().graph.getConnections(), connections);
    }

    EXPECT_TRUE (everyConnectionIsDrawn());
}
