#pragma once

#include "PluginChoice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** The "Create Plug-in" menu as the canvas offers it: whoever knows the plug-ins (the main window)
    builds it, and tells which plug-in a chosen item stands for.
*/
class PluginMenuModel
{
public:
    virtual ~PluginMenuModel() = default;

    /** Adds the built-in types and every known plug-in to the menu. */
    virtual void buildCreatePluginMenu (juce::PopupMenu& menu) = 0;

    /** The plug-in behind an id of the last menu built; none for other ids. */
    virtual std::optional<PluginChoice> menuIdToPluginType (int menuItemID) const = 0;
};
