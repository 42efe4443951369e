// Opening and saving a graph document of 50 nodes: 40 LV2 plug-ins of mda-lv2 and 10 Velunda
// instances, each with a 65536-sample stereo filter, wired by 100 connections. Against the opening
// time stands the plug-ins' own share: creating the same plug-ins, giving them their layouts and
// handing them the same state bytes, without the document. The difference is the document's own
// work: reading and checking the file, decoding the states, and building the graph.

#include "document/PluginGraph.h"
#include "fileformat/GraphFileParser.h"
#include "formats/HostFormats.h"

#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cstdlib>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numVelundas = 10;
// A chain of 52 nodes has 51 links of two channels, 102 possible wires; build stops at 100.
constexpr int numConnections = 100;
constexpr const char* lv2Plugins[] = { "http://drobilla.net/plugins/mda/Delay", "http://drobilla.net/plugins/mda/Overdrive",
                                       "http://drobilla.net/plugins/mda/Limiter", "http://drobilla.net/plugins/mda/Degrade" };
// Four URIs times ten instances gives 40 LV2 nodes; with ten Velunda nodes and the two nodes a new
// document already holds, that makes the 52 that build and openDocument check.
constexpr int instancesPerLv2Plugin = 10;

using Clock = std::chrono::steady_clock;

/** Runs the message loop until everything posted so far has run. */
void settle()
{
    // Each round posts a marker and runs the loop until it has run, so everything queued before it
    // has run; later rounds reach calls that earlier callbacks posted behind the marker.
    for (int round = 0; round < 3; ++round)
    {
        bool done = false;
        juce::MessageManager::callAsync ([&done] { done = true; });

        while (! done)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
}

/** The graph as the audio player prepares it. */
void prepare (juce::AudioProcessorGraph& graph)
{
    // The channel counts and rate are set before prepareToPlay, so the graph is prepared with
    // them.
    graph.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    graph.prepareToPlay (sampleRate, blockSize);
}

/** Noise falling by 60 dB over its length. */
void writeFilter (const juce::File& file, int length)
{
    juce::AudioBuffer<float> buffer (2, length);
    juce::Random random (3);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * std::pow (10.0f, -3.0f * (float) i / (float) length));

    juce::WavAudioFormat wav;
    // The writer takes the new stream and finishes the file when it is destroyed at the end of
    // this function.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 2, 32, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, length);
}

/** The host's surroundings, the document and the file, made once for the whole run. */
struct Fixture
{
    Fixture()
    {
        home.createDirectory();
        // Anything written under HOME during the run lands in the folder the destructor deletes.
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

        addHostFormats (formatManager);

        for (auto* format : formatManager.getFormats())
            if (format->getName() == "LV2")
                format->searchPathsForPlugins (juce::FileSearchPath ("/usr/lib/lv2"), true, false);

        juce::PropertiesFile::Options options;
        // A negative delay means no timed save after changes; the file is written only when saved
        // explicitly.
        options.millisecondsBeforeSaving = -1;
        settings = std::make_unique<juce::PropertiesFile> (home.getChildFile ("bench.settings"), options);

        writeFilter (filter, 65536);
        build();
    }

    ~Fixture() { home.deleteRecursively(); }

    // Collects the types that every format of that name finds for the identifier (a file path for
    // VST3, a URI for LV2) and returns the first; finding none ends the program with status 1.
    juce::PluginDescription describe (const juce::String& format, const juce::String& identifier)
    {
        juce::OwnedArray<juce::PluginDescription> types;

        for (auto* f : formatManager.getFormats())
            if (f->getName() == format)
                f->findAllTypesForFile (types, identifier);

        if (types.isEmpty())
        {
            std::fprintf (stderr, "plug-in not found: %s\n", identifier.toRawUTF8());
            std::exit (1);
        }

        return *types[0];
    }

