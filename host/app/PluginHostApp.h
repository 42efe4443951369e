#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

class MainHostWindow;
class PluginScannerSubprocess;
class QueuedXEventDispatcher;

/** Tarsoma's application object. One executable serves two roles: a copy started by the host's
    scanner with the worker command line only answers scan requests; every other start is the
    host, with its settings file, its main window and its commands.
*/
class PluginHostApp : public juce::JUCEApplication, private juce::AsyncUpdater
{
public:
    PluginHostApp();
    ~PluginHostApp() override;

    const juce::String getApplicationName() override { return "Tarsoma"; }
    const juce::String getApplicationVersion() override { return "1.2.2"; }

    // The scanning worker is a second copy of this program, started beside the running host.
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    bool backButtonPressed() override;

    /** Whether this process runs as the scanner's worker. */
    bool isWorker() const noexcept { return worker != nullptr; }

    /** The main window; none in worker mode and after shutdown. */
    MainHostWindow* getMainWindow() const noexcept { return mainWindow.get(); }

    juce::ApplicationCommandManager& getCommandManager() noexcept { return commandManager; }

    /** The settings; none in worker mode and after shutdown. */
    juce::ApplicationProperties* getSettings() const noexcept { return settings.get(); }

private:
    /** Opens the first command-line file, or else the most recent graph. */
    void handleAsyncUpdate() override;

    juce::ApplicationCommandManager commandManager;
    std::unique_ptr<juce::ApplicationProperties> settings;
    std::unique_ptr<MainHostWindow> mainWindow;
    std::unique_ptr<QueuedXEventDispatcher> queuedXEvents;
    std::unique_ptr<PluginScannerSubprocess> worker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginHostApp)
};

/** The running host's settings; valid in host mode only. */
juce::ApplicationProperties& appProperties();

/** The running host's command manager. */
juce::ApplicationCommandManager& appCommandManager();
