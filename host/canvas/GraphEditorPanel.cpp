#include "GraphEditorPanel.h"

GraphEditorPanel::GraphEditorPanel (PluginGraph& graph) : document (graph) {}

void GraphEditorPanel::rebuildComponents()
{
    juce::ignoreUnused (document);
}

void GraphEditorPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    rebuildComponents();
}