    void build()
    {
        // A local document: only the saved file and the per-node records outlive this call.
        PluginGraph document (formatManager, knownPlugins, *settings);
        settle();
        prepare (document.graph);

        const auto velunda = describe ("VST3", TARSOMA_VELUNDA_VST3_PATH);
        // The chain starts at the document's first existing node and, after the settle below, ends
        // at its second, with the 50 new nodes between in insertion order.
        std::vector<PluginGraph::NodeID> chain { document.graph.getNodes()[0]->nodeID };

        for (const auto* uri : lv2Plugins)
        {
            const auto description = describe ("LV2", uri);

            for (int i = 0; i < instancesPerLv2Plugin; ++i)
                chain.push_back (document.graph.addNode (document.createInstanceNow (PluginChoice (description)))->nodeID);
        }

        for (int i = 0; i < numVelundas; ++i)
        {
            auto instance = document.createInstanceNow (PluginChoice (velunda));
            giveFilter (*instance);
            chain.push_back (document.graph.addNode (std::move (instance))->nodeID);
        }

        settle();
        chain.push_back (document.graph.getNodes()[1]->nodeID);

        int made = 0;

        // Each link gets channel 0 then 1, counting only connections the graph accepts; when all
        // are accepted, 100 wires fill the first 50 links and the last link, from the tenth
        // Velunda into node 1, stays unwired.
        for (size_t i = 0; i + 1 < chain.size() && made < numConnections; ++i)
            for (int ch = 0; ch < 2 && made < numConnections; ++ch)
                made += document.graph.addConnection ({ { chain[i], ch }, { chain[i + 1], ch } }) ? 1 : 0;

        if (made != numConnections || document.graph.getNumNodes() != 52)
        {
            std::fprintf (stderr, "built %d nodes and %d connections\n", document.graph.getNumNodes(), made);
            std::exit (1);
        }

        // Saved first; the records below are taken from the same graph right after.
        document.saveDocument (file);

        // What the plug-ins are given when the file is opened, for the baseline.
        for (const auto* node : document.graph.getNodes())
        {
            // One record per node in graph order: what instantiatePlugins hands each plug-in.
            auto* plugin = dynamic_cast<juce::AudioPluginInstance*> (node->getProcessor());
            juce::MemoryBlock state;
            plugin->getStateInformation (state);
            nodes.push_back ({ plugin->getPluginDescription(), plugin->getBusesLayout(), state });
        }
    }

