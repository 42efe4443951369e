// The main window's commands and menus, driven in-process through the application's command
// manager, its key mappings and its menu bar model.

#include "HostAppFixture.h"
#include "app/HostCommandId.h"
#include "app/MainHostWindow.h"
#include "app/PluginListWindow.h"
#include "TestPluginTypes.h"
#include "app/PluginHostApp.h"
#include "document/PluginGraph.h"
#include "editor/GraphDocumentComponent.h"

#include <map>

namespace
{
// One expected command: its id, the short name and description the command manager should report,
// and its single default key press, or nullopt where the command has no key.
struct CommandRow
{
    juce::CommandID id;
    const char* name;
    const char* description;
    std::optional<juce::KeyPress> key;
};

// Every key in the table and in the key tests uses the platform's command modifier.
const auto command = juce::ModifierKeys::commandModifier;

// Rows are in the order getAllCommands must return, since the first test compares ids by index.
// Save and Save As share the 's' key and differ only by the shift modifier, so both rows must keep
// their modifiers for the key mapping to tell them apart.
const std::vector<CommandRow> commandTable {
    { HostCommandId::newGraph, "New", "Creates a new filter graph file", juce::KeyPress ('n', command, 0) },
    { HostCommandId::openGraph, "Open...", "Opens a filter graph file", juce::KeyPress ('o', command, 0) },
    { HostCommandId::saveGraph, "Save", "Saves the current graph to a file", juce::KeyPress ('s', command, 0) },
    { HostCommandId::saveGraphAs, "Save As...", "Saves a copy of the current graph to a file",
      juce::KeyPress ('s', command | juce::ModifierKeys::shiftModifier, 0) },
    { HostCommandId::editPluginList, "Edit the List of Available Plug-ins...", "", juce::KeyPress ('p', command, 0) },
    { HostCommandId::audioSettings, "Change the Audio Device Settings", "", juce::KeyPress ('a', command, 0) },
    { HostCommandId::doublePrecision, "Double Floating-Point Precision Rendering", "", std::nullopt },
    { HostCommandId::about, "About...", "", std::nullopt },
    { HostCommandId::windowsForward, "All Windows Forward", "Bring all plug-in windows forward", juce::KeyPress ('w', command, 0) },
    { HostCommandId::autoScaleWindows, "Auto-Scale Plug-in Windows", "", std::nullopt },
};

/** One menu's items as text: "---" for a separator, "name>" for a submenu, the command or item id
    after "#", and "[x]" for a tick.
*/
juce::StringArray describe (const juce::PopupMenu& menu)
{
    // Only top-level items are listed; a submenu gives just "name>" and is not descended. For
    // example, a ticked item "Foo" with id 7 becomes "Foo #7 [x]", and an unticked one "Foo #7".
    juce::StringArray lines;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        // Separators are tested first, since a separator carries no text or id worth printing.
        if (item.isSeparator)
            lines.add ("---");
        else if (item.subMenu != nullptr)
            lines.add (item.text + ">");
        else
            lines.add (item.text + " #" + juce::String (item.itemID) + (item.isTicked ? " [x]" : ""));
    }

    return lines;
}

// Finds the first top-level submenu whose text matches exactly, or nullptr. Callers dereference
// the result without a check, so the name passed must match the menu's text.
const juce::PopupMenu* findSubMenu (const juce::PopupMenu& menu, const juce::String& name)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().subMenu != nullptr && it.getItem().text == name)
            return it.getItem().subMenu.get();

    return nullptr;
}

// Counts the components now in modal state; the tests use it to see whether a dialog or file
// chooser opened and whether all have closed again.
int numModal()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}

// Builds a StringArray from a brace list so that a whole expected menu compares with describe's
// result in one EXPECT_EQ.
juce::StringArray strings (std::initializer_list<juce::String> items)
{
    juce::StringArray result;

    for (const auto& item : items)
        result.add (item);

    return result;
}

// Matches the line describe gives for an unticked command item, so comparing toggle commands with
// it only holds while their settings are off.
juce::String commandText (juce::CommandID id)
{
    return appCommandManager().getNameOfCommand (id) + " #" + juce::String (id);
}
} // namespace

// Every test below starts the host before it touches the window, the graph or the command manager.
class CommandsTest : public HostAppFixture
{
};

