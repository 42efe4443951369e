/*
 * Shows one graph node as a box, with its name on a body, input pins along the top and output pins
 * along the bottom. refresh sizes and places the box from the document, rebuilding pins only when
 * their count changes; resized spaces them out, with gaps between buses. Dragging the box stores
 * its normalised centre and rebuilds the panel, and releasing it marks the document changed. Menu
 * items run through nodeAction, so they do nothing once the box or its node has gone. Plug-in
 * state can be round-tripped, saved to a file or loaded from one through asynchronous file
 * choosers. Bypass parameter changes from any thread end in a repaint on the message thread.
 */
#include "PluginComponent.h"

#include "LongPress.h"
#include "PinComponent.h"
#include "document/AutoScale.h"
#include "fileformat/BoundedXml.h"
#include "formats/NodeDescription.h"
#include "windows/PluginWindow.h"

namespace
{
/** The plug-in takes its state as one block of memory with an int size; reading more than this
    whole would only risk the host's memory.
*/
constexpr juce::int64 maxStateFileBytes = (juce::int64) 1 << 30;

void showLoadFailure (const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Couldn't load plugin state", message);
}
} // namespace

GraphEditorPanel::PluginComponent::PluginComponent (GraphEditorPanel& e, NodeID id)
    : editor (e),
      document (e.document),
      nodeId (id),
      ownNode (e.document.graph.getNodeForId (id)),
      nameSuffix (ownNode != nullptr ? formatSuffix (ownNode->getProcessor()) : juce::String())
{
    // The effect is a member, so it is detached in the destructor before it is destroyed.
    dropShadow.setShadowProperties (juce::DropShadow (juce::Colour (0x80000000), 3, { 0, 1 }));
    setComponentEffect (&dropShadow);

    // Listening to the plug-in's bypass parameter lets a bypass set by the plug-in or host repaint
    // the body.
    if (auto* bypass = findBypassParameter())
        bypass->addListener (this);

    setSize (150, 60);
}

GraphEditorPanel::PluginComponent::~PluginComponent()
{
    // The box holds its node, so the parameter is there even once the node has left the graph.
    if (auto* bypass = findBypassParameter())
        bypass->removeListener (this);

    setComponentEffect (nullptr);
    // A repaint still queued for this box is dropped.
    cancelPendingUpdate();
    stopTimer();
}

juce::AudioProcessorParameter* GraphEditorPanel::PluginComponent::findBypassParameter() const
{
    // ownNode is used rather than a graph lookup, so the destructor finds the same parameter the
    // constructor listened to.
    if (ownNode != nullptr)
        if (auto* processor = ownNode->getProcessor())
            return processor->getBypassParameter();

    return nullptr;
}