    /** Velunda's slot 0 gets the filter through its state, as a host restores it. */
    void giveFilter (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock hostState;
        instance.getStateInformation (hostState);
        // Expects XML with an IComponent element whose text is a base64 ValueTree holding an
        // Engines child; slot 0's LoadedFile is set, the tree is encoded back the same way, and
        // the instance gets the changed state.
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        auto* component = xml->getChildByName ("IComponent");
        juce::MemoryBlock blob;
        blob.fromBase64Encoding (component->getAllSubText());
        auto tree = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
        tree.getChildWithName ("Engines").getChild (0).setProperty ("LoadedFile", filter.getFullPathName(), nullptr);
        juce::MemoryOutputStream newBlob;
        tree.writeToStream (newBlob);
        // The old text goes first, or getAllSubText would join old and new encodings.
        component->deleteAllTextElements();
        component->addTextElement (newBlob.getMemoryBlock().toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary (*xml, hostState);
        instance.setStateInformation (hostState.getData(), (int) hostState.getSize());
    }

    struct SavedNode
    {
        juce::PluginDescription description;
        juce::AudioProcessor::BusesLayout layout;
        juce::MemoryBlock state;
    };

    const juce::File home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tarsoma-bench", {}, false);
    const juce::File filter = home.getChildFile ("filter65536.wav");
    const juce::File file = home.getChildFile ("fifty.filtergraph");
    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::vector<SavedNode> nodes;
};

void openDocument (benchmark::State& state, Fixture& fixture)
{
    // One document for all iterations; each loads the same file into it.
    PluginGraph document (fixture.formatManager, fixture.knownPlugins, *fixture.settings);
    settle();
    prepare (document.graph);

    for (auto _ : state)
    {
        const auto start = Clock::now();
        const auto result = document.loadDocument (fixture.file);
        // Only the load is timed; the settle below runs outside it, so work the load posted ends
        // before the next load.
        state.SetIterationTime (std::chrono::duration<double> (Clock::now() - start).count());

        if (result.failed() || document.graph.getNumNodes() != 52 || document.graph.getConnections().size() != numConnections)
            state.SkipWithError ("the document did not open");

        settle();
    }
}

void instantiatePlugins (benchmark::State& state, Fixture& fixture)
{
    for (auto _ : state)
    {
        // Declared in the loop: the instances are destroyed after the iteration's time is
        // recorded.
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
        const auto start = Clock::now();

        for (const auto& node : fixture.nodes)
        {
            juce::String error;
            // Made with rate and block size 0; prepareToPlay gives them 48 kHz and 512, as prepare
            // does for the graph.
            auto instance = fixture.formatManager.createPluginInstance (node.description, 0.0, 0, error);
            instance->setBusesLayout (node.layout);
            instance->setStateInformation (node.state.getData(), (int) node.state.getSize());
            instance->prepareToPlay (sampleRate, blockSize);
            instances.push_back (std::move (instance));
        }

        state.SetIterationTime (std::chrono::duration<double> (Clock::now() - start).count());
        settle();
    }
}

void parseFile (benchmark::State& state, Fixture& fixture)
{
    for (auto _ : state)
    {
        const auto start = Clock::now();
        const auto root = GraphFileParser::parse (fixture.file);
        state.SetIterationTime (std::chrono::duration<double> (Clock::now() - start).count());

        if (root == nullptr)
            state.SkipWithError ("the file did not parse");
    }
}

void saveDocument (benchmark::State& state, Fixture& fixture)
{
    PluginGraph document (fixture.formatManager, fixture.knownPlugins, *fixture.settings);
    settle();
    // Loaded once, untimed; each iteration saves to a separate copy, leaving the source file as it
    // was.
    document.loadDocument (fixture.file);
    settle();
    const auto copy = fixture.home.getChildFile ("copy.filtergraph");

    for (auto _ : state)
    {
        const auto start = Clock::now();
        const auto result = document.saveDocument (copy);
        state.SetIterationTime (std::chrono::duration<double> (Clock::now() - start).count());

        if (result.failed())
            state.SkipWithError ("the document was not saved");
    }

    // Size of the last copy; 1024 bytes reads as 1 kB.
    state.counters["file_kB"] = (double) copy.getSize() / 1024.0;
}
} // namespace

int main (int argc, char** argv)
{
    // Runs before JUCE starts, taking the benchmark library's flags out of argc and argv.
    benchmark::Initialize (&argc, argv);

    {
        const juce::ScopedJuceInitialiser_GUI juce;
        // Built and destroyed inside the initialiser's scope, so every document and plug-in lives
        // while JUCE runs.
        Fixture fixture;

        for (const auto& [name, function] : { std::pair { "GraphDocument/open_50_nodes", &openDocument },
                                              std::pair { "GraphDocument/instantiate_the_same_plugins_only", &instantiatePlugins },
                                              std::pair { "GraphDocument/read_check_and_parse_the_file", &parseFile },
                                              std::pair { "GraphDocument/save_50_nodes", &saveDocument } })
        {
            // The lambda holds the fixture by reference, valid because the runs happen in this
            // scope; each benchmark reports the spans passed to SetIterationTime, 20 iterations in
            // 3 repetitions, aggregates only.
            benchmark::RegisterBenchmark (name, [&fixture, f = function] (benchmark::State& s) { f (s, fixture); })
                ->UseManualTime()
                ->Unit (benchmark::kMillisecond)
                ->Iterations (20)
                ->Repetitions (3)
                ->ReportAggregatesOnly (true);
        }

        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }

    return 0;
}
