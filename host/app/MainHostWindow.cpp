/*
 * Builds and runs the host's main window: it owns the plug-in format list, the known-plug-in list
 * and the graph document component, puts up the menu bar and answers the application's commands.
 * The constructor registers formats and asks for the record permission, whose answer opens the
 * audio device through the keeper. It then restores the saved plug-in list and sort order, and
 * only afterwards starts listening to the list and the graph. Settings go through the user
 * properties file under the keys below. Quitting, opening and starting a new graph all pass
 * through the graph's asynchronous save prompt, with a SafePointer checked because the window may
 * be gone when it answers.
 */
#include "MainHostWindow.h"

#include "AsyncQuitRetrier.h"
#include "HostCommandId.h"
#include "PluginHostApp.h"
#include "PluginListWindow.h"
#include "WindowPlace.h"
#include "document/PluginGraph.h"
#include "editor/GraphDocumentComponent.h"
#include "fileformat/HostSettings.h"
#include "formats/InternalPluginFormat.h"
#include "scanning/CustomPluginScanner.h"

namespace
{
// Keys of the user settings file; changing one leaves values stored under the old key unread.
const juce::String audioDeviceStateKey ("audioDeviceState");
const juce::String mainWindowPosKey ("mainWindowPos");
const juce::String pluginListKey ("pluginList");
const juce::String pluginSortMethodKey ("pluginSortMethod");
const juce::String recentFilesKey ("recentFilterGraphFiles");
const juce::String doublePrecisionKey ("doublePrecisionProcessing");
const juce::String autoScaleWindowsKey ("autoScalePluginWindows");

// Recent-file items take ids from 100 up, and menuItemSelected accepts 100 to 199 as recent files,
// so the sort choices at 200 to 204 and the delete item at 250 must stay outside that range; e.g.
// the fourth recent entry gets id 103.
constexpr int recentFilesMenuIdBase = 100;
constexpr int deleteAllPluginsMenuId = 250;
// At most this many of the plug-ins found in one drop are placed in the graph, all at the drop
// point.
constexpr int maxDroppedPluginsAdded = 5;
// Width and height limits for setResizeLimits: x is the width, y the height.
constexpr juce::Point<int> minimumSize { 500, 400 };
constexpr juce::Point<int> maximumSize { 10000, 10000 };

// Ties a sort-order menu item to its text and the KnownPluginList sort method; getMenuForIndex
// ticks the entry whose method equals the current order, and menuItemSelected maps a picked id
// back to its method.
struct MenuOrderChoice
{
    int menuItemId;
    const char* text;
    juce::KnownPluginList::SortMethod method;
};

constexpr MenuOrderChoice menuOrderChoices[] {
    { 200, "List Plug-ins in Default Order", juce::KnownPluginList::defaultOrder },
    { 201, "List Plug-ins in Alphabetical Order", juce::KnownPluginList::sortAlphabetically },
    { 202, "List Plug-ins by Category", juce::KnownPluginList::sortByCategory },
    { 203, "List Plug-ins by Manufacturer", juce::KnownPluginList::sortByManufacturer },
    { 204, "List Plug-ins Based on the Directory Structure", juce::KnownPluginList::sortByFileSystemLocation },
};

// Rebuilds the recent-file list from its stored string on each call, capped at ten entries, so the
// menu and openRecentFile each read whatever is stored at that moment.
juce::RecentlyOpenedFilesList readRecentFiles (const juce::PropertiesFile& settings)
{
    juce::RecentlyOpenedFilesList recent;
    recent.setMaxNumberOfItems (10);
    recent.restoreFromString (settings.getValue (recentFilesKey));
    return recent;
}
} // namespace