TEST_F (CommandsTest, TheWindowListsItsTenCommandsWithTheirNamesDescriptionsAndKeys)
{
    startHost();

    juce::Array<juce::CommandID> ids;
    window().getAllCommands (ids);
    // Asserted rather than expected so that the loop below never indexes past the window's list.
    ASSERT_EQ (ids.size(), (int) commandTable.size());

    for (size_t i = 0; i < commandTable.size(); ++i)
    {
        const auto& row = commandTable[i];
        SCOPED_TRACE (row.name);
        // Ids are compared position by position, so the table's order is part of what is checked.
        EXPECT_EQ (ids[(int) i], row.id);

        const auto* info = appCommandManager().getCommandForID (row.id);
        ASSERT_NE (info, nullptr);
        EXPECT_EQ (info->shortName, row.name);
        EXPECT_EQ (info->description, row.description);
        EXPECT_EQ (info->categoryName, "General");
        // No flags by default, which includes the two toggles, since their settings start off.
        EXPECT_EQ (info->flags, 0);

        if (row.key.has_value())
        {
            ASSERT_EQ (info->defaultKeypresses.size(), 1);
            EXPECT_EQ (info->defaultKeypresses[0], *row.key);
            // The key presses carry a zero text character, so equality with the table and the
            // mapping lookup depend only on key code and modifiers.
            EXPECT_EQ (info->defaultKeypresses[0].getTextCharacter(), 0);
            // Each key must resolve back to its own command, which needs every key press in the
            // table to be distinct.
            EXPECT_EQ (appCommandManager().getKeyMappings()->findCommandForKeyPress (*row.key), row.id);
        }
        else
        {
            EXPECT_TRUE (info->defaultKeypresses.isEmpty());
        }
    }

    // An id outside the table: getCommandInfo leaves the info's name empty and perform returns
    // false, meaning the window does not handle it.
    juce::ApplicationCommandInfo unknown (0x31000);
    window().getCommandInfo (0x31000, unknown);
    EXPECT_TRUE (unknown.shortName.isEmpty());
    EXPECT_FALSE (window().perform (juce::ApplicationCommandTarget::InvocationInfo (0x31000)));
}

TEST_F (CommandsTest, TheTwoTogglesFollowAndFlipTheirSettings)
{
    startHost();
    auto& settings = *appProperties().getUserSettings();

    // Each toggle is paired with the user-settings key it writes.
    for (const auto& [id, key] : { std::pair { HostCommandId::doublePrecision, "doublePrecisionProcessing" },
                                   std::pair { HostCommandId::autoScaleWindows, "autoScalePluginWindows" } })
    {
        SCOPED_TRACE (key);
        juce::ApplicationCommandInfo info (id);
        window().getCommandInfo (id, info);
        // On fresh settings neither toggle is ticked.
        EXPECT_FALSE ((info.flags & juce::ApplicationCommandInfo::isTicked) != 0);

        // With asynchronously set to false the command runs before invokeDirectly returns, so the
        // setting and the tick can be checked without pumping messages.
        ASSERT_TRUE (appCommandManager().invokeDirectly (id, false));
        // The setting is stored as "1" or "0"; the second invocation below flips it back, so two
        // invocations restore the start state.
        EXPECT_EQ (settings.getValue (key), "1");
        // The info is fetched again after each flip, since the tick flag is worked out from the
        // current setting when asked.
        window().getCommandInfo (id, info);
        EXPECT_TRUE ((info.flags & juce::ApplicationCommandInfo::isTicked) != 0);

        ASSERT_TRUE (appCommandManager().invokeDirectly (id, false));
        EXPECT_EQ (settings.getValue (key), "0");
        window().getCommandInfo (id, info);
        EXPECT_FALSE ((info.flags & juce::ApplicationCommandInfo::isTicked) != 0);
    }
}

TEST_F (CommandsTest, DoublePrecisionReachesThePlayerAndTwoTogglesLeaveItAsItWas)
{
    startHost();
    // The command must change what this component renders with, not only the stored setting.
    auto& component = *window().documentComponent;
    ASSERT_FALSE (component.isRenderingDoublePrecision());

    // Each invocation flips the state once, so off, on, off is expected.
    appCommandManager().invokeDirectly (HostCommandId::doublePrecision, false);
    EXPECT_TRUE (component.isRenderingDoublePrecision());
    appCommandManager().invokeDirectly (HostCommandId::doublePrecision, false);
    EXPECT_FALSE (component.isRenderingDoublePrecision());
}

