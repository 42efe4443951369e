// The main window's content on its own: its layout with and without the touch layout, the side
// panels, plug-in rows dropped on the canvas, the MIDI that reaches the player, and shutting down.

#include "TestSupport.h"
#include "canvas/GraphEditorPanel.h"
#include "editor/GraphDocumentComponent.h"
#include "editor/TitleBarComponent.h"
#include "editor/TooltipBar.h"
#include "formats/HostFormats.h"

#include <gtest/gtest.h>

using testing_support::pumpUntil;

namespace
{
/** What the main window gives the component: formats, a device manager with no device open, a
    known list and a settings file of the test's own.
*/
class GraphDocumentComponentTest : public ::testing::Test
{
protected:
    // Registers the host's plug-in formats first, so that knowVelunda finds a VST3 format, and
    // builds the settings in the test's own temporary folder rather than the user's.
    GraphDocumentComponentTest()
    {
        addHostFormats (formatManager);

        juce::PropertiesFile::Options options;
        options.applicationName = "Tarsoma";
        options.filenameSuffix = "settings";
        // A negative delay means the PropertiesFile starts no save timer after a change, so the
        // file is written only when it is saved explicitly.
        options.millisecondsBeforeSaving = -1;
        // The folder is declared before settings, so the folder is built first and removed last,
        // after the settings file that lives in it has gone.
        settings = std::make_unique<juce::PropertiesFile> (folder.file ("Tarsoma.settings"), options);
    }

    // The short pump lets messages posted while the component was built and sized be handled
    // before the caller checks bounds or state.
    std::unique_ptr<GraphDocumentComponent> makeComponent (bool touch, int width, int height)
    {
        auto component = std::make_unique<GraphDocumentComponent> (formatManager, deviceManager, knownPlugins, *settings, touch);
        component->setSize (width, height);
        testing_support::pumpFor (10);
        return component;
    }

    /** Velunda, as the known list's only entry. */
    void knowVelunda()
    {
        // Only the VST3 format is asked, and it must report exactly one type for the file.
        juce::OwnedArray<juce::PluginDescription> found;

        for (auto* format : formatManager.getFormats())
            if (format->getName() == "VST3")
                format->findAllTypesForFile (found, VELUNDA_VST3_PATH);

        // An ASSERT in a void helper returns only from the helper, so the calling test is marked
        // failed but goes on running.
        ASSERT_EQ (found.size(), 1);
        // As the list's only entry, Velunda is row 0, which the drag descriptions "PLUGIN: 0"
        // refer to.
        knownPlugins.addType (*found[0]);
    }

    // The details hold the description, the source component and the position, in that order.
    static juce::DragAndDropTarget::SourceDetails rowDrag (juce::Component& source, const juce::String& description, juce::Point<int> at)
    {
        return { description, &source, at };
    }

    testing_support::TemporaryFolder folder;
    juce::AudioPluginFormatManager formatManager;
    juce::AudioDeviceManager deviceManager;
    juce::KnownPluginList knownPlugins;
    std::unique_ptr<juce::PropertiesFile> settings;
};

// The expected bounds for one width-600 case; titleBar stays empty for the mouse layout, where
// there is no title bar to compare.
struct LayoutCase
{
    bool touch;
    int height;
    juce::Rectangle<int> titleBar, editorPanel, tooltipBar;
};
} // namespace

