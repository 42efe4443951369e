// The plug-in windows: what each kind shows, titles, sizes and resize limits, remembered places,
// reopening with a saved graph, the programs list, and every way a window goes with its node.

#include "HostTestSupport.h"
#include "WindowTestSupport.h"
#include "WitnessPlugin.h"
#include "windows/IOConfigurationWindow.h"
#include "windows/PluginDebugWindow.h"
#include "windows/ProgramAudioProcessorEditor.h"

#include <gtest/gtest.h>

using namespace host_testing;
using Kind = PluginWindow::WindowKind;

namespace
{
// Tests of the plug-in windows that a PluginGraph opens through showWindowFor and tracks in
// activeWindows. Each test adds a node, opens windows and checks their editor, title, border and
// size, then drives them with clicks and drags from the window test helpers. addAndWait loads a
// node by description, and addInstance adds a WitnessPlugin built in place. A window's place and
// open state are read back from its node's properties under the keys from lastXPropertyName,
// lastYPropertyName and openPropertyName, and a saved graph reopens its windows from these.
// editorKinds lists the five kinds that show an editor and feeds the teardown suite, while araHost
// is tested on its own.
constexpr Kind editorKinds[] = { Kind::normal, Kind::generic, Kind::programs, Kind::audioIO, Kind::debug };

juce::Point<int> rememberedPlace (const juce::AudioProcessorGraph::Node& node, Kind kind)
{
    // A missing property converts to 0, so a node with no remembered place reads as (0, 0).
    return { (int) node.properties[lastXPropertyName (kind)], (int) node.properties[lastYPropertyName (kind)] };
}

void pressCloseButton (PluginWindow& window)
{
    // Closing through the button matters: a window closed this way is not reopened with a saved
    // graph, unlike one still open when its document goes.
    auto* closeButton = window.getCloseButton();
    ASSERT_NE (closeButton, nullptr);
    click (*closeButton);
}
} // namespace

TEST (PluginWindow, ShowsVelundasOwnEditorAtItsFixedSizeWithoutAResizeBorder)
{
    HostEnvironment host;
    auto document = host.makeGraph();
    const auto node = addAndWait (*document, host.velunda());
    ASSERT_NE (node, nullptr);

    auto* window = document->showWindowFor (node, Kind::normal);
    ASSERT_NE (window, nullptr);

    // The title is the plug-in's name followed by its format name in brackets.
    EXPECT_EQ (window->getName(), "Velunda (VST3)");
    EXPECT_TRUE (window->isVisible());

    auto* editor = editorOf (*window);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor, node->getProcessor()->getActiveEditor());
    EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor), nullptr);

    // A fixed-size editor gives a window that cannot be resized and has a 1-pixel border, against
    // 4 for a resizable one.
    EXPECT_FALSE (window->isResizable());
    EXPECT_EQ (window->getBorderThickness(), juce::BorderSize<int> (1));
    // The window is sized around the editor: the content border plus the editor's width gives the
    // window's width.
    EXPECT_EQ (window->getContentComponentBorder().addedTo (editor->getBounds().withZeroOrigin()).getWidth(), window->getWidth());

    // Asked again, the same window comes back; another kind opens a second one.
    EXPECT_EQ (document->showWindowFor (node, Kind::normal), window);
    // Each node keeps at most one window per kind.
    auto* generic = document->showWindowFor (node, Kind::generic);
    ASSERT_NE (generic, nullptr);
    EXPECT_NE (generic, window);
    EXPECT_EQ (document->activeWindows.size(), 2);
}