// Order matters here: the document component exists before showDeviceNotice, and the list and
// graph listeners are added only after the saved list, built-in types and sort order are loaded,
// so that loading calls no changeListenerCallback.
MainHostWindow::MainHostWindow()
    : juce::DocumentWindow (juce::JUCEApplication::getInstance()->getApplicationName(),
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::allButtons),
      quitKeys (appCommandManager())
{
    formatManager.addDefaultFormats();
    formatManager.addFormat (new InternalPluginFormat());

    // The permission answer may arrive after the window is gone, hence the SafePointer; without
    // the permission, openAudioDevice asks for no input channels.
    juce::RuntimePermissions::request (juce::RuntimePermissions::recordAudio,
                                       [safeThis = juce::Component::SafePointer<MainHostWindow> (this)] (bool granted) {
                                           if (safeThis != nullptr)
                                               safeThis->openAudioDevice (granted);
                                       });

    knownPlugins.setCustomScanner (std::make_unique<CustomPluginScanner> (&getUserSettings()));

    setResizable (true, false);
    setResizeLimits (minimumSize.x, minimumSize.y, maximumSize.x, maximumSize.y);
    centreWithSize (600, 500);

    // The window holds the component itself and only shows it through setContentNonOwned, so the
    // destructor must clear the content before resetting it.
    documentComponent = std::make_unique<GraphDocumentComponent> (formatManager, deviceManager, knownPlugins, getUserSettings());
    documentComponent->setPluginMenu (&pluginMenu);
    // The dialog is asked for through the command manager, so it reaches the same command handler
    // as the menu item and the shortcut.
    documentComponent->document->onShowAudioSettings = [] { appCommandManager().invokeDirectly (HostCommandId::audioSettings, false); };
    setContentNonOwned (documentComponent.get(), false);
    // The notice is shown as soon as the document component exists, because the device is opened
    // only when the permission answer comes.
    showDeviceNotice();

    setUsingNativeTitleBar (true);

    place = std::make_unique<WindowPlace> (*this, getUserSettings(), mainWindowPosKey);

    setVisible (true);

    // When readXml gives nothing, the list starts empty apart from the built-in types added next.
    if (const auto savedList = HostSettings::readXml (getUserSettings(), pluginListKey, "KNOWNPLUGINS"))
        knownPlugins.recreateFromXml (*savedList);

    const InternalPluginFormat internalFormat;

    // The built-in descriptions are added on every start, after the saved list, so they are listed
    // even when the saved list lacks them.
    for (const auto& type : internalFormat.getDescriptions())
        knownPlugins.addType (type);

    // Nobody listens to the list yet, so the built-in types just added would reach the settings
    // only at its next change: a first start would write no list at all.
    storeKnownList();

    // Read before the plug-in menu is first built, so the first menu already uses the stored
    // order.
    pluginMenu.order = HostSettings::readSortMethod (getUserSettings());

    knownPlugins.addChangeListener (this);
    documentComponent->document->addChangeListener (this);

    addKeyListener (appCommandManager().getKeyMappings());

    // Raises the priority of the whole process, not only of the audio callback.
    juce::Process::setPriority (juce::Process::HighPriority);

    // The window is its own menu bar model; the destructor removes it again before the window
    // goes.
    setMenuBar (this);
    appCommandManager().setFirstCommandTarget (this);
}

MainHostWindow::~MainHostWindow()
{
    // A dismissed dialog is deleted later by the framework; its device selector must not outlive
    // the device manager it listens to.
    delete audioSettingsWindow.getComponent();

    // Destroyed first, before the format manager and list it was built from.
    pluginListWindow.reset();

    knownPlugins.removeChangeListener (this);

    // Removed before documentComponent is reset, so the graph cannot call into a window that is
    // being destroyed.
    if (auto* graph = getGraph())
        graph->removeChangeListener (this);

    // Stores the window state under the key also handed to WindowPlace; the file itself is not
    // written to disk here.
    getUserSettings().setValue (mainWindowPosKey, getWindowStateAsString());

    // Detached before documentComponent is reset, because the window does not own its content.
    clearContentComponent();
    setMenuBar (nullptr);

    // The command manager outlives the window and must not call it once it has gone.
    appCommandManager().setFirstCommandTarget (nullptr);
    removeKeyListener (appCommandManager().getKeyMappings());

    documentComponent.reset();
}

// Null before the document component is built and after the destructor resets it; callers check
// for null.
PluginGraph* MainHostWindow::getGraph() const
{
    return documentComponent != nullptr ? documentComponent->document.get() : nullptr;
}

