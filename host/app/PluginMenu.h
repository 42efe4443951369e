#pragma once

#include "document/PluginMenuModel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

/** The "Create Plug-in" menu of the main window's menu bar and of its canvas: the built-in types
    with ids from 1, then every known plug-in, in the chosen order, with ids from pluginMenuIdBase.
    The ids of a menu hold until the next menu is built, by either.
*/
class PluginMenu : public PluginMenuModel
{
public:
    /** The first id of the known plug-ins' items. */
    static constexpr int pluginMenuIdBase = 0x324503f4;

    /** The list must outlive the menu. */
    explicit PluginMenu (const juce::KnownPluginList& knownPlugins);

    /** Adds the built-in types and every known plug-in, in the chosen order, to the menu. */
    void buildCreatePluginMenu (juce::PopupMenu& menu) override;

    /** The plug-in behind an id of the last menu built; none for other ids. */
    std::optional<PluginChoice> menuIdToPluginType (int menuItemID) const override;

    /** The order of the known plug-ins, and their folders ("pluginSortMethod"). */
    juce::KnownPluginList::SortMethod order = juce::KnownPluginList::sortByManufacturer;

    /** The plug-ins of the last menu built, in the order of their ids. */
    std::vector<PluginChoice> entries;

private:
    void addPluginTreeToMenu (const juce::KnownPluginList::PluginTree& tree, juce::PopupMenu& menu);

    const juce::KnownPluginList& knownPlugins;
    juce::Array<juce::PluginDescription> builtInTypes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginMenu)
};
