// The plug-in windows inside the running host: the bus-layout editor working on the main window's
// graph, the built-in nodes' windows, and quitting with a window of each kind open.

#include "HostAppFixture.h"
#include "HostTestSupport.h"
#include "app/MainHostWindow.h"
#include "app/PluginHostApp.h"
#include "WindowTestSupport.h"
#include "WitnessPlugin.h"
#include "document/PluginGraph.h"
#include "windows/IOConfigurationWindow.h"

using namespace host_testing;
using Kind = PluginWindow::WindowKind;

namespace
{
constexpr double graphRate = 44100.0;
constexpr int graphBlockSize = 256;

class ChangeCounter : public juce::ChangeListener
{
public:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

bool isConnected (const juce::AudioProcessorGraph& graph, juce::AudioProcessorGraph::NodeID id)
{
    for (const auto& connection : graph.getConnections())
        if (connection.source.nodeID == id || connection.destination.nodeID == id)
            return true;

    return false;
}

/** One block of the test's signal through the graph; the output's first channel. */
std::vector<float> render (juce::AudioProcessorGraph& graph)
{
    juce::AudioBuffer<float> buffer (2, graphBlockSize);

    for (int i = 0; i < graphBlockSize; ++i)
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, i, (float) ((i % 32) - 16) / 32.0f);

    juce::MidiBuffer midi;
    graph.processBlock (buffer, midi);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + graphBlockSize };
}
} // namespace

class PluginWindowAppTest : public HostAppFixture
{
protected:
    /** The host's graph, prepared as its player would prepare it, with no audio device playing it. */
    juce::AudioProcessorGraph& preparedGraph()
    {
        auto& g = graph().graph;
        EXPECT_EQ (window().deviceManager.getCurrentAudioDevice(), nullptr);
        g.setPlayConfigDetails (2, 2, graphRate, graphBlockSize);
        g.prepareToPlay (graphRate, graphBlockSize);
        return g;
    }

    void wireThrough (juce::AudioProcessorGraph::NodeID id)
    {
        auto& g = graph().graph;
        connectStereo (g, findNode (g, "Audio Input")->nodeID, id);
        connectStereo (g, id, findNode (g, "Audio Output")->nodeID);
    }

    HostEnvironment host;
};

TEST_F (PluginWindowAppTest, ABusChangeStopsThePluginOnlyWhileItIsMadeDropsTheNodesWiresAndRedrawsTheCanvas)
{
    startHost();
    auto& g = preparedGraph();

    auto witness = std::make_unique<WitnessPlugin>();
    auto* plugin = witness.get();
    const auto node = addInstance (graph(), std::move (witness));
    ASSERT_NE (node, nullptr);
    wireThrough (node->nodeID);
    g.prepareToPlay (graphRate, graphBlockSize);
    const auto prepared = plugin->timesPrepared, released = plugin->timesReleased;

    // Opening the window leaves the plug-in as it plays.
    auto* window = graph().showWindowFor (node, Kind::audioIO);
    ASSERT_NE (window, nullptr);
    EXPECT_FALSE (plugin->isSuspended());
    EXPECT_EQ (plugin->timesReleased, released);

    ChangeCounter changes;
    graph().addChangeListener (&changes);

    // A bus added: released for the change, and prepared again at the graph's rate and block size
    // with the new bus's channels.
    auto* addBox = findChild<NumberedBoxes> (*window)->getBox (NumberedBoxes::addBoxColumnId);
    ASSERT_NE (addBox, nullptr);
    click (*addBox);
    EXPECT_EQ (plugin->getBusCount (true), 2);
    EXPECT_FALSE (isConnected (g, node->nodeID));
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return changes.count > 0; }));
    EXPECT_EQ (plugin->timesReleased, released + 1);
    EXPECT_EQ (plugin->timesPrepared, prepared + 1);
    EXPECT_EQ (plugin->inputsWhenPrepared, 4);
    EXPECT_FALSE (plugin->isSuspended());
    EXPECT_EQ (plugin->getSampleRate(), graphRate);
    EXPECT_EQ (plugin->getBlockSize(), graphBlockSize);

    // Wired again, it plays: the witness passes its input through.
    wireThrough (node->nodeID);
    EXPECT_NE (render (g), std::vector<float> (graphBlockSize, 0.0f));

    // An add the plug-in allows but then turns down still drops the wires.
    plugin->failAdds = true;
    click (*addBox);
    EXPECT_EQ (plugin->getBusCount (true), 2);
    EXPECT_FALSE (isConnected (g, node->nodeID));
    graph().removeChangeListener (&changes);

    // Closing the window changes nothing more.
    const auto preparedBeforeClosing = plugin->timesPrepared, releasedBeforeClosing = plugin->timesReleased;
    click (*window->getCloseButton());
    EXPECT_TRUE (graph().activeWindows.isEmpty());
    EXPECT_FALSE (plugin->isSuspended());
    EXPECT_EQ (plugin->timesPrepared, preparedBeforeClosing);
    EXPECT_EQ (plugin->timesReleased, releasedBeforeClosing);
}

