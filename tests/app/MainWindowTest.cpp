// The main window in-process: its title, dropped files, the quit sequence with its save prompt,
// and the settings it reads when they hold anything but what it wrote.

#include "HostAppFixture.h"
#include "app/HostCommandId.h"
#include "app/MainHostWindow.h"
#include "app/PluginHostApp.h"
#include "document/PluginGraph.h"
#include "canvas/GraphEditorPanel.h"
#include "editor/GraphDocumentComponent.h"
#include "windows/WindowKind.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <tuple>

// Xlib names its key event types with macros, one of which hides the framework's KeyPress class.
constexpr int xKeyPress = KeyPress;
#undef KeyPress

namespace
{
// The number of open modal components shows whether a dialog or file chooser is up.
int numModal()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}

// findAlert looks the host's save prompt up by this title.
const juce::String savePromptTitle ("Closing document...");
} // namespace

class MainWindowTest : public HostAppFixture
{
protected:
    /** The save prompt that a changed graph brings up. */
    juce::AlertWindow* waitForSavePrompt()
    {
        juce::AlertWindow* prompt = nullptr;
        // The assignment inside the predicate keeps the alert it found; on timeout the expectation
        // fails and null is returned, so callers assert on it.
        EXPECT_TRUE (testing_support::pumpUntil ([&prompt] { return (prompt = findAlert (savePromptTitle)) != nullptr; }));
        return prompt;
    }
};

TEST_F (MainWindowTest, TheTitleNamesAnExistingFileAndOtherwiseTheApplication)
{
    startHost();
    // With no file the title is the application's name alone.
    EXPECT_EQ (window().getName(), "Tarsoma");

    const auto file = writeEmptyGraph ("live.filtergraph");
    ASSERT_TRUE (graph().loadFrom (file, false).wasOk());
    // The title changes asynchronously, so the test pumps messages until it does.
    ASSERT_TRUE (testing_support::pumpUntil ([this] { return window().getName() == "live.filtergraph - Tarsoma"; }));

    // The new-graph command on an unchanged graph drops the file, so the title falls back to the
    // application's name.
    appCommandManager().invokeDirectly (HostCommandId::newGraph, false);
    ASSERT_TRUE (testing_support::pumpUntil ([this] { return window().getName() == "Tarsoma"; }));

    ASSERT_TRUE (graph().loadFrom (file, false).wasOk());
    ASSERT_TRUE (testing_support::pumpUntil ([this] { return window().getName() == "live.filtergraph - Tarsoma"; }));

    // A file deleted meanwhile: the next change retitles the window.
    file.deleteFile();
    // changed() makes the window retitle; the file no longer exists, so its name leaves the title.
    graph().changed();
    ASSERT_TRUE (testing_support::pumpUntil ([this] { return window().getName() == "Tarsoma"; }));
}

TEST_F (MainWindowTest, OneDroppedGraphFileOpensOnAnUnchangedGraph)
{
    startHost();
    const auto file = writeEmptyGraph ("dropped.filtergraph");

    // One graph file on an unchanged graph opens without any prompt.
    window().filesDropped ({ file.getFullPathName() }, 100, 100);
    ASSERT_TRUE (testing_support::pumpUntil ([this, &file] { return graph().getFile() == file; }));
}

TEST_F (MainWindowTest, OneDroppedGraphFileOnAChangedGraphAsksFirst)
{
    startHost();
    const auto file = writeEmptyGraph ("dropped.filtergraph");
    // The change gives the graph unsaved edits, so a drop must ask first.
    changeGraph();

    // Cancelling loads nothing.
    window().filesDropped ({ file.getFullPathName() }, 100, 100);
    auto* prompt = waitForSavePrompt();
    ASSERT_NE (prompt, nullptr);
    clickButton (*prompt, "Cancel");
    ASSERT_TRUE (testing_support::pumpUntil ([] { return findAlert (savePromptTitle) == nullptr; }));
    // The extra 100 ms gives a late load a chance to show, so the checks below prove that nothing
    // was loaded.
    testing_support::pumpFor (100);
    EXPECT_EQ (graph().getFile(), juce::File());
    EXPECT_EQ (graph().graph.getNumNodes(), 2);

    // Discarding the changes loads the file.
    window().filesDropped ({ file.getFullPathName() }, 100, 100);
    prompt = waitForSavePrompt();
    ASSERT_NE (prompt, nullptr);
    clickButton (*prompt, "Discard changes");
    ASSERT_TRUE (testing_support::pumpUntil ([this, &file] { return graph().getFile() == file; }));
}

