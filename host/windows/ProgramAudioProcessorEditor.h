/*
 * Declares the programs editor as a class nested in PluginWindow. Its Model reads and sets
 * programs on the processor and paints with the editor's colours, and the list box is built with a
 * pointer to that model.
 */
#pragma once

#include "PluginWindow.h"

/** The "Programs" window's editor: the plug-in's programs in a list; clicking one selects it. */
class PluginWindow::ProgramAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit ProgramAudioProcessorEditor (juce::AudioProcessor& processor);
    ~ProgramAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    class Model : public juce::ListBoxModel
    {
    public:
        Model (juce::Component& owner, juce::AudioProcessor& processor);

        int getNumRows() override;
        void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
        void selectedRowsChanged (int lastRowSelected) override;

    private:
        juce::Component& owner;
        juce::AudioProcessor& processor;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Model)
    };

    /* The model is declared before the list, so it is built before the list that points to it and
       destroyed after it. */
    Model model;
    juce::ListBox list { "Programs", &model };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgramAudioProcessorEditor)
};
