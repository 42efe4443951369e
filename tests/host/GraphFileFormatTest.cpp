// The ".filtergraph" file as written and read back: its exact text, and a save followed by a load
// of a wired graph of real plug-ins.

#include "HostTestSupport.h"
#include "UserPath.h"

#include <gtest/gtest.h>

#include <regex>

using namespace host_testing;
using testing_support::pumpUntil;

namespace
{
// Tests saving and loading ".filtergraph" documents: exact bytes against a reference file, round
// trips of a wired graph of real plug-ins, arbitrary VST3 state bytes and bus layouts, the changed
// flag after a load, and paths named by users. Each test builds a document from a HostEnvironment,
// waits with pumpUntil for plug-ins that are added asynchronously, saves, loads into a fresh graph
// and compares nodes, properties, connections, rendered audio and re-saved text. renderImpulse
// makes the audio comparable, and withoutInfoTimes masks the per-instance times before texts are
// compared. dataFolder holds the reference files and is fixed at build time.
const juce::File dataFolder (TARSOMA_TEST_DATA_FOLDER);

/** Renders the graph from its audio input: an impulse on both channels, then silence. */
juce::AudioBuffer<float> renderImpulse (juce::AudioProcessorGraph& graph, int numBlocks)
{
    // Holds every block back to back: numBlocks * blockSize samples per channel.
    juce::AudioBuffer<float> output (2, numBlocks * blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < numBlocks; ++block)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        // Zeroes the block, so the only input is the impulse in block 0.
        buffer.clear();

        // The impulse goes only at sample 0 of the first block; later blocks stay silent, so the
        // output also captures the plug-ins' tails.
        if (block == 0)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, 0, 1.0f);

        // Processes in place, so after this call the buffer holds the graph's output.
        graph.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, block * blockSize, buffer, ch, 0, blockSize);
    }

    return output;
}

juce::String saveToText (PluginGraph& document, const juce::File& file)
{
    // EXPECT rather than ASSERT, because this helper returns a value; a failed save is recorded
    // and whatever the file holds is still read.
    EXPECT_TRUE (document.saveDocument (file).wasOk());
    return file.loadFileAsString();
}

/** The text without the times at which the plug-ins described themselves, which differ from one
    instance to the next.
*/
juce::String withoutInfoTimes (const juce::String& text)
{
    std::regex infoTime ("infoUpdateTime=\"[0-9a-f]*\"");
    // The times are replaced with empty values instead of removed, so the rest of the attribute
    // text still lines up for comparison.
    return std::regex_replace (text.toStdString(), infoTime, "infoUpdateTime=\"\"");
}

std::vector<juce::AudioProcessorGraph::Connection> connectionsOf (const PluginGraph& document)
{
    return document.graph.getConnections();
}
} // namespace

TEST (GraphFile, IsWrittenExactlyAsTheFormatSays)
{
    HostEnvironment host;
    auto document = host.makeGraph();
    prepareStereo (document->graph);

    const auto input = findNode (document->graph, "Audio Input")->nodeID;
    const auto output = findNode (document->graph, "Audio Output")->nodeID;
    connectStereo (document->graph, input, output);
    // Sets the window property the reference file expects on the output node.
    findNode (document->graph, "Audio Output")->properties.set ("uiopen_IO", false);

    const auto file = host.folder.file ("new.filtergraph");
    ASSERT_TRUE (document->saveDocument (file).wasOk());

    juce::MemoryBlock written, expected;
    ASSERT_TRUE (file.loadFileAsData (written));
    ASSERT_TRUE (dataFolder.getChildFile ("TwoNodes.filtergraph").loadFileAsData (expected));
    // The string comparison gives a readable diff; the byte comparison also catches differences in
    // encoding or line endings.
    EXPECT_EQ (written.toString(), expected.toString());
    EXPECT_TRUE (written == expected);

    // And it loads back to the same nodes, ids, positions and connections.
    auto reloaded = host.makeGraph();
    prepareStereo (reloaded->graph);
    ASSERT_TRUE (reloaded->loadDocument (file).wasOk());
    ASSERT_EQ (reloaded->graph.getNumNodes(), 2);
    // Node ids are kept through a load, so the input keeps its id.
    EXPECT_EQ (findNode (reloaded->graph, "Audio Input")->nodeID, input);
    // The output's position is read back from the file at (0.5, 0.9).
    EXPECT_EQ (reloaded->getNodePosition (output), juce::Point<double> (0.5, 0.9));
    EXPECT_EQ (connectionsOf (*reloaded), connectionsOf (*document));
}

