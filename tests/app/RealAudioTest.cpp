// The built Tarsoma playing real audio on a JACK server of the test's own (the dummy backend needs
// no sound card): a client of the test plays a known signal into the host's inputs and records
// its outputs, and the result is compared with the same plug-ins run directly in this process.

#include "HostTestSupport.h"
#include "editor/GraphDocumentComponent.h"
#include "JackServer.h"
#include "JackTestClient.h"
#include "TarsomaProcess.h"

#include <gtest/gtest.h>

using namespace host_testing;

namespace
{
constexpr int period = 256;
constexpr int filterPeak = 40;

/** mda Image: a stereo matrix without memory, so that silence leaves it as it was made. */
constexpr const char* mdaImageUri = "http://drobilla.net/plugins/mda/Image";

/** A click on both channels, then enough silence for every filter's tail to end. */
juce::AudioBuffer<float> probe (int length)
{
    juce::AudioBuffer<float> click (2, length);
    click.clear();
    click.setSample (0, 0, 0.5f);
    click.setSample (1, 0, 0.5f);
    return click;
}

bool anyNonZero (const juce::AudioBuffer<float>& buffer, int start, int end)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = start; i < end; ++i)
            if (buffer.getSample (ch, i) != 0.0f)
                return true;

    return false;
}

/** Whether a probe's answer shows the filters at work and fully settled again by its end. */
bool answersAndSettles (const juce::AudioBuffer<float>& answer)
{
    const auto length = answer.getNumSamples();
    return anyNonZero (answer, 0, length / 2) && ! anyNonZero (answer, length / 2, length);
}

/** The largest difference between the recording, from the offset on, and the expected signal. */
float largestDifference (const juce::AudioBuffer<float>& recording, int offset, const juce::AudioBuffer<float>& expected)
{
    auto largest = 0.0f;
    const auto length = juce::jmin (expected.getNumSamples(), recording.getNumSamples() - offset);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            largest = juce::jmax (largest, std::abs (recording.getSample (ch, offset + i) - expected.getSample (ch, i)));

    return largest;
}

/** The first sample at which the recording, from the offset on, differs from the signal; -1 if none. */
int firstDifference (const juce::AudioBuffer<float>& recording, int offset, const juce::AudioBuffer<float>& expected)
{
    const auto length = juce::jmin (expected.getNumSamples(), recording.getNumSamples() - offset);

    for (int i = 0; i < length; ++i)
        for (int ch = 0; ch < 2; ++ch)
            if (std::abs (recording.getSample (ch, offset + i) - expected.getSample (ch, i)) > 1.0e-5f)
                return i;

    return -1;
}

/** The whole-period delay, up to a few periods, at which the recording best matches the signal. */
int bestOffset (const juce::AudioBuffer<float>& recording, const juce::AudioBuffer<float>& expected)
{
    auto best = 0;

    for (int offset = period; offset <= 4 * period; offset += period)
        if (largestDifference (recording, offset, expected) < largestDifference (recording, best, expected))
            best = offset;

    return best;
}

/** The built Tarsoma on a JACK server of the test's own, opening a graph file, with the test's
    client wired around it. The server is started here and stopped when the object goes, after the
    host has quit.
*/
class HostOnJack
{
public:
    explicit HostOnJack (const juce::File& graphFile)
    {
        if (! server.waitUntilReady())
        {
            ADD_FAILURE() << server.getOutput();
            return;
        }

        TarsomaProcess::writeJackSetup (home.get(), "audioDeviceInChans=\"11\" audioDeviceOutChans=\"11\"");
        const auto environment = TarsomaProcess::jackEnvironment (server.getName());

        host = std::make_unique<TarsomaProcess> (home.get(), juce::StringArray { graphFile.getFullPathName() }, juce::File(), environment);

        if (! host->waitForWindow() || ! host->waitForTitle (graphFile.getFileName() + " - Tarsoma"))
        {
            ADD_FAILURE() << "the graph was not opened: " << host->getTitle() << "\n" << host->getErrorOutput();
            return;
        }

        client = std::make_unique<JackTestClient> (server.getName());

        if (! client->isOpen() || ! client->connectToHost())
        {
            ADD_FAILURE() << "the test's client could not be wired to the host\n" << server.getOutput();
            return;
        }

        ready = true;
    }

