#include "PluginListWindow.h"

#include "PluginHostApp.h"

namespace
{
const juce::String listWindowPosKey ("listWindowPos");
}

MainHostWindow::PluginListWindow::PluginListWindow (MainHostWindow& mainWindow, juce::AudioPluginFormatManager& formatManager)
    : juce::DocumentWindow ("Available Plugins",
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      owner (mainWindow)
{
    auto* settings = appProperties().getUserSettings();
    const auto crashList = settings->getFile().getSiblingFile ("RecentlyCrashedPluginsList");

    setContentOwned (new juce::PluginListComponent (formatManager, owner.knownPlugins, crashList, settings, true), true);
    setResizable (true, false);
    setResizeLimits (300, 400, 800, 1500);
    setTopLeftPosition (60, 60);
    restoreWindowStateFromString (settings->getValue (listWindowPosKey));
    setVisible (true);
}

MainHostWindow::PluginListWindow::~PluginListWindow()
{
    appProperties().getUserSettings()->setValue (listWindowPosKey, getWindowStateAsString());
    clearContentComponent();
}

void MainHostWindow::PluginListWindow::closeButtonPressed()
{
    owner.pluginListWindow = nullptr;
}
