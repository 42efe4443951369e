// The parameter debug log: its lines and their format, gestures, the trimming of a long log, and
// parameters moved from other threads while the window is open.

#include "HostTestSupport.h"
#include "WindowTestSupport.h"
#include "WitnessPlugin.h"
#include "windows/PluginDebugWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace host_testing;
using Kind = PluginWindow::WindowKind;

namespace
{
// Tests the parameter debug log window by moving parameters on a witness plug-in or a loaded LV2
// delay and reading back the lines the window keeps. Each test makes a host environment and a
// graph, adds a plug-in node, opens its debug window through openLog, and then pumps the message
// loop with waitForLines or pumpUntil rather than reading the lines at once. The line formats, the
// trim from over 400 lines down to the newest 300, and the bounds on lines and memory under bursts
// from other threads are all checked from outside through getLines and the "Log" list box.
PluginDebugWindow* openLog (PluginGraph& document, const juce::AudioProcessorGraph::Node::Ptr& node)
{
    auto* window = document.showWindowFor (node, Kind::debug);
    // showWindowFor may return null, and the dynamic_cast turns an editor of any other type into
    // null as well, so every caller asserts on the result before using it.
    return window != nullptr ? dynamic_cast<PluginDebugWindow*> (editorOf (*window)) : nullptr;
}

bool waitForLines (const PluginDebugWindow& log, int numLines)
{
    // The count must match exactly, so a surplus line fails the wait just as a missing one does.
    return testing_support::pumpUntil ([&] { return log.getLines().size() == numLines; });
}
} // namespace

TEST (DebugLogWindow, WritesOneLinePerChangeAndGestureInItsFormat)
{
    HostEnvironment host;
    auto document = host.makeGraph();
    auto witness = std::make_unique<WitnessPlugin>();
    auto* plugin = witness.get();
    const auto node = addInstance (*document, std::move (witness));
    auto* log = openLog (*document, node);
    ASSERT_NE (log, nullptr);

    // The banner is always the first line, so events start at index 1.
    ASSERT_EQ (log->getLines(), juce::StringArray ("Parameter debug log started"));

    plugin->level->setValueNotifyingHost (0.25f);
    plugin->level->setValueNotifyingHost (1.0f);
    plugin->longNamed->beginChangeGesture();
    plugin->longNamed->setValueNotifyingHost (0.5f);
    plugin->longNamed->endChangeGesture();
    // Two changes, a gesture start, one change and a gesture end make five events, plus the banner
    // gives six.
    ASSERT_TRUE (waitForLines (*log, 6));

    const auto& lines = log->getLines();
    // Format: quoted name, index in brackets, the parameter's own text quoted, then the raw value
    // to four decimals; getText keeps the test independent of how the plug-in formats values.
    EXPECT_EQ (lines[1], "parameter change \"Level\" [0]: " + plugin->level->getText (0.25f, 1024).quoted() + " (0.2500)");
    EXPECT_EQ (lines[2], "parameter change \"Level\" [0]: " + plugin->level->getText (1.0f, 1024).quoted() + " (1.0000)");
    // The name is cut to 30 characters, which is exactly "A parameter whose name runs pa".
    EXPECT_EQ (lines[3], "gesture \"A parameter whose name runs pa\" [1]: start");
    // Only the ends of this line are checked, since its text for 0.5 is not computed here.
    EXPECT_TRUE (lines[4].startsWith ("parameter change \"A parameter whose name runs pa\" [1]: \""));
    EXPECT_TRUE (lines[4].endsWith ("\" (0.5000)"));
    EXPECT_EQ (lines[5], "gesture \"A parameter whose name runs pa\" [1]: end");

    auto* list = findChild<juce::ListBox> (*log, "Log");
    ASSERT_NE (list, nullptr);
    // The list box shows one row per stored line.
    EXPECT_EQ (list->getModel()->getNumRows(), 6);
}

TEST (DebugLogWindow, KeepsBetweenThreeAndFourHundredLinesTrimmingBeforeItAppends)
{
    HostEnvironment host;
    auto document = host.makeGraph();
    auto witness = std::make_unique<WitnessPlugin>();
    auto* level = witness->level;
    const auto node = addInstance (*document, std::move (witness));
    auto* log = openLog (*document, node);
    ASSERT_NE (log, nullptr);

    // Each call logs one line, as the waits below show; values cycle through 0.00 to 0.99.
    const auto change = [&] (int numChanges) {
        for (int i = 0; i < numChanges; ++i)
            level->setValueNotifyingHost ((float) (i % 100) / 100.0f);
    };

    change (349);
    // 349 changes plus the banner make 350 lines, under the 400 limit.
    ASSERT_TRUE (waitForLines (*log, 350));

    // All 500 reach the list in one update: the list was not over the limit before it.
    change (500);
    // 350 + 500 = 850; no trim yet, because trimming only happens before an append, when the list
    // is already over the limit.
    ASSERT_TRUE (waitForLines (*log, 850));

    // The next update first trims to the newest 300.
    const auto newestBefore = log->getLines()[849];
    change (1);
    // 850 lines are trimmed to the newest 300 and the new change is appended, giving 301, so the
    // old newest line moves to index 299.
    ASSERT_TRUE (waitForLines (*log, 301));
    EXPECT_EQ (log->getLines()[299], newestBefore);
}