//==============================================================================
void GraphEditorPanel::PluginComponent::refresh()
{
    // Holding a Node::Ptr keeps the node alive for the whole call.
    const juce::AudioProcessorGraph::Node::Ptr node = document.graph.getNodeForId (nodeId);

    if (node == nullptr || node->getProcessor() == nullptr)
        return;

    auto& processor = *node->getProcessor();
    const auto numIns = processor.getTotalNumInputChannels();
    const auto numOuts = processor.getTotalNumOutputChannels();
    // A MIDI port adds one pin to its row.
    inputCount = numIns + (processor.acceptsMidi() ? 1 : 0);
    outputCount = numOuts + (processor.producesMidi() ? 1 : 0);

    const auto nameWidth = (int) std::ceil (nameFont.getStringWidthFloat (NodeDescription::nameOf (processor)));
    // For example, 3 inputs, 2 outputs, no MIDI and an 80-pixel name give max (100, 4 × 20, 96) =
    // 100; with 7 input pins the middle term, 8 × 20, gives 160.
    const auto width = juce::jmax (100, (juce::jmax (inputCount, outputCount) + 1) * 20, juce::jmin (nameWidth, 300) + 16);
    setSize (width, nameWidth > 300 ? 100 : 60);

    // The suffix was worked out once, when the box was made.
    setName (NodeDescription::nameOf (processor) + nameSuffix);

    const auto position = document.getNodePosition (nodeId);
    // The stored position is the centre as fractions of the parent's size.
    setCentreRelative ((float) position.x, (float) position.y);

    if (inputCount == builtInputCount && outputCount == builtOutputCount)
        return;

    builtInputCount = inputCount;
    builtOutputCount = outputCount;
    // pinList owns the pins, so clearing it deletes the old ones and takes them off the box.
    pinList.clear();

    const auto addPin = [this] (int channel, bool isInput) {
        addAndMakeVisible (pinList.add (new PinComponent (editor, { nodeId, channel }, isInput)));
    };

    for (int i = 0; i < numIns; ++i)
        addPin (i, true);

    // MIDI pins use midiChannelIndex, so findPin looks them up by that index.
    if (processor.acceptsMidi())
        addPin (juce::AudioProcessorGraph::midiChannelIndex, true);

    for (int i = 0; i < numOuts; ++i)
        addPin (i, false);

    if (processor.producesMidi())
        addPin (juce::AudioProcessorGraph::midiChannelIndex, false);

    // Places the new pins on the box's current size.
    resized();
}

void GraphEditorPanel::PluginComponent::resized()
{
    const auto* node = document.graph.getNodeForId (nodeId);

    if (node == nullptr || node->getProcessor() == nullptr)
        return;

    const auto& processor = *node->getProcessor();

    for (auto* pin : pinList)
    {
        const auto isInput = pin->inputSide;
        int bus = 0;
        // The call writes the channel's bus index into bus.
        processor.getOffsetInBusBufferForAbsoluteChannelIndex (isInput, pin->endpoint.channelIndex, bus);

        // Each bus boundary adds half a slot, and the MIDI port comes last in its row.
        const auto total = isInput ? inputCount : outputCount;
        const auto buses = processor.getBusCount (isInput);
        const auto index = pin->isMidi() ? total - 1 : pin->endpoint.channelIndex;
        const auto slots = total + 0.5 * juce::jmax (0, buses - 1);
        const auto place = index + 0.5 * bus;
        // For example, 4 inputs on two stereo buses give 4.5 slots. Channel 2 is on bus 1, so its
        // place is 2.5; on a 100-pixel box its centre is round (3.5 / 5.5 × 100) = 64, so x is 56.
        const auto x = juce::roundToInt ((1.0 + place) / (slots + 1.0) * getWidth()) - pinExtent / 2;

        pin->setBounds (x, isInput ? 0 : getHeight() - pinExtent, pinExtent, pinExtent);
    }
}

const GraphEditorPanel::PinComponent* GraphEditorPanel::PluginComponent::findPin (int channelIndex, bool isInput) const
{
    // Returns the first pin matching both the channel and the side.
    for (const auto* pin : pinList)
        if (pin->endpoint.channelIndex == channelIndex && pin->inputSide == isInput)
            return pin;

    return nullptr;
}

juce::Point<float> GraphEditorPanel::PluginComponent::pinCentre (int channelIndex, bool isInput) const
{
    // The result is in the parent's coordinates; without such a pin it is the point (0, 0).
    if (const auto* pin = findPin (channelIndex, isInput))
        return (getPosition() + pin->getBounds().getCentre()).toFloat();

    return {};
}

//==============================================================================
juce::Colour GraphEditorPanel::PluginComponent::getBodyColour() const
{
    const auto colour = findColour (juce::TextEditor::backgroundColourId);

    // A bypassed node's body is drawn brighter.
    if (const auto* node = document.graph.getNodeForId (nodeId); node != nullptr && node->isBypassed())
        return colour.brighter();

    return colour;
}

