// The built Tarsoma playing real audio on a JACK server of the test's own (the dummy backend needs
// no sound card): a client of the test plays a known signal into the host's inputs and records
// its outputs, and the result is compared with the same plug-ins run directly in this process.

#include "DesktopUser.h"
#include "HostTestSupport.h"
#include "editor/GraphDocumentComponent.h"
#include "formats/InternalPluginFormat.h"
#include "JackServer.h"
#include "JackTestClient.h"
#include "TarsomaProcess.h"
#include "UserPath.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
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
    /** The settings given are written beside the device set-up. */
    explicit HostOnJack (const juce::File& graphFile, const juce::StringPairArray& settings = {})
    {
        if (! server.waitUntilReady())
        {
            ADD_FAILURE() << server.describeFailure();
            return;
        }

        TarsomaProcess::writeJackSetup (home.get(), "audioDeviceInChans=\"11\" audioDeviceOutChans=\"11\"", settings);
        auto environment = TarsomaProcess::jackEnvironment (server.getName());

        // Velunda's log files go to the settings folder under the host's HOME.
        environment.set ("XDG_CONFIG_HOME", getConfigFolder().getFullPathName());

        host = std::make_unique<TarsomaProcess> (home.get(), juce::StringArray { graphFile.getFullPathName() }, juce::File(), environment);
        const auto title = graphFile.getFileName() + " - Tarsoma";

        if (! host->waitForWindow() || ! host->waitForTitle (title) || (window = desktop.waitForWindow (title, 30000)) == 0)
        {
            ADD_FAILURE() << "the graph was not opened: " << (host->isRunning() ? host->getTitle() : "the host ended") << "\n"
                          << host->getErrorOutput();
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
                       if (! host->isRunning())
                           return true;

                       const auto xrunsBefore = client->getXrunCount();
                       const auto answer = play (probe (probeLength), 0);
                       return client->getXrunCount() == xrunsBefore && answersAndSettles (answer);
                   },
                   120000)
               && host->isRunning();
    }

    /** File > New, as the user chooses it; false if the window did not show a new graph in time. */
    bool startNewGraph() const
    {
        desktop.pressControlKey (window, "n");
        return host->waitForTitle ("Tarsoma");
    }

    /** Opens the main window's "File" menu with a click on its name in the menu bar; false if no
        menu came up in time.
    */
    bool openFileMenu() const
    {
        const auto windowsBefore = desktop.countShownWindows();

        // A click that comes while the menu bar is still closing the last menu only ends that one;
        // a user clicks again.
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            desktop.click (desktop.getScreenBounds (window).getTopLeft() + juce::Point<int> (12, 10));

            if (pollUntil ([&] { return desktop.countShownWindows() > windowsBefore; }, 5000))
                return true;
        }

        return false;
    }

    /** Where plug-ins keep their files under the host's HOME (XDG_CONFIG_HOME). */
    juce::File getConfigFolder() const { return home.file (".config"); }

    /** The lines of every log file Velunda instances of the host wrote, one list per file. */
    std::vector<juce::StringArray> readVelundaLogs() const
    {
        std::vector<juce::StringArray> logs;

        for (const auto& file : getConfigFolder().getChildFile ("VLX_Logger").findChildFiles (juce::File::findFiles, false, "*.txt"))
            logs.push_back (juce::StringArray::fromLines (file.loadFileAsString()));

        return logs;
    }

    bool ready = false;
    JackServer server;
    testing_support::TemporaryFolder home;
    std::unique_ptr<TarsomaProcess> host;
    std::unique_ptr<JackTestClient> client;
    DesktopUser desktop;
    unsigned long window = 0;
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