juce::PropertiesFile& MainHostWindow::getUserSettings() const
{
    // Every settings read and write in this window goes through this one file.
    return *appProperties().getUserSettings();
}

//==============================================================================
void MainHostWindow::closeButtonPressed()
{
    // The close button takes the same path as any other quit request.
    requestQuit();
}

// Works in stages and can return early twice: open plug-in windows, then modal dialogs, each cause
// a retry. Only when both are gone does it ask to save, and the application quits only after the
// save prompt reports savedOk.
void MainHostWindow::requestQuit()
{
    // Plug-in windows go first, while their plug-ins still exist; the quit comes back later.
    if (auto* graph = getGraph(); graph != nullptr && graph->closeAllWindows())
    {
        new AsyncQuitRetrier();
        return;
    }

    auto& modalManager = *juce::ModalComponentManager::getInstance();

    if (const auto numModal = modalManager.getNumModalComponents(); numModal > 0)
    {
        // Modal components are dismissed from the top down with result 0; walking downward keeps
        // the indexes valid if dismissing one removes it from the manager's list.
        for (int i = numModal; --i >= 0;)
            if (auto* modal = modalManager.getModalComponent (i))
                modal->exitModalState (0);

        new AsyncQuitRetrier();
        return;
    }

    auto* graph = getGraph();

    // Without a graph there is nothing to save, so the application quits at once.
    if (graph == nullptr)
    {
        juce::JUCEApplicationBase::quit();
        return;
    }

    graph->saveIfNeededAndUserAgreesAsync (
        [safeThis = juce::Component::SafePointer<MainHostWindow> (this)] (juce::FileBasedDocument::SaveResult result) {
            // A cancelled or failed save leaves the application running; on savedOk the graph is
            // shut down before quit is called.
            if (safeThis == nullptr || result != juce::FileBasedDocument::savedOk)
                return;

            safeThis->documentComponent->shutDownGraph();
            juce::JUCEApplicationBase::quit();
        });
}

//==============================================================================
void MainHostWindow::openAudioDevice (bool recordingAllowed)
{
    const auto savedState = HostSettings::readXml (getUserSettings(), audioDeviceStateKey, "DEVICESETUP");
    // Asks for up to 256 inputs and 256 outputs; e.g. a refused permission gives open (state, 0,
    // 256), an output-only device. A missing DEVICESETUP entry passes null, so the keeper falls
    // back to the framework's default device.
    deviceKeeper.open (savedState.get(), recordingAllowed ? 256 : 0, 256);
}

void MainHostWindow::showDeviceNotice()
{
    // The null check covers calls made before the document component is built.
    if (documentComponent != nullptr)
        documentComponent->showDeviceNotice (deviceKeeper.getNotice());
}

void MainHostWindow::showAudioSettings()
{
    // However it is asked for (the command, a built-in node's box, a graph reopening each window
    // kind of such a node), there is one dialog: the destructor can delete only the one it knows.
    if (auto* shown = audioSettingsWindow.getComponent())
    {
        if (shown->isCurrentlyModal (false))
        {
            shown->toFront (true);
            return;
        }

        // Dismissed but not yet deleted: the framework would delete it later, possibly after the
        // device manager its selector listens to.
        delete shown;
    }

    // Allows 0 to 256 input and output channels, with no MIDI input or output controls, channels
    // shown as stereo pairs and advanced options shown directly; the size set here becomes the
    // dialog's size.
    auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (deviceManager, 0, 256, 0, 256, false, false, true, false);
    selector->setSize (500, 450);

    juce::DialogWindow::LaunchOptions options;
    // The dialog takes ownership of the selector through the launch options.
    options.content.setOwned (selector.release());
    options.dialogTitle = "Audio Settings";
    options.dialogBackgroundColour = getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;

    auto* dialog = options.create();
    // quitKeys is attached so that the keys it handles reach it while this modal dialog has the
    // focus.
    dialog->addKeyListener (&quitKeys);
    // Kept so that later calls and the destructor can find this one dialog.
    audioSettingsWindow = dialog;
    // Takes the focus and asks the framework to delete the dialog once it is dismissed; the
    // callback then stores the device state and prunes wires, but only if the window still exists.
    dialog->enterModalState (true,
                             juce::ModalCallbackFunction::create ([safeThis = juce::Component::SafePointer<MainHostWindow> (this)] (int) {
                                 if (safeThis != nullptr)
                                     safeThis->onAudioSettingsClosed();
                             }),
                             true);
}