void GraphEditorPanel::PluginComponent::paint (juce::Graphics& g)
{
    // Uses the same body geometry as the kept-node box.
    const juce::Rectangle<int> body (4, pinExtent, juce::jmax (0, getWidth() - 8), juce::jmax (0, getHeight() - pinExtent * 2));

    g.setColour (getBodyColour());
    g.fillRect (body);

    g.setColour (findColour (juce::TextEditor::textColourId));
    g.setFont (nameFont);
    g.drawFittedText (getName(), body, juce::Justification::centred, 2);
}

bool GraphEditorPanel::PluginComponent::hitTest (int x, int y)
{
    // A point on any child, that is, on a pin, belongs to the box.
    for (const auto* child : getChildren())
        if (child->getBounds().contains (x, y))
            return true;

    // The corners beside the pin rows do not belong to the box.
    return x >= 3 && x < getWidth() - 6 && y >= pinExtent && y < getHeight() - pinExtent;
}

//==============================================================================
void GraphEditorPanel::PluginComponent::mouseDown (const juce::MouseEvent& e)
{
    // Each drag puts the box at this screen position plus the mouse's offset, so the box follows
    // the mouse even though it moves under it.
    pressScreenPos = getScreenPosition();
    toFront (true);

    if (LongPress::isTouchDevice())
    {
        startTimer (LongPress::menuDelayMs);
        // On a touch device the press waits for the long-press timer, and the popup click is not
        // checked.
        return;
    }

    if (e.mods.isPopupMenu())
        showNodeMenu();
}

void GraphEditorPanel::PluginComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (LongPress::isTouchDevice() && LongPress::movedTooFar (e.mouseDownPosition, e.position))
        stopTimer();

    // A drag with the popup button does not move the box.
    if (e.mods.isPopupMenu())
        return;

    auto* parent = getParentComponent();

    if (parent == nullptr)
        return;

    // Adding the local centre to the new top-left, taken in the parent's coordinates, gives the
    // new centre. It is stored as a fraction of the parent's size, with the size never taken below
    // 1.
    const auto centre = parent->getLocalPoint (nullptr, pressScreenPos + e.getOffsetFromDragStart()) + getLocalBounds().getCentre();
    document.setNodePosition (nodeId, { centre.x / (double) juce::jmax (1, parent->getWidth()),
                                        centre.y / (double) juce::jmax (1, parent->getHeight()) });
    // The rebuild moves this box and its wires at once.
    editor.rebuildComponents();
}

void GraphEditorPanel::PluginComponent::mouseUp (const juce::MouseEvent& e)
{
    if (LongPress::isTouchDevice())
    {
        stopTimer();
        LongPress::dismissMenusSoon();
    }

    // The positions stored while dragging are one edit, made when the box is let go.
    if (e.mouseWasDraggedSinceMouseDown())
        document.setChangedFlag (true);
    else if (e.getNumberOfClicks() == 2)
        openWindow (WindowKind::normal);
}

void GraphEditorPanel::PluginComponent::timerCallback()
{
    stopTimer();
    showNodeMenu();
}

void GraphEditorPanel::PluginComponent::parameterValueChanged (int, float)
{
    // Plug-ins may call this from any thread, the audio thread included.
    triggerAsyncUpdate();
}

void GraphEditorPanel::PluginComponent::handleAsyncUpdate()
{
    repaint();
}

//==============================================================================
void GraphEditorPanel::PluginComponent::openWindow (WindowKind kind)
{
    // Nothing happens when the document returns no window.
    if (auto* node = document.graph.getNodeForId (nodeId))
        if (auto* window = document.showWindowFor (node, kind))
            window->toFront (true);
}