TEST (PluginWindow, GivesAnLv2PluginWithoutAnEditorTheGenericEditorAndTitlesEachKind)
{
    HostEnvironment host;
    auto document = host.makeGraph();
    const auto node = addAndWait (*document, host.lv2 (mdaDelayUri));
    ASSERT_NE (node, nullptr);
    // This LV2 plug-in has no editor of its own, so the normal kind must fall back to the generic
    // editor.
    ASSERT_FALSE (node->getProcessor()->hasEditor());

    const auto expectedTitle = node->getProcessor()->getName() + " (LV2)";

    for (const auto kind : editorKinds)
    {
        auto* window = document->showWindowFor (node, kind);
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), expectedTitle);
    }

    auto& windows = document->activeWindows;
    ASSERT_EQ (windows.size(), 5);
    // activeWindows keeps the order of opening, which follows editorKinds: normal, generic,
    // programs, audioIO, debug.
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (editorOf (*windows[0])), nullptr);
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (editorOf (*windows[1])), nullptr);
    EXPECT_NE (dynamic_cast<PluginWindow::ProgramAudioProcessorEditor*> (editorOf (*windows[2])), nullptr);
    EXPECT_NE (dynamic_cast<IOConfigurationWindow*> (editorOf (*windows[3])), nullptr);
    EXPECT_NE (dynamic_cast<PluginDebugWindow*> (editorOf (*windows[4])), nullptr);

    // The generic editor may be resized within its own limits; the debug log may not.
    EXPECT_TRUE (windows[0]->isResizable());
    EXPECT_FALSE (windows[4]->isResizable());
    // The debug log is held at a fixed 500 by 200.
    EXPECT_EQ (editorOf (*windows[4])->getBounds().getWidth(), 500);
    EXPECT_EQ (editorOf (*windows[4])->getBounds().getHeight(), 200);

    // A kind without an editor gets an empty window that remembers being open all the same.
    auto* empty = document->showWindowFor (node, Kind::araHost);
    ASSERT_NE (empty, nullptr);
    EXPECT_EQ (empty->getContentComponent(), nullptr);
    // With no content component, the window gets a fixed 400 by 300 frame.
    EXPECT_EQ (empty->getWidth(), 400);
    EXPECT_EQ (empty->getHeight(), 300);
    EXPECT_FALSE (empty->isResizable());
    EXPECT_TRUE ((bool) node->properties[openPropertyName (Kind::araHost)]);
}

TEST (PluginWindow, BuiltInNodesAndNodesOutsideTheGraphGetNoWindow)
{
    HostEnvironment host;
    auto document = host.makeGraph();

    // The built-in input and output nodes get no window of any kind.
    for (auto* node : document->graph.getNodes())
        for (const auto kind : editorKinds)
            EXPECT_EQ (document->showWindowFor (node, kind), nullptr);

    const auto removed = addAndWait (*document, host.lv2 (mdaDelayUri));
    ASSERT_NE (removed, nullptr);
    document->graph.removeNode (removed->nodeID);
    // A node already removed from the graph, and a null node, both give no window, and neither is
    // added to activeWindows.
    EXPECT_EQ (document->showWindowFor (removed, Kind::normal), nullptr);
    EXPECT_EQ (document->showWindowFor (nullptr, Kind::normal), nullptr);
    EXPECT_TRUE (document->activeWindows.isEmpty());
}

TEST (PluginWindow, ResizesOnlyWithinItsEditorsLimitsWithTheTitleBarAndFrameAdded)
{
    HostEnvironment host;
    auto document = host.makeGraph();
    // WitnessPlugin's editor is resizable between its editorMin and editorMax sizes, so it can
    // test the limits.
    const auto node = addInstance (*document, std::make_unique<WitnessPlugin>());
    ASSERT_NE (node, nullptr);

    auto* window = document->showWindowFor (node, Kind::normal);
    ASSERT_NE (window, nullptr);
    ASSERT_TRUE (window->isResizable());
    EXPECT_EQ (window->getBorderThickness(), juce::BorderSize<int> (4));

    auto* editor = editorOf (*window);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 300);
    EXPECT_EQ (editor->getHeight(), 200);

    auto* border = findChild<juce::ResizableBorderComponent> (*window);
    ASSERT_NE (border, nullptr);
    // Two pixels inside the bottom-right corner, the drag grabs the corner zone of the border, so
    // width and height change together.
    const auto corner = juce::Point<int> (border->getWidth() - 2, border->getHeight() - 2);

    // Dragging the corner far out stops at the editor's maximum, far in at its minimum.
    dragBy (*border, corner, { 2000, 2000 });
    EXPECT_EQ (editor->getWidth(), WitnessPlugin::editorMaxWidth);
    EXPECT_EQ (editor->getHeight(), WitnessPlugin::editorMaxHeight);
    // The limits apply to the editor, so the window ends at the editor's maximum plus its content
    // border on each axis.
    EXPECT_EQ (window->getWidth(), window->getContentComponentBorder().getLeftAndRight() + WitnessPlugin::editorMaxWidth);
    EXPECT_EQ (window->getHeight(), window->getContentComponentBorder().getTopAndBottom() + WitnessPlugin::editorMaxHeight);

    // The corner is measured again because the first drag changed the border's size.
    dragBy (*border, { border->getWidth() - 2, border->getHeight() - 2 }, { -2000, -2000 });
    EXPECT_EQ (editor->getWidth(), WitnessPlugin::editorMinWidth);
    EXPECT_EQ (editor->getHeight(), WitnessPlugin::editorMinHeight);

    // The generic editor's own limits hold the same way.
    auto* generic = document->showWindowFor (node, Kind::generic);
    ASSERT_NE (generic, nullptr);
    auto* genericBorder = findChild<juce::ResizableBorderComponent> (*generic);
    ASSERT_NE (genericBorder, nullptr);
    // This drag is only horizontal, and the generic editor stops at a width of 1000.
    dragBy (*genericBorder, { genericBorder->getWidth() - 2, genericBorder->getHeight() - 2 }, { 3000, 0 });
    EXPECT_EQ (editorOf (*generic)->getWidth(), 1000);
}

