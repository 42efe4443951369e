#pragma once

#include "BusLayoutOwner.h"
#include "WindowKind.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** " (VST3)", " (LV2)" and so on: the processor's format name in brackets after a blank, for
    window titles and node boxes; empty for a processor that is no plug-in instance or has no
    format name.
*/
juce::String formatSuffix (const juce::AudioProcessor* processor);

/** The editor a window of this kind shows for the node's processor; none for a kind without one.
    "Normal" gives the processor's own editor, or the generic editor when it has none; the
    bus-layout editor works for the owner of the node's graph.
*/
std::unique_ptr<juce::AudioProcessorEditor>
    createEditorForKind (juce::AudioProcessorGraph::Node& node, WindowKind kind, BusLayoutOwner& busLayoutOwner);

/** A desktop window showing one editor of one graph node.

    The graph document owns its windows in a list: a window exists exactly while the list holds it,
    and the close button removes it from there. The window keeps its node (and so the node's
    processor) alive, and deletes its editor before it lets the node go, so an editor never
    outlives the plug-in that made it. Its place on the screen and whether it is open are kept in
    the node's properties, so that a saved graph reopens its windows where they were.
*/
class PluginWindow : public juce::DocumentWindow
{
public:
    using WindowKind = ::WindowKind;

    class ProgramAudioProcessorEditor;

    /** Opens the window, visible, at the place the node remembers for this kind (a random one in
        0..499 the first time). The caller appends it to the list; the list's owner, which owns
        the node's graph, is the bus-layout editor's owner.
    */
    PluginWindow (juce::AudioProcessorGraph::Node::Ptr node,
                  WindowKind kind,
                  juce::OwnedArray<PluginWindow>& windowList,
                  BusLayoutOwner& busLayoutOwner);
    ~PluginWindow() override;

    /** The window keeps its size whatever the desktop's global scale. */
    float getDesktopScaleFactor() const override { return 1.0f; }

    void moved() override;
    void closeButtonPressed() override;

    const juce::AudioProcessorGraph::Node::Ptr node;
    const WindowKind kind;

private:
    /** Limits the window to the limits of the editor inside it, its title bar and frame added. */
    class DecoratorConstrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        explicit DecoratorConstrainer (juce::DocumentWindow& window);

        void checkBounds (juce::Rectangle<int>& bounds,
                          const juce::Rectangle<int>& previousBounds,
                          const juce::Rectangle<int>& limits,
                          bool isStretchingTop,
                          bool isStretchingLeft,
                          bool isStretchingBottom,
                          bool isStretchingRight) override;

    private:
        juce::ComponentBoundsConstrainer* getWrappedConstrainer() const;
        juce::BorderSize<int> getAdditionalBorder() const;

        juce::DocumentWindow& window;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DecoratorConstrainer)
    };

    juce::OwnedArray<PluginWindow>& windowList;
    DecoratorConstrainer constrainer { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};
