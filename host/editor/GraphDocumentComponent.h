#pragma once

#include "document/PluginGraph.h"
#include "document/PluginMenuModel.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

class GraphEditorPanel;

/** The main window's content: it owns the graph document and plays it on the audio device
    through an audio-processor player, which also hands the graph the MIDI of every enabled input
    and of an (unseen) on-screen keyboard, and sends the graph's MIDI to the default MIDI output.
    It shows the canvas over all but a tooltip strip at the bottom, and above that strip, while the
    audio device the user chose does not play, a line that says so. On a touch device a title bar
    opens two side panels: the audio settings, and the known plug-ins, whose rows can be dragged
    onto the canvas.
*/
class GraphDocumentComponent : public juce::Component,
                               public juce::DragAndDropTarget,
                               public juce::DragAndDropContainer,
                               public juce::ChangeListener
{
public:
    class TooltipBar;
    class TitleBarComponent;
    class PluginListBoxModel;

    /** The settings give "doublePrecisionProcessing" and the document's own settings. The touch
        layout (title bar, side panels) is built when asked for; by default exactly on a device
        whose main input is touch.
    */
    GraphDocumentComponent (juce::AudioPluginFormatManager& formatManager,
                            juce::AudioDeviceManager& deviceManager,
                            juce::KnownPluginList& knownPlugins,
                            juce::PropertiesFile& settings,
                            bool touchLayout = primaryInputIsTouch());
    ~GraphDocumentComponent() override;

    /** Hands the canvas the menu it offers plug-ins from (see GraphEditorPanel::setPluginMenu). */
    void setPluginMenu (PluginMenuModel* model);

    /** Adds the plug-in at a point in this component's coordinates, made relative to the size
        of the canvas.
    */
    void createPluginAt (const PluginChoice& choice, juce::Point<int> position);

    /** Stops playing the graph and deletes the canvas, the tooltip strip and the document;
        harmless when run twice.
    */
    void shutDownGraph();

    /** Shows the line about the audio device above the tooltip strip; an empty text hides it. */
    void showDeviceNotice (const juce::String& text);

    /** The line about the audio device, hidden while there is nothing to tell. */
    const juce::Label& getDeviceNotice() const noexcept { return deviceNotice; }

    /** Renders in double precision, where the graph supports it, when on. */
    void setRenderDoublePrecision (bool doublePrecision);

    /** Whether the player renders in double precision. */
    bool isRenderingDoublePrecision() noexcept { return player.getDoublePrecisionProcessing(); }

    /** Hands the device manager's default MIDI output to the player, if it has changed. */
    void refreshMidiOutput();

    /** Slides in the "Settings" panel (true) or the "Plugins" panel (false). */
    void openSidePanel (bool settings);

    /** Hides the side panel opened last; the back action of a touch device. */
    void closeLastSidePanel();

    /** Hides the panel opened last when both leave too little of the canvas. */
    void keepSidePanelsFitting();

    void resized() override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    /** Whether the desktop's main mouse input is a touch screen; decided once per program. */
    static bool primaryInputIsTouch();

    /** The graph document; none after shutDownGraph. */
    std::unique_ptr<PluginGraph> document;

    /** The canvas; none after shutDownGraph. */
    std::unique_ptr<GraphEditorPanel> editorPanel;

    /** The default MIDI output last handed to the player; none at first. */
    juce::MidiOutput* getCurrentMidiOutput() const noexcept { return currentMidiOutput; }

    /** The player that renders the graph on the audio device. */
    juce::AudioProcessorPlayer& getPlayer() noexcept { return player; }

    /** The state whose notes the player hands to the graph. */
    juce::MidiKeyboardState& getKeyboardState() noexcept { return keyboardState; }

    /** The parts of the window around the canvas; the title bar and the list model exist only
        in the touch layout, and the strip only until the graph is shut down.
    */
    TooltipBar* getTooltipBar() const noexcept { return tooltipBar.get(); }
    TitleBarComponent* getTitleBar() const noexcept { return titleBar.get(); }
    juce::ListBox& getKnownPluginsBox() noexcept { return knownPluginsBox; }
    juce::SidePanel& getSettingsPanel() noexcept { return settingsPanel; }
    juce::SidePanel& getPluginsPanel() noexcept { return pluginsPanel; }

private:
    void createChildren (bool touchLayout);
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    std::unique_ptr<juce::MidiKeyboardComponent> keyboardComponent;
    juce::AudioDeviceManager& deviceManager;
    juce::KnownPluginList& knownPlugins;
    juce::AudioProcessorPlayer player;
    juce::MidiKeyboardState keyboardState;
    juce::MidiOutput* currentMidiOutput = nullptr;
    std::unique_ptr<TooltipBar> tooltipBar;
    juce::Label deviceNotice;
    std::unique_ptr<TitleBarComponent> titleBar;
    std::unique_ptr<PluginListBoxModel> pluginListModel;
    juce::ListBox knownPluginsBox;
    juce::SidePanel settingsPanel { "Settings", 300, true };
    juce::SidePanel pluginsPanel { "Plugins", 250, false };
    juce::SidePanel* lastShownPanel = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphDocumentComponent)
};