    ~HostOnJack()
    {
        client.reset();

        if (host != nullptr && ready)
        {
            host->requestClose();
            EXPECT_EQ (host->waitForExit(), 0) << host->getErrorOutput();
        }
    }

    /** The host's answer to the signal, with the given number of samples more recorded. */
    juce::AudioBuffer<float> play (const juce::AudioBuffer<float>& signal, int extraSamples)
    {
        client->start (signal, signal.getNumSamples() + extraSamples);
        EXPECT_TRUE (client->waitUntilRecorded());
        return client->getRecording();
    }

    /** The host's answer to the signal in a take during which the server dropped no block: a
        dropped block loses or repeats a period, so only such a take can match sample for sample.
        Before each take the filters are left to settle, if the probe length is not 0. Empty if
        no clean take came in time.
    */
    juce::AudioBuffer<float> playWithoutXruns (const juce::AudioBuffer<float>& signal, int extraSamples, int probeLength)
    {
        for (int take = 0; take < 100; ++take)
        {
            if (probeLength > 0 && ! waitUntilFiltersSettle (probeLength))
                break;

            const auto xrunsBefore = client->getXrunCount();
            auto recording = play (signal, extraSamples);

            if (client->getXrunCount() == xrunsBefore)
                return recording;
        }

        ADD_FAILURE() << "every take had an xrun";
        return {};
    }

    /** Plays probes until the host's filters answer one, with no xrun in that time, and fall
        silent again; false if they did not in time.
    */
    bool waitUntilFiltersSettle (int probeLength)
    {
        return pollUntil (
            [&] {
                const auto xrunsBefore = client->getXrunCount();
                const auto answer = play (probe (probeLength), 0);
                return client->getXrunCount() == xrunsBefore && answersAndSettles (answer);
            },
            120000);
    }

    bool ready = false;
    JackServer server;
    testing_support::TemporaryFolder home;
    std::unique_ptr<TarsomaProcess> host;
    std::unique_ptr<JackTestClient> client;
};

/** Renders the signal through the processors in turn, in blocks of the server's period. */
juce::AudioBuffer<float> renderDirectly (const std::vector<juce::AudioProcessor*>& chain, const juce::AudioBuffer<float>& signal)
{
    juce::AudioBuffer<float> output;
    output.makeCopyOf (signal);
    juce::MidiBuffer midi;

    for (int start = 0; start < output.getNumSamples(); start += period)
    {
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, juce::jmin (period, output.getNumSamples() - start));

        for (auto* processor : chain)
            processor->processBlock (block, midi);
    }

    return output;
}

void prepareForServer (juce::AudioProcessor& processor)
{
    processor.setPlayConfigDetails (2, 2, sampleRate, period);
    processor.prepareToPlay (sampleRate, period);
}

/** A graph document of the given plug-ins between Audio Input and Audio Output, saved to a file. */
juce::File saveChain (HostEnvironment& environment, std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins, const juce::File& file)
{
    auto document = environment.makeGraph();
    auto& graph = document->graph;
    prepareStereo (graph);

    auto previous = findNode (graph, "Audio Input")->nodeID;

    for (auto& plugin : plugins)
    {
        auto node = graph.addNode (std::move (plugin));
        node->properties.set ("x", 0.5);
        node->properties.set ("y", 0.5);
        connectStereo (graph, previous, node->nodeID);
        previous = node->nodeID;
    }

    connectStereo (graph, previous, findNode (graph, "Audio Output")->nodeID);
    runPostedCalls();
    EXPECT_TRUE (document->saveDocument (file).wasOk());
    return file;
}