std::function<void()> GraphEditorPanel::PluginComponent::nodeAction (std::function<void (PluginComponent&)> action)
{
    // The menu may outlive the box and the node: an item chosen after either has gone does nothing.
    return [safeThis = juce::Component::SafePointer<PluginComponent> (this), action = std::move (action)] {
        // The node is looked up again at choice time, since it may have left the graph while the
        // menu was open.
        if (safeThis != nullptr && safeThis->document.graph.getNodeForId (safeThis->nodeId) != nullptr)
            action (*safeThis);
    };
}

void GraphEditorPanel::PluginComponent::showNodeMenu()
{
    const auto* node = document.graph.getNodeForId (nodeId);

    if (node == nullptr)
        return;

    nodeMenu = std::make_unique<juce::PopupMenu>();
    auto& menu = *nodeMenu;

    menu.addItem ("Delete this filter", nodeAction ([] (PluginComponent& box) { box.document.removeNode (box.nodeId); }));
    menu.addItem ("Disconnect all pins", nodeAction ([] (PluginComponent& box) { box.document.disconnectNode (box.nodeId); }));
    menu.addItem ("Toggle Bypass", nodeAction ([] (PluginComponent& box) { box.toggleBypass(); }));
    menu.addSeparator();

    const auto addWindowItem = [this, &menu] (const juce::String& text, WindowKind kind) {
        menu.addItem (text, nodeAction ([kind] (PluginComponent& box) { box.openWindow (kind); }));
    };

    // The GUI item is shown only when the plug-in has an editor.
    if (node->getProcessor()->hasEditor())
        addWindowItem ("Show plugin GUI", WindowKind::normal);

    addWindowItem ("Show all programs", WindowKind::programs);
    addWindowItem ("Show all parameters", WindowKind::generic);
    addWindowItem ("Show debug log", WindowKind::debug);
    addAutoScaleMenu (*node, menu);
    menu.addSeparator();

    addWindowItem ("Configure Audio I/O", WindowKind::audioIO);
    menu.addItem ("Test state save/load", nodeAction ([] (PluginComponent& box) { box.testStateRoundTrip(); }));
    menu.addSeparator();

    menu.addItem ("Save plugin state", nodeAction ([] (PluginComponent& box) { box.saveStateToFile(); }));
    menu.addItem ("Load plugin state", nodeAction ([] (PluginComponent& box) { box.loadStateFromFile(); }));

    menu.showMenuAsync ({});
}

void GraphEditorPanel::PluginComponent::addAutoScaleMenu (const juce::AudioProcessorGraph::Node& node, juce::PopupMenu& menu)
{
    const auto description = NodeDescription::of (node);

    if (! description.has_value())
        return;

    const auto& formatName = description->pluginFormatName;

    // Only formats whose name contains VST or LV2, in any case, get the auto-scale submenu.
    if (! formatName.containsIgnoreCase ("VST") && ! formatName.containsIgnoreCase ("LV2"))
        return;

    // The setting is keyed by file or identifier, so it applies to every node of that plug-in.
    const auto key = description->fileOrIdentifier;
    const auto current = getPluginAutoScale (document.getSettings(), key);

    juce::PopupMenu choices;

    for (const auto& [text, mode] : { std::pair<const char*, AutoScaleMode> { "Default", AutoScaleMode::useDefault },
                                      std::pair<const char*, AutoScaleMode> { "Enabled", AutoScaleMode::enabled },
                                      std::pair<const char*, AutoScaleMode> { "Disabled", AutoScaleMode::disabled } })
    {
        // The current mode is shown ticked. mode is copied into m because a structured binding
        // cannot be captured before C++20.
        choices.addItem (text, true, current == mode,
                         nodeAction ([key, m = mode] (PluginComponent& box) { setPluginAutoScale (box.document.getSettings(), key, m); }));
    }

    menu.addSubMenu ("Auto-scale window", choices);
}

void GraphEditorPanel::PluginComponent::toggleBypass()
{
    auto* node = document.graph.getNodeForId (nodeId);
    const auto bypassed = ! node->isBypassed();

    // The parameter is set so the plug-in and host see the change; the node's own flag is set
    // after it.
    if (auto* parameter = node->getProcessor()->getBypassParameter())
        parameter->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);

    node->setBypassed (bypassed);
    repaint();
}

