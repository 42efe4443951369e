#pragma once

#include "NumberedBoxes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class GraphDocumentComponent;
class PluginGraph;

/** The main window's graph document component, or null when there is no main window. */
GraphDocumentComponent* findGraphDocument();

/** The "IO" window's editor: the processor's input and output buses, each shown as a row of
    numbered boxes with a name, an "Enabled" toggle and the channel layouts the bus supports.

    Every change goes straight to the processor, which decides what it accepts. The processor plays
    on while the editor is open: it stops only while a change is made, through the graph, which
    prepares it again at the graph's rate and block size (see PreparingGraph::changeBuses). After
    each accepted change the node's connections are removed, since its pins have changed, and the
    canvas is drawn again.
*/
class IOConfigurationWindow : public juce::AudioProcessorEditor
{
public:
    explicit IOConfigurationWindow (juce::AudioProcessor& processor);

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Drops the node's connections and has the canvas rebuilt. */
    void onBusLayoutChanged();

    /** Makes a change of the processor's buses, through the main window's graph when the processor
        plays in it; returns what the change returns, whether the processor took it.
    */
    bool changeBuses (const std::function<bool()>& change);

    class InputOutputConfig;

private:
    InputOutputConfig* otherPanel (const InputOutputConfig& panel) const;

    /** The main window's graph document; null when there is none. */
    static PluginGraph* findDocument();

    /** The node of the processor in the document's graph; null when it is not there. */
    juce::AudioProcessorGraph::Node* findNode (const PluginGraph& document) const;

    juce::Label title;
    std::unique_ptr<InputOutputConfig> inputsPanel, outputsPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IOConfigurationWindow)
};

/** One direction's buses: the row of boxes, and the name, "Enabled" toggle and layout box of the
    selected bus. Everything it shows is read back from the processor.
*/
class IOConfigurationWindow::InputOutputConfig : public juce::Component, private juce::Button::Listener, private NumberedBoxes::Listener
{
public:
    InputOutputConfig (IOConfigurationWindow& window, bool forInputs);

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Makes one box per bus, then the "+" and "-" boxes. */
    void rebuildBusColumns();

    /** Shows the selected bus's name, state and layouts. */
    void refreshSelectedBus();

private:
    void buttonClicked (juce::Button*) override {}
    void buttonStateChanged (juce::Button* button) override;

    void busAddRequested() override;
    void busRemoveRequested() override;
    void busSelected (int columnId) override;

    juce::AudioProcessor::Bus* getSelectedBus() const;
    void applyLayout (const juce::AudioChannelSet& set);
    void refreshBoth();
    void rebuildBoth();

    IOConfigurationWindow& window;
    juce::Label ioLabel, busNameText, nameLabel, layoutLabel;
    juce::ToggleButton busEnabledButton { "Enabled" };
    juce::ComboBox layoutBox;
    NumberedBoxes busBoxes { *this };
    const bool forInputs;
    int selectedBus = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputOutputConfig)
};