/** A VST3 plug-in's state as the host's graph file holds it, made of the component's state: the
    framework's VST3 hosting keeps that in an element of its own.
*/
juce::String hostingStateText (const juce::MemoryBlock& componentState)
{
    juce::XmlElement hostingState ("VST3PluginState");
    hostingState.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary (hostingState, bytes);
    return bytes.toBase64Encoding();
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
    return hostingStateText (componentState.getMemoryBlock());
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

/** Velunda with the WAV filter named in its state, once it has taken it. */
std::unique_ptr<juce::AudioPluginInstance> velundaWithLoadedFilter (HostEnvironment& environment, const juce::File& wav)
{
    auto velunda = environment.velundaWithFilter (wav);
    runPostedCalls();
    return velunda;
}

/** The LV2 plug-in of the given URI, prepared for the server. */
std::unique_ptr<juce::AudioPluginInstance> preparedLv2 (HostEnvironment& environment, const char* uri)
{
    auto instance = createInstance (environment, environment.lv2 (uri));

    if (instance != nullptr)
        prepareForServer (*instance);

    return instance;
}

/** mda Delay, prepared for the server, set to one short echo without feedback, so that its answer
    to a click ends soon. Unprepared, it has no delay line to play.
*/
std::unique_ptr<juce::AudioPluginInstance> shortDelay (HostEnvironment& environment)
{
    auto delay = preparedLv2 (environment, mdaDelayUri);

    if (delay == nullptr)
        return delay;

    for (auto* parameter : delay->getParameters())
    {
        if (parameter->getName (100) == "L Delay")
            parameter->setValue (0.05f);
        else if (parameter->getName (100) == "Feedback")
            parameter->setValue (0.0f);
    }

    // The plug-in takes the values, and its state holds them, once it has processed.
    juce::AudioBuffer<float> silence (2, period);
    silence.clear();
    renderDirectly ({ delay.get() }, silence);
    return delay;
}

/** Velunda with the filter, then the LV2 plug-in, run in this process as the host is to run them:
    prepared for the server, with the filter in place and its tail gone.
*/
class ChainPlayedDirectly
{
public:
    ChainPlayedDirectly (HostEnvironment& environment, const juce::File& wav, std::unique_ptr<juce::AudioPluginInstance> preparedLv2)
        : velunda (velundaWithLoadedFilter (environment, wav)), lv2 (std::move (preparedLv2))
    {
        if (velunda == nullptr || lv2 == nullptr)
            return;

        prepareForServer (*velunda);
        EXPECT_TRUE (testing_support::pumpUntil ([&] { return velunda->getLatencySamples() == filterPeak; }));
        EXPECT_TRUE (pollUntil ([&] { return answersAndSettles (renderDirectly ({ velunda.get() }, probe (8192))); }));
    }

    /** The chain's answer to the signal, with eight periods of silence after it. */
    juce::AudioBuffer<float> answer (const juce::AudioBuffer<float>& signal)
    {
        juce::AudioBuffer<float> longSignal (2, signal.getNumSamples() + 8 * period);
        longSignal.clear();

        for (int ch = 0; ch < 2; ++ch)
            longSignal.copyFrom (ch, 0, signal, ch, 0, signal.getNumSamples());

        if (velunda == nullptr || lv2 == nullptr)
            return longSignal;

        return renderDirectly ({ velunda.get(), lv2.get() }, longSignal);
    }

private:
    std::unique_ptr<juce::AudioPluginInstance> velunda, lv2;
};

/** The host's answer to the signal matches the expected one sample for sample, some whole number
    of periods later (the device's own latency); the largest difference.
*/
float expectAnswer (HostOnJack& run, const juce::AudioBuffer<float>& signal, const juce::AudioBuffer<float>& expected)
{
    EXPECT_TRUE (anyNonZero (expected, 0, expected.getNumSamples()));
    const auto recording = run.playWithoutXruns (signal, 8 * period, 8192);

    if (! run.host->isRunning() || recording.getNumSamples() == 0)
    {
        ADD_FAILURE() << "the host did not play\n" << run.host->getErrorOutput();
        return -1.0f;
    }

    const auto offset = bestOffset (recording, expected);
    const auto peak = expected.getMagnitude (0, expected.getNumSamples());
    const auto difference = largestDifference (recording, offset, expected);

    EXPECT_LE (difference, 1.0e-5f * juce::jmax (1.0f, peak))
        << "offset " << offset << ", peak " << peak << ", first difference at " << firstDifference (recording, offset, expected);
    return difference;
}

/** Every Velunda the host made was prepared for the server before it played, and the one playing
    reports its filter's latency at the server's rate (a Velunda that was never prepared reports
    the figure for 44100 Hz that it assumes until then).
*/
void expectEveryVelundaPrepared (const HostOnJack& run)
{
    const juce::String ratePrefix ("AudioProcessor::prepareToPlay sampleRate: ");
    const juce::String latencyPrefix ("FIR filter latency in samples: ");
    const auto logs = run.readVelundaLogs();
    ASSERT_FALSE (logs.empty());
    auto reportsTheFilter = false;

    for (const auto& lines : logs)
    {
        juce::StringArray rates, latencies;

        for (const auto& line : lines)
        {
            if (line.startsWith (ratePrefix))
                rates.add (line.fromFirstOccurrenceOf (ratePrefix, false, false));
            else if (line.startsWith (latencyPrefix))
                latencies.add (line.fromFirstOccurrenceOf (latencyPrefix, false, false));
        }

        if (latencies.isEmpty())
            continue;

        EXPECT_FALSE (rates.isEmpty()) << "a Velunda played without being prepared:\n" << lines.joinIntoString ("\n");

        for (const auto& rate : rates)
            EXPECT_EQ (rate.getDoubleValue(), sampleRate) << lines.joinIntoString ("\n");

        reportsTheFilter = reportsTheFilter || latencies[latencies.size() - 1].getDoubleValue() == filterPeak;
    }

    EXPECT_TRUE (reportsTheFilter) << "no Velunda reports the latency " << filterPeak;
}

/** A plug-in as a graph file names it: its description and its state. */
struct NodeInFile
{
    juce::PluginDescription description;
    juce::MemoryBlock state;
};

NodeInFile nodeInFile (juce::AudioPluginInstance& plugin)
{
    NodeInFile node { plugin.getPluginDescription(), {} };
    plugin.getStateInformation (node.state);
    return node;
}

/** A graph file as a user writes one by hand: Audio Input with uid 1, the plug-ins with 2, 3 and
    on, in the order given, Audio Output with the next uid; each node wired to the next on both
    channels. The plug-ins' bus-layout windows may be saved open, as the host saves a graph with
    those windows open.
*/
juce::File writeChainByHand (const std::vector<NodeInFile>& plugins, const juce::File& file, bool busLayoutWindowsOpen = false)
{
    const InternalPluginFormat internalFormat;
    juce::XmlElement root ("FILTERGRAPH");
    const auto numNodes = (int) plugins.size() + 2;
    int uid = 0;

    const auto addNode = [&] (const juce::PluginDescription& description, const juce::MemoryBlock& state) {
        auto* filter = root.createNewChildElement ("FILTER");
        filter->setAttribute ("uid", ++uid);
        filter->setAttribute ("x", 0.5);
        filter->setAttribute ("y", (double) uid / (numNodes + 1));
        filter->addChildElement (description.createXml().release());
        filter->createNewChildElement ("STATE")->addTextElement (state.toBase64Encoding());
        return filter;
    };

    addNode (internalFormat.getDescriptions()[0], {});

    for (const auto& plugin : plugins)
    {
        auto* filter = addNode (plugin.description, plugin.state);

        // At the screen's right edge, clear of the main window's menu bar and centre, which the
        // tests click and drop files on.
        if (busLayoutWindowsOpen)
        {
            filter->setAttribute ("uiLastX_IO", 880);
            filter->setAttribute ("uiLastY_IO", 420 * (uid - 2));
            filter->setAttribute ("uiopen_IO", 1);
        }
    }

    addNode (internalFormat.getDescriptions()[1], {});

    for (int source = 1; source < numNodes; ++source)
        addStereoConnections (root, source, source + 1);

    EXPECT_TRUE (root.writeTo (file));
    return file;
}

/** Opens the graph file in the host the way a user does, once the host has started on it. */
struct OpeningWay
{
    const char* name;
    std::function<void (HostOnJack&, const juce::File&)> open;
};

/** A graph of the LV2 plug-in alone between the device's input and output, with the plug-in's
    own editor marked open near the screen's top left corner, so that it opens there with the
    graph; no file if it could not be written.
*/
juce::File writeWithOwnEditorOpen (HostEnvironment& environment, const juce::String& uri)
{
    const auto graphFile = writeChainByHand ({ { environment.lv2 (uri), {} } }, environment.folder.file ("editor.filtergraph"));
    const auto xml = juce::parseXML (graphFile);
    auto* filter = xml != nullptr ? xml->getChildByAttribute ("uid", "2") : nullptr;

    if (filter == nullptr)
        return {};

    filter->setAttribute ("uiopen_Normal", 1);
    filter->setAttribute ("uiLastX_Normal", 40);
    filter->setAttribute ("uiLastY_Normal", 40);
    return xml->writeTo (graphFile) ? graphFile : juce::File();
}

/** The children of the X window. */
std::vector<Window> childrenOf (Display* display, Window window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;

    if (XQueryTree (display, window, &root, &parent, &children, &count) != 0 && children != nullptr)
    {
        result.assign (children, children + count);
        XFree (children);
    }

    return result;
}

/** Widens by a pixel every X window embedded in a shown window other than the main one (the
    framework's embedding puts a window of its own between the two), and asks the main window to
    close at the same time, so that the host learns of both in one pass of its event loop, as it
    does of a plug-in's own move of its window that comes with a quit. False, and nothing asked, if
    no such window was found.
*/
bool widenEmbeddedWindowsAndClose (unsigned long mainWindow)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    auto widened = 0;

    for (const auto topLevel : childrenOf (display, DefaultRootWindow (display)))
    {
        XWindowAttributes attributes {};

        if (topLevel == mainWindow || XGetWindowAttributes (display, topLevel, &attributes) == 0 || attributes.map_state != IsViewable)
            continue;

        for (const auto embedding : childrenOf (display, topLevel))
        {
            for (const auto embedded : childrenOf (display, embedding))
            {
                if (XGetWindowAttributes (display, embedded, &attributes) != 0)
                {
                    XResizeWindow (display, embedded, (unsigned int) attributes.width + 1,
                                   (unsigned int) juce::jmax (1, attributes.height));
                    ++widened;
                }
            }
        }
    }

    if (widened == 0)
    {
        XCloseDisplay (display);
        return false;
    }

    XEvent close {};
    close.xclient.type = ClientMessage;
    close.xclient.window = (Window) mainWindow;
    close.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, (Window) mainWindow, False, NoEventMask, &close);

    XCloseDisplay (display);
    return true;
}