TEST_F (CommandsTest, KeysRunTheirCommands)
{
    // Each key on a host of its own: a dialog that has had the keyboard focus keeps it.
    const auto modalNamed = [] (const juce::String& name) {
        return [name] { return numModal() == 1 && juce::ModalComponentManager::getInstance()->getModalComponent (0)->getName() == name; };
    };

    // A key to press and a predicate that becomes true once the key's effect is visible; pumpUntil
    // polls it while the message loop runs.
    struct Row
    {
        juce::KeyPress key;
        std::function<bool()> done;
    };

    // Save, Save As and Open only check that one modal opens; New checks that the graph ends with
    // no file and two nodes.
    const std::vector<Row> rows {
        { juce::KeyPress ('a', command, 0), modalNamed ("Audio Settings") },
        { juce::KeyPress ('p', command, 0),
          [this] { return window().pluginListWindow != nullptr && window().pluginListWindow->getName() == "Available Plugins"; } },
        // On a graph never saved, Save asks for a file as Save As does.
        { juce::KeyPress ('s', command, 0), [] { return numModal() == 1; } },
        { juce::KeyPress ('s', command | juce::ModifierKeys::shiftModifier, 0), [] { return numModal() == 1; } },
        { juce::KeyPress ('o', command, 0), [] { return numModal() == 1; } },
        { juce::KeyPress ('n', command, 0), [this] { return graph().getFile() == juce::File() && graph().graph.getNumNodes() == 2; } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.key.getTextDescription());
        // A fresh host per row, as the comment above explains.
        startHost();

        // For New, an empty graph is loaded first so the node count going from 0 to 2 shows the
        // command ran; waiting until it is marked saved leaves no unsaved changes when New runs.
        if (row.key.getKeyCode() == 'n')
        {
            ASSERT_TRUE (graph().loadFrom (writeEmptyGraph ("live.filtergraph"), false).wasOk());
            ASSERT_TRUE (
                testing_support::pumpUntil ([this] { return graph().graph.getNumNodes() == 0 && ! graph().hasChangedSinceSaved(); }));
        }

        pressKey (row.key);
        // EXPECT rather than ASSERT, so the cleanup below still runs when a key fails and the next
        // row starts clean.
        EXPECT_TRUE (testing_support::pumpUntil (row.done));

        // Modals are closed from the highest index down, so removing one never shifts the indices
        // still to be visited.
        for (int i = numModal(); --i >= 0;)
            juce::ModalComponentManager::getInstance()->getModalComponent (i)->exitModalState (0);

        // All modals must be gone before shutdown, so that none outlives the host.
        ASSERT_TRUE (testing_support::pumpUntil ([] { return numModal() == 0; }));
        // Shutting down, freeing the app and deleting the settings folder lets the next row start
        // with default settings.
        app->shutdown();
        app.reset();
        settingsFile().getParentDirectory().deleteRecursively();
    }
}

TEST_F (CommandsTest, SaveWritesAGraphThatHasAFileWithoutAsking)
{
    startHost();
    const auto file = writeEmptyGraph ("live.filtergraph");
    // Loading gives the graph a file, which is what lets Save skip the file chooser.
    ASSERT_TRUE (graph().loadFrom (file, false).wasOk());
    ASSERT_TRUE (testing_support::pumpUntil ([this] { return ! graph().hasChangedSinceSaved(); }));
    // Waits for the load to finish, so Save writes the loaded graph.
    ASSERT_TRUE (testing_support::pumpUntil ([this] { return graph().graph.getNumNodes() == 0; }));

    // The graph already has a file, so Save writes it directly.
    appCommandManager().invokeDirectly (HostCommandId::saveGraph, false);
    ASSERT_TRUE (testing_support::pumpUntil ([&file] { return file.loadFileAsString().contains ("FILTERGRAPH"); }));
    // No dialog may have opened along the way.
    EXPECT_EQ (numModal(), 0);
}

