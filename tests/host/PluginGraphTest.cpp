// The graph document: a new graph, positions, adding plug-ins, the creation alert, the recent
// documents, the synchronous creation's second attempt and the window bookkeeping.

#include "HostTestSupport.h"
#include "windows/WindowKind.h"

#include <gtest/gtest.h>

using namespace host_testing;

namespace
{
// Tests of the PluginGraph document and its wrapped graph, each built fresh from a HostEnvironment
// and driven only through the document's public calls. Adding plug-ins and marking changes finish
// on the message loop, so the tests pump it with pumpUntil or runPostedCalls before checking.
// expectNewGraph holds the picture of an untouched document, and both the first test and the
// startNewGraph test check against it. Other tests cover clamped positions, one creation alert at
// a time, the recent-files list kept in the settings, the known-plugin fallback of
// createInstanceNow, and the WindowKind name helpers.
void expectNewGraph (PluginGraph& document)
{
    auto& graph = document.graph;
    ASSERT_EQ (graph.getNumNodes(), 2);

    const auto* input = findNode (graph, "Audio Input");
    const auto* output = findNode (graph, "Audio Output");
    ASSERT_NE (input, nullptr);
    ASSERT_NE (output, nullptr);

    // Positions are normalised to the 0..1 canvas, so the input starts at top centre and the
    // output at bottom centre.
    EXPECT_EQ (document.getNodePosition (input->nodeID), juce::Point<double> (0.5, 0.1));
    EXPECT_EQ (document.getNodePosition (output->nodeID), juce::Point<double> (0.5, 0.9));
    // A node without a useARA property yields a void var, which converts to false, so this also
    // passes when the property is absent.
    EXPECT_FALSE ((bool) input->properties["useARA"]);
    EXPECT_TRUE (graph.getConnections().empty());
    // A default File means the document has no file yet, which is why its title falls back to
    // Unnamed.
    EXPECT_EQ (document.getFile(), juce::File());
    EXPECT_EQ (document.getDocumentTitle(), "Unnamed");
    EXPECT_FALSE (document.hasChangedSinceSaved());
}

/** A VST3 description whose file does not exist. */
juce::PluginDescription missingPlugin (const juce::String& name)
{
    // The path under /nonexistent cannot load, so adding this description always fails and raises
    // the creation alert.
    juce::PluginDescription d;
    d.name = name;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/nonexistent/" + name + ".vst3";
    return d;
}
} // namespace

TEST (PluginGraph, StartsWithTheTwoBuiltInNodesAndNoChanges)
{
    HostEnvironment host;
    auto document = host.makeGraph();
    expectNewGraph (*document);

    // Nothing that was posted while building it marks it changed afterwards.
    testing_support::pumpFor (50);
    EXPECT_FALSE (document->hasChangedSinceSaved());
}

TEST (PluginGraph, NewForgetsTheFileAndTheNodes)
{
    HostEnvironment host;
    auto document = host.makeGraph();
    // addPluginAt finishes later on the message loop, so the node count reaches three only after
    // pumping.
    document->addPluginAt (PluginChoice (host.lv2 (mdaDelayUri)), { 0.2, 0.3 });
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return document->graph.getNumNodes() == 3; }));

    const auto file = host.folder.file ("chain.filtergraph");
    // With JUCE's saveAs flags all false, no overwrite warning, file chooser or failure message
    // can appear. The title then becomes the file name without its extension.
    ASSERT_TRUE (document->saveAs (file, false, false, false) == juce::FileBasedDocument::savedOk);
    EXPECT_EQ (document->getDocumentTitle(), "chain");

    document->startNewGraph();
    // Posted work from startNewGraph must run before the state matches a new document.
    runPostedCalls();
    expectNewGraph (*document);
}

TEST (PluginGraph, AddsAPluginAtItsPositionAndMarksTheDocumentChanged)
{
    HostEnvironment host;
    auto document = host.makeGraph();

    // Both coordinates lie outside the 0..1 canvas on purpose, to show that adding does not clamp.
    document->addPluginAt (PluginChoice (host.velunda()), { 1.25, -0.5 });
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return findNode (document->graph, "Velunda") != nullptr; }));

    const auto* node = findNode (document->graph, "Velunda");
    // The position from the canvas is kept as given; only setNodePosition limits it.
    EXPECT_EQ (document->getNodePosition (node->nodeID), juce::Point<double> (1.25, -0.5));
    EXPECT_TRUE (document->hasChangedSinceSaved());

    // Its buses are all enabled.
    for (const bool isInput : { true, false })
        for (int bus = 0; bus < node->getProcessor()->getBusCount (isInput); ++bus)
            EXPECT_TRUE (node->getProcessor()->getBus (isInput, bus)->isEnabled());

    // A new node gets an id above those in use.
    for (const auto* other : document->graph.getNodes())
        if (other != node)
            EXPECT_LT (other->nodeID.uid, node->nodeID.uid);
}

