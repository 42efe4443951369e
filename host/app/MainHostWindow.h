#pragma once

#include "AudioDeviceKeeper.h"
#include "PluginMenu.h"
#include "QuitKeyListener.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

class GraphDocumentComponent;
class PluginGraph;
class WindowPlace;

/** The host's one top-level window. It owns the audio device, the plug-in formats, the known
    plug-in list and the graph document component, is the first target of the application's
    commands and the model of its own menu bar, hands the canvas its "Create Plug-in" menu, keeps
    its position, the device set-up and the known list in the user settings, and runs the quit
    sequence.
*/
class MainHostWindow : public juce::DocumentWindow,
                       public juce::MenuBarModel,
                       public juce::ApplicationCommandTarget,
                       public juce::ChangeListener,
                       public juce::FileDragAndDropTarget
{
public:
    MainHostWindow();
    ~MainHostWindow() override;

    void closeButtonPressed() override;

    /** Closes dialogs first and retries, then asks to save a changed graph, then quits. */
    void requestQuit();

    void openAudioDevice (bool recordingAllowed);
    void showAudioSettings();
    void showAboutBox();

    /** The graph of the document component; none once the graph has been shut down. */
    PluginGraph* getGraph() const;

    //==============================================================================
    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;
    void menuBarActivated (bool isActive) override;

    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

    //==============================================================================
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override {}
    void fileDragMove (const juce::StringArray&, int, int) override {}
    void fileDragExit (const juce::StringArray&) override {}
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    std::unique_ptr<GraphDocumentComponent> documentComponent;
    juce::AudioDeviceManager deviceManager;
    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;

    /** The "Create Plug-in" menu, of the menu bar and of the canvas. */
    PluginMenu pluginMenu { knownPlugins };

    class PluginListWindow;
    std::unique_ptr<PluginListWindow> pluginListWindow;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void onAudioSettingsClosed();
    void showDeviceNotice();
    void storeKnownList();
    void updateTitle();
    void openRecentFile (int index);
    void createPluginAtRandomPlace (const PluginChoice& choice);

    juce::PropertiesFile& getUserSettings() const;
    bool isDoublePrecisionOn() const;
    bool isAutoScaleWindowsOn() const;

    juce::Component::SafePointer<juce::DialogWindow> audioSettingsWindow;
    QuitKeyListener quitKeys;
    std::unique_ptr<WindowPlace> place;
    AudioDeviceKeeper deviceKeeper { deviceManager, [this] { showDeviceNotice(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainHostWindow)
};