TEST_F (CommandsTest, TheAboutBoxNamesTheVersion)
{
    startHost();
    appCommandManager().invokeDirectly (HostCommandId::about, false);

    juce::AlertWindow* about = nullptr;
    // The alert is looked up by its title and polled for, since it may only appear once the
    // message loop runs.
    ASSERT_TRUE (testing_support::pumpUntil ([&about] { return (about = findAlert ("Sorvane Host")) != nullptr; }));
    EXPECT_TRUE (about->getDescription().endsWith ("Version: 1.2.2"));
    // The whole description is expected on a single line.
    EXPECT_FALSE (about->getDescription().containsChar ('\n'));

    // Closing the alert and waiting until it is gone leaves no window open when the test ends.
    clickButton (*about, "OK");
    ASSERT_TRUE (testing_support::pumpUntil ([] { return findAlert ("Sorvane Host") == nullptr; }));
}

TEST_F (CommandsTest, ClosingTheAudioSettingsSavesTheDeviceStateAtOnce)
{
    startHost();
    // Run synchronously, so the dialog is already modal when the next line checks.
    appCommandManager().invokeDirectly (HostCommandId::audioSettings, false);
    ASSERT_EQ (numModal(), 1);
    auto* dialog = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    EXPECT_NE (dynamic_cast<juce::DialogWindow*> (dialog), nullptr);

    // The dialog shows even with no audio device at all.
    EXPECT_TRUE (dialog->isShowing());

    // A pending change shows whether closing the dialog wrote the settings at once.
    appProperties().getUserSettings()->setValue ("pendingMarker", 1);
    // Closing the dialog is what should write the settings to disk.
    dialog->exitModalState (0);
    ASSERT_TRUE (testing_support::pumpUntil ([] { return numModal() == 0; }));
    // The marker set just before closing shows up in the file only if closing saved all pending
    // settings, not just the device state.
    EXPECT_TRUE (testing_support::pumpUntil ([] { return settingsFile().loadFileAsString().contains ("pendingMarker"); }));

    // With no device set up explicitly the framework has no state to give.
    const auto state = window().deviceManager.createStateXml();
    // The stored state equals the device manager's XML as one line without a header, or an empty
    // string when the manager has no state.
    EXPECT_EQ (appProperties().getUserSettings()->getValue ("audioDeviceState"),
               state != nullptr ? state->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) : juce::String());
}

TEST_F (CommandsTest, TheFourMenusHoldTheirItemsInOrder)
{
    startHost();
    // The index of each name here is the index passed to getMenuForIndex below.
    EXPECT_EQ (window().getMenuBarNames(), strings ({ "File", "Plugins", "Options", "Windows" }));

    // Built in the same format as commandText, from the framework's standard quit id.
    const auto quit = appCommandManager().getNameOfCommand (juce::StandardApplicationCommandIDs::quit) + " #"
                      + juce::String (juce::StandardApplicationCommandIDs::quit);

    // The recent-files submenu sits between Open and Save.
    EXPECT_EQ (describe (window().getMenuForIndex (0, "File")),
               strings ({ commandText (HostCommandId::newGraph), commandText (HostCommandId::openGraph), "Open recent file>",
                          commandText (HostCommandId::saveGraph), commandText (HostCommandId::saveGraphAs), "---", quit }));

    // Delete All Plug-ins is a plain item with id 250 rather than a command; a later test selects
    // it through menuItemSelected with menu index 1.
    EXPECT_EQ (describe (window().getMenuForIndex (1, "Plugins")), strings ({ "Create Plug-in>", "---", "Delete All Plug-ins #250" }));

    EXPECT_EQ (describe (window().getMenuForIndex (2, "Options")),
               strings ({ commandText (HostCommandId::editPluginList), "Plug-in Menu Type>", "---",
                          commandText (HostCommandId::audioSettings), commandText (HostCommandId::doublePrecision),
                          commandText (HostCommandId::autoScaleWindows), "---", commandText (HostCommandId::about) }));

    EXPECT_EQ (describe (window().getMenuForIndex (3, "Windows")), strings ({ commandText (HostCommandId::windowsForward) }));
    // An index past the four menus gives an empty menu.
    EXPECT_TRUE (describe (window().getMenuForIndex (4, "")).isEmpty());
}