std::unique_ptr<juce::AudioPluginInstance> createInstance (HostEnvironment& environment, const juce::PluginDescription& description)
{
    juce::String error;
    auto instance = environment.formatManager.createPluginInstance (description, sampleRate, period, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

/** Velunda's state as the host's graph file holds it, with the given files in its first slots. It
    is made from an instance that is given no file, so that no plug-in here is deleted while it
    loads one.
*/
juce::String velundaStateNaming (HostEnvironment& environment, const juce::Array<juce::File>& wavs)
{
    const auto velunda = createInstance (environment, environment.velunda());

    if (velunda == nullptr)
        return {};

    const auto blob = testing_support::vst3ComponentState (*velunda);
    auto state = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    auto engines = state.getChildWithName ("Engines");
    EXPECT_EQ (engines.getNumChildren(), 6);

    for (int slot = 0; slot < wavs.size(); ++slot)
        engines.getChild (slot).setProperty ("LoadedFile", wavs[slot].getFullPathName(), nullptr);

    juce::MemoryOutputStream componentState;
    state.writeToStream (componentState);

    // The framework's VST3 hosting keeps the component's state in an element of its own.
    juce::XmlElement hostingState ("VST3PluginState");
    hostingState.createNewChildElement ("IComponent")->addTextElement (componentState.getMemoryBlock().toBase64Encoding());
    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary (hostingState, bytes);
    return bytes.toBase64Encoding();
}

/** Gives the Velunda node of the saved graph file the state. */
void setVelundaState (const juce::File& graphFile, const juce::String& stateText)
{
    const auto xml = juce::parseXML (graphFile);
    ASSERT_NE (xml, nullptr);
    auto found = false;

    for (auto* filter : xml->getChildWithTagNameIterator ("FILTER"))
    {
        const auto* plugin = filter->getChildByName ("PLUGIN");
        auto* state = filter->getChildByName ("STATE");

        if (plugin != nullptr && state != nullptr && plugin->getStringAttribute ("name") == "Velunda")
        {
            state->deleteAllChildElements();
            state->addTextElement (stateText);
            found = true;
        }
    }

    ASSERT_TRUE (found);
    ASSERT_TRUE (xml->writeTo (graphFile));
}

juce::AudioBuffer<float> testSignal (int length, juce::int64 seed)
{
    auto signal = testing_support::noise (2, length, seed);
    signal.applyGain (0.5f);
    return signal;
}
} // namespace

TEST (RealAudio, InputWiredToOutputPassesTheSignalSampleForSample)
{
    HostEnvironment environment;
    const auto graphFile = saveChain (environment, {}, environment.folder.file ("through.filtergraph"));

    HostOnJack run (graphFile);
    ASSERT_TRUE (run.ready);

    // The take starts once a probe has come through whole, so the host is known to be playing.
    const auto signal = testSignal (12000, 1);
    const auto recording = run.playWithoutXruns (signal, 8 * period, 4096);
    ASSERT_GT (recording.getNumSamples(), 0);
    const auto offset = bestOffset (recording, signal);

    EXPECT_EQ (largestDifference (recording, offset, signal), 0.0f) << "offset " << offset;
    EXPECT_FALSE (anyNonZero (recording, 0, offset)) << "offset " << offset;
    RecordProperty ("deviceLatencySamples", offset);
}

TEST (RealAudio, VelundaAndAnLv2PluginInTheHostSoundAsTheyDoDirectly)
{
    HostEnvironment environment;
    const auto wav = environment.folder.file ("room.wav");
    testing_support::writeWav (wav, testing_support::decayingResponse (2, 2000, filterPeak, 11), sampleRate);

    const auto velundaState = [&] {
        auto velunda = environment.velundaWithFilter (wav);
        runPostedCalls();
        return velunda;
    };

    // Velunda's state names the filter; the host loads it from the file as it opens the graph.
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> chain;
    chain.push_back (createInstance (environment, environment.velunda()));
    chain.push_back (createInstance (environment, environment.lv2 (mdaImageUri)));
    const auto graphFile = saveChain (environment, std::move (chain), environment.folder.file ("chain.filtergraph"));
    setVelundaState (graphFile, velundaStateNaming (environment, { wav }));

    // The same plug-ins, run directly, until Velunda's filter is in place and silent again.
    const auto velunda = velundaState();
    ASSERT_NE (velunda, nullptr);
    prepareForServer (*velunda);
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return velunda->getLatencySamples() == filterPeak; }));
    ASSERT_TRUE (pollUntil ([&] { return answersAndSettles (renderDirectly ({ velunda.get() }, probe (8192))); }));

    const auto image = createInstance (environment, environment.lv2 (mdaImageUri));
    ASSERT_NE (image, nullptr);
    prepareForServer (*image);

    const auto signal = testSignal (12000, 2);
    juce::AudioBuffer<float> longSignal (2, signal.getNumSamples() + 8 * period);
    longSignal.clear();
    for (int ch = 0; ch < 2; ++ch)
        longSignal.copyFrom (ch, 0, signal, ch, 0, signal.getNumSamples());

    const auto expected = renderDirectly ({ velunda.get(), image.get() }, longSignal);
    ASSERT_TRUE (anyNonZero (expected, 0, expected.getNumSamples()));

    // A graph opened from the file reports the latency Velunda settles on once its filter is in.
    {
        // Prepared first, as the host's graph has its device's channels before it opens a file.
        auto document = environment.makeGraph();
        prepareForServer (document->graph);
        ASSERT_TRUE (document->loadDocument (graphFile).wasOk());
        auto* hostedVelunda = findNode (document->graph, "Velunda");
        ASSERT_NE (hostedVelunda, nullptr);
        EXPECT_TRUE (testing_support::pumpUntil ([&] { return hostedVelunda->getProcessor()->getLatencySamples() == filterPeak; }));
        EXPECT_TRUE (testing_support::pumpUntil ([&] { return document->graph.getLatencySamples() == filterPeak; }))
            << document->graph.getLatencySamples();
    }

    HostOnJack run (graphFile);
    ASSERT_TRUE (run.ready);
    const auto recording = run.playWithoutXruns (signal, 8 * period, 8192);
    ASSERT_GT (recording.getNumSamples(), 0);
    const auto offset = bestOffset (recording, expected);
    const auto peak = expected.getMagnitude (0, expected.getNumSamples());

    EXPECT_LE (largestDifference (recording, offset, expected), 1.0e-5f * juce::jmax (1.0f, peak))
        << "offset " << offset << ", peak " << peak;
    RecordProperty ("largestDifference", juce::String (largestDifference (recording, offset, expected)).toStdString());
}

