/*
 * Builds the "Available Plugins" window around the framework's plug-in list component, which works
 * on the main window's known list. The window opens at its kept place when that fits its size
 * limits, saves its position when destroyed, and is destroyed by its owner when closed.
 */
#include "PluginListWindow.h"

#include "PluginHostApp.h"
#include "fileformat/HostSettings.h"
#include "scanning/CustomPluginListComponent.h"

namespace
{
const juce::String listWindowPosKey ("listWindowPos");
constexpr juce::Point<int> minimumSize { 300, 400 };
constexpr juce::Point<int> maximumSize { 800, 1500 };
} // namespace

MainHostWindow::PluginListWindow::PluginListWindow (MainHostWindow& mainWindow, juce::AudioPluginFormatManager& formatManager)
    : juce::DocumentWindow ("Available Plugins",
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      owner (mainWindow)
{
    auto* settings = appProperties().getUserSettings();
    // Beside the settings file's own place: settings that could not be read safely are opened
    // from elsewhere, but a scan's crashes are still kept where the next session finds them.
    const auto crashList = HostSettings::makeOptions().getDefaultFile().getSiblingFile ("RecentlyCrashedPluginsList");

    setContentOwned (new CustomPluginListComponent (formatManager, owner.knownPlugins, crashList, settings), true);
    setResizable (true, false);
    // The limits are set before WindowPlace is made, because it needs them to check and restore
    // the kept place.
    setResizeLimits (minimumSize.x, minimumSize.y, maximumSize.x, maximumSize.y);
    // The default place, which stays unless the kept place fits the limits.
    setTopLeftPosition (60, 60);
    place = std::make_unique<WindowPlace> (*this, *settings, listWindowPosKey);
    setVisible (true);
}

MainHostWindow::PluginListWindow::~PluginListWindow()
{
    // The position is saved before the content is cleared.
    appProperties().getUserSettings()->setValue (listWindowPosKey, getWindowStateAsString());
    clearContentComponent();
}

void MainHostWindow::PluginListWindow::closeButtonPressed()
{
    // Resetting the owner's pointer deletes this window, so nothing may use its members after this
    // line.
    owner.pluginListWindow = nullptr;
}