void MainHostWindow::onAudioSettingsClosed()
{
    // While the saved device cannot play, what was tried meanwhile does not replace its set-up.
    const auto state = deviceKeeper.createStateXml();
    getUserSettings().setValue (audioDeviceStateKey, state.get());
    // Written to disk at once rather than left for a later save.
    getUserSettings().saveIfNeeded();

    // The framework's graph reports a change of topology for every call, even one that removes
    // nothing, which would mark an untouched document as changed; so call it only when needed.
    if (auto* graph = getGraph())
    {
        const auto connections = graph->graph.getConnections();

        // A single illegal wire, such as one to a channel the audio node no longer has, is enough
        // to trigger one removal pass over all wires.
        if (std::any_of (connections.begin(), connections.end(), [graph] (const auto& c) { return ! graph->graph.isConnectionLegal (c); }))
            graph->graph.removeIllegalConnections();
    }
}

void MainHostWindow::showAboutBox()
{
    // Shown asynchronously, so this returns before the box is closed.
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Sorvane Host",
                                            "Tarsoma, a host for VST3 and LV2 plug-ins. Version: 1.2.2", "OK");
}

//==============================================================================
void MainHostWindow::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // A change of the known list rebuilds the menus, stores the list and writes the file at once;
    // a change of the graph only retitles the window; any other source is ignored.
    if (source == &knownPlugins)
    {
        menuItemsChanged();
        storeKnownList();
        appProperties().saveIfNeeded();
        return;
    }

    if (auto* graph = getGraph(); graph != nullptr && source == graph)
        updateTitle();
}

void MainHostWindow::storeKnownList()
{
    // When createXml gives null, the stored list is left as it was.
    if (const auto xml = knownPlugins.createXml())
        getUserSettings().setValue (pluginListKey, xml.get());
}

void MainHostWindow::updateTitle()
{
    const auto appName = juce::JUCEApplication::getInstance()->getApplicationName();
    auto title = appName;

    // The file name is shown only while the graph's file exists on disk; a new, unsaved graph
    // shows the bare application name, e.g. "mix.filtergraph - " followed by that name.
    if (auto* graph = getGraph())
        if (const auto file = graph->getFile(); file.existsAsFile())
            title = file.getFileName() + " - " + appName;

    setName (title);
}

//==============================================================================
bool MainHostWindow::isInterestedInFileDrag (const juce::StringArray&)
{
    // Accepts every drag; filesDropped decides what it can use and ignores the rest.
    return true;
}

void MainHostWindow::filesDropped (const juce::StringArray& files, int x, int y)
{
    auto* graph = getGraph();

    if (graph == nullptr || files.isEmpty())
        return;

    const juce::File first (files[0]);

    // Only a single dropped .filtergraph file replaces the document, after the save prompt; e.g.
    // three graph files dropped at once go to the plug-in scan instead of the loader.
    if (files.size() == 1 && first.hasFileExtension (".filtergraph"))
    {
        graph->saveIfNeededAndUserAgreesAsync (
            [safeThis = juce::Component::SafePointer<MainHostWindow> (this), first] (juce::FileBasedDocument::SaveResult result) {
                if (safeThis == nullptr || result != juce::FileBasedDocument::savedOk)
                    return;

                if (auto* g = safeThis->getGraph())
                    g->loadFrom (first, true);
            });
        return;
    }

    juce::OwnedArray<juce::PluginDescription> found;
    // The scan adds what it finds to the known list; e.g. a drop yielding eight plug-ins lists all
    // eight but places only the first five.
    knownPlugins.scanAndAddDragAndDroppedFiles (formatManager, files, found);

    // The drop point arrives in window coordinates and is converted to the document component's
    // own coordinates.
    const auto position = documentComponent->getLocalPoint (this, juce::Point<int> (x, y));

    for (int i = 0; i < juce::jmin (maxDroppedPluginsAdded, found.size()); ++i)
        documentComponent->createPluginAt (PluginChoice (*found.getUnchecked (i)), position);
}