TEST (RealAudio, SixLongFiltersPlayThroughWithoutStopping)
{
    HostEnvironment environment;
    juce::Array<juce::File> wavs;

    for (int slot = 0; slot < 6; ++slot)
    {
        wavs.add (environment.folder.file ("long" + juce::String (slot) + ".wav"));
        testing_support::writeWav (wavs.getLast(), testing_support::decayingResponse (2, 65536, filterPeak, 20 + slot), sampleRate);
    }

    // The graph is saved with a Velunda that loads nothing; the host loads the six files as it
    // opens the graph.
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> chain;
    chain.push_back (createInstance (environment, environment.velunda()));
    const auto graphFile = saveChain (environment, std::move (chain), environment.folder.file ("long.filtergraph"));
    setVelundaState (graphFile, velundaStateNaming (environment, wavs));

    HostOnJack run (graphFile);
    ASSERT_TRUE (run.ready);
    // The filters are loaded once a probe is answered; xruns on the way do not matter here.
    ASSERT_TRUE (pollUntil (
        [&] {
            const auto answer = run.play (probe (65536), 0);
            return anyNonZero (answer, 0, answer.getNumSamples());
        },
        120000));

    constexpr int seconds = 30;
    const auto xrunsBefore = run.client->getXrunCount();
    const auto recording = run.play (testSignal (seconds * 48000, 3), 0);
    const auto xruns = run.client->getXrunCount() - xrunsBefore;

    // What holds on any machine: the host played the filtered signal to the end.
    for (int second = 1; second < seconds; ++second)
        EXPECT_TRUE (anyNonZero (recording, second * 48000, (second + 1) * 48000)) << "silent in second " << second;

    RecordProperty ("xruns", xruns);
    std::cout << "xruns over " << seconds << " s: " << xruns << std::endl;

    // Whether the server kept up depends on the machine's load; the soak command asks for it.
    if (juce::SystemStats::getEnvironmentVariable ("TARSOMA_STRICT_XRUNS", {}) == "1")
        EXPECT_EQ (xruns, 0);
}