TEST_F (CommandsTest, PluginMenuTypeTicksTheStoredOrderAndStoresTheChosenOne)
{
    startHost();

    // Rebuilds the Options menu on each call, so the ticks reflect the setting at that moment.
    const auto sortMenu = [this] { return describe (*findSubMenu (window().getMenuForIndex (2, "Options"), "Plug-in Menu Type")); };

    // By default the manufacturer order is ticked, matching the menu's initial order.
    EXPECT_EQ (sortMenu(), strings ({ "List Plug-ins in Default Order #200", "List Plug-ins in Alphabetical Order #201",
                                      "List Plug-ins by Category #202", "List Plug-ins by Manufacturer #203 [x]",
                                      "List Plug-ins Based on the Directory Structure #204" }));

    // Each item id and the value it stores: the number of the KnownPluginList sort method, where
    // sorting by format takes 4, so item 204 stores 5.
    const std::map<int, int> storedValue { { 200, 0 }, { 201, 1 }, { 202, 2 }, { 203, 3 }, { 204, 5 } };

    for (const auto& [id, value] : storedValue)
    {
        window().menuItemSelected (id, 2);
        EXPECT_EQ (appProperties().getUserSettings()->getValue ("pluginSortMethod"), juce::String (value));
        // id - 200 is the row index, so choosing 203 must tick row 3.
        EXPECT_TRUE (sortMenu()[id - 200].endsWith ("[x]"));
        // The first and last "[x]" at the same place means only one row is ticked.
        EXPECT_EQ (sortMenu().joinIntoString ("\n").indexOf ("[x]"), sortMenu().joinIntoString ("\n").lastIndexOf ("[x]"));
    }
}

TEST_F (CommandsTest, OpenRecentFileListsOnlyExistingFilesAndOpensTheEntryAsListedNow)
{
    const auto first = writeEmptyGraph ("first.filtergraph");
    const auto second = writeEmptyGraph ("second.filtergraph");
    const auto third = writeEmptyGraph ("third.filtergraph");

    startHost();
    // The recent list is stored as full paths joined by newlines.
    appProperties().getUserSettings()->setValue (
        "recentFilterGraphFiles",
        strings ({ first.getFullPathName(), second.getFullPathName(), third.getFullPathName() }).joinIntoString ("\n"));
    // Deleted after it was stored, so the list still names a file that no longer exists.
    second.deleteFile();

    const auto recentMenu = describe (*findSubMenu (window().getMenuForIndex (0, "File"), "Open recent file"));
    // Ids follow the stored position, not the listed one: first is 100, third 102, and the missing
    // second's 101 is skipped.
    EXPECT_EQ (recentMenu, strings ({ first.getFullPathName() + " #100", third.getFullPathName() + " #102" }));

    // Selecting 102 must open the third file, the entry the menu showed with that id.
    window().menuItemSelected (102, 0);
    ASSERT_TRUE (testing_support::pumpUntil ([this, &third] { return graph().getFile() == third; }));
}

TEST_F (CommandsTest, DeleteAllPluginsRemovesTheBuiltInNodesToo)
{
    startHost();
    // Checked at once without pumping, so the deletion is synchronous; the two built-in nodes go
    // too.
    window().menuItemSelected (250, 1);
    EXPECT_EQ (graph().graph.getNumNodes(), 0);
}

//==============================================================================
class CreatePluginMenuTest : public HostAppFixture
{
protected:
    void addKnownPlugins()
    {
        // Six descriptions are expected, added on top of the two built-in types.
        const auto found = findVelundaAndMdaPlugins (window().formatManager);
        ASSERT_EQ (found.size(), 6);

        for (const auto* description : found)
            window().knownPlugins.addType (*description);
    }

    /** Every plug-in item of the menu, depth first, as "path/text #id". */
    static void collectPluginItems (const juce::PopupMenu& menu, const juce::String& path, juce::StringArray& items, juce::Array<int>& ids)
    {
        // Folder names join the path with "/", so item "X" inside folder "Y" becomes "Y/X";
        // separators are skipped and ids stay in step with items.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();

            if (item.subMenu != nullptr)
                collectPluginItems (*item.subMenu, path + item.text + "/", items, ids);
            else if (! item.isSeparator)
            {
                items.add (path + item.text);
                ids.add (item.itemID);
            }
        }
    }
};

