// Every node the host's graph holds is prepared for what the graph plays, whatever id it has, and
// released when it leaves; the graph plays in either precision; what a plug-in's editor set while
// no audio device played is what a saved file holds.

#include "HostTestSupport.h"
#include "formats/InternalPluginFormat.h"

#include <gtest/gtest.h>

using namespace host_testing;

namespace
{
using Precision = juce::AudioProcessor::ProcessingPrecision;

// The block size the graph plays at here. It differs from the shared blockSize of 512, so
// preparedBlockSize shows which size reached a node.
constexpr int period = 256;

/** A processor that keeps what its host asks of it: how often it is prepared, for what, and
    released, and how many blocks it processes while it is not prepared.
*/
class PreparationWitness : public juce::AudioProcessor
{
public:
    // Stereo in and out, so stereo wiring and stereo playing both fit. supportsDouble decides what
    // supportsDoublePrecisionProcessing reports.
    explicit PreparationWitness (bool supportsDouble = true)
        : juce::AudioProcessor (
            BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo()).withOutput ("Output", juce::AudioChannelSet::stereo())),
          doubleSupported (supportsDouble)
    {
        // One float parameter from 0 to 1, starting at 0.5.
        addParameter (new juce::AudioParameterFloat ({ "level", 1 }, "Level", 0.0f, 1.0f, 0.5f));
    }

    // The tests read these counts directly. processedUnprepared counts blocks that arrive before
    // the first prepareToPlay, or after a releaseResources with no prepare since.
    int prepared = 0, released = 0, processed = 0, processedUnprepared = 0;
    double preparedRate = 0.0;
    int preparedBlockSize = 0;

    const juce::String getName() const override { return "Witness"; }

    // Records the rate and block size of the latest preparation, and marks the processor active
    // until releaseResources.
    void prepareToPlay (double rate, int blockSize) override
    {
        ++prepared;
        preparedRate = rate;
        preparedBlockSize = blockSize;
        active = true;
    }

    void releaseResources() override
    {
        ++released;
        active = false;
    }

    // Both precisions count the same way, so either processing path is witnessed.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override { count(); }
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override { count(); }
    bool supportsDoublePrecisionProcessing() const override { return doubleSupported; }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    // Counts every block, and separately those that came while the processor was inactive.
    void count()
    {
        ++processed;

        if (! active)
            ++processedUnprepared;
    }

    const bool doubleSupported;
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreparationWitness)
};

/** Prepares the graph as the player does on a stereo device of the test's rate. */
void play (juce::AudioProcessorGraph& graph, Precision precision)
{
    // Precision is set before preparing, so nodes are prepared in it, with two inputs and two
    // outputs at the test's rate and period.
    graph.setProcessingPrecision (precision);
    graph.setPlayConfigDetails (2, 2, sampleRate, period);
    graph.prepareToPlay (sampleRate, period);
}

/** Renders one block of the signal through the graph in its precision; what came out. */
juce::AudioBuffer<float> render (juce::AudioProcessorGraph& graph, const juce::AudioBuffer<float>& signal)
{
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> result;
    result.makeCopyOf (signal);

    // A double-precision graph processes double buffers, so the signal is converted in, processed
    // and converted back to float. Float to double and back is exact, so only the graph changes
    // any sample.
    if (graph.isUsingDoublePrecision())
    {
        juce::AudioBuffer<double> buffer;
        buffer.makeCopyOf (signal);
        graph.processBlock (buffer, midi);
        result.makeCopyOf (buffer);
    }
    else
    {
        graph.processBlock (result, midi);
    }

    return result;
}

const char* precisionName (Precision precision)
{
    return precision == juce::AudioProcessor::doublePrecision ? "double" : "single";
}
} // namespace

TEST (PreparingGraph, ANodeWithTheIdOfOneThatLeftIsPreparedAndTheOneThatLeftWasReleased)
{
    struct Case
    {
        const char* removal;
        // Removes the node with the given id, or clears the whole graph whatever the id.
        std::function<void (PreparingGraph&, PreparingGraph::NodeID)> remove;
        Precision precision;
    };

    const auto removeOne = [] (PreparingGraph& graph, PreparingGraph::NodeID id) { graph.removeNode (id); };
    const auto clearAll = [] (PreparingGraph& graph, PreparingGraph::NodeID) { graph.clear(); };

    // Each removal path, removing one node or clearing the graph, runs in both precisions.
    const Case cases[] { { "removed", removeOne, juce::AudioProcessor::singlePrecision },
                         { "removed", removeOne, juce::AudioProcessor::doublePrecision },
                         { "cleared", clearAll, juce::AudioProcessor::singlePrecision },
                         { "cleared", clearAll, juce::AudioProcessor::doublePrecision } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.removal) + ", " + precisionName (c.precision));
        PreparingGraph graph;
        // Each case starts from a fresh graph that plays.
        play (graph, c.precision);

        const PreparingGraph::NodeID id { 2 };
        auto* first = new PreparationWitness();
        // The graph plays, so adding the node prepares it at once.
        ASSERT_NE (graph.addNode (std::unique_ptr<juce::AudioProcessor> (first), id), nullptr);
        ASSERT_EQ (first->prepared, 1);
        // Node::Ptr is reference-counted; holding it keeps first alive after removal, so its
        // released count can still be read.
        const juce::AudioProcessorGraph::Node::Ptr keepFirst (graph.getNodeForId (id));

        c.remove (graph, id);
        // Leaving a playing graph releases the processor once.
        EXPECT_EQ (first->released, 1);

        // As a graph file brings it: the same id, in a graph that plays on.
        auto* second = new PreparationWitness();
        // Reusing id 2 must still prepare the newcomer with the graph's rate, period and
        // precision.
        ASSERT_NE (graph.addNode (std::unique_ptr<juce::AudioProcessor> (second), id), nullptr);
        EXPECT_EQ (second->prepared, 1);
        EXPECT_EQ (second->preparedRate, sampleRate);
        EXPECT_EQ (second->preparedBlockSize, period);
        EXPECT_EQ (second->getProcessingPrecision(), c.precision);

        // One silent block. The new node must not have been processed before it was prepared.
        render (graph, juce::AudioBuffer<float> (2, period));
        EXPECT_EQ (second->processedUnprepared, 0);
    }
}