/** File > Open..., and the chooser's own choice, the file last opened, taken with the Return key. */
void openThroughTheChooser (HostOnJack& run, const juce::File&)
{
    run.desktop.pressControlKey (run.window, "o");
    const auto chooser = run.desktop.waitForWindow ("Load a graph", 30000);
    ASSERT_NE (chooser, 0u) << "no file chooser came up";
    run.desktop.pressKeys (chooser, { "Return" });
}

const OpeningWay openingWays[] {
    { "named on the command line", [] (HostOnJack&, const juce::File&) {} },
    { "File > New, then File > Open...",
      [] (HostOnJack& run, const juce::File& file) {
          ASSERT_TRUE (run.startNewGraph());
          openThroughTheChooser (run, file);
      } },
    { "File > New, then its entry in File > Open recent file",
      [] (HostOnJack& run, const juce::File&) {
          ASSERT_TRUE (run.startNewGraph());
          ASSERT_TRUE (run.openFileMenu());
          // "New", "Open...", "Open recent file", then the submenu's first entry, the newest.
          run.desktop.pressKeys (run.window, { "Down", "Down", "Down", "Right", "Return" });
      } },
    { "File > New, then dropped on the window",
      [] (HostOnJack& run, const juce::File& file) {
          ASSERT_TRUE (run.startNewGraph());
          EXPECT_TRUE (
              run.desktop.dropFiles (run.window, { file.getFullPathName() }, run.desktop.getScreenBounds (run.window).getCentre(), 3));
      } },
};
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

    // Velunda's state names the filter; the host loads it from the file as it opens the graph.
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> chain;
    chain.push_back (createInstance (environment, environment.velunda()));
    chain.push_back (createInstance (environment, environment.lv2 (mdaImageUri)));
    const auto graphFile = saveChain (environment, std::move (chain), environment.folder.file ("chain.filtergraph"));
    setVelundaState (graphFile, velundaStateNaming (environment, { wav }));

    // The same plug-ins, run directly, until Velunda's filter is in place and silent again.
    ChainPlayedDirectly direct (environment, wav, preparedLv2 (environment, mdaImageUri));
    const auto signal = testSignal (12000, 2);
    const auto expected = direct.answer (signal);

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
    RecordProperty ("largestDifference", juce::String (expectAnswer (run, signal, expected)).toStdString());
}