TEST (PluginWindow, KeepsItsSizeWhenTheDesktopScaleChanges)
{
    HostEnvironment host;
    auto document = host.makeGraph();
    const auto node = addAndWait (*document, host.velunda());
    ASSERT_NE (node, nullptr);

    auto* window = document->showWindowFor (node, Kind::normal);
    ASSERT_NE (window, nullptr);
    const auto size = window->getBounds().getWidth();
    const auto height = window->getBounds().getHeight();

    auto& desktop = juce::Desktop::getInstance();
    const auto previousScale = desktop.getGlobalScaleFactor();
    desktop.setGlobalScaleFactor (1.5f);
    // The window keeps a scale factor of 1 and its pixel size when the global scale changes.
    EXPECT_EQ (window->getDesktopScaleFactor(), 1.0f);
    EXPECT_EQ (window->getWidth(), size);
    EXPECT_EQ (window->getHeight(), height);
    // EXPECT_EQ does not return on failure, so the global scale is always restored and later tests
    // are not affected.
    desktop.setGlobalScaleFactor (previousScale);
}

TEST (PluginWindow, OpensFirstAtARandomPlaceAndComesBackWhereItWasMoved)
{
    HostEnvironment host;
    auto document = host.makeGraph();
    const auto node = addAndWait (*document, host.lv2 (mdaDelayUri));
    ASSERT_NE (node, nullptr);

    auto* window = document->showWindowFor (node, Kind::generic);
    ASSERT_NE (window, nullptr);

    const auto first = window->getPosition();
    // The first place is random, with x and y each from 0 to 499, and it is written to the node's
    // properties at once.
    EXPECT_TRUE (juce::isPositiveAndBelow (first.x, 500)) << first.x;
    EXPECT_TRUE (juce::isPositiveAndBelow (first.y, 500)) << first.y;
    EXPECT_EQ (rememberedPlace (*node, Kind::generic), first);
    EXPECT_TRUE ((bool) node->properties[openPropertyName (Kind::generic)]);

    // Moved to a new place, as the window system moves it.
    const auto moved = first + juce::Point<int> (123, 77);
    window->setTopLeftPosition (moved);
    EXPECT_EQ (window->getPosition(), moved);
    // Moving the window updates the remembered place immediately, without waiting for the window
    // to close.
    EXPECT_EQ (rememberedPlace (*node, Kind::generic), moved);

    // Adding the node has already marked the document changed, so the test compares against this
    // value rather than false.
    const auto changedBefore = document->hasChangedSinceSaved();
    pressCloseButton (*window);
    EXPECT_TRUE (document->activeWindows.isEmpty());
    // Closing by the button clears the open flag but keeps the remembered place, which the
    // reopened window uses.
    EXPECT_FALSE ((bool) node->properties[openPropertyName (Kind::generic)]);
    // Opening, moving and closing windows is no edit of the document.
    EXPECT_EQ (document->hasChangedSinceSaved(), changedBefore);

    auto* reopened = document->showWindowFor (node, Kind::generic);
    ASSERT_NE (reopened, nullptr);
    EXPECT_EQ (reopened->getPosition(), moved);
}