TEST_F (MainWindowTest, TwoDroppedGraphFilesAreScannedAsPluginFilesAndOpenNothing)
{
    startHost();
    const auto a = writeEmptyGraph ("a.filtergraph");
    const auto b = writeEmptyGraph ("b.filtergraph");

    // Two graph files are not opened as a graph; the known count stays at the 2 every fresh host
    // starts with, so the scan adds nothing.
    window().filesDropped ({ a.getFullPathName(), b.getFullPathName() }, 100, 100);
    testing_support::pumpFor (200);

    EXPECT_EQ (graph().getFile(), juce::File());
    EXPECT_EQ (window().knownPlugins.getNumTypes(), 2);
    EXPECT_EQ (graph().graph.getNumNodes(), 2);
    // No prompt or chooser is left open.
    EXPECT_EQ (numModal(), 0);
}

TEST_F (MainWindowTest, ADroppedPluginFileIsKnownSavedAndAddedAtTheDropPoint)
{
    startHost();
    auto& component = *window().documentComponent;
    // The drop point is the document's horizontal centre at a quarter of its height, converted to
    // window coordinates because filesDropped takes them.
    const auto dropInWindow = window().getLocalPoint (&component, juce::Point<int> (component.getWidth() / 2, component.getHeight() / 4));

    window().filesDropped ({ VELUNDA_VST3_PATH }, dropInWindow.x, dropInWindow.y);

    // The plug-in is known before any pumping, so the dropped file is scanned synchronously; 3 is
    // the 2 known at start plus this one.
    EXPECT_EQ (window().knownPlugins.getNumTypes(), 3);
    // The node itself is added asynchronously.
    ASSERT_TRUE (testing_support::pumpUntil ([this] { return graph().graph.getNumNodes() == 3; }));

    const auto node = graph().graph.getNodes().getLast();
    EXPECT_EQ (node->getProcessor()->getName(), "Velunda");
    // The point is made relative to the canvas, which leaves the tooltip strip below it.
    const auto& canvas = *component.editorPanel;
    // Positions are stored as fractions of the canvas size: a drop at x 300 on a 600-pixel canvas
    // is stored as 0.5.
    EXPECT_NEAR (graph().getNodePosition (node->nodeID).x, (component.getWidth() / 2) / (double) canvas.getWidth(), 0.01);
    EXPECT_NEAR (graph().getNodePosition (node->nodeID).y, (component.getHeight() / 4) / (double) canvas.getHeight(), 0.01);

    // The known list's change is written at once, not 3000 ms later.
    ASSERT_TRUE (testing_support::pumpUntil ([] { return settingsFile().loadFileAsString().contains ("Velunda"); }));
}