TEST (PreparingGraph, ANodeLeavingAGraphThatDoesNotPlayIsNotReleased)
{
    PreparingGraph graph;
    auto* witness = new PreparationWitness();
    const auto node = graph.addNode (std::unique_ptr<juce::AudioProcessor> (witness));
    ASSERT_NE (node, nullptr);

    // The graph never played, so the node is neither prepared when added nor released when
    // removed.
    graph.removeNode (node->nodeID);
    EXPECT_EQ (witness->prepared, 0);
    EXPECT_EQ (witness->released, 0);
}

TEST (PreparingGraph, APlayerWithoutADeviceLeavesTheGraphUnprepared)
{
    // The player prepares its processor for 0 Hz when its precision changes without a device.
    PreparingGraph graph;
    auto* witness = new PreparationWitness();
    graph.addNode (std::unique_ptr<juce::AudioProcessor> (witness));

    graph.setProcessingPrecision (juce::AudioProcessor::doublePrecision);
    // A rate of 0 and a block size of 0, as the player gives without a device.
    graph.prepareToPlay (0.0, 0);
    // Runs whatever the graph posted, so a deferred preparation would show up in the checks.
    runPostedCalls();

    EXPECT_FALSE (graph.isPrepared());
    EXPECT_EQ (witness->prepared, 0);
}

TEST (PreparingGraph, FlushingAGraphThatDoesNotPlayRunsEachPluginOnceWhilePrepared)
{
    PreparingGraph graph;
    // This witness supports single precision only.
    auto* witness = new PreparationWitness (false);
    graph.addNode (std::unique_ptr<juce::AudioProcessor> (witness));

    // With the graph not playing, the flush prepares the node, runs one block and releases it
    // again: exactly one of each.
    graph.flushParameterChanges();
    EXPECT_EQ (witness->prepared, 1);
    EXPECT_EQ (witness->processed, 1);
    EXPECT_EQ (witness->processedUnprepared, 0);
    EXPECT_EQ (witness->released, 1);

    // A graph that plays hands the changes over with its next block.
    play (graph, juce::AudioProcessor::singlePrecision);
    runPostedCalls();
    // Playing prepares the witness again, so the count is read only after play and its posted
    // calls.
    const auto preparedBefore = witness->prepared;
    graph.flushParameterChanges();
    EXPECT_EQ (witness->prepared, preparedBefore);
    // The flush now neither prepares nor processes; processed stays at the one block from the
    // earlier flush.
    EXPECT_EQ (witness->processed, 1);
}

TEST (OpenedGraph, AGraphOpenedWhileTheGraphPlaysSoundsInEitherPrecision)
{
    HostEnvironment host;
    // Two channels of period samples of noise, seed 7.
    const auto signal = testing_support::noise (2, period, 7);

    for (const auto precision : { juce::AudioProcessor::singlePrecision, juce::AudioProcessor::doublePrecision })
    {
        SCOPED_TRACE (precisionName (precision));

        // A graph of the built-in nodes wired straight through, with the same ids as the new
        // graph that the document holds when it opens the file.
        const auto file = host.folder.file ("through.filtergraph");
        {
            // The original plays at single precision, is saved, and is destroyed at the end of
            // this scope, before the new document opens the file.
            auto original = host.makeGraph();
            play (original->graph, juce::AudioProcessor::singlePrecision);
            runPostedCalls();
            connectStereo (original->graph, findNode (original->graph, "Audio Input")->nodeID,
                           findNode (original->graph, "Audio Output")->nodeID);
            ASSERT_TRUE (original->saveDocument (file).wasOk());
        }

        auto document = host.makeGraph();
        // The new document plays in the case's precision before it opens the file, so the loaded
        // nodes join a graph that is already playing.
        play (document->graph, precision);
        runPostedCalls();
        ASSERT_TRUE (document->loadDocument (file).wasOk());
        runPostedCalls();

        // Input wired straight to output must give back the noise exactly, sample for sample.
        const auto out = render (document->graph, signal);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < period; ++i)
                ASSERT_EQ (out.getSample (ch, i), signal.getSample (ch, i)) << "channel " << ch << ", sample " << i;
    }
}