TEST (PluginGraph, PositionsAreLimitedToTheCanvas)
{
    HostEnvironment host;
    auto document = host.makeGraph();
    const auto id = findNode (document->graph, "Audio Input")->nodeID;

    // Each axis is clamped separately, so x = -0.2 rises to 0 and y = 1.7 falls to 1.
    document->setNodePosition (id, { -0.2, 1.7 });
    EXPECT_EQ (document->getNodePosition (id), juce::Point<double> (0.0, 1.0));
    document->setNodePosition (id, { 0.25, 0.75 });
    EXPECT_EQ (document->getNodePosition (id), juce::Point<double> (0.25, 0.75));

    // Id 999 is not in the graph, so setting its position stores nothing and reading it gives the
    // origin.
    const PluginGraph::NodeID missing { 999 };
    document->setNodePosition (missing, { 0.5, 0.5 });
    EXPECT_EQ (document->getNodePosition (missing), juce::Point<double>());
    EXPECT_EQ (document->graph.getNodeForId (missing), nullptr);
}

TEST (PluginGraph, ShowsOneCreationAlertAtATime)
{
    HostEnvironment host;
    auto document = host.makeGraph();
    ASSERT_TRUE (visibleAlerts().isEmpty());

    document->addPluginAt (PluginChoice (missingPlugin ("First")), { 0.5, 0.5 });
    ASSERT_TRUE (testing_support::pumpUntil ([] { return visibleAlerts().size() == 1; }));

    // The SafePointer turns null once this alert is deleted, which is how the test sees the second
    // failure replace it rather than stack beside it.
    const juce::Component::SafePointer<juce::AlertWindow> first (visibleAlerts()[0]);
    EXPECT_EQ (first->getName(), "Couldn't create plugin");
    // The alert tells its title and message as its accessible description.
    EXPECT_TRUE (first->getDescription().startsWith ("Couldn't create plugin. ")) << first->getDescription();

    // An internal node that does not exist reports the format's own text.
    juce::PluginDescription unknown;
    unknown.name = "MIDI Input";
    unknown.pluginFormatName = "Internal";
    document->addPluginAt (PluginChoice (unknown), { 0.5, 0.5 });
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return first == nullptr; }));

    const auto alerts = visibleAlerts();
    ASSERT_EQ (alerts.size(), 1);
    // The text after the title is the internal format's own error for an unknown name.
    EXPECT_EQ (alerts[0]->getDescription(), "Couldn't create plugin. Invalid internal plugin name");

    // Failed creations add no node and leave the document unchanged.
    EXPECT_EQ (document->graph.getNumNodes(), 2);
    EXPECT_FALSE (document->hasChangedSinceSaved());

    // Destroying the document closes its alert.
    document.reset();
    // No pumping happens before this check, so the alert must close during the document's
    // destruction.
    EXPECT_TRUE (visibleAlerts().isEmpty());
}

TEST (PluginGraph, KeepsTheTenNewestDocumentsNewestFirst)
{
    HostEnvironment host;
    auto document = host.makeGraph();
    EXPECT_EQ (document->getLastDocumentOpened(), juce::File());

    juce::Array<juce::File> files;

    // Twelve files are opened in turn, each becoming the newest entry.
    for (int i = 0; i < 12; ++i)
    {
        files.add (host.folder.file ("graph" + juce::String (i) + ".filtergraph"));
        document->setLastDocumentOpened (files.getLast());
    }

    auto expected = juce::StringArray();

    // Only the ten newest are kept, newest first: files 11 down to 2, with 0 and 1 dropped as the
    // oldest.
    for (int i = 11; i >= 2; --i)
        expected.add (files[i].getFullPathName());

    // The list is stored under recentFilterGraphFiles as full paths joined by newlines.
    EXPECT_EQ (host.settings->getValue ("recentFilterGraphFiles"), expected.joinIntoString ("\n"));
    EXPECT_EQ (document->getLastDocumentOpened(), files[11]);

    // Reopening a file already listed moves it to the front without a duplicate, so the list stays
    // at ten.
    document->setLastDocumentOpened (files[5]);
    expected.removeString (files[5].getFullPathName());
    expected.insert (0, files[5].getFullPathName());
    EXPECT_EQ (host.settings->getValue ("recentFilterGraphFiles"), expected.joinIntoString ("\n"));
    EXPECT_EQ (document->getLastDocumentOpened(), files[5]);
}