TEST (GraphFile, SaveThenLoadKeepsIdsPositionsStatesLayoutsWindowsAndConnections)
{
    HostEnvironment host;
    auto document = host.makeGraph();
    prepareStereo (document->graph);

    const auto wav = host.folder.file ("room.wav");
    testing_support::writeWav (wav, testing_support::decayingResponse (2, 2000, 40, 11), sampleRate);

    document->addPluginAt (PluginChoice (host.velunda()), { 0.3, 0.4 });
    document->addPluginAt (PluginChoice (host.lv2 (mdaDelayUri)), { 0.7, 0.6 });
    // Four nodes: the two I/O nodes plus the two plug-ins added asynchronously.
    ASSERT_TRUE (pumpUntil ([&] { return document->graph.getNumNodes() == 4; }));

    auto* velundaNode = findNode (document->graph, "Velunda");
    auto* delayNode = findNode (document->graph, host.lv2 (mdaDelayUri).name);
    ASSERT_NE (velundaNode, nullptr);
    ASSERT_NE (delayNode, nullptr);
    auto& velunda = *velundaNode->getProcessor();

    loadFilterIntoVelunda (dynamic_cast<juce::AudioPluginInstance&> (velunda), wav);
    // A latency of 40 samples shows Velunda has finished loading the filter.
    ASSERT_TRUE (pumpUntil ([&] { return velunda.getLatencySamples() == 40; })) << velunda.getLatencySamples();

    for (auto* p : velunda.getParameters())
        if (p->getName (64) == "MasterTrim")
            p->setValueNotifyingHost (0.375f);

    for (auto* p : delayNode->getProcessor()->getParameters())
        p->setValueNotifyingHost (0.25f);

    const auto input = findNode (document->graph, "Audio Input")->nodeID;
    const auto output = findNode (document->graph, "Audio Output")->nodeID;
    connectStereo (document->graph, input, velundaNode->nodeID);
    connectStereo (document->graph, velundaNode->nodeID, delayNode->nodeID);
    connectStereo (document->graph, delayNode->nodeID, output);

    // An open editor and a window closed by its button, both remembered.
    velundaNode->properties.set ("uiLastX_Normal", 120);
    velundaNode->properties.set ("uiLastY_Normal", 80);
    velundaNode->properties.set ("uiopen_Normal", true);
    delayNode->properties.set ("uiLastX_Generic", 300);
    delayNode->properties.set ("uiLastY_Generic", 40);
    delayNode->properties.set ("uiopen_Generic", false);

    // Let the plug-ins take their changes before their states are taken.
    renderImpulse (document->graph, 2);
    testing_support::pumpFor (50);
    const auto played = renderImpulse (document->graph, 8);

    const auto file = host.folder.file ("chain.filtergraph");
    const auto saved = saveToText (*document, file);

    auto reloaded = host.makeGraph();
    prepareStereo (reloaded->graph);
    ASSERT_TRUE (reloaded->loadFrom (file, false, false).wasOk());
    // Runs posted notifications first, so the changed flag is checked after everything the load
    // triggered.
    runPostedCalls();
    EXPECT_FALSE (reloaded->hasChangedSinceSaved());
    EXPECT_EQ (reloaded->getFile(), file);
    EXPECT_EQ (reloaded->getDocumentTitle(), "chain");
    EXPECT_EQ (reloaded->getLastDocumentOpened(), file);

    ASSERT_EQ (reloaded->graph.getNumNodes(), 4);

    for (const auto* node : document->graph.getNodes())
    {
        // Because ids survive a load, each original node is found in the copy under its own id.
        const auto* copy = reloaded->graph.getNodeForId (node->nodeID);
        ASSERT_NE (copy, nullptr);
        SCOPED_TRACE (node->getProcessor()->getName());
        EXPECT_EQ (copy->getProcessor()->getName(), node->getProcessor()->getName());
        EXPECT_EQ (reloaded->getNodePosition (node->nodeID), document->getNodePosition (node->nodeID));
        EXPECT_TRUE (copy->getProcessor()->getBusesLayout() == node->getProcessor()->getBusesLayout());
    }

    EXPECT_EQ (connectionsOf (*reloaded), connectionsOf (*document));

    const auto* velundaCopy = reloaded->graph.getNodeForId (velundaNode->nodeID);
    EXPECT_EQ ((int) velundaCopy->properties["uiLastX_Normal"], 120);
    EXPECT_EQ ((int) velundaCopy->properties["uiLastY_Normal"], 80);
    // Booleans come back as 1 and 0.
    EXPECT_EQ ((int) velundaCopy->properties["uiopen_Normal"], 1);
    EXPECT_EQ ((int) reloaded->graph.getNodeForId (delayNode->nodeID)->properties["uiopen_Generic"], 0);

    // The reloaded Velunda convolves with its filter once it has reloaded it, and the whole chain
    // sounds as it did.
    auto& velundaCopyProcessor = *velundaCopy->getProcessor();
    // Waits until the reloaded Velunda has reopened its filter; rendering earlier would not match
    // the recorded audio.
    ASSERT_TRUE (pumpUntil ([&] { return velundaCopyProcessor.getLatencySamples() == 40; }));
    renderImpulse (reloaded->graph, 2);
    testing_support::pumpFor (50);
    const auto replayed = renderImpulse (reloaded->graph, 8);

    // Makes sure the comparison below is not between two silent buffers.
    EXPECT_GT (played.getMagnitude (0, 0, played.getNumSamples()), 0.01f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < played.getNumSamples(); ++i)
            ASSERT_NEAR (replayed.getSample (ch, i), played.getSample (ch, i), 1.0e-5f) << ch << " " << i;

    // Saving the reloaded graph writes the same file: every state byte for byte, every layout,
    // position, window memory and connection.
    const auto savedAgain = saveToText (*reloaded, host.folder.file ("again.filtergraph"));
    EXPECT_EQ (withoutInfoTimes (savedAgain), withoutInfoTimes (saved));
    // Stripping CR, LF and spaces makes the three window properties adjacent whatever the
    // formatting, so this checks they are written together and in this order.
    EXPECT_TRUE (saved.removeCharacters ("\r\n ").contains ("uiLastX_Normal=\"120\"uiLastY_Normal=\"80\"uiopen_Normal=\"1\""));
}