/** A hand-written graph of Audio Input 1, Velunda 2 (its WAV filter named in its state), a short
    mda Delay 3 and Audio Output 4, with a test signal and what the same chain, run directly,
    answers to it. The new graph the host starts with already gave its built-in nodes ids 1 and 2,
    so after New every id of the file was used before.
*/
struct HandWrittenChain
{
    /** The filter and the graph are written under the given name in the environment's folder. */
    HandWrittenChain (HostEnvironment& environment, int seed, bool busLayoutWindowsOpen = false,
                      const testing_support::UserPath& name = { "Ascii", "chain" })
    {
        const auto wav = name.in (environment.folder.get(), ".wav");
        testing_support::writeWav (wav, testing_support::decayingResponse (2, 2000, filterPeak, seed), sampleRate);

        const auto velunda = velundaWithLoadedFilter (environment, wav);
        const auto lv2 = shortDelay (environment);

        if (velunda == nullptr || lv2 == nullptr)
            return;

        graphFile = writeChainByHand ({ nodeInFile (*velunda), nodeInFile (*lv2) }, name.in (environment.folder.get(), ".filtergraph"),
                                     busLayoutWindowsOpen);

        ChainPlayedDirectly direct (environment, wav, shortDelay (environment));
        signal = testSignal (12000, seed - 7);
        expected = direct.answer (signal);
    }