//==============================================================================
juce::StringArray MainHostWindow::getMenuBarNames()
{
    // The order here is the index getMenuForIndex switches on: 0 File, 1 Plugins, 2 Options, 3
    // Windows.
    return { "File", "Plugins", "Options", "Windows" };
}

juce::PopupMenu MainHostWindow::getMenuForIndex (int topLevelMenuIndex, const juce::String&)
{
    auto* commandManager = &appCommandManager();
    juce::PopupMenu menu;

    switch (topLevelMenuIndex)
    {
        case 0:
        {
            menu.addCommandItem (commandManager, HostCommandId::newGraph);
            menu.addCommandItem (commandManager, HostCommandId::openGraph);

            juce::PopupMenu recentFilesMenu;
            // Built from the settings each time the menu opens; full paths are shown and files no
            // longer on disk are left out.
            readRecentFiles (getUserSettings()).createPopupMenuItems (recentFilesMenu, recentFilesMenuIdBase, true, true);
            menu.addSubMenu ("Open recent file", recentFilesMenu);

            menu.addCommandItem (commandManager, HostCommandId::saveGraph);
            menu.addCommandItem (commandManager, HostCommandId::saveGraphAs);
            menu.addSeparator();
            menu.addCommandItem (commandManager, juce::StandardApplicationCommandIDs::quit);
            break;
        }

        case 1:
        {
            juce::PopupMenu pluginsMenu;
            pluginMenu.buildCreatePluginMenu (pluginsMenu);
            menu.addSubMenu ("Create Plug-in", pluginsMenu);
            menu.addSeparator();
            // A plain item, not a command, so menuItemSelected handles it by its id.
            menu.addItem (deleteAllPluginsMenuId, "Delete All Plug-ins");
            break;
        }

        case 2:
        {
            menu.addCommandItem (commandManager, HostCommandId::editPluginList);

            juce::PopupMenu sortTypeMenu;

            for (const auto& choice : menuOrderChoices)
                sortTypeMenu.addItem (choice.menuItemId, choice.text, true, pluginMenu.order == choice.method);

            menu.addSubMenu ("Plug-in Menu Type", sortTypeMenu);
            menu.addSeparator();
            menu.addCommandItem (commandManager, HostCommandId::audioSettings);
            menu.addCommandItem (commandManager, HostCommandId::doublePrecision);
            menu.addCommandItem (commandManager, HostCommandId::autoScaleWindows);
            menu.addSeparator();
            menu.addCommandItem (commandManager, HostCommandId::about);
            break;
        }

        case 3:
            menu.addCommandItem (commandManager, HostCommandId::windowsForward);
            break;

        default:
            break;
    }

    return menu;
}

void MainHostWindow::menuItemSelected (int menuItemID, int)
{
    // Ids are tried in order: delete-all, then recent files (100 to 199), then sort choices, then
    // plug-in types through pluginMenu; an id that matches none of them does nothing. Commands do
    // not arrive here.
    if (menuItemID == deleteAllPluginsMenuId)
    {
        if (auto* graph = getGraph())
            graph->clearGraph();
    }
    else if (menuItemID >= recentFilesMenuIdBase && menuItemID < recentFilesMenuIdBase + 100)
    {
        // e.g. id 103 opens the entry at index 3 of the recent list.
        openRecentFile (menuItemID - recentFilesMenuIdBase);
    }
    else if (const auto* choice = std::find_if (std::begin (menuOrderChoices), std::end (menuOrderChoices),
                                                [menuItemID] (const auto& c) { return c.menuItemId == menuItemID; });
             choice != std::end (menuOrderChoices))
    {
        pluginMenu.order = choice->method;
        // Stored as the integer value of the sort method.
        getUserSettings().setValue (pluginSortMethodKey, (int) pluginMenu.order);
        menuItemsChanged();
    }
    else if (const auto pluginChoice = pluginMenu.menuIdToPluginType (menuItemID))
    {
        createPluginAtRandomPlace (*pluginChoice);
    }
}

