#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** What the menus, the canvas and drag and drop hand to the graph to add: a plug-in, and whether
    it is to be hosted through ARA. The choice is kept in the node and saved with the document.
*/
struct PluginChoice
{
    enum class UseARA
    {
        no = 0,
        yes = 1
    };

    PluginChoice() = default;

    explicit PluginChoice (const juce::PluginDescription& d) : description (d), useARA (d.hasARAExtension ? UseARA::yes : UseARA::no) {}

    PluginChoice (const juce::PluginDescription& d, UseARA ara) : description (d), useARA (ara) {}

    juce::PluginDescription description;
    UseARA useARA = UseARA::no;
};