TEST_F (CreatePluginMenuTest, WithOnlyTheBuiltInTypesTheMenuHoldsTheTwoBuiltInItems)
{
    startHost();

    // The known list holds the built-in types from the start, by manufacturer order.
    EXPECT_EQ (window().knownPlugins.getNumTypes(), 2);
    // The manufacturer order matches the tick the Options menu shows by default.
    EXPECT_EQ (window().pluginMenu.order, juce::KnownPluginList::sortByManufacturer);

    juce::PopupMenu menu;
    window().pluginMenu.buildCreatePluginMenu (menu);
    // The built-in items take ids 1 and 2 and are followed by a separator, even with no other
    // plug-ins known.
    EXPECT_EQ (describe (menu), strings ({ "Audio Input (Internal) #1", "Audio Output (Internal) #2", "---" }));
    // Entries hold only the plug-ins listed after the built-in items, so they are empty here.
    EXPECT_TRUE (window().pluginMenu.entries.empty());
}

TEST_F (CreatePluginMenuTest, EverySortOrderGivesEveryPluginOnceWithIdsThatMapBack)
{
    startHost();
    addKnownPlugins();

    // Counts items whose text ends in that one plug-in's name.
    const auto velunda = [] (const juce::String& item) { return item.endsWith ("Velunda"); };

    // Each sort method paired with whether plug-ins sit in folders: the default and alphabetical
    // orders are flat, the other three nested.
    for (const auto& [method, expectFolders] :
         { std::pair { juce::KnownPluginList::defaultOrder, false }, std::pair { juce::KnownPluginList::sortAlphabetically, false },
           std::pair { juce::KnownPluginList::sortByCategory, true }, std::pair { juce::KnownPluginList::sortByManufacturer, true },
           std::pair { juce::KnownPluginList::sortByFileSystemLocation, true } })
    {
        SCOPED_TRACE ((int) method);
        window().pluginMenu.order = method;

        juce::PopupMenu menu;
        window().pluginMenu.buildCreatePluginMenu (menu);

        juce::StringArray items;
        juce::Array<int> ids;
        collectPluginItems (menu, {}, items, ids);

        // Two built-in items plus the six added plug-ins.
        ASSERT_EQ (items.size(), 8);
        EXPECT_EQ (items[0], "Audio Input (Internal)");
        EXPECT_EQ (items[1], "Audio Output (Internal)");
        EXPECT_EQ (ids[0], 1);
        EXPECT_EQ (ids[1], 2);
        // The named plug-in appears exactly once in every order.
        EXPECT_EQ (std::count_if (items.begin(), items.end(), velunda), 1);
        // One entry per added plug-in; the built-ins are not entries.
        ASSERT_EQ (window().pluginMenu.entries.size(), 6u);

        for (int i = 2; i < items.size(); ++i)
        {
            // Depth first, in the order added.
            EXPECT_EQ (ids[i], PluginMenu::pluginMenuIdBase + i - 2);

            // Mapping the id back must give the choice shown with that item, with ARA off.
            const auto choice = window().pluginMenu.menuIdToPluginType (ids[i]);
            ASSERT_TRUE (choice.has_value());
            EXPECT_TRUE (items[i].endsWith (choice->description.name));
            EXPECT_EQ (choice->useARA, PluginChoice::UseARA::no);
            // A '/' appears only in the orders that use folders.
            EXPECT_EQ (items[i].containsChar ('/'), expectFolders);
        }

        if (method == juce::KnownPluginList::sortAlphabetically)
        {
            // In alphabetical order the plug-in items after the two built-ins are already in
            // natural sort order.
            auto sorted = items;
            sorted.removeRange (0, 2);
            auto expected = sorted;
            expected.sortNatural();
            EXPECT_EQ (sorted, expected);
        }

        // Ids 1 and 2 map to the built-in types though they are not in entries.
        EXPECT_EQ (window().pluginMenu.menuIdToPluginType (1)->description.name, "Audio Input");
        EXPECT_EQ (window().pluginMenu.menuIdToPluginType (2)->description.name, "Audio Output");

        // Ids outside 1, 2 and the six ids from pluginMenuIdBase give nothing, including the
        // Delete All id and one past the last entry.
        for (const auto id : { 0, 3, -1, 250, PluginMenu::pluginMenuIdBase - 1, PluginMenu::pluginMenuIdBase + 6 })
            EXPECT_FALSE (window().pluginMenu.menuIdToPluginType (id).has_value()) << id;
    }
}