void GraphEditorPanel::PluginComponent::testStateRoundTrip()
{
    // Edits made while no audio device plays must not be undone by an old state.
    document.graph.flushParameterChanges (nodeId);
    auto* processor = document.graph.getNodeForId (nodeId)->getProcessor();

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    // The state is fed straight back to the same processor.
    processor->setStateInformation (state.getData(), (int) state.getSize());
}

//==============================================================================
void GraphEditorPanel::PluginComponent::saveStateToFile()
{
    // The chooser is kept in a member because it must stay alive until its asynchronous callback
    // runs.
    stateChooser = std::make_unique<juce::FileChooser> ("Save plugin state", juce::File(), "*", true);
    // Files are listed, as the load chooser lists them, so that one can be picked to be replaced.
    stateChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                   | juce::FileBrowserComponent::warnAboutOverwriting,
                               [safeThis = juce::Component::SafePointer<PluginComponent> (this)] (const juce::FileChooser& chooser) {
                                   const auto file = chooser.getResult();

                                   // A cancelled chooser gives an empty File, and nothing is
                                   // written.
                                   if (safeThis == nullptr || file == juce::File())
                                       return;

                                   if (const auto* node = safeThis->document.graph.getNodeForId (safeThis->nodeId))
                                   {
                                       // What the user set is saved also when no audio device plays.
                                       safeThis->document.graph.flushParameterChanges (safeThis->nodeId);

                                       // Written raw, through a temporary file beside the target;
                                       // an empty state removes the file.
                                       juce::MemoryBlock state;
                                       node->getProcessor()->getStateInformation (state);
                                       file.replaceWithData (state.getData(), state.getSize());
                                   }
                               });
}

void GraphEditorPanel::PluginComponent::loadStateFromFile()
{
    stateChooser = std::make_unique<juce::FileChooser> ("Load plugin state", juce::File(), "*", true);
    stateChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                               [safeThis = juce::Component::SafePointer<PluginComponent> (this)] (const juce::FileChooser& chooser) {
                                   const auto file = chooser.getResult();

                                   // Loading is skipped when the box has gone or the chooser was
                                   // cancelled.
                                   if (safeThis != nullptr && file != juce::File())
                                       safeThis->loadStateFrom (file);
                               });
}

void GraphEditorPanel::PluginComponent::loadStateFrom (const juce::File& file)
{
    const auto* node = document.graph.getNodeForId (nodeId);

    if (node == nullptr)
        return;

    // Opening a FIFO would wait for a writer, and a device may never end: either would hold the
    // message thread for good.
    if (! BoundedXml::isRegularFile (file))
    {
        showLoadFailure (file.getFileName() + " is not a regular file.");
        return;
    }

    // The plug-in takes its state as one block of memory with an int size: a file too large for
    // that is refused before anything is read, with a message rather than silence.
    if (file.getSize() > maxStateFileBytes)
    {
        showLoadFailure (file.getFileName() + " is larger than " + juce::File::descriptionOfSizeInBytes (maxStateFileBytes)
                         + ", more than any plug-in state the host can keep.");
        return;
    }

    juce::FileInputStream in (file);

    // A file that cannot be opened is left without a message.
    if (! in.openedOk())
        return;

    juce::MemoryBlock state;

    try
    {
        // The read is capped again, since the file may have grown after its size was checked.
        in.readIntoMemoryBlock (state, maxStateFileBytes);
    }
    catch (const std::bad_alloc&)
    {
        showLoadFailure (file.getFileName() + " does not fit in the memory left.");
        return;
    }

    // The size fits in an int, since the read is capped at 1 << 30 bytes.
    node->getProcessor()->setStateInformation (state.getData(), (int) state.getSize());
}
