#pragma once

#include "document/PluginGraph.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The canvas on which the graph is edited. It rebuilds what it shows from the graph whenever
    it is told that the graph or the audio devices have changed.
*/
class GraphEditorPanel : public juce::Component, public juce::ChangeListener
{
public:
    explicit GraphEditorPanel (PluginGraph& graph);

    /** Builds what the canvas shows from the graph again. */
    void rebuildComponents();

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    PluginGraph& document;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphEditorPanel)
};
