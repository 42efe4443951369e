// The node menu, opened with a right click on a box and an entry chosen from the menu on screen:
// its entries for each kind of node, and what deleting, disconnecting, bypassing, testing the
// state and choosing the window scaling do to the graph and the settings.

#include "CanvasFixture.h"

#include "document/AutoScale.h"
#include "document/PluginGraph.h"
#include "formats/InternalPluginFormat.h"

namespace
{
// The LV2 URI of the delay plug-in: addLv2 takes it to add a node, and describe takes it to build
// the description whose identifier keys the settings and which the hand-written graph file embeds.
constexpr const char* mdaDelay = "http://drobilla.net/plugins/mda/Delay";

using Connection = juce::AudioProcessorGraph::Connection;

/** The menu's entries: "---" for a separator, a submenu's name followed by " >". */
juce::StringArray describeMenu (const juce::PopupMenu& menu)
{
    // Only the top level is walked, so a submenu's own entries never appear, just its name with "
    // >"; one comparison then checks a whole menu's entries and their order.
    juce::StringArray entries;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // The separator test comes first, so a separator reads "---" whatever its text; an item
        // with a submenu gets " >" after its text, as in "Auto-scale window >".
        entries.add (item.isSeparator ? juce::String ("---") : item.subMenu != nullptr ? item.text + " >" : item.text);
    }

    return entries;
}

// Returns the submenu of the first top-level item with that text, or null when no item has it or
// that item has no submenu; the callers dereference the result at once, so the name must be on the
// menu.
const juce::PopupMenu* findSubMenu (const juce::PopupMenu& menu, const juce::String& name)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == name)
            return it.getItem().subMenu.get();

    return nullptr;
}

// Collects, in menu order, the text of each ticked top-level item; applied to the scaling submenu
// it shows which mode is chosen.
juce::StringArray tickedItems (const juce::PopupMenu& menu)
{
    juce::StringArray ticked;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().isTicked)
            ticked.add (it.getItem().text);

    return ticked;
}
} // namespace

// Adds to the canvas fixture a way to open a node's menu by hand and to close every menu, which
// the tests use between steps.
class NodeMenuTest : public CanvasFixture
{
protected:
    /** Opens the node menu with a right click and returns what it holds, the menu left open. */
    juce::StringArray openNodeMenu (NodeID node)
    {
        auto& b = box (node);
        // The right click goes through the window's peer onto the box centre, so the box's own
        // mouse handling opens the menu it keeps in nodeMenu.
        pointer.rightClick (b, b.getLocalBounds().getCentre().toFloat());
        // Every node menu has "Toggle Bypass", so its showing proves the menu is on screen for any
        // kind of node; EXPECT rather than ASSERT lets the caller carry on and fail on the
        // contents.
        EXPECT_NE (waitForMenuItem ("Toggle Bypass"), nullptr);
        // An empty list when the box holds no menu, so the caller's comparison fails instead of
        // dereferencing null.
        return b.nodeMenu != nullptr ? describeMenu (*b.nodeMenu) : juce::StringArray();
    }

    void closeMenus()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        // Waiting until every menu is gone keeps the next right click from landing while a menu
        // still shows.
        waitForMenusClosed();
    }
};

