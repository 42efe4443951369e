// The graph editor canvas: rebuilding its boxes and wires, as it does on every change message,
// and painting it whole, for graphs of 20, 100 and 300 LV2 plug-ins with two wires each; and a box
// dragged 60 steps with the pen on the 100-node graph, each step the drag event (which stores the
// position and rebuilds the canvas) and the window's repaint of what the step changed.
//
// Runs under a display (xvfb-run): the canvas lies in a window on screen.

#include "TestPluginTypes.h"
#include "canvas/GraphEditorPanel.h"
#include "canvas/PluginComponent.h"
#include "document/PluginGraph.h"
#include "formats/HostFormats.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <chrono>
#include <ctime>
#include <cstdlib>

namespace
{
constexpr int canvasWidth = 1600;
constexpr int canvasHeight = 1000;

/** A document, a canvas on it in a window on screen, and the LV2 plug-ins to fill it with. */
class CanvasBench
{
public:
    CanvasBench()
    {
        addHostFormats (formatManager);

        juce::PropertiesFile::Options options;
        options.applicationName = "TarsomaBench";
        options.filenameSuffix = "settings";
        options.millisecondsBeforeSaving = -1;
        settings = std::make_unique<juce::PropertiesFile> (folder.getChildFile ("bench.settings"), options);

        for (auto* description : findVelundaAndMdaPlugins (formatManager))
            if (description->pluginFormatName == "LV2")
                plugins.add (*description);

        document = std::make_unique<PluginGraph> (formatManager, knownPlugins, *settings);
        pumpPostedCalls();

        window = std::make_unique<juce::DocumentWindow> ("canvas", juce::Colours::black, 0);
        panel = std::make_unique<GraphEditorPanel> (*document);
        panel->setSize (canvasWidth, canvasHeight);
        window->setContentNonOwned (panel.get(), true);
        window->setVisible (true);
    }

    ~CanvasBench()
    {
        window->clearContentComponent();
        panel.reset();
        window.reset();
        document.reset();
        folder.deleteRecursively();
    }

    /** Fills the graph with that many plug-ins on a grid, each wired to the next by two wires. */
    void fill (int numNodes)
    {
        if (document->graph.getNumNodes() == numNodes)
            return;

        document->clearGraph();
        juce::Array<juce::AudioProcessorGraph::NodeID> ids;
        const auto columns = (int) std::ceil (std::sqrt ((double) numNodes * 1.6));

        for (int i = 0; i < numNodes; ++i)
        {
            auto instance = document->createInstanceNow (PluginChoice (plugins.getReference (i % plugins.size())));
            auto node = document->graph.addNode (std::move (instance), {}, juce::AudioProcessorGraph::UpdateKind::async);
            document->setNodePosition (node->nodeID,
                                       { (0.5 + i % columns) / columns, (0.5 + i / columns) / std::ceil (numNodes / (double) columns) });
            ids.add (node->nodeID);
        }

        for (int i = 0; i < numNodes; ++i)
            for (int channel = 0; channel < 2; ++channel)
                document->graph.addConnection ({ { ids[i], channel }, { ids[(i + 1) % numNodes], channel } },
                                               juce::AudioProcessorGraph::UpdateKind::async);

        panel->rebuildComponents();
        pumpPostedCalls();
    }

    void paintAll()
    {
        juce::Graphics g (image);
        panel->paintEntireComponent (g, false);
    }

