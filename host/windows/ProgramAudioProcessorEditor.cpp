/*
 * Lists the processor's programs by name in a list box, and makes the clicked row the current
 * program. The editor only sizes and lays out the list, while the nested model answers the list's
 * row count, painting and selection straight from the processor.
 */
#include "ProgramAudioProcessorEditor.h"

namespace
{
constexpr int editorWidth = 400;
constexpr int maximumHeight = 400;
} // namespace

PluginWindow::ProgramAudioProcessorEditor::ProgramAudioProcessorEditor (juce::AudioProcessor& p)
    : juce::AudioProcessorEditor (p), model (*this, p)
{
    setOpaque (true);
    addAndMakeVisible (list);
    list.updateContent();

    const auto rowHeight = list.getRowHeight();
    // The height is one row per program, kept between one row and 400. For example, a row height
    // of 22 with 30 programs gives 660, cut to 400; with no programs it stays at 22.
    setSize (editorWidth, juce::jlimit (rowHeight, maximumHeight, p.getNumPrograms() * rowHeight));
}

PluginWindow::ProgramAudioProcessorEditor::~ProgramAudioProcessorEditor() = default;

void PluginWindow::ProgramAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The editor is opaque, so its paint must fill every pixel.
    g.fillAll (juce::Colours::grey);
}

void PluginWindow::ProgramAudioProcessorEditor::resized()
{
    list.setBounds (getLocalBounds());
}

//==============================================================================
PluginWindow::ProgramAudioProcessorEditor::Model::Model (juce::Component& o, juce::AudioProcessor& p) : owner (o), processor (p) {}

int PluginWindow::ProgramAudioProcessorEditor::Model::getNumRows()
{
    return processor.getNumPrograms();
}

void PluginWindow::ProgramAudioProcessorEditor::Model::paintListBoxItem (
    int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    const auto textColour = owner.findColour (juce::ListBox::textColourId);

    // The selected row is shaded halfway between the list's background and text colours.
    if (rowIsSelected)
        g.fillAll (owner.findColour (juce::ListBox::backgroundColourId).interpolatedWith (textColour, 0.5f));

    g.setColour (textColour);
    g.drawText (processor.getProgramName (rowNumber), juce::Rectangle<int> (width, height).reduced (2), juce::Justification::centredLeft,
                true);
}

void PluginWindow::ProgramAudioProcessorEditor::Model::selectedRowsChanged (int lastRowSelected)
{
    // The list reports -1 when its selection is cleared; the current program is then left as it
    // is.
    if (lastRowSelected >= 0)
        processor.setCurrentProgram (lastRowSelected);
}