TEST (GraphFile, KeepsArbitraryStateBytesAndBusLayoutsOfTheTestPlugins)
{
    HostEnvironment host;
    auto document = host.makeGraph();

    juce::MemoryBlock everyByte;

    for (int i = 0; i < 256; ++i)
        everyByte.append (&i, 1);

    // 5 << 20 is 5 MiB, filled from seed 17 so the bytes are the same on every run.
    juce::MemoryBlock megabytes (5 << 20);
    juce::Random random (17);

    for (size_t i = 0; i < megabytes.getSize(); ++i)
        megabytes[i] = (char) random.nextInt (256);

    // An empty state, the byte values from every step, and 5 MiB of random bytes, one per
    // StateEcho instance.
    const juce::MemoryBlock states[] = { {}, everyByte, megabytes };
    const auto echo = host.vst3 (TARSOMA_STATEECHO_VST3_PATH);
    const auto fussy = host.vst3 (TARSOMA_BUSFUSSY_VST3_PATH);

    for (int i = 0; i < 3; ++i)
        document->addPluginAt (PluginChoice (echo), { 0.1 * i, 0.5 });

    document->addPluginAt (PluginChoice (fussy), { 0.9, 0.5 });
    // Six nodes: two I/O nodes, three StateEcho instances and BusFussy.
    ASSERT_TRUE (pumpUntil ([&] { return document->graph.getNumNodes() == 6; }));

    juce::Array<PluginGraph::NodeID> echoes;
    PluginGraph::NodeID fussyId;

    // Ids are collected in getNodes order, and states[i] is paired with echoes[i] by that order.
    for (auto* node : document->graph.getNodes())
    {
        const auto name = node->getProcessor()->getName();

        if (name == "StateEcho")
            echoes.add (node->nodeID);
        else if (name == "BusFussy")
            fussyId = node->nodeID;
    }

    ASSERT_EQ (echoes.size(), 3);

    for (int i = 0; i < 3; ++i)
        if (! states[i].isEmpty())
            testing_support::setVst3ComponentState (*document->graph.getNodeForId (echoes[i])->getProcessor(), states[i]);

    // 5.1 through the main pair, no sidechain, a mono aux; set before playing, as a plug-in that
    // is processing keeps its layout.
    auto& fussyProcessor = *document->graph.getNodeForId (fussyId)->getProcessor();
    // Starts from the current layout and changes only buses 0 and 1.
    auto layout = fussyProcessor.getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::create5point1();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::create5point1();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::disabled();
    layout.outputBuses.getReference (1) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (fussyProcessor.setBusesLayout (layout));
    // The graph is prepared only after setLayout has succeeded.
    prepareStereo (document->graph);

    const auto input = findNode (document->graph, "Audio Input")->nodeID;
    connectStereo (document->graph, input, echoes[0]);
    connectStereo (document->graph, echoes[0], fussyId);

    const auto file = host.folder.file ("states.filtergraph");
    const auto saved = saveToText (*document, file);

    auto reloaded = host.makeGraph();
    prepareStereo (reloaded->graph);
    ASSERT_TRUE (reloaded->loadDocument (file).wasOk());

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (states[i].getSize());
        auto* node = reloaded->graph.getNodeForId (echoes[i]);
        ASSERT_NE (node, nullptr);
        // Takes the processor part out of the component state; an empty optional means it could
        // not be found.
        const auto bytes = testing_support::vst3ProcessorState (testing_support::vst3ComponentState (*node->getProcessor()));
        ASSERT_TRUE (bytes.has_value());
        EXPECT_TRUE (*bytes == states[i]);
    }

    const auto* fussyCopy = reloaded->graph.getNodeForId (fussyId);
    ASSERT_NE (fussyCopy, nullptr);
    EXPECT_TRUE (fussyCopy->getProcessor()->getBusesLayout() == layout);
    EXPECT_EQ (connectionsOf (*reloaded), connectionsOf (*document));
    // A re-save of the reloaded graph matches the first save once the info times are masked.
    EXPECT_EQ (withoutInfoTimes (saveToText (*reloaded, host.folder.file ("again.filtergraph"))), withoutInfoTimes (saved));
}

