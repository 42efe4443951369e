#pragma once

#include "BusLayoutOwner.h"
#include "NumberedBoxes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

/** The "IO" window's editor: the processor's input and output buses, each shown as a row of
    numbered boxes with a name, an "Enabled" toggle and the channel layouts the bus supports.

    Every change goes straight to the processor, which decides what it accepts. The processor plays
    on while the editor is open: it stops only while a change is made, which the editor hands to the
    owner of the node's graph to make (the document makes it through the graph, which prepares the
    processor again at the graph's rate and block size). After each accepted change the owner is
    told, so that it removes the node's connections, since its pins have changed, and has the canvas
    drawn again.
*/
class IOConfigurationWindow : public juce::AudioProcessorEditor
{
public:
    /** The editor of the node's processor; the owner must outlive it. */
    IOConfigurationWindow (juce::AudioProcessorGraph::Node& node, BusLayoutOwner& owner);

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Tells the owner that the node's buses have changed. */
    void onBusLayoutChanged();

    /** Has the owner make a change of the processor's buses; returns what the change returns,
        whether the processor took it.
    */
    bool changeBuses (const std::function<bool()>& change);

    class InputOutputConfig;

private:
    InputOutputConfig* otherPanel (const InputOutputConfig& panel) const;

    const juce::AudioProcessorGraph::NodeID nodeId;
    BusLayoutOwner& owner;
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