TEST (DebugLogWindow, AProcessorWithoutParametersShowsOnlyTheFirstLine)
{
    HostEnvironment host;
    auto document = host.makeGraph();
    auto* input = findNode (document->graph, "Audio Input");
    ASSERT_NE (input, nullptr);
    ASSERT_TRUE (input->getProcessor()->getParameters().isEmpty());

    // Built directly on the processor without a window; runPostedCalls and pumpFor give any posted
    // update time to land before checking that only the banner is there.
    PluginDebugWindow log (*input->getProcessor());
    runPostedCalls();
    testing_support::pumpFor (100);
    EXPECT_EQ (log.getLines(), juce::StringArray ("Parameter debug log started"));
}

TEST (DebugLogWindow, LogsParametersMovedOnTheAudioThreadWhileItIsOpen)
{
    HostEnvironment host;
    auto document = host.makeGraph();
    const auto node = addAndWait (*document, host.lv2 (mdaDelayUri));
    ASSERT_NE (node, nullptr);
    auto* processor = node->getProcessor();
    ASSERT_GE (processor->getParameters().size(), 2);

    auto* log = openLog (*document, node);
    ASSERT_NE (log, nullptr);

    auto& graph = document->graph;
    // The graph must be prepared before the audio thread calls processBlock.
    prepareStereo (graph);

    // The audio thread renders blocks and applies automation to two parameters between them, as
    // a host does, while the message thread keeps the window going.
    constexpr int numBlocks = 2000;
    std::atomic<bool> finished { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        auto* first = processor->getParameters()[0];
        auto* second = processor->getParameters()[1];

        for (int i = 0; i < numBlocks; ++i)
        {
            first->beginChangeGesture();
            first->setValueNotifyingHost ((float) (i % 64) / 64.0f);
            first->endChangeGesture();
            // The second parameter gets 1.0 only in the last block, so a last line ending
            // "(1.0000)" marks the final change arriving. Each block yields four events, 8000 in
            // all.
            second->setValueNotifyingHost (i == numBlocks - 1 ? 1.0f : 0.5f);
            buffer.clear();
            graph.processBlock (buffer, midi);
        }

        finished = true;
    });

    // The line count must exceed one so the banner is never taken for the final change.
    const auto lastLineArrived = testing_support::pumpUntil (
        [&] { return finished && log->getLines().size() > 1 && log->getLines()[log->getLines().size() - 1].endsWith ("(1.0000)"); }, 60000);
    // Joined before the assert, so the thread cannot outlive the locals it captures even when the
    // wait failed.
    audio.join();
    ASSERT_TRUE (lastLineArrived);

    const auto& lines = log->getLines();
    EXPECT_LE (lines.size(), 400 + 16384 + 1);

    const auto secondName = processor->getParameters()[1]->getName (30);
    EXPECT_TRUE (lines[lines.size() - 1].startsWith ("parameter change " + secondName.quoted() + " [1]: "));
    EXPECT_TRUE (lines.contains ("gesture " + processor->getParameters()[0]->getName (30).quoted() + " [0]: start"));
    // Releases what prepareStereo set up once rendering has stopped.
    graph.releaseResources();
}

TEST (DebugLogWindow, StaysResponsiveAndSmallUnderAnAutomationBurst)
{
    HostEnvironment host;
    auto document = host.makeGraph();
    const auto node = addAndWait (*document, host.lv2 (mdaDelayUri));
    ASSERT_NE (node, nullptr);
    auto* parameter = node->getProcessor()->getParameters()[0];

    auto* log = openLog (*document, node);
    ASSERT_NE (log, nullptr);

    // Baseline for the peak-memory growth checked at the end.
    const auto memoryBefore = peakResidentBytes();
    std::atomic<bool> stop { false };
    std::atomic<int> numChanges { 0 };

    std::thread automation ([&] {
        // Changes as fast as the thread can go until stop is set.
        for (int i = 0; ! stop; ++i)
        {
            parameter->setValueNotifyingHost ((float) (i % 1000) / 1000.0f);
            ++numChanges;
        }
    });

    // While the changes pour in, calls posted to the message thread still run, and the list stays
    // within its bounds.
    int maxLines = 0;
    bool responsive = true;

    // Each round posts a call to the message thread and waits for it to run, stopping at the first
    // round that times out.
    for (int round = 0; round < 20 && responsive; ++round)
    {
        // Shared so the posted lambda still owns the flag if its round timed out and it runs
        // later.
        auto ran = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([ran] { ran->store (true); });
        responsive = testing_support::pumpUntil ([&] { return ran->load(); }, 30000);
        // Samples the list size between rounds to catch its largest value during the burst.
        maxLines = juce::jmax (maxLines, log->getLines().size());
    }

    // Read before stopping, so it counts only the changes made during the rounds.
    const auto burstChanges = numChanges.load();
    stop = true;
    automation.join();

    EXPECT_TRUE (responsive);
    // More than 1000 changes proves there really was a burst.
    EXPECT_GT (burstChanges, 1000);
    EXPECT_LE (maxLines, 400 + 16384 + 1);
    // Peak resident memory may grow by less than 64 MiB.
    EXPECT_LT (peakResidentBytes() - memoryBefore, (juce::int64) 64 * 1024 * 1024);
}