TEST_F (PluginWindowAppTest, AudioFlowsWhileTheBusEditorIsOpenAndOnceItCloses)
{
    startHost();
    auto& g = preparedGraph();

    const auto node = addAndWait (graph(), host.vst3 (TARSOMA_STATEECHO_VST3_PATH));
    ASSERT_NE (node, nullptr);
    wireThrough (node->nodeID);
    g.prepareToPlay (graphRate, graphBlockSize);

    const auto direct = render (g);
    ASSERT_NE (direct, std::vector<float> (graphBlockSize, 0.0f));

    ASSERT_NE (graph().showWindowFor (node, Kind::audioIO), nullptr);
    EXPECT_EQ (render (g), direct);

    graph().closeAllWindows();
    EXPECT_FALSE (node->getProcessor()->isSuspended());
    EXPECT_EQ (render (g), direct);
}

TEST_F (PluginWindowAppTest, TheBuiltInNodesOpenTheAudioSettingsForEveryKind)
{
    startHost();
    auto& modal = *juce::ModalComponentManager::getInstance();

    for (auto* node : graph().graph.getNodes())
    {
        for (const auto kind : { Kind::normal, Kind::generic, Kind::programs, Kind::audioIO, Kind::debug })
        {
            EXPECT_EQ (graph().showWindowFor (node, kind), nullptr);
            ASSERT_EQ (modal.getNumModalComponents(), 1);
            juce::Component::SafePointer<juce::Component> dialog (modal.getModalComponent (0));
            EXPECT_EQ (dialog->getName(), "Audio Settings");
            dialog->exitModalState (0);

            // The dialog is deleted a moment after it is dismissed; it must go while its device
            // manager is still there.
            ASSERT_TRUE (testing_support::pumpUntil ([&] { return dialog == nullptr; }));
        }
    }

    EXPECT_TRUE (graph().activeWindows.isEmpty());
}

TEST_F (PluginWindowAppTest, ABusEditorOpenAtTheEndIsNotLeftPreparingThePluginAgain)
{
    startHost();
    preparedGraph();

    // Held here, the node keeps its plug-in past the document, to be asked afterwards.
    const auto node = addInstance (graph(), std::make_unique<WitnessPlugin>());
    ASSERT_NE (node, nullptr);
    const auto& plugin = dynamic_cast<const WitnessPlugin&> (*node->getProcessor());
    ASSERT_NE (graph().showWindowFor (node, Kind::audioIO), nullptr);
    const auto preparedBefore = plugin.timesPrepared;

    // The application ends as the framework ends it once its message loop has stopped: the player
    // lets go of the graph, and only then does the document go, with the editor still open. The
    // editor must not prepare the plug-in again for a graph that nothing will play.
    app->shutdown();
    app.reset();
    EXPECT_EQ (plugin.timesPrepared, preparedBefore);
}

class QuitWithWindowOpen : public PluginWindowAppTest, public ::testing::WithParamInterface<Kind>
{
};

TEST_P (QuitWithWindowOpen, ClosesTheWindowsFirstThenAsksAndQuits)
{
    startHost();
    const auto deletedBefore = WitnessPlugin::deletedBeforeEditor.load();

    {
        const auto velunda = addAndWait (graph(), host.velunda());
        const auto witness = addInstance (graph(), std::make_unique<WitnessPlugin>());
        ASSERT_TRUE (velunda != nullptr && witness != nullptr);
        ASSERT_NE (graph().showWindowFor (velunda, GetParam()), nullptr);
        ASSERT_NE (graph().showWindowFor (witness, GetParam()), nullptr);
    }

    window().closeButtonPressed();
    EXPECT_TRUE (graph().activeWindows.isEmpty());
    EXPECT_FALSE (hasQuit());

    // The retry finds no window left and asks about the changed graph.
    juce::AlertWindow* prompt = nullptr;
    ASSERT_TRUE (testing_support::pumpUntil ([&prompt] { return (prompt = findAlert ("Closing document...")) != nullptr; }));
    clickButton (*prompt, "Discard changes");
    ASSERT_TRUE (testing_support::pumpUntil (hasQuit));
    EXPECT_EQ (window().getGraph(), nullptr);
    EXPECT_EQ (WitnessPlugin::deletedBeforeEditor.load(), deletedBefore);
}

INSTANTIATE_TEST_SUITE_P (PluginWindowAppTest,
                          QuitWithWindowOpen,
                          ::testing::Values (Kind::normal, Kind::generic, Kind::programs, Kind::audioIO, Kind::debug),
                          [] (const auto& testInfo) { return windowKindName (testInfo.param).toStdString(); });