    bool isReady() const { return graphFile.existsAsFile(); }

    juce::File graphFile;
    juce::AudioBuffer<float> signal, expected;
};

TEST (RealAudio, AGraphOpenedInEveryWayPlaysItsPluginsPreparedForTheDevice)
{
    // Saved as it is edited, and saved with the plug-ins' bus-layout windows open, which the host
    // opens again with the graph; the plug-ins play while those windows are open.
    for (const auto windowsOpen : { false, true })
    {
        SCOPED_TRACE (windowsOpen ? "bus-layout windows open" : "no window open");
        HostEnvironment environment;
        const HandWrittenChain chain (environment, 12, windowsOpen);
        ASSERT_TRUE (chain.isReady());
        const auto& [graphFile, signal, expected] = chain;

        for (const auto& way : openingWays)
        {
            SCOPED_TRACE (way.name);
            HostOnJack run (graphFile);
            ASSERT_TRUE (run.ready);

            way.open (run, graphFile);
            ASSERT_TRUE (run.host->waitForTitle (graphFile.getFileName() + " - Tarsoma")) << run.host->getTitle();

            if (windowsOpen)
                ASSERT_NE (run.desktop.waitForWindow ("Velunda (VST3)", 30000), 0u) << "Velunda's bus-layout window did not open";

            expectAnswer (run, signal, expected);
            expectEveryVelundaPrepared (run);
        }
    }
}

