// Tarsoma's start-up, measured on the built executable as a user starts it: from starting the
// process to its window showing with an empty graph, and to a 20-node graph of Velunda and LV2
// plug-ins opened from the command line (the title names the file once the graph has loaded).
// Also the "Create Plug-in" menu built for a known list of 2,000 plug-ins, in every order.
//
// Runs under a display (xvfb-run); each start has a HOME of its own.

#include "app/MainHostWindow.h"
#include "app/PluginHostApp.h"
#include "TarsomaProcess.h"
#include "TestPluginTypes.h"
#include "document/PluginGraph.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <cstdlib>

namespace
{
juce::File makeHome()
{
    auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tarsoma-bench-home", {}, false);
    home.createDirectory();
    return home;
}

/** A graph file of Velunda and mda LV2 plug-ins, 20 nodes in all. */
juce::File writeTwentyNodeGraph (const juce::File& folder)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    const auto found = findVelundaAndMdaPlugins (formats);

    juce::XmlElement root ("FILTERGRAPH");

    for (int i = 0; i < 20; ++i)
    {
        auto* filter = root.createNewChildElement ("FILTER");
        filter->setAttribute ("uid", i + 10);
        filter->setAttribute ("x", 0.1 + 0.04 * i);
        filter->setAttribute ("y", 0.5);
        filter->addChildElement (found[i % found.size()]->createXml().release());
    }

    const auto file = folder.getChildFile ("twenty.filtergraph");
    root.writeTo (file);
    return file;
}

/** The host's application object in this process, with 2,000 made-up plug-ins known. */
class HostInProcess
{
public:
    HostInProcess()
    {
        app.initialise ({});

        auto& known = app.getMainWindow()->knownPlugins;
        const juce::StringArray categories { "Effect", "Delay", "Reverb", "Dynamics", "EQ", "Filter", "Synth", "Analyzer" };

        for (int i = 0; i < 2000; ++i)
        {
            juce::PluginDescription d;
            d.name = "Plugin " + juce::String (i % 1700);
            d.pluginFormatName = (i % 3 == 0) ? "LV2" : "VST3";
            d.manufacturerName = "Maker " + juce::String (i % 40);
            d.category = categories[i % categories.size()];
            d.fileOrIdentifier = "/usr/lib/vst3/Folder" + juce::String (i % 25) + "/Plugin" + juce::String (i) + ".vst3";
            d.uniqueId = i + 1;
            d.deprecatedUid = i + 1;
            known.addType (d);
        }
    }

    ~HostInProcess() { app.shutdown(); }

    PluginHostApp app;
};

/** Made by main while the framework is initialised. */
std::unique_ptr<HostInProcess> hostInProcess;

void startAndClose (benchmark::State& state, const juce::StringArray& arguments, const juce::String& title)
{
    for (auto _ : state)
    {
        const auto home = makeHome();
        const auto start = std::chrono::steady_clock::now();

        {
            TarsomaProcess host (home, arguments);

            if (! host.waitForWindow (60000) || ! host.waitForTitle (title, 60000))
            {
                state.SkipWithError ("Tarsoma did not show its window");
                break;
            }

            // Ended by the process object: a graph whose plug-ins report changes after loading
            // would ask to be saved on a close.
            state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        }

        home.deleteRecursively();
    }
}

void BM_StartToWindowWithEmptyGraph (benchmark::State& state)
{
    startAndClose (state, {}, "Tarsoma");
}

void BM_StartToTwentyNodeGraphOpened (benchmark::State& state)
{
    const auto folder = makeHome();
    const auto graph = writeTwentyNodeGraph (folder);

    // The same file opened in this process must give all its nodes, or the timing means nothing.
    auto& document = *hostInProcess->app.getMainWindow()->getGraph();

    if (! document.loadFrom (graph, false).wasOk() || document.graph.getNumNodes() != 20)
    {
        state.SkipWithError ("the 20-node graph does not load");
        return;
    }

    document.clearGraph();
    startAndClose (state, { graph.getFullPathName() }, "twenty.filtergraph - Tarsoma");
    folder.deleteRecursively();
}

BENCHMARK (BM_StartToWindowWithEmptyGraph)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK (BM_StartToTwentyNodeGraphOpened)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);

//==============================================================================

void BM_CreatePluginMenuFor2000Plugins (benchmark::State& state)
{
    auto& window = *hostInProcess->app.getMainWindow();
    window.pluginMenu.order = (juce::KnownPluginList::SortMethod) state.range (0);

    for (auto _ : state)
    {
        juce::PopupMenu menu;
        window.pluginMenu.buildCreatePluginMenu (menu);
        benchmark::DoNotOptimize (menu);
    }

    state.SetLabel (juce::String (window.pluginMenu.entries.size()).toStdString() + " entries");
}

BENCHMARK (BM_CreatePluginMenuFor2000Plugins)
    ->ArgName ("sortMethod")
    ->Arg (juce::KnownPluginList::defaultOrder)
    ->Arg (juce::KnownPluginList::sortAlphabetically)
    ->Arg (juce::KnownPluginList::sortByCategory)
    ->Arg (juce::KnownPluginList::sortByManufacturer)
    ->Arg (juce::KnownPluginList::sortByFileSystemLocation)
    ->Unit (benchmark::kMillisecond);
} // namespace

int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

int main (int argc, char** argv)
{
    // On a bare X server some atoms the framework asks for do not exist; the host in this process
    // is no stand-alone application, so the framework leaves X errors to the program.
    XSetErrorHandler (ignoreXError);

    const auto home = makeHome();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    {
        const juce::ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize (&argc, argv);
        hostInProcess = std::make_unique<HostInProcess>();
        benchmark::RunSpecifiedBenchmarks();
        hostInProcess.reset();
        benchmark::Shutdown();
    }

    home.deleteRecursively();
    return 0;
}