TEST_F (NodeMenuTest, TheEntriesFollowTheNode)
{
    // The entries each menu starts with; the optional "Show plugin GUI" comes next, then windows,
    // then the optional scaling submenu, then tail.
    const juce::StringArray head { "Delete this filter", "Disconnect all pins", "Toggle Bypass", "---" };
    const juce::StringArray windows { "Show all programs", "Show all parameters", "Show debug log" };
    const juce::StringArray tail { "---", "Configure Audio I/O", "Test state save/load", "---", "Save plugin state", "Load plugin state" };

    // Concatenates the parts in the order given, so each expected list reads as the menu does from
    // top to bottom.
    const auto join = [] (std::initializer_list<juce::StringArray> parts) {
        juce::StringArray all;

        for (const auto& part : parts)
            all.addArray (part);

        return all;
    };

    // One kind of node: the label SCOPED_TRACE shows on failure, the node, and its whole menu.
    struct Case
    {
        const char* what;
        NodeID node;
        juce::StringArray expected;
    };

    // Velunda has an editor; the test plug-in has none; the built-in nodes are no VST or LV2
    // plug-ins and have no window scaling.
    const Case cases[] {
        { "Velunda", addVst3 (VELUNDA_VST3_PATH, { 0.3, 0.4 }),
          join ({ head, { "Show plugin GUI" }, windows, { "Auto-scale window >" }, tail }) },
        { "StateEcho", addVst3 (TARSOMA_STATEECHO_VST3_PATH, { 0.7, 0.4 }), join ({ head, windows, { "Auto-scale window >" }, tail }) },
        { "Audio Output", builtInNode ("Audio Output"), join ({ head, windows, tail }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // StringArray equality compares item by item, so a wrong order or a missing separator
        // fails as surely as a wrong entry.
        EXPECT_EQ (openNodeMenu (c.node), c.expected);
        // Closing first means each right click opens a fresh menu for that case's node.
        closeMenus();
    }
}

TEST_F (NodeMenuTest, DeleteThisFilterTakesTheNodeAndItsWiresAway)
{
    const auto delay = addLv2 (mdaDelay, { 0.5, 0.5 });
    const auto input = builtInNode ("Audio Input");
    const auto output = builtInNode ("Audio Output");
    const auto echo = addVst3 (TARSOMA_STATEECHO_VST3_PATH, { 0.2, 0.5 });
    // Two of the three wires touch the delay; the third, into the echo's second input, does not
    // and must survive.
    audioGraph().addConnection ({ { input, 0 }, { delay, 0 } });
    audioGraph().addConnection ({ { delay, 0 }, { output, 0 } });
    audioGraph().addConnection ({ { input, 0 }, { echo, 1 } });
    waitForCanvasInStep();

    chooseFromNodeMenu (delay, "Delete this filter");

    EXPECT_EQ (audioGraph().getNodeForId (delay), nullptr);
    // Only the wire that avoided the delay remains, so deleting took both of the delay's wires
    // along with the node.
    EXPECT_EQ (audioGraph().getConnections(), (std::vector<Connection> { { { input, 0 }, { echo, 1 } } }));
    // The canvas drops the box on its next step rather than at once, so the box check waits for
    // that step.
    waitForCanvasInStep();
    EXPECT_EQ (panel().findNodeBox (delay), nullptr);
}

TEST_F (NodeMenuTest, DisconnectAllPinsLeavesOtherNodesWired)
{
    const auto delay = addLv2 (mdaDelay, { 0.5, 0.5 });
    const auto input = builtInNode ("Audio Input");
    const auto output = builtInNode ("Audio Output");
    const auto echo = addVst3 (TARSOMA_STATEECHO_VST3_PATH, { 0.2, 0.5 });
    audioGraph().addConnection ({ { input, 0 }, { delay, 0 } });
    // The delay is wired on both inputs and both outputs, one output leading into the echo, so
    // every wire of the delay is one the entry must remove.
    audioGraph().addConnection ({ { input, 0 }, { delay, 1 } });
    audioGraph().addConnection ({ { delay, 0 }, { output, 0 } });
    audioGraph().addConnection ({ { delay, 1 }, { echo, 0 } });
    audioGraph().addConnection ({ { echo, 0 }, { output, 0 } });
    waitForCanvasInStep();

    chooseFromNodeMenu (delay, "Disconnect all pins");

    EXPECT_NE (audioGraph().getNodeForId (delay), nullptr);
    // Only echo to output remains: all four of the delay's wires, including the one into the echo,
    // are gone, while the delay itself stays in the graph.
    EXPECT_EQ (audioGraph().getConnections(), (std::vector<Connection> { { { echo, 0 }, { output, 0 } } }));
    waitForCanvasInStep();
}

TEST_F (NodeMenuTest, ToggleBypassTwiceGoesBackToProcessing)
{
    // Velunda, seen through VST3, has a bypass parameter; the LV2 delay has none and is bypassed
    // by the graph alone.
    for (const auto* which : { "Velunda", "Delay" })
    {
        SCOPED_TRACE (which);
        // Both nodes go at the same spot, which works because each iteration removes its node at
        // the end.
        const auto node = juce::String (which) == "Velunda" ? addVst3 (VELUNDA_VST3_PATH, { 0.5, 0.5 }) : addLv2 (mdaDelay, { 0.5, 0.5 });
        auto* graphNode = audioGraph().getNodeForId (node);
        // Null for the LV2 delay, so the parameter checks below run only for Velunda.
        auto* parameter = graphNode->getProcessor()->getBypassParameter();
        const juce::Point<int> bodyCorner (6, 18);
        // The colour of a pixel inside the box body while the node processes, the reference for
        // both colour checks.
        const auto normal = pixelAt (box (node), bodyCorner);

        chooseFromNodeMenu (node, "Toggle Bypass");
        EXPECT_TRUE (graphNode->isBypassed());

        // A plug-in with a bypass parameter is bypassed through it as well: 1 when bypassed, 0
        // after the second toggle.
        if (parameter != nullptr)
            EXPECT_EQ (parameter->getValue(), 1.0f);

        // The box repaints later than the toggle, so the loop is pumped until that pixel is
        // exactly one step brighter than the processing colour.
        EXPECT_TRUE (testing_support::pumpUntil ([&] { return pixelAt (box (node), bodyCorner) == normal.brighter(); }));

        chooseFromNodeMenu (node, "Toggle Bypass");
        EXPECT_FALSE (graphNode->isBypassed());

        if (parameter != nullptr)
            EXPECT_EQ (parameter->getValue(), 0.0f);

        // The second toggle restores both the graph's bypass flag and the original colour.
        EXPECT_TRUE (testing_support::pumpUntil ([&] { return pixelAt (box (node), bodyCorner) == normal; }));

        // Removing the node and waiting for the canvas frees the spot for the next plug-in.
        audioGraph().removeNode (node);
        waitForCanvasInStep();
    }
}

TEST_F (NodeMenuTest, TestStateSaveLoadHandsThePluginItsOwnState)
{
    const auto echo = addVst3 (TARSOMA_STATEECHO_VST3_PATH, { 0.5, 0.5 });
    auto& processor = *audioGraph().getNodeForId (echo)->getProcessor();

    juce::MemoryBlock bytes;
    // 4096 bytes, each the first byte in memory of the loop counter: a fixed pattern, the same on
    // every run.
    for (int i = 0; i < 4096; ++i)
        bytes.append (&i, 1);

    testing_support::setVst3ComponentState (processor, bytes);
    // The whole component state as read back after setting the bytes, to compare against after the
    // round trip.
    const auto stateBefore = testing_support::vst3ComponentState (processor);

    chooseFromNodeMenu (echo, "Test state save/load");

    // The round trip leaves both the component state and the plug-in's own bytes inside it
    // unchanged, so the plug-in was handed back exactly what it gave.
    EXPECT_EQ (testing_support::vst3ComponentState (processor), stateBefore);
    EXPECT_EQ (testing_support::vst3ProcessorState (testing_support::vst3ComponentState (processor)), bytes);
}

TEST_F (NodeMenuTest, TheWindowScalingChosenIsTickedNextTime)
{
    const auto delay = addLv2 (mdaDelay, { 0.5, 0.5 });
    // The description's fileOrIdentifier is the key under which the settings keep this plug-in's
    // scaling mode.
    const auto key = describe ("LV2", mdaDelay).fileOrIdentifier;

    auto& b = box (delay);
    // ASSERT so that nodeMenu exists before the next line dereferences it.
    ASSERT_FALSE (openNodeMenu (delay).isEmpty());
    // With nothing stored for the plug-in, "Default" is the one ticked mode.
    EXPECT_EQ (tickedItems (*findSubMenu (*b.nodeMenu, "Auto-scale window")), juce::StringArray { "Default" });

    // The submenu is opened by choosing its name, then the mode is chosen inside it.
    chooseMenuItem ("Auto-scale window");
    chooseMenuItem ("Disabled");
    waitForMenusClosed();
    // Choosing writes the mode into the settings under that key, not just onto the menu.
    EXPECT_EQ (getPluginAutoScale (graph().getSettings(), key), AutoScaleMode::disabled);

    openNodeMenu (delay);
    // The menu built on the second right click ticks the stored mode, "Disabled", in place of
    // "Default".
    EXPECT_EQ (tickedItems (*findSubMenu (*b.nodeMenu, "Auto-scale window")), juce::StringArray { "Disabled" });
    closeMenus();
}

TEST_F (NodeMenuTest, AnEntryChosenAfterItsNodeHasGoneDoesNothing)
{
    const auto delay = addLv2 (mdaDelay, { 0.5, 0.5 });
    const auto input = builtInNode ("Audio Input");
    const auto output = builtInNode ("Audio Output");
    // The only wire, input to output; it goes with the input node, which the last check shows.
    audioGraph().addConnection ({ { input, 0 }, { output, 0 } });
    waitForCanvasInStep();

    // The delay's menu is left open while its node goes.
    openNodeMenu (delay);

    // The node goes while its menu is open, and its box with it.
    audioGraph().removeNode (delay);
    waitForCanvasInStep();

    // Neither the bypass of a node that is not there nor a file chooser for it.
    chooseMenuItem ("Toggle Bypass");
    waitForMenusClosed();
    // The same again with the input node and an entry that would otherwise open a file chooser.
    openNodeMenu (input);
    audioGraph().removeNode (input);
    waitForCanvasInStep();
    chooseMenuItem ("Save plugin state");
    waitForMenusClosed();

    // No modal component means no chooser came up for the removed input node.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    // The input's removal took the only wire, and neither entry put one back.
    EXPECT_TRUE (audioGraph().getConnections().empty());
}

TEST_F (NodeMenuTest, ADoubleClickAndTheWindowEntriesOpenTheNodesWindows)
{
    const auto velunda = addVst3 (VELUNDA_VST3_PATH, { 0.3, 0.4 });
    // The graph's list of open plug-in windows, which each check reads directly.
    auto& windows = graph().activeWindows;

    // The first open window of that kind, or null.
    const auto windowOf = [&windows] (WindowKind kind) -> PluginWindow* {
        for (auto* window : windows)
            if (window->kind == kind)
                return window;

        return nullptr;
    };

    // Each window is closed again before the next entry, so that the main window stays in
    // front for the next right click.
    const auto closeWindows = [&windows] {
        // The loop ends only if each closeButtonPressed takes its window off the list.
        while (! windows.isEmpty())
            windows.getLast()->closeButtonPressed();
    };

    // A double click on the box opens the plug-in's own editor.
    pointer.doubleClick (box (velunda), box (velunda).getLocalBounds().getCentre().toFloat());
    // ASSERT because the next line dereferences the window.
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return windowOf (WindowKind::normal) != nullptr; }));
    // The title is the plug-in's name followed by its format in brackets.
    EXPECT_EQ (windowOf (WindowKind::normal)->getName(), "Velunda (VST3)");
    closeWindows();

    // Each entry with the kind of window it must open; "Show plugin GUI" opens the same kind as
    // the double click.
    const std::pair<const char*, WindowKind> entries[] {
        { "Show plugin GUI", WindowKind::normal },      { "Show all programs", WindowKind::programs },
        { "Show all parameters", WindowKind::generic }, { "Show debug log", WindowKind::debug },
        { "Configure Audio I/O", WindowKind::audioIO },
    };

    for (const auto& [entry, kind] : entries)
    {
        SCOPED_TRACE (entry);
        chooseFromNodeMenu (velunda, entry);
        // kind is copied into the lambda because a structured binding cannot be captured by name
        // before C++20.
        EXPECT_TRUE (testing_support::pumpUntil ([&, kind = kind] { return windowOf (kind) != nullptr; }));
        // Exactly one window: the entry opened its own and no other, since all earlier ones were
        // closed.
        EXPECT_EQ (windows.size(), 1);
        closeWindows();
    }

    // Removing the node takes an open window with it.
    chooseFromNodeMenu (velunda, "Show all parameters");
    // ASSERT one open window, so that the empty list below can come only from removing the node.
    ASSERT_EQ (windows.size(), 1);
    audioGraph().removeNode (velunda);
    // The window may close only after further events, so the loop is pumped until the list is
    // empty.
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return windows.isEmpty(); }));
}