TEST_F (CreatePluginMenuTest, ByManufacturerGroupsThePluginsInFoldersBeforeAnyPlainItem)
{
    startHost();
    addKnownPlugins();

    juce::PopupMenu menu;
    window().pluginMenu.buildCreatePluginMenu (menu);
    const auto top = describe (menu);

    // The built-in items and the separator, then only folders: every known plug-in has a maker.
    ASSERT_GE (top.size(), 5);
    // The separator follows the two built-in items.
    EXPECT_EQ (top[2], "---");

    for (int i = 3; i < top.size(); ++i)
        EXPECT_TRUE (top[i].endsWith (">")) << top[i];

    // One folder is expected per distinct manufacturer among the types that are not internal.
    juce::StringArray folders;

    for (const auto& d : window().knownPlugins.getTypes())
        if (d.pluginFormatName != "Internal")
            folders.addIfNotAlreadyThere (d.manufacturerName);

    // Subtracting the two built-in items and the separator leaves the number of folders.
    EXPECT_EQ (top.size() - 3, folders.size()) << top.joinIntoString (", ");

    // Every LV2 type's manufacturer has its own folder.
    for (const auto& d : window().knownPlugins.getTypes())
        if (d.pluginFormatName == "LV2")
            EXPECT_TRUE (top.contains (d.manufacturerName + ">")) << d.manufacturerName;
}

TEST_F (CreatePluginMenuTest, NamesAlikeInOneFolderCarryTheirFormat)
{
    startHost();
    addKnownPlugins();

    // Copy of the description with that name; it stays default-built if none matches.
    juce::PluginDescription velunda;

    for (const auto& d : window().knownPlugins.getTypes())
        if (d.name == "Velunda")
            velunda = d;

    // Same name, different format and identifier, so the list keeps it as a second type.
    auto twin = velunda;
    twin.pluginFormatName = "LV2";
    twin.fileOrIdentifier = "urn:test:velunda-twin";
    window().knownPlugins.addType (twin);

    // The flat alphabetical list puts both in one place, so each name gets its format added.
    window().pluginMenu.order = juce::KnownPluginList::sortAlphabetically;
    juce::PopupMenu menu;
    window().pluginMenu.buildCreatePluginMenu (menu);
    const auto items = describe (menu);

    const auto text = items.joinIntoString ("\n");
    EXPECT_TRUE (text.contains ("Velunda (VST3) #"));
    EXPECT_TRUE (text.contains ("Velunda (LV2) #"));
    // No item keeps the bare name.
    EXPECT_FALSE (text.contains ("Velunda #"));

    // In different folders the two keep their plain names.
    window().pluginMenu.order = juce::KnownPluginList::sortByFileSystemLocation;
    juce::PopupMenu byFolder;
    window().pluginMenu.buildCreatePluginMenu (byFolder);
    juce::StringArray all;
    juce::Array<int> ids;
    collectPluginItems (byFolder, {}, all, ids);
    // Two items end with the plain name, whether inside a folder or at the top.
    EXPECT_EQ (std::count_if (all.begin(), all.end(), [] (const juce::String& s) { return s.endsWith ("/Velunda") || s == "Velunda"; }), 2);
}

TEST_F (CreatePluginMenuTest, ChoosingAPluginFromTheMenuBarAddsItToTheGraph)
{
    startHost();
    addKnownPlugins();

    juce::PopupMenu menu;
    window().pluginMenu.buildCreatePluginMenu (menu);

    // The first entry whose name contains "Delay"; the second condition already covers the first.
    const auto it = std::find_if (window().pluginMenu.entries.begin(), window().pluginMenu.entries.end(), [] (const PluginChoice& c) {
        return c.description.name == "MDA Delay" || c.description.name.contains ("Delay");
    });
    ASSERT_NE (it, window().pluginMenu.entries.end());

    // The menu id is pluginMenuIdBase plus the entry's index, as the mapping test showed; menu
    // index 1 is Plugins.
    window().menuItemSelected (PluginMenu::pluginMenuIdBase + (int) std::distance (window().pluginMenu.entries.begin(), it), 1);
    // Two built-in nodes plus the new one.
    ASSERT_TRUE (testing_support::pumpUntil ([this] { return graph().graph.getNumNodes() == 3; }));

    // The last node is the one just added.
    const auto node = graph().graph.getNodes().getLast();
    const auto position = graph().getNodePosition (node->nodeID);

    // Roughly the middle 60 % of the window, relative to the content's size.
    EXPECT_GE (position.x, 0.25);
    EXPECT_LE (position.x, 1.0);
    EXPECT_GE (position.y, 0.25);
    EXPECT_LE (position.y, 1.1);
}