void MainHostWindow::openRecentFile (int index)
{
    auto* graph = getGraph();

    // With no graph the pick is ignored.
    if (graph == nullptr)
        return;

    // The entry is looked up in the list as it is now, not as the menu showed it.
    graph->saveIfNeededAndUserAgreesAsync ([safeThis = juce::Component::SafePointer<MainHostWindow> (this),
                                            recent = readRecentFiles (getUserSettings()),
                                            index] (juce::FileBasedDocument::SaveResult result) {
        if (safeThis == nullptr || result != juce::FileBasedDocument::savedOk)
            return;

        if (auto* g = safeThis->getGraph())
            g->loadFrom (recent.getFile (index), true);
    });
}

// Places the new node at a random point between 30% and 90% of the window's width and height; e.g.
// r1 = 0.5 on a 600-wide window gives x = 600 × (0.3 + 0.3) = 360.
void MainHostWindow::createPluginAtRandomPlace (const PluginChoice& choice)
{
    auto& random = juce::Random::getSystemRandom();
    const auto r1 = random.nextFloat();
    const auto r2 = random.nextFloat();
    const juce::Point<int> position (juce::roundToInt ((float) getWidth() * (0.3f + 0.6f * r1)),
                                     juce::roundToInt ((float) getHeight() * (0.3f + 0.6f * r2)));

    if (documentComponent != nullptr)
        documentComponent->createPluginAt (choice, position);
}

void MainHostWindow::menuBarActivated (bool isActive)
{
    // Takes the keyboard focus from all components when the menu bar opens; nothing happens when
    // it closes or when there is no document.
    if (isActive && documentComponent != nullptr)
        juce::Component::unfocusAllComponents();
}

//==============================================================================
juce::ApplicationCommandTarget* MainHostWindow::getNextCommandTarget()
{
    // Commands this window does not handle pass up to the nearest parent component that is a
    // command target.
    return findFirstTargetParentComponent();
}

void MainHostWindow::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    // Must list the same ids that getCommandInfo and perform handle, so that the command manager
    // routes them to this window.
    commands.addArray ({ HostCommandId::newGraph, HostCommandId::openGraph, HostCommandId::saveGraph, HostCommandId::saveGraphAs,
                         HostCommandId::editPluginList, HostCommandId::audioSettings, HostCommandId::doublePrecision, HostCommandId::about,
                         HostCommandId::windowsForward, HostCommandId::autoScaleWindows });
}

void MainHostWindow::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    const juce::String category ("General");
    // The framework's main shortcut modifier: Cmd on macOS, Ctrl elsewhere.
    const auto command = juce::ModifierKeys::commandModifier;

    switch (commandID)
    {
        case HostCommandId::newGraph:
            result.setInfo ("New", "Creates a new filter graph file", category, 0);
            result.defaultKeypresses.add (juce::KeyPress ('n', command, 0));
            break;
        case HostCommandId::openGraph:
            result.setInfo ("Open...", "Opens a filter graph file", category, 0);
            result.defaultKeypresses.add (juce::KeyPress ('o', command, 0));
            break;
        case HostCommandId::saveGraph:
            result.setInfo ("Save", "Saves the current graph to a file", category, 0);
            result.defaultKeypresses.add (juce::KeyPress ('s', command, 0));
            break;
        case HostCommandId::saveGraphAs:
            result.setInfo ("Save As...", "Saves a copy of the current graph to a file", category, 0);
            result.defaultKeypresses.add (juce::KeyPress ('s', juce::ModifierKeys::shiftModifier | command, 0));
            break;
        case HostCommandId::editPluginList:
            result.setInfo ("Edit the List of Available Plug-ins...", {}, category, 0);
            result.defaultKeypresses.add (juce::KeyPress ('p', command, 0));
            break;
        case HostCommandId::audioSettings:
            result.setInfo ("Change the Audio Device Settings", {}, category, 0);
            result.defaultKeypresses.add (juce::KeyPress ('a', command, 0));
            break;
        case HostCommandId::doublePrecision:
            result.setInfo ("Double Floating-Point Precision Rendering", {}, category, 0);
            // The tick is read from the settings each time the command's info is asked for, so it
            // follows the last toggle.
            result.setTicked (isDoublePrecisionOn());
            break;
        case HostCommandId::about:
            result.setInfo ("About...", {}, category, 0);
            break;
        case HostCommandId::windowsForward:
            result.setInfo ("All Windows Forward", "Bring all plug-in windows forward", category, 0);
            result.defaultKeypresses.add (juce::KeyPress ('w', command, 0));
            break;
        case HostCommandId::autoScaleWindows:
            result.setInfo ("Auto-Scale Plug-in Windows", {}, category, 0);
            result.setTicked (isAutoScaleWindowsOn());
            break;
        default:
            break;
    }
}

