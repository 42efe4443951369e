// Every way a graph's plug-ins leave it (deleting the node, "Delete All", "New", opening a graph,
// quitting), with plug-ins that make their teardown hard: one that calls its host from a thread of
// its own while it is deleted, one whose open editor keeps a descriptor ready in the host's run
// loop, and Debian's zam-plugins, which complain when their component goes before its parts.

#include "HostTestSupport.h"
#include "windows/WindowKind.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <optional>
#include <unistd.h>

using namespace host_testing;

namespace
{
/** Freed memory is overwritten while this exists, so that a use of it fails at once. */
class FreedMemoryPoison
{
public:
    FreedMemoryPoison() { mallopt (M_PERTURB, 0xa5); }
    ~FreedMemoryPoison() { mallopt (M_PERTURB, 0); }
};

/** What the process writes to its standard error while this exists, the plug-ins' complaints
    among it.
*/
class StandardErrorCapture
{
public:
    explicit StandardErrorCapture (const juce::File& file) : captureFile (file)
    {
        std::fflush (stderr);
        saved = dup (STDERR_FILENO);
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2 (fd, STDERR_FILENO);
        ::close (fd);
    }

    ~StandardErrorCapture() { restore(); }

    juce::String finish()
    {
        restore();
        return captureFile.loadFileAsString();
    }

private:
    void restore()
    {
        if (saved < 0)
            return;

        std::fflush (stderr);
        dup2 (saved, STDERR_FILENO);
        ::close (saved);
        saved = -1;
    }

    const juce::File captureFile;
    int saved = -1;
};

enum class Way
{
    deleteNode,
    deleteAll,
    newGraph,
    openGraph,
    quit
};

struct TeardownCase
{
    const char* name;
    Way way;
};

void PrintTo (const TeardownCase& teardownCase, std::ostream* os)
{
    *os << teardownCase.name;
}

const TeardownCase teardownCases[] = {
    { "DeleteNode", Way::deleteNode }, { "DeleteAll", Way::deleteAll }, { "New", Way::newGraph },
    { "Open", Way::openGraph },        { "Quit", Way::quit },
};

/** Runs the function from a message of its own, as a menu command, a dropped file or a timer runs,
    and waits until it has.
*/
void runFromMessage (std::function<void()> function)
{
    auto done = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([done, function = std::move (function)] {
        function();
        *done = true;
    });
    ASSERT_TRUE (testing_support::pumpUntil ([done] { return *done; }));
}

class Teardown : public testing::TestWithParam<TeardownCase>
{
protected:
    /** The plug-in at the path, added to the document as the "Create Plug-in" menu adds one, with
        its window of the given kind open, if any; the test holds no reference to its node.
    */
    juce::AudioProcessorGraph::NodeID addPlugin (const juce::String& path, std::optional<WindowKind> window)
    {
        const auto description = host.vst3 (path);
        document->addPluginAt (PluginChoice (description), { 0.5, 0.5 });
        EXPECT_TRUE (testing_support::pumpUntil ([&] { return findNode (document->graph, description.name) != nullptr; }));
        auto* node = findNode (document->graph, description.name);

        if (node == nullptr)
            return {};

        if (window.has_value())
            EXPECT_NE (document->showWindowFor (node, *window), nullptr);

        return node->nodeID;
    }

    /** The plug-ins leave the graph the way of this case; once they have, the message loop runs on
        for a while, as the host's does.
    */
    void leaveTheGraph (juce::AudioProcessorGraph::NodeID nodeId)
    {
        const auto otherGraph = writeFile (host.folder.file ("other.filtergraph"), "<FILTERGRAPH/>");

        switch (GetParam().way)
        {
            case Way::deleteNode:
                runFromMessage ([&] { document->removeNode (nodeId); });
                break;

            case Way::deleteAll:
                runFromMessage ([&] { document->clearGraph(); });
                break;

            case Way::newGraph:
                runFromMessage ([&] { document->startNewGraph(); });
                break;

            case Way::openGraph:
                runFromMessage ([&] { EXPECT_TRUE (document->loadDocument (otherGraph).wasOk()); });
                break;

            case Way::quit:
                // The windows first; the document, with the graph, half a second later.
                runFromMessage ([&] { document->closeAllWindows(); });
                testing_support::pumpFor (500);
                runFromMessage ([&] { document.reset(); });
                break;
        }

        testing_support::pumpFor (500);

        if (document != nullptr)
            EXPECT_EQ (document->graph.getNodeForId (nodeId), nullptr);
    }

    HostEnvironment host;
    std::unique_ptr<PluginGraph> document = host.makeGraph();
};
} // namespace

TEST_P (Teardown, APluginThatCallsItsHostWhileItIsDeletedFindsItAlive)
{
    // Everything that describes a plug-in: its window's title, and saving.
    const auto nodeId = addPlugin (TARSOMA_LATENCYONDELETE_VST3_PATH, WindowKind::generic);
    ASSERT_NE (nodeId.uid, 0u);
    EXPECT_NE (document->writeGraphXml(), nullptr);

    const FreedMemoryPoison poison;
    leaveTheGraph (nodeId);
}

TEST_P (Teardown, APluginEditorBusyInTheRunLoopGoesBeforeItsPlugin)
{
    const auto nodeId = addPlugin (TARSOMA_READYRUNLOOP_VST3_PATH, WindowKind::normal);
    ASSERT_NE (nodeId.uid, 0u);

    const FreedMemoryPoison poison;
    leaveTheGraph (nodeId);
}

TEST_P (Teardown, ZamPluginsAreDeletedWithoutComplaint)
{
    const juce::File zamComp ("/usr/lib/vst3/ZamComp.vst3");
    ASSERT_TRUE (zamComp.exists()) << "Debian's zam-plugins are not installed (scripts/install-deps.sh installs them)";

    const auto nodeId = addPlugin (zamComp.getFullPathName(), std::nullopt);
    ASSERT_NE (nodeId.uid, 0u);
    prepareStereo (document->graph);

    StandardErrorCapture capture (host.folder.file ("stderr.txt"));
    leaveTheGraph (nodeId);
    const auto complaints = capture.finish();

    EXPECT_FALSE (complaints.contains ("asked to delete component")) << complaints;
}

INSTANTIATE_TEST_SUITE_P (EveryWay, Teardown, testing::ValuesIn (teardownCases), [] (const auto& info) {
    return std::string (info.param.name);
});
