/*
 * Fills a list box with one row per type in a known plug-in list and refreshes it whenever that
 * list broadcasts a change. Drags carry the selected row's index. The constructor registers the
 * model with both objects. mouseDown records whether the press fell on the selected row, and
 * getDragSourceDescription reads that flag, so a drag starts only from the selected row.
 */
#include "PluginListBoxModel.h"

GraphDocumentComponent::PluginListBoxModel::PluginListBoxModel (juce::ListBox& box, juce::KnownPluginList& list)
    : listBox (box), knownList (list)
{
    knownList.addChangeListener (this);
    // Registered with nested set to true, so presses on the row components inside the list box
    // also reach mouseDown.
    listBox.addMouseListener (this, true);
}

GraphDocumentComponent::PluginListBoxModel::~PluginListBoxModel()
{
    // The list box, declared after the model, has gone already and taken its listeners with it.
    knownList.removeChangeListener (this);
}

int GraphDocumentComponent::PluginListBoxModel::getNumRows()
{
    return knownList.getNumTypes();
}

void GraphDocumentComponent::PluginListBoxModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    g.fillAll (rowIsSelected ? juce::Colour (0xff42a2c8) : juce::Colour (0xff263238));
    g.setColour (rowIsSelected ? juce::Colours::black : juce::Colours::white);

    const auto types = knownList.getTypes();

    // A row index at or beyond the copied type count gets only the background and divider line.
    if (row < types.size())
        g.drawFittedText (types.getReference (row).name, 0, 0, width, height - 2, juce::Justification::centred, 1);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x66));
    g.drawRect (0, height - 1, width, 1);
}

juce::var GraphDocumentComponent::PluginListBoxModel::getDragSourceDescription (const juce::SparseSet<int>& selectedRows)
{
    // An empty var starts no drag, as when the press fell outside the selected row.
    if (! mouseDownOnSelectedRow || selectedRows.isEmpty())
        return {};

    // Only the first selected row is sent: row 3 gives "PLUGIN: 3".
    return "PLUGIN: " + juce::String (selectedRows[0]);
}

void GraphDocumentComponent::PluginListBoxModel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    listBox.updateContent();
}

void GraphDocumentComponent::PluginListBoxModel::mouseDown (const juce::MouseEvent& e)
{
    const auto selectedRow = listBox.getSelectedRow();
    mouseDownOnSelectedRow =
        selectedRow >= 0 && listBox.getRowPosition (selectedRow, true).contains (e.getEventRelativeTo (&listBox).getPosition());
}