TEST_F (GraphDocumentComponentTest, LaysOutTheCanvasAboveTheTooltipStripAndBelowTheTouchTitleBar)
{
    // The title bar comes first, then the 20-pixel tooltip strip, and the canvas gets what is
    // left. With touch at 600 high, 40 + 540 + 20 = 600. At 50 high the strip shrinks to 10 and
    // the canvas to 0. At 30 high the title bar itself shrinks to 30 and nothing else gets room.
    const LayoutCase cases[] {
        { false, 400, {}, { 0, 0, 600, 380 }, { 0, 380, 600, 20 } },
        { false, 15, {}, { 0, 0, 600, 0 }, { 0, 0, 600, 15 } },
        { true, 600, { 0, 0, 600, 40 }, { 0, 40, 600, 540 }, { 0, 580, 600, 20 } },
        { true, 50, { 0, 0, 600, 40 }, { 0, 40, 600, 0 }, { 0, 40, 600, 10 } },
        { true, 30, { 0, 0, 600, 30 }, { 0, 30, 600, 0 }, { 0, 30, 600, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.touch ? "touch, " : "mouse, ") + juce::String (c.height));
        // Each case builds a fresh component, so no layout carries over from the previous height.
        auto component = makeComponent (c.touch, 600, c.height);

        EXPECT_EQ (component->editorPanel->getBounds(), c.editorPanel);
        ASSERT_NE (component->getTooltipBar(), nullptr);
        EXPECT_EQ (component->getTooltipBar()->getBounds(), c.tooltipBar);
        // A title bar exists only in the touch layout.
        EXPECT_EQ (component->getTitleBar() != nullptr, c.touch);

        if (auto* titleBar = component->getTitleBar())
            EXPECT_EQ (titleBar->getBounds(), c.titleBar);

        // Without the touch layout no side panel is ever part of the window.
        EXPECT_EQ (component->getSettingsPanel().getParentComponent() == component.get(), c.touch);
        EXPECT_EQ (component->getPluginsPanel().getParentComponent() == component.get(), c.touch);
    }
}

// Both panels together cover 550 pixels, so 650 wide leaves 100. 700 leaves exactly 150 and both
// stay, so 150 is still enough. Opening the second panel at 650 hides the first, but shrinking to
// 690 (140 left) hides the later one.
TEST_F (GraphDocumentComponentTest, AHiddenSidePanelMakesRoomWhenBothWouldCoverTooMuch)
{
    {
        SCOPED_TRACE ("650 wide leaves 100");
        auto component = makeComponent (true, 650, 500);
        // true opens the settings panel and false the plugins panel, as the checks below show.
        component->openSidePanel (true);
        component->openSidePanel (false);
        EXPECT_FALSE (component->getSettingsPanel().isPanelShowing());
        EXPECT_TRUE (component->getPluginsPanel().isPanelShowing());
    }
    {
        SCOPED_TRACE ("700 wide leaves exactly 150, then 690 wide");
        auto component = makeComponent (true, 700, 500);
        component->openSidePanel (true);
        component->openSidePanel (false);
        EXPECT_TRUE (component->getSettingsPanel().isPanelShowing());
        EXPECT_TRUE (component->getPluginsPanel().isPanelShowing());

        component->setSize (690, 500);
        EXPECT_TRUE (component->getSettingsPanel().isPanelShowing());
        EXPECT_FALSE (component->getPluginsPanel().isPanelShowing());
    }
}

TEST_F (GraphDocumentComponentTest, TheBackActionClosesThePanelsLastOpenedFirst)
{
    auto component = makeComponent (true, 1200, 500);
    component->openSidePanel (true);
    component->openSidePanel (false);

    // The plugins panel was opened last, so it closes first.
    component->closeLastSidePanel();
    EXPECT_TRUE (component->getSettingsPanel().isPanelShowing());
    EXPECT_FALSE (component->getPluginsPanel().isPanelShowing());

    component->closeLastSidePanel();
    EXPECT_FALSE (component->getSettingsPanel().isPanelShowing());

    // With no panel open, the back action changes nothing.
    component->closeLastSidePanel();
    EXPECT_FALSE (component->getSettingsPanel().isPanelShowing());
    EXPECT_FALSE (component->getPluginsPanel().isPanelShowing());
}