TEST_F (MainWindowTest, KeysThatXlibTookInWhileTheHostAwaitedTheServerAreHandled)
{
    startHost();
    // The peer's native handle is the X window the key events are addressed to.
    auto* peer = window().getPeer();
    ASSERT_NE (peer, nullptr);

    // Whatever the start-up sent is handled before the keys come, so that nothing else the server
    // sends later hands them to the host by chance.
    testing_support::pumpUntil ([] { return false; }, 500);

    // Ctrl+O, sent to the window by another client (the display may be shared, so its focus is no
    // one's to take), then a request of the host's that waits for the server's answer: Xlib reads
    // the keys off the connection while it waits.
    auto* user = XOpenDisplay (nullptr);
    // XOpenDisplay (nullptr) opens the display named by DISPLAY on a connection apart from the
    // host's.
    ASSERT_NE (user, nullptr);
    const auto control = XKeysymToKeycode (user, XK_Control_L);
    const auto o = XKeysymToKeycode (user, XK_o);

    // The events run Ctrl down, O down, O up, Ctrl up; state holds the modifiers already held, so
    // the first press carries none.
    for (const auto& [type, keycode, state] : { std::tuple { xKeyPress, control, 0u },
                                                { xKeyPress, o, (unsigned int) ControlMask },
                                                { KeyRelease, o, (unsigned int) ControlMask },
                                                { KeyRelease, control, (unsigned int) ControlMask } })
    {
        XEvent event {};
        event.xkey.type = type;
        event.xkey.window = (Window) peer->getNativeHandle();
        event.xkey.root = DefaultRootWindow (user);
        event.xkey.time = CurrentTime;
        event.xkey.same_screen = True;
        event.xkey.keycode = keycode;
        event.xkey.state = state;
        // With no event mask, XSendEvent delivers the event to the client that created the window,
        // which is the host.
        XSendEvent (user, event.xkey.window, False, NoEventMask, &event);
    }

    // XSync flushes the events and waits until the server has them, so they are queued ahead of
    // the host's next request.
    XSync (user, False);
    XCloseDisplay (user);
    // The return value is ignored; only the round trip to the server matters.
    peer->isFocused();

    // Ctrl+O opens a modal file chooser, so a modal component proves the keys were handled.
    EXPECT_TRUE (testing_support::pumpUntil ([] { return numModal() > 0; }, 10000)) << "the keys were never handled";

    // The chooser is dismissed so that the test ends with nothing modal left.
    if (auto* chooser = juce::ModalComponentManager::getInstance()->getModalComponent (0))
        chooser->exitModalState (0);

    ASSERT_TRUE (testing_support::pumpUntil ([] { return numModal() == 0; }));
}

TEST_F (MainWindowTest, QuittingAnUnchangedGraphQuitsAtOnce)
{
    startHost();
    // With no unsaved changes, closing quits synchronously without any pumping.
    window().closeButtonPressed();
    EXPECT_TRUE (hasQuit());
}

TEST_F (MainWindowTest, QuittingWithTheAudioSettingsOpenDismissesThemSavesTheDeviceAndRetries)
{
    startHost();
    appCommandManager().invokeDirectly (HostCommandId::audioSettings, false);
    // The audio settings dialog is modal, so it is the only modal component.
    ASSERT_EQ (numModal(), 1);

    // A pending change shows whether closing the dialog wrote the settings at once.
    appProperties().getUserSettings()->setValue ("pendingMarker", 1);

    // A quit request while the dialog is open closes it and defers the quit.
    app->systemRequestedQuit();
    EXPECT_FALSE (hasQuit());
    EXPECT_EQ (numModal(), 0);
    // The marker reaching the file shows the settings were flushed when the dialog closed.
    EXPECT_TRUE (testing_support::pumpUntil ([] { return settingsFile().loadFileAsString().contains ("pendingMarker"); }));

    // The retry comes about 500 ms later and finds nothing left to close.
    ASSERT_TRUE (testing_support::pumpUntil (hasQuit));
}