// A document nobody has touched stays unchanged while its plug-ins settle after the load, while
// the audio device restarts and after "New"; a real edit still marks it changed.
TEST (GraphFile, LoadingLeavesTheDocumentUnchangedOnceThePluginsHaveSettled)
{
    HostEnvironment host;
    const auto wav = host.folder.file ("room.wav");
    testing_support::writeWav (wav, testing_support::decayingResponse (2, 2000, 40, 11), sampleRate);
    const auto file = host.folder.file ("chain.filtergraph");

    {
        auto document = host.makeGraph();
        prepareStereo (document->graph);
        document->addPluginAt (PluginChoice (host.velunda()), { 0.3, 0.4 });
        document->addPluginAt (PluginChoice (host.lv2 (mdaDelayUri)), { 0.7, 0.6 });
        ASSERT_TRUE (pumpUntil ([&] { return document->graph.getNumNodes() == 4; }));

        auto* velundaNode = findNode (document->graph, "Velunda");
        auto* delayNode = findNode (document->graph, host.lv2 (mdaDelayUri).name);
        loadFilterIntoVelunda (dynamic_cast<juce::AudioPluginInstance&> (*velundaNode->getProcessor()), wav);
        ASSERT_TRUE (pumpUntil ([&] { return velundaNode->getProcessor()->getLatencySamples() == 40; }));

        connectStereo (document->graph, findNode (document->graph, "Audio Input")->nodeID, velundaNode->nodeID);
        connectStereo (document->graph, velundaNode->nodeID, delayNode->nodeID);
        connectStereo (document->graph, delayNode->nodeID, findNode (document->graph, "Audio Output")->nodeID);
        ASSERT_TRUE (document->saveDocument (file).wasOk());
    }

    auto document = host.makeGraph();
    prepareStereo (document->graph);
    ASSERT_TRUE (document->loadFrom (file, false, false).wasOk());
    ASSERT_EQ (document->graph.getNumNodes(), 4);
    const auto& velunda = *findNode (document->graph, "Velunda")->getProcessor();
    ASSERT_TRUE (pumpUntil ([&] { return velunda.getLatencySamples() == 40; }));
    runPostedCalls();
    // After the plug-ins have settled and posted calls have run, the load alone must not count as
    // a change.
    EXPECT_FALSE (document->hasChangedSinceSaved());

    // The audio device restarting prepares the graph again, which rebuilds it with Velunda's new
    // latency and reports a change of topology; so does a clean-up that finds nothing to remove.
    document->graph.releaseResources();
    prepareStereo (document->graph);
    document->graph.removeIllegalConnections();
    runPostedCalls();
    // Latency 40 shows the rebuild took in Velunda's latency.
    EXPECT_EQ (document->graph.getLatencySamples(), 40);
    EXPECT_FALSE (document->hasChangedSinceSaved());

    // A real edit still counts.
    const auto input = findNode (document->graph, "Audio Input")->nodeID;
    const auto output = findNode (document->graph, "Audio Output")->nodeID;
    // Channel 0 to channel 0 is a real new edit; the flag is polled because it is not set
    // synchronously.
    ASSERT_TRUE (document->graph.addConnection ({ { input, 0 }, { output, 0 } }));
    ASSERT_TRUE (pumpUntil ([&] { return document->hasChangedSinceSaved(); }));

    document->startNewGraph();
    runPostedCalls();
    // A new graph starts unchanged, and preparing it must not mark it changed either.
    EXPECT_FALSE (document->hasChangedSinceSaved());
    prepareStereo (document->graph);
    runPostedCalls();
    EXPECT_FALSE (document->hasChangedSinceSaved());

    const auto newInput = findNode (document->graph, "Audio Input")->nodeID;
    const auto newOutput = findNode (document->graph, "Audio Output")->nodeID;
    // Channel 1 to channel 1 in the new graph checks that edits still count after "New".
    ASSERT_TRUE (document->graph.addConnection ({ { newInput, 1 }, { newOutput, 1 } }));
    ASSERT_TRUE (pumpUntil ([&] { return document->hasChangedSinceSaved(); }));
}