TEST (OpenedGraph, PluginsAddedAfterNewOrDeleteAllArePreparedForThePlayingGraph)
{
    struct Case
    {
        const char* name;
        std::function<void (PluginGraph&)> replace;
    };

    // "Delete All Plug-ins" takes the built-in nodes too; the user adds them again from the menu.
    const Case cases[] { { "New", [] (PluginGraph& document) { document.startNewGraph(); } },
                         { "Delete All Plug-ins, then the built-in nodes added again", [] (PluginGraph& document) {
                              // Clearing removes the built-in nodes too; both are added back from
                              // the internal format's descriptions.
                              document.clearGraph();
                              const InternalPluginFormat internalFormat;

                              for (const auto& description : internalFormat.getDescriptions())
                                  document.addPluginAt (PluginChoice (description), { 0.5, 0.5 });
                          } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostEnvironment host;
        const auto wav = host.folder.file ("room.wav");
        // The latency Velunda is expected to report once this filter is loaded.
        constexpr int filterPeak = 40;
        testing_support::writeWav (wav, testing_support::decayingResponse (2, 2000, filterPeak, 4), sampleRate);

        auto document = host.makeGraph();
        play (document->graph, juce::AudioProcessor::singlePrecision);
        runPostedCalls();
        c.replace (*document);

        document->addPluginAt (PluginChoice (host.velunda()), { 0.5, 0.5 });
        document->addPluginAt (PluginChoice (host.lv2 (mdaDelayUri)), { 0.5, 0.7 });
        // The two built-in nodes plus the two plug-ins make four nodes in either case.
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return document->graph.getNumNodes() == 4; }));

        // Velunda works out its latency at the rate it is prepared for, and assumes 44100 Hz until then.
        auto* velunda = findNode (document->graph, "Velunda");
        ASSERT_NE (velunda, nullptr);
        // Velunda is hosted as a plug-in instance, and its filter is given to it through its
        // state.
        loadFilterIntoVelunda (*dynamic_cast<juce::AudioPluginInstance*> (velunda->getProcessor()), wav);
        // Reaching filterPeak shows that Velunda was prepared at the playing rate. The reported
        // latency is printed when it does not.
        EXPECT_TRUE (testing_support::pumpUntil ([&] { return velunda->getProcessor()->getLatencySamples() == filterPeak; }))
            << velunda->getProcessor()->getLatencySamples();
    }
}

TEST (EditsWithoutADevice, AParameterSetAsTheEditorDoesIsWhatTheSavedFileHolds)
{
    struct Case
    {
        const char* format;
        std::function<juce::PluginDescription (HostEnvironment&)> describe;
        const char* parameter;
    };

    const Case cases[] {
        { "LV2", [] (HostEnvironment& host) { return host.lv2 (mdaDelayUri); }, "Feedback" },
        { "VST3", [] (HostEnvironment& host) { return host.velunda(); }, "MasterTrim" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.format);
        HostEnvironment host;
        const auto description = c.describe (host);

        // Matches the parameter by its name, with names allowed up to 100 characters.
        const auto findParameter = [&c] (juce::AudioProcessor& processor) -> juce::AudioProcessorParameter* {
            for (auto* parameter : processor.getParameters())
                if (parameter->getName (100) == c.parameter)
                    return parameter;

            return nullptr;
        };

        const auto file = host.folder.file ("edited.filtergraph");
        float setValue = 0.0f;
        {
            // No audio device: nothing prepares or plays the graph.
            auto document = host.makeGraph();
            // createInstanceNow makes the plug-in synchronously, and addNode puts it straight into
            // a graph that nothing prepares.
            auto node = document->graph.addNode (document->createInstanceNow (PluginChoice (description)));
            ASSERT_NE (node, nullptr);
            auto* parameter = findParameter (*node->getProcessor());
            ASSERT_NE (parameter, nullptr) << c.parameter;

            // Picks a value at least 0.3 away from the current one: a current 0.5 gives 0.2, and
            // 0.1 gives 0.8.
            setValue = parameter->getValue() < 0.5f ? 0.8f : 0.2f;
            // The value is set inside a change gesture, the way an editor does it.
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (setValue);
            parameter->endChangeGesture();
            // Posted notifications run before saving, so the save sees the change.
            runPostedCalls();
            ASSERT_TRUE (document->saveDocument (file).wasOk());
        }

        // The first document is gone by now; a fresh one reads the file back.
        auto reopened = host.makeGraph();
        ASSERT_TRUE (reopened->loadDocument (file).wasOk());
        runPostedCalls();
        // The node is found by the plug-in's name from its description.
        auto* node = findNode (reopened->graph, description.name);
        ASSERT_NE (node, nullptr);
        auto* parameter = findParameter (*node->getProcessor());
        ASSERT_NE (parameter, nullptr);
        // The reopened plug-in must hold the value that was set, within 1e-3.
        EXPECT_NEAR (parameter->getValue(), setValue, 1.0e-3f);
    }
}
