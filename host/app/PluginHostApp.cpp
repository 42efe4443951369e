/*
 * Runs the application in one of two roles chosen at start. When the command line sets up the
 * scanning worker, the process keeps only that worker. Otherwise it builds the settings, the X
 * event dispatcher and the main window, registers the commands of the application and of the
 * window, and opens a graph file once the message loop runs. The free functions give other code
 * the running application's settings and command manager. The destructor releases the parts in the
 * reverse of the order in which initialise makes them.
 */
#include "PluginHostApp.h"

#include "MainHostWindow.h"
#include "QueuedXEventDispatcher.h"
#include "document/PluginGraph.h"
#include "editor/GraphDocumentComponent.h"
#include "fileformat/HostSettings.h"
#include "scanning/PluginScannerSubprocess.h"

namespace
{
// The cast yields null only if the running application object is of another class; the assertion
// catches that in debug builds.
PluginHostApp& getApp()
{
    auto* app = dynamic_cast<PluginHostApp*> (juce::JUCEApplication::getInstance());
    jassert (app != nullptr);
    return *app;
}
} // namespace

// In worker mode the settings are never made, so only host-mode code may call this.
juce::ApplicationProperties& appProperties()
{
    auto* settings = getApp().getSettings();
    jassert (settings != nullptr);
    return *settings;
}

juce::ApplicationCommandManager& appCommandManager()
{
    return getApp().getCommandManager();
}

PluginHostApp::PluginHostApp() = default;

// The window goes before the settings, because the plug-in list window it owns writes its position
// to the user settings in its destructor.
PluginHostApp::~PluginHostApp()
{
    worker.reset();
    mainWindow.reset();
    queuedXEvents.reset();
    settings.reset();
}

void PluginHostApp::initialise (const juce::String& commandLine)
{
    auto scanner = std::make_unique<PluginScannerSubprocess>();
    scanner->onConnectionLost = [] { juce::JUCEApplicationBase::quit(); };

    // A worker needs no settings, window or commands, so initialise returns here with only the
    // worker kept.
    if (scanner->initialiseFromCommandLine (commandLine, PluginScannerSubprocess::processUid))
    {
        worker = std::move (scanner);
        return;
    }

    scanner.reset();

    settings = std::make_unique<juce::ApplicationProperties>();
    settings->setStorageParameters (HostSettings::setAsideUnreadableFile (HostSettings::makeOptions()));

    // Keys and clicks reach the windows even when Xlib took them in while the framework waited
    // for an answer from the X server.
    queuedXEvents = std::make_unique<QueuedXEventDispatcher>();
    // The window must exist before the next lines, which register it as a command target.
    mainWindow = std::make_unique<MainHostWindow>();

    commandManager.registerAllCommandsForTarget (this);
    commandManager.registerAllCommandsForTarget (mainWindow.get());

    mainWindow->menuItemsChanged();

    // Deferred, so the graph is loaded after initialise returns and the message loop is running.
    triggerAsyncUpdate();
}

void PluginHostApp::handleAsyncUpdate()
{
    juce::File fileToOpen;

    // Each parameter is resolved against the working directory, and the first one naming an
    // existing file wins.
    for (const auto& parameter : getCommandLineParameterArray())
    {
        const auto candidate = juce::File::getCurrentWorkingDirectory().getChildFile (parameter);

        if (candidate.existsAsFile())
        {
            fileToOpen = candidate;
            break;
        }
    }

    if (fileToOpen == juce::File())
    {
        // With no such parameter, the newest of at most 10 remembered graph files is used.
        juce::RecentlyOpenedFilesList recentFiles;
        recentFiles.setMaxNumberOfItems (10);
        recentFiles.restoreFromString (appProperties().getUserSettings()->getValue ("recentFilterGraphFiles"));

        if (recentFiles.getNumFiles() > 0)
            fileToOpen = recentFiles.getFile (0);
    }

    // A remembered file may have been deleted since, and the window is absent in worker mode.
    if (! fileToOpen.existsAsFile() || mainWindow == nullptr)
        return;

    if (auto* graph = mainWindow->getGraph())
        graph->loadFrom (fileToOpen, true);
}

void PluginHostApp::shutdown()
{
    mainWindow.reset();
    queuedXEvents.reset();
    settings.reset();
    // Clears the default look-and-feel so that nothing refers to it after the window has gone.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void PluginHostApp::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->requestQuit();
    else
        juce::JUCEApplicationBase::quit();
}

bool PluginHostApp::backButtonPressed()
{
    if (mainWindow != nullptr && mainWindow->documentComponent != nullptr)
        mainWindow->documentComponent->closeLastSidePanel();

    // Always true: the back press counts as handled even when no side panel was open.
    return true;
}
