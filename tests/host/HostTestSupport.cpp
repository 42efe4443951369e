/*
 * Sets up a plug-in host for tests and provides the helpers the graph tests call. The
 * HostEnvironment constructor registers the host's plug-in formats, scans the system LV2 folder,
 * and opens a settings file inside the test folder. makeGraph builds a PluginGraph that shares
 * that format manager, known-plug-in list and settings, then lets its posted startup work run. The
 * free helpers drive the message loop, find and wire nodes, write files, collect visible alert
 * windows and read peak memory use.
 */
#include "HostTestSupport.h"

#include "formats/HostFormats.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace host_testing
{
HostEnvironment::HostEnvironment()
{
    addHostFormats (formatManager);
    // Recursive scan of /usr/lib/lv2; the final false excludes plug-ins that need asynchronous
    // instantiation.
    format ("LV2").searchPathsForPlugins (juce::FileSearchPath ("/usr/lib/lv2"), true, false);

    juce::PropertiesFile::Options options;
    options.applicationName = "Tarsoma";
    options.filenameSuffix = "settings";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // A negative value means the settings are never saved on a timer.
    options.millisecondsBeforeSaving = -1;
    settings = std::make_unique<juce::PropertiesFile> (folder.file ("Tarsoma.settings"), options);
}

HostEnvironment::~HostEnvironment()
{
    // Lets what the plug-ins posted while being torn down run before the next test.
    testing_support::pumpFor (20);
}

std::unique_ptr<PluginGraph> HostEnvironment::makeGraph()
{
    auto graph = std::make_unique<PluginGraph> (formatManager, knownPlugins, *settings);
    // Lets the graph's posted startup work finish before a test uses it.
    runPostedCalls();
    return graph;
}

// A linear search by name. A missing format throws std::runtime_error rather than recording a
// gtest failure.
juce::AudioPluginFormat& HostEnvironment::format (const juce::String& name) const
{
    for (auto* f : formatManager.getFormats())
        if (f->getName() == name)
            return *f;

    throw std::runtime_error ("no format " + name.toStdString());
}

juce::PluginDescription HostEnvironment::describe (const juce::String& formatName, const juce::String& fileOrIdentifier) const
{
    juce::OwnedArray<juce::PluginDescription> types;
    format (formatName).findAllTypesForFile (types, fileOrIdentifier);

    // Exactly one type is required, so a file holding several plug-ins also throws.
    if (types.size() != 1)
        throw std::runtime_error ("no " + formatName.toStdString() + " plug-in at " + fileOrIdentifier.toStdString());

    return *types[0];
}

std::unique_ptr<juce::AudioPluginInstance> HostEnvironment::velundaWithFilter (const juce::File& wav)
{
    juce::String error;
    // On failure the error text is discarded and null is returned without loading a filter.
    auto instance = formatManager.createPluginInstance (velunda(), sampleRate, blockSize, error);

    if (instance != nullptr)
        loadFilterIntoVelunda (*instance, wav);

    return instance;
}

void runPostedCalls()
{
    // Each round posts a marker and pumps until it runs, so everything posted earlier has run by
    // then. Calls posted in turn by those get up to two more rounds.
    for (int round = 0; round < 3; ++round)
    {
        auto done = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([done] { *done = true; });
        ASSERT_TRUE (testing_support::pumpUntil ([done] { return *done; }));
    }
}

void loadFilterIntoVelunda (juce::AudioPluginInstance& velunda, const juce::File& wav)
{
    // Velunda's blob is a value tree whose "Engines" child holds each slot's file.
    const auto blob = testing_support::vst3ComponentState (velunda);
    auto state = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    auto engines = state.getChildWithName ("Engines");
    // Six engine slots are expected, and only slot 0's file is set.
    ASSERT_EQ (engines.getNumChildren(), 6);
    engines.getChild (0).setProperty ("LoadedFile", wav.getFullPathName(), nullptr);

    juce::MemoryOutputStream newBlob;
    state.writeToStream (newBlob);
    testing_support::setVst3ComponentState (velunda, newBlob.getMemoryBlock());
}

juce::AudioProcessorGraph::Node* findNode (const juce::AudioProcessorGraph& graph, const juce::String& name)
{
    // Returns the first node with that processor name, or null if none matches.
    for (auto* node : graph.getNodes())
        if (node->getProcessor()->getName() == name)
            return node;

    return nullptr;
}

void prepareStereo (juce::AudioProcessorGraph& graph)
{
    graph.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    graph.prepareToPlay (sampleRate, blockSize);
}

void connectStereo (juce::AudioProcessorGraph& graph, juce::AudioProcessorGraph::NodeID from, juce::AudioProcessorGraph::NodeID to)
{
    // EXPECT rather than ASSERT, so a refused connection is reported and the other channel is
    // still tried.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_TRUE (graph.addConnection ({ { from, ch }, { to, ch } }));
}

// Writes the same four attributes the graph reader looks for, on channels 0 and 1.
void addStereoConnections (juce::XmlElement& graphFile, int sourceUid, int destinationUid)
{
    for (int channel = 0; channel < 2; ++channel)
    {
        auto* connection = graphFile.createNewChildElement ("CONNECTION");
        connection->setAttribute ("srcFilter", sourceUid);
        connection->setAttribute ("srcChannel", channel);
        connection->setAttribute ("dstFilter", destinationUid);
        connection->setAttribute ("dstChannel", channel);
    }
}

juce::File writeFile (const juce::File& file, const juce::String& text)
{
    file.replaceWithText (text);
    return file;
}

juce::Array<juce::AlertWindow*> visibleAlerts()
{
    juce::Array<juce::AlertWindow*> alerts;
    auto& desktop = juce::Desktop::getInstance();

    // Checks only the desktop's top-level components and keeps the visible AlertWindows.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            if (alert->isVisible())
                alerts.add (alert);

    return alerts;
}

juce::int64 peakResidentBytes()
{
    // Zero-initialised, so a failed getrusage call yields 0 because its result is not checked.
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    // ru_maxrss is in kilobytes on Linux, hence the factor of 1024.
    return (juce::int64) usage.ru_maxrss * 1024;
}
} // namespace host_testing