TEST (PluginWindow, ASavedGraphReopensItsOpenWindowsWhereTheyWereButNotOnesClosedByTheirButton)
{
    HostEnvironment host;
    const auto file = host.folder.file ("windows.filtergraph");
    // The node id outlives the first document so that the reloaded node can be matched against it.
    juce::AudioProcessorGraph::NodeID delayId;

    {
        auto document = host.makeGraph();
        const auto delay = addAndWait (*document, host.lv2 (mdaDelayUri));
        ASSERT_NE (delay, nullptr);
        delayId = delay->nodeID;

        auto* generic = document->showWindowFor (delay, Kind::generic);
        auto* debug = document->showWindowFor (delay, Kind::debug);
        auto* programs = document->showWindowFor (delay, Kind::programs);
        ASSERT_TRUE (generic != nullptr && debug != nullptr && programs != nullptr);
        generic->setTopLeftPosition (210, 120);
        debug->setTopLeftPosition (330, 40);
        // The programs window is closed by its button, so its open flag is cleared and it must not
        // come back.
        pressCloseButton (*programs);

        // Generic and debug are still open when saving, so their open flags and places go into the
        // file.
        ASSERT_TRUE (document->saveAs (file, false, false, false) == juce::FileBasedDocument::savedOk);
        // The document goes with its windows open, as the host does when it quits.
    }

    auto reloaded = host.makeGraph();
    ASSERT_TRUE (reloaded->loadFrom (file, false));
    // Running posted calls lets the reloaded document reopen its windows before they are counted.
    runPostedCalls();

    auto& windows = reloaded->activeWindows;
    // Only the two windows left open come back, in the order generic then debug, each at the place
    // it was moved to.
    ASSERT_EQ (windows.size(), 2);
    EXPECT_EQ (windows[0]->kind, Kind::generic);
    EXPECT_EQ (windows[0]->getPosition(), juce::Point<int> (210, 120));
    EXPECT_EQ (windows[1]->kind, Kind::debug);
    EXPECT_EQ (windows[1]->getPosition(), juce::Point<int> (330, 40));
    EXPECT_EQ (windows[0]->node->nodeID, delayId);
    // Loading and reopening windows must not count as an edit.
    EXPECT_FALSE (reloaded->hasChangedSinceSaved());
}

//==============================================================================
struct ProgramsCase
{
    // The name becomes the test's suffix, the path is the VST3 bundle to load, and numPrograms is
    // the count the plug-in must report.
    const char* name;
    const char* path;
    int numPrograms;
};

class ProgramsWindow : public ::testing::TestWithParam<ProgramsCase>
{
};

TEST_P (ProgramsWindow, ListsThePluginsProgramsAndAClickSelectsOne)
{
    HostEnvironment host;
    auto document = host.makeGraph();
    const auto node = addAndWait (*document, host.vst3 (GetParam().path));
    ASSERT_NE (node, nullptr);
    auto* processor = node->getProcessor();
    ASSERT_EQ (processor->getNumPrograms(), GetParam().numPrograms);

    auto* window = document->showWindowFor (node, Kind::programs);
    ASSERT_NE (window, nullptr);
    auto* list = findChild<juce::ListBox> (*window, "Programs");
    ASSERT_NE (list, nullptr);

    const auto rowHeight = list->getRowHeight();
    EXPECT_EQ (editorOf (*window)->getWidth(), 400);
    // The height is the row count times rowHeight, limited to between one row and 400. With
    // 22-pixel rows, for instance, 3 programs give 66, 100 give 400, and 0 still gives 22.
    EXPECT_EQ (editorOf (*window)->getHeight(), juce::jlimit (rowHeight, 400, GetParam().numPrograms * rowHeight));
    EXPECT_EQ (list->getNumSelectedRows(), 0);
    // A scroll bar appears only when the rows overflow the 400-pixel limit, so only the
    // 100-program case shows one.
    EXPECT_EQ (list->getVerticalScrollBar().isVisible(), GetParam().numPrograms * rowHeight > 400);

    // With fewer than two programs there is no other program to select.
    if (GetParam().numPrograms < 2)
        return;

    // Row 2 is clicked when there are more than two programs and row 1 when there are exactly two,
    // so the click always selects a row other than 0.
    const auto row = GetParam().numPrograms > 2 ? 2 : 1;
    clickAt (*list, list->getRowPosition (row, true).getCentre());
    EXPECT_EQ (list->getSelectedRow(), row);
    EXPECT_EQ (processor->getCurrentProgram(), row);
    // Program names count from 1, so row 2 is "Program 3".
    EXPECT_EQ (processor->getProgramName (row), "Program " + juce::String (row + 1));
}

