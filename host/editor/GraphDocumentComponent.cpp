/*
 * Builds the main window's content around one graph document and connects the device manager to
 * the player: audio callback, MIDI from every input, and change notices that keep the player's
 * MIDI output in step with the default output. The touch layout adds a title bar and two side
 * panels, of which only the one opened last closes when both leave too little canvas. Layout
 * stacks strips from the bottom of the display's safe area up, and the canvas takes what remains.
 * Teardown runs through shutDownGraph, which unhooks the player from the device before the canvas
 * and document go.
 */
#include "GraphDocumentComponent.h"

#include "PluginListBoxModel.h"
#include "TitleBarComponent.h"
#include "TooltipBar.h"
#include "canvas/GraphEditorPanel.h"
#include "fileformat/HostSettings.h"

namespace
{
constexpr int titleBarHeight = 40;
constexpr int tooltipBarHeight = 20;
constexpr int deviceNoticeHeight = 20;
constexpr int knownPluginsRowHeight = 40;
constexpr int minimumRoomBetweenPanels = 150;
// isInterestedInDragSource accepts a description starting with the marker; itemDropped reads the
// list index after the prefix.
const juce::String dragDescriptionMarker ("PLUGIN");
const juce::String dragDescriptionPrefix ("PLUGIN: ");
} // namespace

GraphDocumentComponent::GraphDocumentComponent (juce::AudioPluginFormatManager& formatManager,
                                                juce::AudioDeviceManager& dm,
                                                juce::KnownPluginList& kp,
                                                juce::PropertiesFile& settings,
                                                bool touchLayout)
    : document (std::make_unique<PluginGraph> (formatManager, kp, settings)),
      deviceManager (dm),
      knownPlugins (kp),
      player (HostSettings::readFlag (settings, "doublePrecisionProcessing", false))
{
    // Runs first, since the canvas must exist before it is registered as a device listener below.
    createChildren (touchLayout);

    deviceManager.addChangeListener (editorPanel.get());
    deviceManager.addAudioCallback (&player);
    deviceManager.addMidiInputDeviceCallback ({}, &player.getMidiMessageCollector());
    // Device changes may change the default MIDI output, which refreshMidiOutput then hands on.
    deviceManager.addChangeListener (this);
}

GraphDocumentComponent::~GraphDocumentComponent()
{
    if (currentMidiOutput != nullptr)
        currentMidiOutput->stopBackgroundThread();

    // Unhooks the audio callback before the document it plays is deleted.
    shutDownGraph();
    deviceManager.removeChangeListener (this);
    keyboardState.removeListener (&player.getMidiMessageCollector());
}

void GraphDocumentComponent::createChildren (bool touchLayout)
{
    // On the first call the current output is null, so a null default output leaves the player
    // without one.
    refreshMidiOutput();

    editorPanel = std::make_unique<GraphEditorPanel> (*document);
    addAndMakeVisible (editorPanel.get());

    // The player holds a pointer into the document, so shutDownGraph detaches it before deleting
    // the document.
    player.setProcessor (&document->graph);
    keyboardState.addListener (&player.getMidiMessageCollector());

    keyboardComponent = std::make_unique<juce::MidiKeyboardComponent> (keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard);
    addAndMakeVisible (keyboardComponent.get());

    tooltipBar = std::make_unique<TooltipBar>();
    addAndMakeVisible (tooltipBar.get());

    // The strip below shows this when the mouse is over the line.
    deviceNotice.setTooltip ("Choose it again in the audio settings once it is back; its inputs, outputs and wires return with it.");
    deviceNotice.setFont (juce::Font ((float) deviceNoticeHeight * 0.7f, juce::Font::bold));
    deviceNotice.setColour (juce::Label::backgroundColourId, juce::Colour (0xffffe9a8));
    deviceNotice.setColour (juce::Label::textColourId, juce::Colour (0xff000000));
    // Hidden until showDeviceNotice gets a non-empty text.
    addChildComponent (deviceNotice);

    editorPanel->rebuildComponents();

    if (! touchLayout)
        return;

    titleBar = std::make_unique<TitleBarComponent> (*this);
    addAndMakeVisible (titleBar.get());

    pluginListModel = std::make_unique<PluginListBoxModel> (knownPluginsBox, knownPlugins);
    knownPluginsBox.setModel (pluginListModel.get());
    knownPluginsBox.setRowHeight (knownPluginsRowHeight);
    // false: the list box is a member, so the panel must not delete it.
    pluginsPanel.setContent (&knownPluginsBox, false);

    // The panel takes ownership of the selector; it offers up to two inputs and two outputs, no
    // MIDI options, and channels as stereo pairs.
    settingsPanel.setContent (new juce::AudioDeviceSelectorComponent (deviceManager, 0, 2, 0, 2, false, false, true, false));

    addAndMakeVisible (pluginsPanel);
    addAndMakeVisible (settingsPanel);
}

void GraphDocumentComponent::setPluginMenu (PluginMenuModel* model)
{
    // Null after shutDownGraph, when the menu is simply not handed on.
    if (editorPanel != nullptr)
        editorPanel->setPluginMenu (model);
}