    static void pumpPostedCalls()
    {
        for (int i = 0; i < 20; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("canvas-bench", {}, false);
    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;
    std::unique_ptr<juce::PropertiesFile> settings;
    juce::Array<juce::PluginDescription> plugins;
    std::unique_ptr<PluginGraph> document;
    std::unique_ptr<juce::DocumentWindow> window;
    std::unique_ptr<GraphEditorPanel> panel;
    juce::Image image { juce::Image::ARGB, canvasWidth, canvasHeight, true };
};

/** Made by main while the framework is initialised. */
std::unique_ptr<CanvasBench> bench;

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

int countBoxes()
{
    int boxes = 0;

    for (auto* child : bench->panel->getChildren())
        if (dynamic_cast<GraphEditorPanel::PluginComponent*> (child) != nullptr)
            ++boxes;

    return boxes;
}

void BM_RebuildComponents (benchmark::State& state)
{
    bench->fill ((int) state.range (0));

    for (auto _ : state)
        bench->panel->rebuildComponents();

    state.SetLabel (std::to_string (countBoxes()) + " boxes, " + std::to_string (bench->document->graph.getConnections().size())
                    + " wires");
}

void BM_RebuildComponentsFromNothing (benchmark::State& state)
{
    bench->fill ((int) state.range (0));

    for (auto _ : state)
    {
        auto fresh = std::make_unique<GraphEditorPanel> (*bench->document);
        fresh->setSize (canvasWidth, canvasHeight);
        fresh->rebuildComponents();
        benchmark::DoNotOptimize (fresh.get());

        // Deleting it is not part of the rebuild.
        state.PauseTiming();
        fresh.reset();
        state.ResumeTiming();
    }
}

void BM_FullRepaint (benchmark::State& state)
{
    bench->fill ((int) state.range (0));

    for (auto _ : state)
        bench->paintAll();
}

void BM_BoxDragSixtySteps (benchmark::State& state)
{
    bench->fill (100);
    auto* box = dynamic_cast<GraphEditorPanel::PluginComponent*> (bench->panel->getChildren().getFirst());
    auto* peer = bench->panel->getPeer();

    if (box == nullptr || peer == nullptr)
    {
        state.SkipWithError ("no box on screen");
        return;
    }

    auto time = juce::Time::currentTimeMillis();
    const auto send = [&] (juce::Point<float> position, juce::ModifierKeys buttons) {
        time += 10;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::pen, position, buttons, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, time);
    };

    // Wall-clock time per step, and the message thread's own CPU time, which leaves out the
    // time other processes on a busy machine take the core away.
    double worst = 0.0, total = 0.0, worstCpu = 0.0, worstPress = 0.0;
    int steps = 0, overFrame = 0;

    for (auto _ : state)
    {
        const auto grip = peer->getComponent().getLocalPoint (box, juce::Point<float> (10.0f, 20.0f));
        send (grip, {});
        send (grip, {});
        send (grip, juce::ModifierKeys::leftButtonModifier);

        // The press brings the box to the front and repaints it: that is no drag step.
        const auto pressStart = std::chrono::steady_clock::now();
        peer->performAnyPendingRepaintsNow();
        worstPress = juce::jmax (worstPress, std::chrono::duration<double> (std::chrono::steady_clock::now() - pressStart).count());

        for (int step = 1; step <= 60; ++step)
        {
            const auto start = std::chrono::steady_clock::now();
            const auto cpuStart = threadCpuSeconds();
            send (grip + juce::Point<float> (4.0f * (float) step, 2.0f * (float) step), juce::ModifierKeys::leftButtonModifier);

            // What the window repaints for that step (the box's old and new place and its wires),
            // painted and put on the screen now rather than at the next repaint timer.
            peer->performAnyPendingRepaintsNow();
            const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            worstCpu = juce::jmax (worstCpu, threadCpuSeconds() - cpuStart);
            worst = juce::jmax (worst, seconds);
            overFrame += seconds > 1.0 / 60.0 ? 1 : 0;
            total += seconds;
            ++steps;
        }

        send (grip + juce::Point<float> (240.0f, 120.0f), {});
        time += 2000;
    }

    state.counters["worst_step_ms"] = worst * 1000.0;
    state.counters["worst_step_cpu_ms"] = worstCpu * 1000.0;
    state.counters["steps_over_frame"] = overFrame;
    state.counters["steps"] = steps;
    state.counters["worst_press_repaint_ms"] = worstPress * 1000.0;
    state.counters["mean_step_ms"] = steps > 0 ? total * 1000.0 / steps : 0.0;
}

BENCHMARK (BM_RebuildComponents)->ArgName ("nodes")->Arg (20)->Arg (100)->Arg (300)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RebuildComponentsFromNothing)->ArgName ("nodes")->Arg (20)->Arg (100)->Arg (300)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FullRepaint)->ArgName ("nodes")->Arg (20)->Arg (100)->Arg (300)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_BoxDragSixtySteps)->Unit (benchmark::kMillisecond)->Iterations (20);
} // namespace

int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

int main (int argc, char** argv)
{
    // On a bare X server some atoms the framework asks for do not exist.
    XSetErrorHandler (ignoreXError);

    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("canvas-bench-home", {}, false);
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    {
        const juce::ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize (&argc, argv);
        bench = std::make_unique<CanvasBench>();
        benchmark::RunSpecifiedBenchmarks();
        bench.reset();
        benchmark::Shutdown();
    }

    home.deleteRecursively();
    return 0;
}