TEST_F (GraphDocumentComponentTest, TheTitleBarButtonsOpenTheirPanels)
{
    auto component = makeComponent (true, 1200, 500);
    auto& titleBar = *component->getTitleBar();

    // Only the shape buttons are checked and clicked; any other children are passed over.
    for (auto* child : titleBar.getChildren())
        if (auto* button = dynamic_cast<juce::ShapeButton*> (child))
        {
            // Each icon sits as a 20-pixel square in the middle of a 40-pixel column at its end.
            EXPECT_EQ (button->getBounds().getCentre().y, 20);
            EXPECT_EQ (button->getWidth(), 20);
            // The burger button sits at the left end (centre 20); the other sits at the right end
            // of 1200, centre 1180.
            EXPECT_EQ (button->getBounds().getCentreX(), button->getName() == "burgerButton" ? 20 : 1180);
            button->triggerClick();
        }

    // The clicks may open the panels through posted messages, so the test waits for both rather
    // than checking at once.
    ASSERT_TRUE (
        pumpUntil ([&] { return component->getSettingsPanel().isPanelShowing() && component->getPluginsPanel().isPanelShowing(); }));
}

TEST_F (GraphDocumentComponentTest, ADroppedRowAddsItsPluginAtTheDropPointRelativeToTheCanvas)
{
    knowVelunda();
    auto component = makeComponent (false, 600, 420);
    // The 420-high mouse layout leaves a 600 by 400 canvas above the 20-pixel strip, which fixes
    // the fractions checked below.
    ASSERT_EQ (component->editorPanel->getBounds(), juce::Rectangle<int> (0, 0, 600, 400));
    // A fresh graph starts with two nodes; the drop must raise that to three.
    ASSERT_TRUE (pumpUntil ([&] { return component->document->graph.getNumNodes() == 2; }));

    juce::ListBox list;
    juce::Label notAList;

    struct DragCase
    {
        juce::Component* source;
        const char* description;
        bool interested;
    };

    // Only a ListBox source with a description in upper case, such as "PLUGIN: 0" or "PLUGINS", is
    // accepted. The lower-case description and the Label source are both refused.
    for (const auto& c : { DragCase { &list, "PLUGIN: 0", true }, DragCase { &list, "PLUGINS", true },
                           DragCase { &list, "plugin: 0", false }, DragCase { &notAList, "PLUGIN: 0", false } })
        EXPECT_EQ (component->isInterestedInDragSource (rowDrag (*c.source, c.description, {})), c.interested) << c.description;

    // The drop point is at the canvas centre: 300 / 600 and 200 / 400 give the stored position
    // (0.5, 0.5), a fraction of the canvas size.
    component->itemDropped (rowDrag (list, "PLUGIN: 0", { 300, 200 }));
    ASSERT_TRUE (pumpUntil ([&] { return component->document->graph.getNumNodes() == 3; }));

    // The added node is the last one in the graph's list.
    const auto node = component->document->graph.getNodes().getLast();
    EXPECT_EQ (node->getProcessor()->getName(), "Velunda");
    EXPECT_EQ (component->document->getNodePosition (node->nodeID), juce::Point<double> (0.5, 0.5));
}

TEST_F (GraphDocumentComponentTest, ARowDroppedBackOnThePluginListAddsNothing)
{
    knowVelunda();
    auto component = makeComponent (true, 1200, 500);
    ASSERT_TRUE (pumpUntil ([&] { return component->document->graph.getNumNodes() == 2; }));
    component->openSidePanel (false);

    auto& list = component->getKnownPluginsBox();
    EXPECT_EQ (list.getModel()->getNumRows(), 1);

    // The drop lands at the centre of the open plugins panel, which covers the canvas there.
    component->itemDropped (rowDrag (list, "PLUGIN: 0", component->getPluginsPanel().getBounds().getCentre()));
    // Posted calls are run first, so any deferred add would have happened before the node count is
    // checked.
    EXPECT_TRUE (testing_support::runPostedCalls());
    EXPECT_EQ (component->document->graph.getNumNodes(), 2);
}

