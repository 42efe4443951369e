#pragma once

#include "MainHostWindow.h"
#include "WindowPlace.h"

/** The "Available Plugins" window: the framework's list of known plug-ins, with its scans and the
    "Scan mode" box, kept where the user left it. At most one exists, owned by the main window.
*/
class MainHostWindow::PluginListWindow : public juce::DocumentWindow
{
public:
    PluginListWindow (MainHostWindow& owner, juce::AudioPluginFormatManager& formatManager);
    ~PluginListWindow() override;

    void closeButtonPressed() override;

private:
    MainHostWindow& owner;

    std::unique_ptr<WindowPlace> place;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginListWindow)
};