//==============================================================================
/** A graph and the filter its Velunda plays, both under a name a user gave them. */
class GraphFileNamedByUser : public testing::TestWithParam<testing_support::UserPath>
{
};

TEST_P (GraphFileNamedByUser, SavesLoadsAndPlaysAsUnderAnAsciiName)
{
    HostEnvironment host;
    auto document = host.makeGraph();
    prepareStereo (document->graph);

    // The filter's file name comes from the user path under test, in the "filters" folder.
    const auto wav = GetParam().in (host.folder.file ("filters"), ".wav");
    testing_support::writeWav (wav, testing_support::decayingResponse (2, 2000, 40, 11), sampleRate);

    document->addPluginAt (PluginChoice (host.velunda()), { 0.5, 0.5 });
    ASSERT_TRUE (pumpUntil ([&] { return document->graph.getNumNodes() == 3; }));
    auto* velundaNode = findNode (document->graph, "Velunda");
    ASSERT_NE (velundaNode, nullptr);
    loadFilterIntoVelunda (dynamic_cast<juce::AudioPluginInstance&> (*velundaNode->getProcessor()), wav);
    ASSERT_TRUE (pumpUntil ([&] { return velundaNode->getProcessor()->getLatencySamples() == 40; }));

    connectStereo (document->graph, findNode (document->graph, "Audio Input")->nodeID, velundaNode->nodeID);
    connectStereo (document->graph, velundaNode->nodeID, findNode (document->graph, "Audio Output")->nodeID);
    renderImpulse (document->graph, 2);
    const auto played = renderImpulse (document->graph, 8);

    // The graph file gets the same user name, in the "graphs" folder.
    const auto file = GetParam().in (host.folder.file ("graphs"), ".filtergraph");
    ASSERT_TRUE (document->saveDocument (file).wasOk());

    auto reloaded = host.makeGraph();
    prepareStereo (reloaded->graph);
    ASSERT_TRUE (reloaded->loadFrom (file, false, false).wasOk());
    runPostedCalls();
    EXPECT_EQ (reloaded->getLastDocumentOpened(), file);

    const auto* velundaCopy = findNode (reloaded->graph, "Velunda");
    ASSERT_NE (velundaCopy, nullptr);
    // The latency only reaches 40 if the filter was reopened through the path stored in the state.
    ASSERT_TRUE (pumpUntil ([&] { return velundaCopy->getProcessor()->getLatencySamples() == 40; }))
        << "the filter named in the reloaded state was not loaded";
    renderImpulse (reloaded->graph, 2);
    const auto replayed = renderImpulse (reloaded->graph, 8);

    EXPECT_GT (played.getMagnitude (0, 0, played.getNumSamples()), 0.01f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < played.getNumSamples(); ++i)
            ASSERT_NEAR (replayed.getSample (ch, i), played.getSample (ch, i), 1.0e-5f) << ch << " " << i;
}

// Runs the test once for each entry in UserPath::table, naming each run with testName.
INSTANTIATE_TEST_SUITE_P (UserPaths,
                          GraphFileNamedByUser,
                          testing::ValuesIn (testing_support::UserPath::table()),
                          testing_support::UserPath::testName);