TEST_F (MainWindowTest, TheAudioSettingsAreOneDialogHoweverAskedForAndGoWithTheWindow)
{
    // Top-level components named "Audio Settings" are counted, modal or not.
    const auto numAudioSettings = [] {
        int count = 0;

        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (juce::Desktop::getInstance().getComponent (i)->getName() == "Audio Settings")
                ++count;

        return count;
    };

    const auto askByCommand = [] { appCommandManager().invokeDirectly (HostCommandId::audioSettings, false); };

    // Nodes whose processor is an AudioGraphIOProcessor are the graph's built-in input and output
    // nodes.
    const auto builtInNodes = [this] {
        juce::ReferenceCountedArray<juce::AudioProcessorGraph::Node> nodes;

        for (auto* node : graph().graph.getNodes())
            if (dynamic_cast<juce::AudioProcessorGraph::AudioGraphIOProcessor*> (node->getProcessor()) != nullptr)
                nodes.add (node);

        return nodes;
    };

    struct Case
    {
        const char* name;
        std::function<void()> ask;
    };

    // For each case a fresh host asks for the dialog in one way, exactly one dialog must be up,
    // and after shutdown none may remain.
    const Case cases[] {
        { "once", askByCommand },
        { "twice by the command",
          [&] {
              askByCommand();
              askByCommand();
          } },
        // A dismissed dialog waits for the framework to delete it, which must not come after the
        // device manager its selector listens to has gone.
        { "once, then dismissed",
          [&] {
              askByCommand();
              juce::ModalComponentManager::getInstance()->getModalComponent (0)->exitModalState (0);
          } },
        { "again while the dismissed one waits to be deleted",
          [&] {
              askByCommand();
              juce::ModalComponentManager::getInstance()->getModalComponent (0)->exitModalState (0);
              askByCommand();
          } },
        { "as every window kind of both built-in nodes",
          [&] {
              for (auto* node : builtInNodes())
                  for (int kind = 0; kind < numWindowKinds; ++kind)
                      EXPECT_EQ (graph().showWindowFor (node, (WindowKind) kind), nullptr);
          } },
        { "by a graph that reopens every window kind of both built-in nodes",
          [&] {
              for (auto* node : builtInNodes())
                  for (int kind = 0; kind < numWindowKinds; ++kind)
                      node->properties.set (openPropertyName ((WindowKind) kind), true);

              const auto file = folder.file ("built-in windows.filtergraph");
              // The save and reload below make the graph itself ask for the windows.
              ASSERT_TRUE (graph().saveDocument (file).wasOk());
              ASSERT_TRUE (graph().loadFrom (file, false).wasOk());
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        startHost();
        c.ask();
        EXPECT_EQ (numAudioSettings(), 1);

        // Shutting down and destroying the app must take the dialog with the window.
        app->shutdown();
        app.reset();
        EXPECT_EQ (numAudioSettings(), 0);
        // Removing the settings folder starts the next case from a fresh settings file.
        settingsFile().getParentDirectory().deleteRecursively();
    }
}

TEST_F (MainWindowTest, SaveAsOffersAFolderThatExists)
{
    // The test finds and clicks the framework's own chooser dialog, which a native chooser would
    // replace.
    ASSERT_FALSE (juce::FileChooser::isPlatformDialogAvailable()) << "a native file chooser is installed, which this test cannot answer";

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // Without a documents folder the home directory is the fallback the chooser must offer.
    ASSERT_FALSE (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).exists())
        << "the test's home already has a documents folder";

    const auto kept = folder.file ("kept");
    const auto removed = folder.file ("removed");
    ASSERT_TRUE (kept.createDirectory().wasOk());

    struct Case
    {
        const char* name;
        juce::String recentFiles;
        juce::File offeredFolder;
    };

    // No recent file offers home, a recent file in a kept folder offers that folder, and one in a
    // removed folder falls back to home.
    for (const auto& c : { Case { "a fresh home", {}, home },
                           Case { "the last graph's folder", kept.getChildFile ("last.filtergraph").getFullPathName(), kept },
                           Case { "the last graph's folder removed", removed.getChildFile ("last.filtergraph").getFullPathName(), home } })
    {
        SCOPED_TRACE (c.name);
        startHost();
        // The recent list is set after start-up but before the command, which reads it when it
        // runs.
        appProperties().getUserSettings()->setValue ("recentFilterGraphFiles", c.recentFiles);

        appCommandManager().invokeDirectly (HostCommandId::saveGraphAs, false);
        juce::FileChooserDialogBox* dialog = nullptr;
        ASSERT_TRUE (testing_support::pumpUntil ([&dialog] {
            // dialog stays null until a FileChooserDialogBox is found among the desktop's
            // components, so later pumps skip the scan.
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents() && dialog == nullptr; ++i)
                dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i));

            return dialog != nullptr;
        }));

        auto* browser = findChild<juce::FileBrowserComponent> (*dialog, [] (auto&) { return true; });
        ASSERT_NE (browser, nullptr);
        EXPECT_EQ (browser->getRoot().getFullPathName(), c.offeredFolder.getFullPathName());

        // The name offered is kept: the user only presses "Save".
        auto* save = findChild<juce::Button> (*dialog, [] (auto& b) { return b.getButtonText() == "Save"; });
        ASSERT_NE (save, nullptr);
        // clickButton finds the button by its text within the parent passed to it.
        clickButton (*save->getParentComponent(), "Save");
        ASSERT_TRUE (testing_support::pumpUntil ([this] { return graph().getFile().existsAsFile(); }))
            << (findAlert ("Error writing to file...") != nullptr ? "the save failed" : "nothing was saved");
        EXPECT_EQ (graph().getFile().getParentDirectory().getFullPathName(), c.offeredFolder.getFullPathName());

        app->shutdown();
        app.reset();
        settingsFile().getParentDirectory().deleteRecursively();
    }
}

