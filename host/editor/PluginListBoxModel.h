#pragma once

#include "GraphDocumentComponent.h"

/** The rows of the "Plugins" side panel: one per known plug-in, kept in step with the list.
    A drag that starts on the selected row carries "PLUGIN: " and the row's index, which the
    document component turns into that plug-in on the canvas. The list box goes before the model.
*/
class GraphDocumentComponent::PluginListBoxModel : public juce::ListBoxModel, public juce::ChangeListener, public juce::MouseListener
{
public:
    PluginListBoxModel (juce::ListBox& listBox, juce::KnownPluginList& knownList);
    ~PluginListBoxModel() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& selectedRows) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void mouseDown (const juce::MouseEvent& e) override;

    juce::ListBox& listBox;
    juce::KnownPluginList& knownList;
    bool mouseDownOnSelectedRow = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginListBoxModel)
};