bool MainHostWindow::perform (const InvocationInfo& info)
{
    auto* graph = getGraph();
    const auto needsGraph = info.commandID == HostCommandId::newGraph || info.commandID == HostCommandId::openGraph
                            || info.commandID == HostCommandId::saveGraph || info.commandID == HostCommandId::saveGraphAs;

    // The four file commands need a graph; without one they are treated as done rather than passed
    // on.
    if (needsGraph && graph == nullptr)
        return true;

    // One SafePointer, copied into each async callback below and checked there, because the window
    // may be deleted before the save prompt ends.
    const auto safeThis = juce::Component::SafePointer<MainHostWindow> (this);

    switch (info.commandID)
    {
        case HostCommandId::newGraph:
            graph->saveIfNeededAndUserAgreesAsync ([safeThis] (juce::FileBasedDocument::SaveResult result) {
                if (safeThis != nullptr && result == juce::FileBasedDocument::savedOk)
                    if (auto* g = safeThis->getGraph())
                        g->startNewGraph();
            });
            break;

        case HostCommandId::openGraph:
            graph->saveIfNeededAndUserAgreesAsync ([safeThis] (juce::FileBasedDocument::SaveResult result) {
                if (safeThis != nullptr && result == juce::FileBasedDocument::savedOk)
                    if (auto* g = safeThis->getGraph())
                        g->loadFromUserSpecifiedFileAsync (true, [] (juce::Result) {});
            });
            break;

        case HostCommandId::saveGraph:
            graph->saveAsync (true, true, nullptr);
            break;

        case HostCommandId::saveGraphAs:
            graph->saveAsAsync ({}, true, true, true, nullptr);
            break;

        case HostCommandId::editPluginList:
            // The list window is made once and afterwards only brought forward; the destructor
            // resets it.
            if (pluginListWindow == nullptr)
                pluginListWindow = std::make_unique<PluginListWindow> (*this, formatManager);

            pluginListWindow->toFront (true);
            break;

        case HostCommandId::audioSettings:
            showAudioSettings();
            break;

        case HostCommandId::about:
            showAboutBox();
            break;

        case HostCommandId::windowsForward:
            // Each other top-level component is moved directly behind this window, which lifts
            // them above unrelated windows while the main window stays in front.
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* component = juce::Desktop::getInstance().getComponent (i); component != nullptr && component != this)
                    component->toBehind (this);
            break;

        case HostCommandId::doublePrecision:
        {
            // Flips the stored flag, refreshes the menu tick, then tells the document component to
            // switch its rendering precision.
            const auto doublePrecision = ! isDoublePrecisionOn();
            getUserSettings().setValue (doublePrecisionKey, doublePrecision);
            menuItemsChanged();

            if (documentComponent != nullptr)
                documentComponent->setRenderDoublePrecision (doublePrecision);
            break;
        }

        case HostCommandId::autoScaleWindows:
            // Only the stored flag and the menu tick change here; this window does nothing else
            // with the value.
            getUserSettings().setValue (autoScaleWindowsKey, ! isAutoScaleWindowsOn());
            menuItemsChanged();
            break;

        default:
            return false;
    }

    return true;
}

bool MainHostWindow::isDoublePrecisionOn() const
{
    // Read from the settings on each call; a missing key counts as off.
    return HostSettings::readFlag (getUserSettings(), doublePrecisionKey, false);
}

bool MainHostWindow::isAutoScaleWindowsOn() const
{
    return HostSettings::readFlag (getUserSettings(), autoScaleWindowsKey, false);
}