TEST (PluginGraph, ChangesToTheGraphMarkTheDocumentChanged)
{
    HostEnvironment host;
    auto document = host.makeGraph();
    const auto input = findNode (document->graph, "Audio Input")->nodeID;
    const auto output = findNode (document->graph, "Audio Output")->nodeID;

    prepareStereo (document->graph);
    // The posted calls run and the flag is cleared, so only the edits below can mark the document
    // changed.
    runPostedCalls();
    document->setChangedFlag (false);

    ASSERT_TRUE (document->graph.addConnection ({ { input, 0 }, { output, 0 } }));
    // Marking the change arrives through the message loop, hence pumpUntil rather than an
    // immediate check.
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return document->hasChangedSinceSaved(); }));

    document->setChangedFlag (false);
    document->graph.removeNode (input);
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return document->hasChangedSinceSaved(); }));
}

TEST (PluginGraph, SynchronousCreationFallsBackOnTheKnownPluginOfTheSameFormatAndId)
{
    HostEnvironment host;
    auto document = host.makeGraph();
    const auto velunda = host.velunda();

    // A saved description of a plug-in that has moved and been renamed since.
    auto saved = velunda;
    // The saved file path no longer exists and the name is stale, so only the format and uniqueId
    // can find the plug-in.
    saved.fileOrIdentifier = host.folder.file ("Moved.vst3").getFullPathName();
    saved.name = "Old name";

    // With no known plug-ins yet there is nothing to fall back on.
    EXPECT_EQ (document->createInstanceNow (PluginChoice (saved)), nullptr);

    // Another format's plug-in with the same id does not count.
    auto otherFormat = host.lv2 (mdaDelayUri);
    // The same uniqueId under the LV2 format must not match a VST3 description.
    otherFormat.uniqueId = velunda.uniqueId;
    host.knownPlugins.addType (otherFormat);
    EXPECT_EQ (document->createInstanceNow (PluginChoice (saved)), nullptr);

    host.knownPlugins.addType (velunda);
    // Once the VST3 is known, the instance comes from the known description, so it carries the
    // known name rather than "Old name".
    auto instance = document->createInstanceNow (PluginChoice (saved));
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Velunda");

    auto wrongId = saved;
    // An id that is off by one finds no known plug-in, even though the format matches.
    wrongId.uniqueId = velunda.uniqueId + 1;
    EXPECT_EQ (document->createInstanceNow (PluginChoice (wrongId)), nullptr);
}

TEST (WindowKind, NamesAndPropertyKeys)
{
    struct Case
    {
        WindowKind kind;
        const char* name;
    };

    const Case cases[] = { { WindowKind::normal, "Normal" }, { WindowKind::generic, "Generic" }, { WindowKind::programs, "Programs" },
                           { WindowKind::audioIO, "IO" },    { WindowKind::debug, "Debug" },     { WindowKind::araHost, "ARAHost" } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (windowKindName (c.kind), c.name);
        // Each property key is its prefix followed by the kind's name, such as uiLastX_Generic.
        EXPECT_EQ (lastXPropertyName (c.kind).toString(), juce::String ("uiLastX_") + c.name);
        EXPECT_EQ (lastYPropertyName (c.kind).toString(), juce::String ("uiLastY_") + c.name);
        EXPECT_EQ (openPropertyName (c.kind).toString(), juce::String ("uiopen_") + c.name);
    }

    EXPECT_EQ (numWindowKinds, 6);
    // Integers outside 0..5 give an empty name; 6 equals numWindowKinds, one past the last kind.
    EXPECT_EQ (windowKindName (-1), "");
    EXPECT_EQ (windowKindName (6), "");
    EXPECT_EQ (windowKindName (1), "Generic");
}