void GraphDocumentComponent::createPluginAt (const PluginChoice& choice, juce::Point<int> position)
{
    if (document == nullptr || editorPanel == nullptr)
        return;

    // A canvas squeezed to nothing would turn the point into an infinite or undefined position,
    // which the document would keep and save.
    const auto width = (double) juce::jmax (1, editorPanel->getWidth());
    const auto height = (double) juce::jmax (1, editorPanel->getHeight());
    // For example, a point (300, 150) on a 600 by 300 canvas is stored as (0.5, 0.5).
    document->addPluginAt (choice, { position.x / width, position.y / height });
}

void GraphDocumentComponent::shutDownGraph()
{
    // Each step checks or tolerates what an earlier run removed, so a second call does nothing
    // harmful.
    deviceManager.removeAudioCallback (&player);
    deviceManager.removeMidiInputDeviceCallback ({}, &player.getMidiMessageCollector());

    if (editorPanel != nullptr)
    {
        deviceManager.removeChangeListener (editorPanel.get());
        editorPanel.reset();
    }

    keyboardComponent.reset();
    tooltipBar.reset();

    // Cleared before the document goes, so the player never holds a deleted graph.
    player.setProcessor (nullptr);
    document.reset();
}

void GraphDocumentComponent::showDeviceNotice (const juce::String& text)
{
    deviceNotice.setText (text, juce::dontSendNotification);
    deviceNotice.setVisible (text.isNotEmpty());
    // Relayout lets the canvas give up or take back the strip's height.
    resized();
}

void GraphDocumentComponent::setRenderDoublePrecision (bool doublePrecision)
{
    player.setDoublePrecisionProcessing (doublePrecision);
}

void GraphDocumentComponent::refreshMidiOutput()
{
    auto* defaultOutput = deviceManager.getDefaultMidiOutput();

    // An unchanged output returns early, so its background thread is not started again.
    if (defaultOutput == currentMidiOutput)
        return;

    currentMidiOutput = defaultOutput;

    if (currentMidiOutput != nullptr)
        currentMidiOutput->startBackgroundThread();

    player.setMidiOutput (currentMidiOutput);
}

void GraphDocumentComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshMidiOutput();
}

//==============================================================================
void GraphDocumentComponent::openSidePanel (bool settings)
{
    auto& panel = settings ? settingsPanel : pluginsPanel;
    panel.showOrHide (true);
    // Runs before lastShownPanel moves, so if both panels do not fit it is the panel shown earlier
    // that closes and the new one stays.
    keepSidePanelsFitting();
    lastShownPanel = &panel;
}

void GraphDocumentComponent::closeLastSidePanel()
{
    if (lastShownPanel != nullptr)
        lastShownPanel->showOrHide (false);

    // showOrHide has already cleared the closed panel's flag, so this picks the one still showing,
    // settings first.
    if (settingsPanel.isPanelShowing())
        lastShownPanel = &settingsPanel;
    else if (pluginsPanel.isPanelShowing())
        lastShownPanel = &pluginsPanel;
    else
        lastShownPanel = nullptr;
}

void GraphDocumentComponent::keepSidePanelsFitting()
{
    // For example, a 600 wide window with both panels (250 and 300) leaves 50, under 150, so one
    // closes.
    if (settingsPanel.isPanelShowing() && pluginsPanel.isPanelShowing()
        && getWidth() - pluginsPanel.getWidth() - settingsPanel.getWidth() < minimumRoomBetweenPanels)
        closeLastSidePanel();
}

//==============================================================================
void GraphDocumentComponent::resized()
{
    auto area = getLocalBounds();

    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
        area = display->safeAreaInsets.subtractedFrom (area);

    if (titleBar != nullptr)
        titleBar->setBounds (area.removeFromTop (titleBarHeight));

    if (keyboardComponent != nullptr)
        keyboardComponent->setBounds (area.removeFromBottom (0));

    if (tooltipBar != nullptr)
        tooltipBar->setBounds (area.removeFromBottom (tooltipBarHeight));

    // Removed after the tooltip strip, so the notice sits just above it.
    if (deviceNotice.isVisible())
        deviceNotice.setBounds (area.removeFromBottom (deviceNoticeHeight));

    if (editorPanel != nullptr)
        editorPanel->setBounds (area);

    keepSidePanelsFitting();
}

//==============================================================================
bool GraphDocumentComponent::isInterestedInDragSource (const SourceDetails& details)
{
    // Only rows dragged from a list box whose description carries the marker are taken.
    return dynamic_cast<juce::ListBox*> (details.sourceComponent.get()) != nullptr
           && details.description.toString().startsWith (dragDescriptionMarker);
}

void GraphDocumentComponent::itemDropped (const SourceDetails& details)
{
    // A row let go over the list itself was not meant for the canvas.
    if (pluginsPanel.getBounds().contains (details.localPosition))
        return;

    // A description "PLUGIN: 3" gives index 3; missing or non-numeric text gives 0.
    const auto index = details.description.toString().fromFirstOccurrenceOf (dragDescriptionPrefix, false, false).getIntValue();
    const auto types = knownPlugins.getTypes();
    // An index outside the known list yields an empty description rather than failing.
    const auto description = juce::isPositiveAndBelow (index, types.size()) ? types.getReference (index) : juce::PluginDescription();

    createPluginAt (PluginChoice (description), details.localPosition);
}

bool GraphDocumentComponent::primaryInputIsTouch()
{
    // The static is computed on the first call only, so later changes of the main input are not
    // seen.
    static const bool isTouch = juce::Desktop::getInstance().getMainMouseSource().isTouch();
    return isTouch;
}