/** The chain and its filter under a name a user gave them. */
class RealAudioOnUserPath : public testing::TestWithParam<testing_support::UserPath>
{
};

TEST_P (RealAudioOnUserPath, AGraphNamedOnTheCommandLinePlaysItsPluginsAsUnderAnAsciiName)
{
    HostEnvironment environment;
    const HandWrittenChain chain (environment, 14, false, GetParam());
    ASSERT_TRUE (chain.isReady());

    HostOnJack run (chain.graphFile);
    ASSERT_TRUE (run.ready);
    expectAnswer (run, chain.signal, chain.expected);
    expectEveryVelundaPrepared (run);
}

INSTANTIATE_TEST_SUITE_P (UserPaths,
                          RealAudioOnUserPath,
                          testing::ValuesIn (testing_support::UserPath::table()),
                          testing_support::UserPath::testName);

TEST (RealAudio, InDoublePrecisionTheHostStartsOpensAndChangesPrecisionWhilePlaying)
{
    HostEnvironment environment;
    // Converting the plug-ins' float samples to double and back loses nothing.
    const HandWrittenChain chain (environment, 13);
    ASSERT_TRUE (chain.isReady());
    const auto& [graphFile, signal, expected] = chain;

    juce::StringPairArray settings;
    settings.set ("doublePrecisionProcessing", "1");
    HostOnJack run (graphFile, settings);
    ASSERT_TRUE (run.ready);

    {
        SCOPED_TRACE ("the graph restored at start-up");
        expectAnswer (run, signal, expected);
    }

    {
        SCOPED_TRACE ("the graph opened later");
        ASSERT_TRUE (run.startNewGraph());
        openThroughTheChooser (run, graphFile);
        ASSERT_TRUE (run.host->waitForTitle (graphFile.getFileName() + " - Tarsoma")) << run.host->getTitle();
        expectAnswer (run, signal, expected);
    }

    // Each change while playing: to single precision, then back to double.
    for (const auto* value : { "0", "1" })
    {
        SCOPED_TRACE (juce::String ("the precision changed while playing, \"doublePrecisionProcessing\" now ") + value);
        ASSERT_TRUE (run.openFileMenu());
        // On to the "Options" menu, then "Edit the List...", "Plug-in Menu Type", "Change the
        // Audio Device Settings" and "Double Floating-Point Precision Rendering".
        run.desktop.pressKeys (run.window, { "Right", "Right", "Down", "Down", "Down", "Down", "Return" });
        const auto setting = juce::String ("name=\"doublePrecisionProcessing\" val=\"") + value + "\"";
        EXPECT_TRUE (waitForFileText (TarsomaProcess::settingsFileFor (run.home.get()),
                                      [&setting] (const juce::String& text) { return text.contains (setting); }));
        expectAnswer (run, signal, expected);
    }

    expectEveryVelundaPrepared (run);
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

// A Velunda node whose saved state ends in a framework trailer recording more private data than
// the state holds, which the plug-in's VST3 wrapper would read outside it: the host refuses the
// state and stays up, and the other nodes play as they do directly.
TEST (RealAudio, AGraphWithAVelundaStateThatWouldBeReadOutsideItselfOpensAndPlays)
{
    HostEnvironment environment;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> chain;
    chain.push_back (createInstance (environment, environment.lv2 (mdaImageUri)));
    const auto graphFile = saveChain (environment, std::move (chain), environment.folder.file ("damaged.filtergraph"));

    juce::MemoryBlock saved;
    {
        const auto velunda = createInstance (environment, environment.velunda());
        ASSERT_NE (velunda, nullptr);
        saved = testing_support::vst3ComponentState (*velunda);
        ASSERT_TRUE (testing_support::vst3ProcessorState (saved).has_value()) << "the saved state ends in the framework's trailer";
    }

    // Beside the chain, wired to nothing.
    {
        const auto xml = juce::parseXML (graphFile);
        ASSERT_NE (xml, nullptr);
        auto* filter = xml->createNewChildElement ("FILTER");
        filter->setAttribute ("uid", 99);
        filter->setAttribute ("x", 0.25);
        filter->setAttribute ("y", 0.25);
        filter->addChildElement (environment.velunda().createXml().release());
        filter->createNewChildElement ("STATE")->addTextElement (hostingStateText (testing_support::withTrailerSize (saved, 0x7fffffffu)));
        ASSERT_TRUE (xml->writeTo (graphFile));
    }

    const auto image = preparedLv2 (environment, mdaImageUri);
    ASSERT_NE (image, nullptr);
    const auto signal = testSignal (12000, 3);
    juce::AudioBuffer<float> expected (2, signal.getNumSamples() + 8 * period);
    expected.clear();

    for (int ch = 0; ch < 2; ++ch)
        expected.copyFrom (ch, 0, signal, ch, 0, signal.getNumSamples());

    expected = renderDirectly ({ image.get() }, expected);

    HostOnJack run (graphFile);
    ASSERT_TRUE (run.ready);
    EXPECT_TRUE (run.host->waitForWindowTitled ("Couldn't restore plugin state")) << "Velunda's state was not refused";
    expectAnswer (run, signal, expected);
    EXPECT_TRUE (run.host->isRunning()) << run.host->getErrorOutput();
}

TEST (RealAudio, NodesRemovedWhileTheGraphPlaysOrWhileTheirStateLoads)
{
    JackServer server;
    ASSERT_TRUE (server.waitUntilReady()) << server.describeFailure();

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

TEST (RealAudio, Lv2PluginsThatOnlyActivationReadiesForCleanupPlayInAGraphOpenedWhileTheDevicePlays)
{
    // swh's delay lines allocate their buffers as they are activated and free them as they are
    // cleaned up: the framework's LV2 hosting cleans up the instance it made at creation, never
    // activated, once it prepares the plug-in for the device.
    const char* const uris[] {
        "http://plugin.org.uk/swh-plugins/allpass_c",
        "http://plugin.org.uk/swh-plugins/comb_c",
    };

    HostEnvironment environment;
    const auto throughFile = saveChain (environment, {}, environment.folder.file ("through.filtergraph"));

    for (const auto* uri : uris)
    {
        SCOPED_TRACE (uri);
        const auto graphFile = writeChainByHand ({ { environment.lv2 (uri), {} } }, environment.folder.file ("delay-line.filtergraph"));

        HostOnJack run (throughFile);
        ASSERT_TRUE (run.ready);
        ASSERT_TRUE (run.waitUntilFiltersSettle (4096)) << "the host did not play\n" << run.host->getErrorOutput();

        // Dropped on the window while the device plays the graph before it.
        ASSERT_TRUE (
            run.desktop.dropFiles (run.window, { graphFile.getFullPathName() }, run.desktop.getScreenBounds (run.window).getCentre(), 3));
        ASSERT_TRUE (run.host->waitForTitle (graphFile.getFileName() + " - Tarsoma"))
            << (run.host->isRunning() ? run.host->getTitle() : "the host ended") << "\n"
            << run.host->getErrorOutput();

        // The delay line answers noise once it plays.
        EXPECT_TRUE (pollUntil (
                         [&] {
                             if (! run.host->isRunning())
                                 return true;

                             const auto answer = run.play (testSignal (48000, 6), 0);
                             return anyNonZero (answer, 0, answer.getNumSamples());
                         },
                         120000)
                     && run.host->isRunning())
            << run.host->getErrorOutput();

        // File > New takes the plug-in out while the device plays; the host then quits cleanly.
        ASSERT_TRUE (run.startNewGraph()) << (run.host->isRunning() ? run.host->getTitle() : "the host ended") << "\n"
                                          << run.host->getErrorOutput();
    }
}

TEST (RealAudio, Lv2EditorsOnGLibOpenAgainAfterTheirPluginWent)
{
    // x42's editors draw through pango, whose types GLib keeps by name past the editor's library.
    const char* const uris[] {
        "http://gareus.org/oss/lv2/phaserotate",
        "http://gareus.org/oss/lv2/matrixmixer#i8o8",
    };

    HostEnvironment environment;

    for (const auto* uri : uris)
    {
        SCOPED_TRACE (uri);
        const auto graphFile = writeWithOwnEditorOpen (environment, uri);
        ASSERT_TRUE (graphFile.existsAsFile());

        HostOnJack run (graphFile);
        ASSERT_TRUE (run.ready);
        const auto pluginWindows = [&] { return run.desktop.countShownWindows(); };
        ASSERT_TRUE (pollUntil ([&] { return pluginWindows() >= 2; })) << "the editor did not open";

        // File > New takes the plug-in, and its editor, away; the graph is opened again.
        ASSERT_TRUE (run.startNewGraph()) << (run.host->isRunning() ? run.host->getTitle() : "the host ended") << "\n"
                                          << run.host->getErrorOutput();
        openThroughTheChooser (run, graphFile);
        ASSERT_TRUE (run.host->waitForTitle (graphFile.getFileName() + " - Tarsoma"))
            << (run.host->isRunning() ? run.host->getTitle() : "the host ended") << "\n"
            << run.host->getErrorOutput();
        EXPECT_TRUE (pollUntil ([&] { return ! run.host->isRunning() || pluginWindows() >= 2; }) && run.host->isRunning())
            << run.host->getErrorOutput();
    }
}

TEST (RealAudio, Lv2EditorsEmbeddingWindowsLetTheHostQuitWhileOpen)
{
    // lsp's editors are X windows of their own toolkit, which the framework embeds. A move of an
    // embedded window makes the framework post a call to the embedding; a quit that comes in the
    // same pass of the event loop deletes the editor before the call runs, which must then do
    // nothing.
    const char* const uris[] {
        "http://lsp-plug.in/plugins/lv2/art_delay_stereo",
        "http://lsp-plug.in/plugins/lv2/mb_dyna_processor_ms",
        "http://lsp-plug.in/plugins/lv2/noise_generator_x1",
        "http://lsp-plug.in/plugins/lv2/sc_mb_dyna_processor_stereo",
    };
    // The call does not always come in between: each is quit several times.
    constexpr int quitsEach = 3;

    HostEnvironment environment;

    for (const auto* uri : uris)
    {
        const auto graphFile = writeWithOwnEditorOpen (environment, uri);
        ASSERT_TRUE (graphFile.existsAsFile());

        for (int quit = 1; quit <= quitsEach; ++quit)
        {
            SCOPED_TRACE (juce::String (uri) + ", quit " + juce::String (quit));
            HostOnJack run (graphFile);
            ASSERT_TRUE (run.ready);
            ASSERT_TRUE (pollUntil ([&] { return run.desktop.countShownWindows() >= 2; })) << "the editor did not open\n"
                                                                                           << run.host->getErrorOutput();

            run.ready = false;
            // The editor's window shows before the plug-in's own window is embedded in it.
            ASSERT_TRUE (pollUntil ([&] { return widenEmbeddedWindowsAndClose (run.window); })) << "the editor embeds no window";
            const auto exitCode = run.host->waitForExit();
            EXPECT_EQ (exitCode, std::optional<int> (0))
                << (run.host->isRunning() ? "the host did not end" : "the host ended through a signal") << "\n"
                << run.host->getErrorOutput();
        }
    }
}
