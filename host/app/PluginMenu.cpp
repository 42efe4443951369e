/*
 * Builds the "Create Plug-in" menu and maps its ids back to plug-ins. The built-in types are read
 * once, at construction. The known plug-ins are rebuilt into a folder tree at every build, and
 * each item is recorded in entries, so that an id is its entry's index plus pluginMenuIdBase.
 */
#include "PluginMenu.h"

#include "formats/InternalPluginFormat.h"

#include <map>

PluginMenu::PluginMenu (const juce::KnownPluginList& kp) : knownPlugins (kp)
{
    const InternalPluginFormat internalFormat;

    for (const auto& description : internalFormat.getDescriptions())
        builtInTypes.add (description);
}

void PluginMenu::buildCreatePluginMenu (juce::PopupMenu& menu)
{
    // Ids start at 1: with three built-in types, they get ids 1, 2 and 3.
    for (int i = 0; i < builtInTypes.size(); ++i)
        menu.addItem (i + 1, builtInTypes.getReference (i).name + " (" + builtInTypes.getReference (i).pluginFormatName + ")");

    menu.addSeparator();

    auto types = knownPlugins.getTypes();
    // Internal types are dropped from the known list, since they are already listed above the
    // separator.
    types.removeIf ([] (const juce::PluginDescription& d) { return d.pluginFormatName == "Internal"; });

    const auto tree = juce::KnownPluginList::createTree (types, order);
    // Cleared before the walk, so the new menu's ids start again at pluginMenuIdBase and the ids
    // of any earlier menu no longer hold.
    entries.clear();
    addPluginTreeToMenu (*tree, menu);
}

void PluginMenu::addPluginTreeToMenu (const juce::KnownPluginList::PluginTree& tree, juce::PopupMenu& menu)
{
    // Subfolders are added before this folder's plug-ins and recursively, so their items take the
    // lower ids.
    for (const auto* subFolder : tree.subFolders)
    {
        juce::PopupMenu subMenu;
        addPluginTreeToMenu (*subFolder, subMenu);
        menu.addSubMenu (subFolder->folder, subMenu, true);
    }

    // Counted once per folder: a flat list of thousands of plug-ins is one folder.
    std::map<juce::String, int> namesInFolder;

    for (const auto& description : tree.plugins)
        ++namesInFolder[description.name];

    for (const auto& description : tree.plugins)
    {
        // Only names that repeat within the folder carry their format: a "Reverb" in two formats
        // shows both labels, while a unique name stays plain.
        const auto text =
            namesInFolder[description.name] > 1 ? description.name + " (" + description.pluginFormatName + ")" : description.name;

        entries.emplace_back (description, PluginChoice::UseARA::no);
        menu.addItem (pluginMenuIdBase + (int) entries.size() - 1, text);
    }
}

std::optional<PluginChoice> PluginMenu::menuIdToPluginType (int menuItemID) const
{
    // The unsigned cast wraps ids below 1 to large values, so a single comparison checks both ends
    // of the range; id 0 matches nothing.
    if (const auto builtInIndex = (unsigned int) (menuItemID - 1); builtInIndex < (unsigned int) builtInTypes.size())
        return PluginChoice (builtInTypes[(int) builtInIndex]);

    if (const auto entryIndex = (unsigned int) (menuItemID - pluginMenuIdBase); entryIndex < entries.size())
        return entries[entryIndex];

    return std::nullopt;
}