TEST_F (GraphDocumentComponentTest, TheKeyboardsNotesReachThePlayersMidiCollector)
{
    auto component = makeComponent (false, 600, 420);
    auto& collector = component->getPlayer().getMidiMessageCollector();
    // The collector must be given a sample rate before a block of messages can be taken from it.
    collector.reset (48000.0);

    // No messages are pumped between the note and the read, so the note reaches the collector in
    // the same call.
    component->getKeyboardState().noteOn (1, 60, 0.5f);

    juce::MidiBuffer received;
    // The note-on on channel 1, note 60, is the only event in the first 256-sample block.
    collector.removeNextBlockOfMessages (received, 256);
    ASSERT_EQ (received.getNumEvents(), 1);
    EXPECT_TRUE ((*received.begin()).getMessage().isNoteOn());
    EXPECT_EQ ((*received.begin()).getMessage().getNoteNumber(), 60);

    // No default MIDI output on this machine: the graph's MIDI goes nowhere.
    EXPECT_EQ (component->getCurrentMidiOutput(), nullptr);
}

TEST_F (GraphDocumentComponentTest, ThePlayerTakesItsPrecisionFromTheSettings)
{
    for (const auto doublePrecision : { false, true })
    {
        // The value is written before the component is made, because the setting is read when the
        // component is built.
        settings->setValue ("doublePrecisionProcessing", doublePrecision);
        auto component = makeComponent (false, 600, 420);
        EXPECT_EQ (component->isRenderingDoublePrecision(), doublePrecision);
        // In either precision, the player plays the document's graph.
        EXPECT_EQ (component->getPlayer().getCurrentProcessor(), &component->document->graph);
    }
}

TEST_F (GraphDocumentComponentTest, ShuttingDownTwiceIsHarmlessAndLeavesNothingToPlay)
{
    knowVelunda();
    auto component = makeComponent (true, 1200, 500);
    // Shutting down drops the document, the canvas and the tooltip bar, and leaves the player with
    // no processor.
    component->shutDownGraph();

    EXPECT_EQ (component->document, nullptr);
    EXPECT_EQ (component->editorPanel, nullptr);
    EXPECT_EQ (component->getTooltipBar(), nullptr);
    EXPECT_EQ (component->getPlayer().getCurrentProcessor(), nullptr);

    // A second shutdown, adding a plugin and resizing must all cope with there being no document
    // or canvas.
    component->shutDownGraph();
    component->createPluginAt (PluginChoice (knownPlugins.getTypes()[0]), { 10, 10 });
    component->setSize (800, 600);
    EXPECT_TRUE (testing_support::runPostedCalls());

    // The touch layout stays.
    EXPECT_NE (component->getTitleBar(), nullptr);
}

TEST_F (GraphDocumentComponentTest, TheTooltipStripShowsWhatTheMouseIsOverUnlessAButtonIsHeld)
{
    auto component = makeComponent (false, 600, 420);
    // Putting the component on the desktop gives it a peer, through which mouse events can be sent
    // as the window system would send them.
    component->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    component->setVisible (true);
    auto* peer = component->getPeer();
    ASSERT_NE (peer, nullptr);

    juce::TextButton withTip ("button");
    withTip.setTooltip ("what the button does");
    withTip.setBounds (100, 100, 100, 40);
    component->addAndMakeVisible (withTip);

    const auto& tip = component->getTooltipBar()->getTipText();
    // All events go to the button's centre, so only the button state changes between sends.
    const auto at = withTip.getBounds().getCentre().toFloat();
    const auto send = [&] (juce::ModifierKeys buttons) {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, buttons, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    };

    // An event with no buttons held is a hover over the button.
    send ({});
    ASSERT_TRUE (pumpUntil ([&] { return tip == "what the button does"; })) << tip;

    // While the left button is held, the strip clears its tip.
    send (juce::ModifierKeys::leftButtonModifier);
    EXPECT_TRUE (pumpUntil ([&] { return tip.isEmpty(); })) << tip;

    send ({});
    // Releasing the button brings the tip back.
    EXPECT_TRUE (pumpUntil ([&] { return tip == "what the button does"; })) << tip;

    component->removeChildComponent (&withTip);
}
