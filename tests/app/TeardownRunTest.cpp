// The built Tarsoma quitting, as a user quits it, with windows open that make its teardown hard:
// those of a graph of plug-ins, one that calls its host from a thread of its own while it is
// deleted and one whose open editor keeps a descriptor ready in the host's run loop; and every
// window kind of the built-in nodes, each of which asks for the audio settings, whose device
// selector must go before the device manager. Freed memory is overwritten in the host
// (MALLOC_PERTURB_), so that a use of it after its owner went ends the host at once.

#include "HostTestSupport.h"
#include "TarsomaProcess.h"
#include "windows/WindowKind.h"

#include <gtest/gtest.h>

using namespace host_testing;

namespace
{
/** A graph of the two test plug-ins, each with a window open: the editor of the one, the generic
    editor of the other.
*/
void openTeardownPluginsWindows (HostEnvironment& environment, PluginGraph& document)
{
    for (const auto* path : { TARSOMA_LATENCYONDELETE_VST3_PATH, TARSOMA_READYRUNLOOP_VST3_PATH })
        document.addPluginAt (PluginChoice (environment.vst3 (path)), { 0.5, 0.5 });

    EXPECT_TRUE (testing_support::pumpUntil ([&] { return document.graph.getNumNodes() == 4; }));

    for (const auto& [name, kind] :
         { std::pair { "LatencyOnDelete", WindowKind::generic }, std::pair { "ReadyRunLoop", WindowKind::normal } })
        if (auto* node = findNode (document.graph, name))
            node->properties.set (openPropertyName (kind), true);
}

/** The built-in nodes alone, with a window of every kind open: each is the audio settings. */
void openBuiltInNodesWindows (HostEnvironment&, PluginGraph& document)
{
    for (auto* node : document.graph.getNodes())
        for (int kind = 0; kind < numWindowKinds; ++kind)
            node->properties.set (openPropertyName ((WindowKind) kind), true);
}
} // namespace

TEST (TeardownRun, QuittingWithWindowsOpenEndsCleanly)
{
    struct Case
    {
        const char* name;
        void (*openWindows) (HostEnvironment&, PluginGraph&);
        const char* windowShown; // besides the main window, if the test can name it
    };

    for (const auto& c : { Case { "the plug-ins' windows", openTeardownPluginsWindows, nullptr },
                           Case { "every window of the built-in nodes", openBuiltInNodesWindows, "Audio Settings" } })
    {
        SCOPED_TRACE (c.name);
        HostEnvironment environment;
        const auto graphFile = environment.folder.file ("teardown.filtergraph");
        auto document = environment.makeGraph();
        c.openWindows (environment, *document);
        ASSERT_TRUE (document->saveDocument (graphFile).wasOk());

        // Freed memory is overwritten and the heap checked at every call, so that a use of freed
        // memory ends the host.
        testing_support::TemporaryFolder home;
        juce::StringPairArray variables;
        variables.set ("MALLOC_PERTURB_", "165");
        variables.set ("MALLOC_CHECK_", "3");
        TarsomaProcess host (home.get(), { graphFile.getFullPathName() }, {}, variables);

        ASSERT_TRUE (host.waitForWindow());
        // The graph, and with it the windows, is open once the title names its file.
        ASSERT_TRUE (host.waitForTitle ("teardown.filtergraph - Tarsoma")) << host.getTitle() << "\n" << host.getErrorOutput();

        if (c.windowShown != nullptr)
            ASSERT_TRUE (host.waitForWindowTitled (c.windowShown)) << host.getErrorOutput();

        host.requestClose();
        EXPECT_EQ (host.waitForExit (60000), 0) << host.getErrorOutput();
    }
}