TEST_F (MainWindowTest, QuittingAChangedGraphAsksAndCancellingKeepsTheProgramAndGraph)
{
    startHost();
    changeGraph();

    window().closeButtonPressed();
    auto* prompt = waitForSavePrompt();
    ASSERT_NE (prompt, nullptr);
    clickButton (*prompt, "Cancel");
    ASSERT_TRUE (testing_support::pumpUntil ([] { return findAlert (savePromptTitle) == nullptr; }));
    testing_support::pumpFor (100);

    EXPECT_FALSE (hasQuit());
    // Cancelling the quit keeps the graph alive.
    ASSERT_NE (window().getGraph(), nullptr);
    EXPECT_TRUE (graph().hasChangedSinceSaved());
}

TEST_F (MainWindowTest, QuittingAChangedGraphAndDiscardingQuitsWithTheGraphShutDown)
{
    startHost();
    changeGraph();

    window().closeButtonPressed();
    auto* prompt = waitForSavePrompt();
    ASSERT_NE (prompt, nullptr);
    clickButton (*prompt, "Discard changes");
    ASSERT_TRUE (testing_support::pumpUntil (hasQuit));
    // Discarding quits and shuts the graph down, leaving the window with none.
    EXPECT_EQ (window().getGraph(), nullptr);
}

TEST_F (MainWindowTest, QuittingAChangedGraphAndSavingWritesTheFileThenQuits)
{
    const auto file = writeEmptyGraph ("saved.filtergraph");
    startHost();
    ASSERT_TRUE (graph().loadFrom (file, false).wasOk());
    // The load is only finished once the graph reports no unsaved changes.
    ASSERT_TRUE (testing_support::pumpUntil ([this] { return ! graph().hasChangedSinceSaved(); }));

    // The graph from the file holds no node; the built-in ones are added and saved with it.
    window().menuItemSelected (1, 1);
    // Waiting for both the node and the changed flag makes the save prompt certain at close.
    ASSERT_TRUE (testing_support::pumpUntil ([this] { return graph().graph.getNumNodes() == 1 && graph().hasChangedSinceSaved(); }));

    window().closeButtonPressed();
    auto* prompt = waitForSavePrompt();
    ASSERT_NE (prompt, nullptr);
    clickButton (*prompt, "Save");
    ASSERT_TRUE (testing_support::pumpUntil (hasQuit));
    // The built-in input node in the saved text shows that the current graph was written before
    // quitting.
    EXPECT_TRUE (file.loadFileAsString().contains ("Audio Input"));
}