TEST_F (NodeMenuTest, DisconnectingOrDeletingANodeForgetsItsWiresThatWaitForDeviceChannels)
{
    // Its first two descriptions become uids 1 and 2 in the file: 1 is the source and 2 a
    // destination of wires.
    const InternalPluginFormat internal;

    // One FILTER element: the uid, the position attributes, and the plug-in description as
    // single-line XML with no header.
    const auto filter = [] (int uid, const juce::PluginDescription& description, const char* position) {
        return "<FILTER uid=\"" + juce::String (uid) + "\" " + position + ">"
               + description.createXml()->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine()) + "</FILTER>";
    };

    const auto connection = [] (int src, int srcChannel, int dst, int dstChannel) {
        return "<CONNECTION srcFilter=\"" + juce::String (src) + "\" srcChannel=\"" + juce::String (srcChannel) + "\" dstFilter=\""
               + juce::String (dst) + "\" dstChannel=\"" + juce::String (dstChannel) + "\"/>";
    };

    // The graph's saved wires as "src:channel>dst:channel", e.g. "1:5>4:1", sorted so that the
    // order the graph writes them in does not matter.
    const auto savedConnections = [this] {
        juce::StringArray lines;
        const auto xml = graph().writeGraphXml();

        for (const auto* e : xml->getChildWithTagNameIterator ("CONNECTION"))
            lines.add (e->getStringAttribute ("srcFilter") + ":" + e->getStringAttribute ("srcChannel") + ">"
                       + e->getStringAttribute ("dstFilter") + ":" + e->getStringAttribute ("dstChannel"));

        // sort (false) compares case-sensitively.
        lines.sort (false);
        return lines.joinIntoString (" ");
    };

    // The built-in nodes have two channels here: the wires to their sixth wait for a device that
    // has one, and are saved meanwhile.
    const auto file = folder.get().getChildFile ("waiting.filtergraph");
    // Of the four wires only 1:0>3:0 uses a channel the built-ins have; the other three use
    // channel 5. Node 3 touches three of the four, node 4 just the waiting 1:5>4:1.
    ASSERT_TRUE (file.replaceWithText ("<FILTERGRAPH>" + filter (1, internal.getDescriptions()[0], "x=\"0.5\" y=\"0.1\"")
                                       + filter (2, internal.getDescriptions()[1], "x=\"0.5\" y=\"0.9\"")
                                       + filter (3, describe ("LV2", mdaDelay), "x=\"0.6\" y=\"0.5\"")
                                       + filter (4, describe ("LV2", mdaDelay), "x=\"0.2\" y=\"0.5\"") + connection (1, 0, 3, 0)
                                       + connection (1, 5, 3, 0) + connection (3, 0, 2, 5) + connection (1, 5, 4, 1) + "</FILTERGRAPH>"));

    // Each entry starts from a fresh load of the file, so both see the same four wires.
    for (const auto* entry : { "Disconnect all pins", "Delete this filter" })
    {
        SCOPED_TRACE (entry);
        ASSERT_TRUE (graph().loadFrom (file, false).wasOk());
        waitForCanvasInStep();
        // All four wires, the waiting ones included, are saved after the load, so what goes below
        // goes because of the entry.
        ASSERT_EQ (savedConnections(), "1:0>3:0 1:5>3:0 1:5>4:1 3:0>2:5");

        // NodeID 3 is the uid-3 delay, with one live wire and two waiting ones.
        chooseFromNodeMenu (NodeID { 3 }, entry);
        EXPECT_EQ (savedConnections(), "1:5>4:1") << "only the other node's wire is left to come back with a larger device";
        waitForCanvasInStep();
    }
}