TEST (RealAudio, NodesRemovedWhileTheGraphPlaysOrWhileTheirStateLoads)
{
    JackServer server;
    ASSERT_TRUE (server.waitUntilReady()) << server.getOutput();

    // The framework's JACK device opens the server the environment names, as the host's does.
    setenv ("JACK_DEFAULT_SERVER", server.getName().toRawUTF8(), 1);
    setenv ("JACK_NO_START_SERVER", "1", 1);

    HostEnvironment environment;
    const auto wav = environment.folder.file ("room.wav");
    testing_support::writeWav (wav, testing_support::decayingResponse (2, 4096, filterPeak, 5), sampleRate);

    juce::AudioDeviceManager deviceManager;
    const auto setup = juce::parseXML ("<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"system\" "
                                       "audioDeviceInChans=\"11\" audioDeviceOutChans=\"11\"/>");
    ASSERT_EQ (deviceManager.initialise (2, 2, setup.get(), false), juce::String());
    ASSERT_NE (deviceManager.getCurrentAudioDevice(), nullptr);

    GraphDocumentComponent component (environment.formatManager, deviceManager, environment.knownPlugins, *environment.settings, false);
    auto& graph = component.document->graph;
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return graph.getNumNodes() == 2; }));
    const auto input = findNode (graph, "Audio Input")->nodeID;
    const auto output = findNode (graph, "Audio Output")->nodeID;

    auto velunda = graph.addNode (environment.velundaWithFilter (wav));
    ASSERT_NE (velunda, nullptr);
    connectStereo (graph, input, velunda->nodeID);
    connectStereo (graph, velunda->nodeID, output);

    JackTestClient client (server.getName());
    ASSERT_TRUE (client.isOpen());
    ASSERT_TRUE (client.connectToHost());

    constexpr int seconds = 6;
    client.start (testSignal (seconds * 48000, 4), seconds * 48000);

    // Velunda goes while the audio thread runs it, and the input is wired straight to the output.
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return client.getRecordedSamples() >= 48000; }, 60000));
    EXPECT_TRUE (graph.removeNode (velunda->nodeID));
    connectStereo (graph, input, output);

    // Another Velunda goes while the filter its new state names is being loaded.
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return client.getRecordedSamples() >= 2 * 48000; }, 60000));
    auto loading = graph.addNode (environment.velundaWithFilter (wav));
    ASSERT_NE (loading, nullptr);
    connectStereo (graph, input, loading->nodeID);
    connectStereo (graph, loading->nodeID, output);
    EXPECT_TRUE (graph.removeNode (loading->nodeID));

    ASSERT_TRUE (testing_support::pumpUntil ([&] { return client.getRecordedSamples() >= seconds * 48000; }, 120000));

    // The graph played on: the input reaches the output in the last second.
    EXPECT_TRUE (anyNonZero (client.getRecording(), (seconds - 1) * 48000, seconds * 48000));

    component.shutDownGraph();
    deviceManager.closeAudioDevice();
}
