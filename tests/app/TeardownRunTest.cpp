// The built Tarsoma quitting, as a user quits it, with a graph of plug-ins that make their teardown
// hard: one that calls its host from a thread of its own while it is deleted, and one whose open
// editor keeps a descriptor ready in the host's run loop. Freed memory is overwritten in the host
// (MALLOC_PERTURB_), so that a use of it after the plug-ins went ends the host at once.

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
juce::File writeTeardownGraph (HostEnvironment& environment, const juce::File& file)
{
    auto document = environment.makeGraph();

    for (const auto* path : { TARSOMA_LATENCYONDELETE_VST3_PATH, TARSOMA_READYRUNLOOP_VST3_PATH })
        document->addPluginAt (PluginChoice (environment.vst3 (path)), { 0.5, 0.5 });

    EXPECT_TRUE (testing_support::pumpUntil ([&] { return document->graph.getNumNodes() == 4; }));

    for (const auto& [name, kind] :
         { std::pair { "LatencyOnDelete", WindowKind::generic }, std::pair { "ReadyRunLoop", WindowKind::normal } })
        if (auto* node = findNode (document->graph, name))
            node->properties.set (openPropertyName (kind), true);

    EXPECT_TRUE (document->saveDocument (file).wasOk());
    return file;
}
} // namespace

TEST (TeardownRun, QuittingWithThePluginsWindowsOpenEndsCleanly)
{
    HostEnvironment environment;
    const auto graphFile = writeTeardownGraph (environment, environment.folder.file ("teardown.filtergraph"));

    testing_support::TemporaryFolder home;
    juce::StringPairArray variables;
    variables.set ("MALLOC_PERTURB_", "165");
    TarsomaProcess host (home.get(), { graphFile.getFullPathName() }, {}, variables);

    ASSERT_TRUE (host.waitForWindow());
    // The graph, and with it the plug-ins' windows, is open once the title names its file.
    ASSERT_TRUE (host.waitForTitle ("teardown.filtergraph - Tarsoma")) << host.getTitle() << "\n" << host.getErrorOutput();

    host.requestClose();
    EXPECT_EQ (host.waitForExit (60000), 0) << host.getErrorOutput();
}