//==============================================================================
TEST_F (MainWindowTest, BadValuesOfTheKeysTheWindowReadsGiveTheirDefaults)
{
    struct Case
    {
        const char* key;
        const char* value;
    };

    // The bad values cover non-numbers, overflowing and negative numbers, out-of-range choices,
    // text that is no XML, XML with another root tag and absurd device sizes.
    for (const auto& c :
         { Case { "pluginSortMethod", "banana" }, Case { "pluginSortMethod", "99999999999999999999" }, Case { "pluginSortMethod", "-3" },
           Case { "pluginSortMethod", "7" }, Case { "pluginList", "no xml at all" }, Case { "pluginList", "<DEVICESETUP/>" },
           Case { "mainWindowPos", "a b c d" }, Case { "mainWindowPos", "99999999999 99999999999 99999999999 99999999999" },
           Case { "mainWindowPos", "10 10 100 100" }, Case { "audioDeviceState", "<KNOWNPLUGINS/>" },
           Case { "audioDeviceState",
                  "<DEVICESETUP deviceType=\"ALSA\" audioDeviceRate=\"1e300\" audioDeviceBufferSize=\"99999999999\"/>" },
           Case { "doublePrecisionProcessing", "maybe" }, Case { "doublePrecisionProcessing", "2" },
           Case { "doublePrecisionProcessing", "99999999999999999999" }, Case { "autoScalePluginWindows", "-1" },
           Case { "autoScalePluginWindows", "99999999999999999999" } })
    {
        SCOPED_TRACE (juce::String (c.key) + " = " + c.value);

        settingsFile().getParentDirectory().createDirectory();
        juce::PropertiesFile::Options options;
        options.applicationName = "Tarsoma";
        options.filenameSuffix = "settings";
        // The file is written at the settings path before the host starts, so the host reads it at
        // launch.
        juce::PropertiesFile seeded (settingsFile(), options);
        seeded.setValue (c.key, c.value);
        // A valid recent-files entry beside the bad key shows that only the bad key falls back.
        seeded.setValue ("recentFilterGraphFiles", "/nowhere/kept.filtergraph");
        ASSERT_TRUE (seeded.save());

        startHost();
        // Each bad key yields its default: sorting by manufacturer, the 2 known types, a 600 by
        // 500 window and single precision.
        EXPECT_EQ (window().pluginMenu.order, juce::KnownPluginList::sortByManufacturer);
        EXPECT_EQ (window().knownPlugins.getNumTypes(), 2);
        EXPECT_EQ (window().getBounds().getWidth(), 600);
        EXPECT_EQ (window().getBounds().getHeight(), 500);
        EXPECT_FALSE (window().documentComponent->isRenderingDoublePrecision());

        juce::ApplicationCommandInfo autoScale (HostCommandId::autoScaleWindows);
        window().getCommandInfo (HostCommandId::autoScaleWindows, autoScale);
        // The auto-scale command's tick flag must be clear, its default.
        EXPECT_EQ (autoScale.flags & juce::ApplicationCommandInfo::isTicked, 0);

        // The good key is kept.
        EXPECT_EQ (appProperties().getUserSettings()->getValue ("recentFilterGraphFiles"), "/nowhere/kept.filtergraph");

        app->shutdown();
        app.reset();
        settingsFile().getParentDirectory().deleteRecursively();
    }
}

TEST_F (MainWindowTest, SortMethodsFourAndSixAreKeptAndLeaveEveryChoiceUnticked)
{
    // Sort orders 4 and 6 are valid stored orders that no menu choice matches.
    for (const auto value : { 4, 6 })
    {
        settingsFile().getParentDirectory().createDirectory();
        // The settings are written directly in the properties XML format, with the value as an
        // attribute.
        settingsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"pluginSortMethod\" val=\""
                                        + juce::String (value) + "\"/></PROPERTIES>\n");
        startHost();
        // The stored order is kept as it is rather than reset.
        EXPECT_EQ ((int) window().pluginMenu.order, value);

        // Menu index 2 is the Options menu, whose "Plug-in Menu Type" submenu lists the sort
        // choices.
        const auto menu = window().getMenuForIndex (2, "Options");

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == "Plug-in Menu Type")
                for (juce::PopupMenu::MenuItemIterator sub (*it.getItem().subMenu); sub.next();)
                    EXPECT_FALSE (sub.getItem().isTicked);

        app->shutdown();
        app.reset();
        settingsFile().getParentDirectory().deleteRecursively();
    }
}
