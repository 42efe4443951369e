/*
 * Builds the bus-layout editor: a title and up to two panels, for input and for output buses, each
 * made only when the processor has or may add buses in that direction. A panel reads the processor
 * to fill its row of numbered boxes and the selected bus's name, toggle and layout menu. Each user
 * action becomes a closure that changeBuses hands to the owner; after an accepted change the
 * panels are read back from the processor and onBusLayoutChanged tells the owner. A change in one
 * direction may alter the other, so the other panel is refreshed or rebuilt too.
 */
#include "IOConfigurationWindow.h"

namespace
{
constexpr int maxChannelsOffered = 64;
constexpr int panelHeight = 160;

void makeBold (juce::Label& label)
{
    label.setFont (label.getFont().withStyle (juce::Font::bold));
}

void fillWithBackground (juce::Component& component, juce::Graphics& g)
{
    g.fillAll (component.getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}
} // namespace

IOConfigurationWindow::IOConfigurationWindow (juce::AudioProcessorGraph::Node& node, BusLayoutOwner& o)
    : juce::AudioProcessorEditor (node.getProcessor()), nodeId (node.nodeID), owner (o), title ("title", node.getProcessor()->getName())
{
    auto& p = *node.getProcessor();

    makeBold (title);
    setOpaque (true);
    addAndMakeVisible (title);

    if (p.getBusCount (true) > 0 || p.canAddBus (true))
    {
        inputsPanel = std::make_unique<InputOutputConfig> (*this, true);
        addAndMakeVisible (*inputsPanel);
    }

    if (p.getBusCount (false) > 0 || p.canAddBus (false))
    {
        outputsPanel = std::make_unique<InputOutputConfig> (*this, false);
        addAndMakeVisible (*outputsPanel);
    }

    // 360 fits two 160-pixel panels under the 14-pixel title and 10-pixel margins (20 + 14 + 320 =
    // 354); 200 fits one.
    setSize (400, inputsPanel != nullptr && outputsPanel != nullptr ? 360 : 200);
}

void IOConfigurationWindow::paint (juce::Graphics& g)
{
    fillWithBackground (*this, g);
}

void IOConfigurationWindow::resized()
{
    auto area = getLocalBounds().reduced (10);
    title.setBounds (area.removeFromTop (14));

    area.reduce (10, 0);

    if (inputsPanel != nullptr)
        inputsPanel->setBounds (area.removeFromTop (panelHeight));

    if (outputsPanel != nullptr)
        outputsPanel->setBounds (area.removeFromTop (panelHeight));
}

IOConfigurationWindow::InputOutputConfig* IOConfigurationWindow::otherPanel (const InputOutputConfig& panel) const
{
    // When only one panel exists, the other pointer is null and so is the result.
    return &panel == inputsPanel.get() ? outputsPanel.get() : inputsPanel.get();
}

bool IOConfigurationWindow::changeBuses (const std::function<bool()>& change)
{
    // Only the node's id is passed, so the owner looks the node up itself.
    return owner.changeBuses (nodeId, change);
}

void IOConfigurationWindow::onBusLayoutChanged()
{
    owner.nodeBusesChanged (nodeId);
}

//==============================================================================
IOConfigurationWindow::InputOutputConfig::InputOutputConfig (IOConfigurationWindow& w, bool inputs)
    : window (w),
      ioLabel ("ioLabel", inputs ? "Input Configuration" : "Output Configuration"),
      nameLabel ("nameLabel", "Bus Name:"),
      layoutLabel ("layoutLabel", "Channel Layout:"),
      forInputs (inputs)
{
    for (auto* label : { &ioLabel, &nameLabel, &layoutLabel })
        makeBold (*label);

    busEnabledButton.setClickingTogglesState (true);
    busEnabledButton.addListener (this);

    for (auto* child : std::initializer_list<juce::Component*> { &layoutLabel, &layoutBox, &busEnabledButton, &ioLabel, &nameLabel,
                                                                 &busNameText, &busBoxes })
        addAndMakeVisible (child);

    // Filled from the processor at once, starting with bus 0 selected.
    rebuildBusColumns();
    refreshSelectedBus();
}

void IOConfigurationWindow::InputOutputConfig::paint (juce::Graphics& g)
{
    fillWithBackground (*this, g);
}

void IOConfigurationWindow::InputOutputConfig::resized()
{
    auto area = getLocalBounds().reduced (10, 0);
    // Top to bottom: 10 margin, 14 label, 16 gap, 60 boxes, 24 name row and 24 layout row, 148
    // pixels within a 160-pixel panel.
    area.removeFromTop (10);
    ioLabel.setBounds (area.removeFromTop (14));
    area.removeFromTop (16);

    area.reduce (10, 0);
    busBoxes.setBounds (area.removeFromTop (60));

    auto nameRow = area.removeFromTop (24);
    nameLabel.setBounds (nameRow.removeFromLeft (100));
    busEnabledButton.setBounds (nameRow.removeFromRight (80));
    busNameText.setBounds (nameRow);

    auto layoutRow = area.removeFromTop (24);
    layoutLabel.setBounds (layoutRow.removeFromLeft (100));
    layoutBox.setBounds (layoutRow);
}

juce::AudioProcessor::Bus* IOConfigurationWindow::InputOutputConfig::getSelectedBus() const
{
    // Null also when selectedBus is past the last bus, since getBus checks the index.
    if (auto* p = window.getAudioProcessor())
        return p->getBus (forInputs, selectedBus);

    return nullptr;
}

void IOConfigurationWindow::InputOutputConfig::rebuildBusColumns()
{
    if (auto* p = window.getAudioProcessor())
    {
        auto& header = busBoxes.getHeader();
        header.removeAllColumns();

        // Bus numbers share the column ids with the "+" and "-" boxes above them.
        const auto numBoxes = juce::jmin (p->getBusCount (forInputs), NumberedBoxes::addBoxColumnId - 1);

        for (int n = 1; n <= numBoxes; ++n)
            header.addColumn ({}, n, 40, 30, -1);

        header.addColumn ("+", NumberedBoxes::addBoxColumnId, 20, 30, -1);
        header.addColumn ("-", NumberedBoxes::removeBoxColumnId, 20, 30, -1);

        // The cells follow the new columns now, not at the table's next update, so that the boxes
        // found below are those of the new row.
        busBoxes.updateContent();

        // The "+" and "-" boxes follow what the processor allows after each change.
        busBoxes.setAddAllowed (p->canAddBus (forInputs));
        busBoxes.setRemoveAllowed (p->canRemoveBus (forInputs));
    }

    // Bus index 0 is column 1; the box is chosen even when there is no processor.
    busBoxes.setSelectedBox (selectedBus + 1);
}

void IOConfigurationWindow::InputOutputConfig::refreshSelectedBus()
{
    auto* p = window.getAudioProcessor();

    // selectedBus can be past the end after buses were removed elsewhere; the panel then keeps
    // what it showed.
    if (p == nullptr || selectedBus >= p->getBusCount (forInputs))
        return;

    auto* bus = getSelectedBus();

    if (bus == nullptr)
        return;

    busNameText.setText (bus->getName(), juce::dontSendNotification);
    layoutBox.clear (juce::dontSendNotification);

    // ComboBox ids start at 1, since id 0 means no selection.
    int itemId = 1;
    // Stays -1 when the current layout is no set of 1 to 64 channels, such as a disabled bus, and
    // setSelectedId(-1) then shows no item.
    int chosenId = -1;

    for (int numChannels = 1; numChannels <= maxChannelsOffered; ++numChannels)
    {
        for (const auto& set : juce::AudioChannelSet::channelSetsWithNumberOfChannels (numChannels))
        {
            if (bus->isLayoutSupported (set))
            {
                juce::PopupMenu::Item item (set.getDescription());
                item.itemID = itemId;
                // The SafePointer makes an action chosen after the panel is deleted do nothing.
                item.action = [safeThis = juce::Component::SafePointer<InputOutputConfig> (this), set] {
                    if (safeThis != nullptr)
                        safeThis->applyLayout (set);
                };
                layoutBox.getRootMenu()->addItem (item);
            }

            // The current layout's id is found in the same pass that builds the menu.
            if (set == bus->getCurrentLayout())
                chosenId = itemId;

            // Every set counts, offered or not, so a set keeps its id whatever the bus supports.
            ++itemId;
        }
    }

    layoutBox.setSelectedId (chosenId);

    // The toggle is usable only when the bus accepts the disabled layout, that is, may be switched
    // off.
    busEnabledButton.setEnabled (bus->isLayoutSupported (juce::AudioChannelSet::disabled()));
    busEnabledButton.setToggleState (bus->isEnabled(), juce::dontSendNotification);
}

void IOConfigurationWindow::InputOutputConfig::applyLayout (const juce::AudioChannelSet& set)
{
    auto* bus = getSelectedBus();

    // A refused layout returns before the owner is told, so the node's connections stay.
    if (bus == nullptr || ! window.changeBuses ([bus, &set] { return bus->setCurrentLayoutWithoutEnabling (set); }))
        return;

    // Only the other panel is read back, since setting one bus's layout can change the other
    // direction's buses.
    if (auto* other = window.otherPanel (*this))
        other->refreshSelectedBus();

    window.onBusLayoutChanged();
}

void IOConfigurationWindow::InputOutputConfig::buttonStateChanged (juce::Button* button)
{
    // Runs on each state change of the button, so the comparison with the bus's state below keeps
    // a mere press or hover from acting.
    if (button != &busEnabledButton || ! busEnabledButton.isEnabled())
        return;

    auto* bus = getSelectedBus();
    const auto wanted = busEnabledButton.getToggleState();

    if (bus == nullptr || bus->isEnabled() == wanted)
        return;

    if (! window.changeBuses ([bus, wanted] { return bus->enable (wanted); }))
    {
        // Puts the toggle back to match the bus, without a notification that would come back here.
        busEnabledButton.setToggleState (! wanted, juce::dontSendNotification);
        return;
    }

    // Enabling or disabling one bus may change both directions, so both panels are read back.
    refreshBoth();
    window.onBusLayoutChanged();
}

void IOConfigurationWindow::InputOutputConfig::refreshBoth()
{
    refreshSelectedBus();

    if (auto* other = window.otherPanel (*this))
        other->refreshSelectedBus();
}

void IOConfigurationWindow::InputOutputConfig::rebuildBoth()
{
    rebuildBusColumns();
    refreshSelectedBus();

    if (auto* other = window.otherPanel (*this))
    {
        other->rebuildBusColumns();
        other->refreshSelectedBus();
    }
}

void IOConfigurationWindow::InputOutputConfig::busAddRequested()
{
    auto* p = window.getAudioProcessor();

    if (p == nullptr || ! p->canAddBus (forInputs))
        return;

    if (window.changeBuses ([p, this] { return p->addBus (forInputs); }))
        rebuildBoth();

    // An add the processor allowed has changed its pins even when it failed half-way.
    window.onBusLayoutChanged();
}

void IOConfigurationWindow::InputOutputConfig::busRemoveRequested()
{
    auto* p = window.getAudioProcessor();

    // At least one bus always stays in this direction: removal is refused at one bus.
    if (p == nullptr || p->getBusCount (forInputs) <= 1 || ! p->canRemoveBus (forInputs)
        || ! window.changeBuses ([p, this] { return p->removeBus (forInputs); }))
        return;

    // With 3 buses and index 2 selected, removal leaves 2, so the selection clamps to 1, the new
    // last bus.
    selectedBus = juce::jmin (selectedBus, p->getBusCount (forInputs) - 1);
    rebuildBoth();
    window.onBusLayoutChanged();
}

void IOConfigurationWindow::InputOutputConfig::busSelected (int columnId)
{
    // Choosing the shown bus again does nothing.
    if (columnId == selectedBus + 1)
        return;

    // Column n is bus index n - 1.
    selectedBus = columnId - 1;
    busBoxes.setSelectedBox (columnId);

    refreshSelectedBus();
}