INSTANTIATE_TEST_SUITE_P (PluginWindow,
                          ProgramsWindow,
                          ::testing::Values (ProgramsCase { "None", TARSOMA_STATEECHO_VST3_PATH, 0 },
                                             ProgramsCase { "Few", TARSOMA_FEWPROGRAMS_VST3_PATH, 3 },
                                             ProgramsCase { "Many", TARSOMA_MANYPROGRAMS_VST3_PATH, 100 }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
class WindowsGoWithTheirNode : public ::testing::TestWithParam<Kind>
{
};

TEST_P (WindowsGoWithTheirNode, WhenTheNodeIsRemovedOrTheGraphClearedOrTheDocumentDeleted)
{
    HostEnvironment host;
    auto document = host.makeGraph();
    const auto kind = GetParam();
    // The counter is read before the test, so the final check sees only deletions made by this
    // test.
    const auto deletedBefore = WitnessPlugin::deletedBeforeEditor.load();

    // Only node ids are kept here, so each window holds the last reference to its node and the
    // plug-in goes the moment its window lets it go.
    const auto addPlugins = [&] {
        std::vector<juce::AudioProcessorGraph::NodeID> ids;

        for (const auto& node : { addAndWait (*document, host.velunda()), addAndWait (*document, host.lv2 (mdaDelayUri)),
                                  addInstance (*document, std::make_unique<WitnessPlugin>()) })
        {
            EXPECT_NE (node, nullptr);

            if (node != nullptr)
            {
                ids.push_back (node->nodeID);
                // Each of the three nodes gets one window of the kind under test.
                EXPECT_NE (document->showWindowFor (node, kind), nullptr);
            }
        }

        return ids;
    };

    // Removing a node takes its window with it; the other nodes' windows stay.
    auto ids = addPlugins();
    ASSERT_EQ (ids.size(), 3u);
    ASSERT_EQ (document->activeWindows.size(), 3);
    // Posted work from opening the windows runs first, so it cannot interfere with the removals
    // below.
    runPostedCalls();

    juce::Component::SafePointer<PluginWindow> first (document->activeWindows[0]);
    document->graph.removeNode (ids[0]);
    // The removed node's window goes asynchronously; the SafePointer turns null once it has been
    // deleted.
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return first == nullptr; }));
    EXPECT_EQ (document->activeWindows.size(), 2);

    // ids[2] is the WitnessPlugin, so only the LV2 delay's window should remain.
    document->graph.removeNode (ids[2]);
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return document->activeWindows.size() == 1; }));
    EXPECT_EQ (document->activeWindows[0]->node->nodeID, ids[1]);

    // Clearing the graph closes the rest.
    document->clearGraph();
    // No pumping happens before this check, so clearing must close every window synchronously; the
    // node count of 0 shows the built-in nodes go too.
    EXPECT_TRUE (document->activeWindows.isEmpty());
    EXPECT_EQ (document->graph.getNumNodes(), 0);

    // And deleting the document with windows open, as the host does when it quits.
    ids = addPlugins();
    ASSERT_EQ (document->activeWindows.size(), 3);
    // The document is deleted with three windows still open, in the same order the host uses when
    // it quits.
    document.reset();

    // An unchanged counter means no WitnessPlugin was deleted while its editor still existed.
    EXPECT_EQ (WitnessPlugin::deletedBeforeEditor.load(), deletedBefore);
}

// Each kind in editorKinds becomes one instance, named by windowKindName.
INSTANTIATE_TEST_SUITE_P (PluginWindow, WindowsGoWithTheirNode, ::testing::ValuesIn (editorKinds), [] (const auto& testInfo) {
    return windowKindName (testInfo.param).toStdString();
});
