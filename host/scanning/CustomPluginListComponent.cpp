/*
 * Adds a scan-mode combo box to the framework's plug-in list and keeps its selected index in the
 * settings under pluginScanMode; after each base layout it is placed beside the options button.
 */
#include "CustomPluginListComponent.h"

namespace
{
const juce::String scanModeKey ("pluginScanMode");
}

CustomPluginListComponent::CustomPluginListComponent (juce::AudioPluginFormatManager& formats,
                                                      juce::KnownPluginList& knownPlugins,
                                                      const juce::File& crashListFile,
                                                      juce::PropertiesFile* userSettings)
    // Scans run on a thread of the framework's pool, so that the message thread stays free
    // while a worker scans and a cancelled scan is noticed.
    : juce::PluginListComponent (formats, knownPlugins, crashListFile, userSettings, true)
{
    addAndMakeVisible (scanModeLabel);
    addAndMakeVisible (scanModeBox);

    scanModeLabel.attachToComponent (&scanModeBox, true);
    scanModeLabel.setJustificationType (juce::Justification::right);
    scanModeLabel.setSize (100, 30);

    scanModeBox.addItem ("In-process", 1);
    scanModeBox.addItem ("Out-of-process", 2);

    // With nothing stored, index 0 (in process) is used; without settings, the box starts with no
    // item selected.
    if (userSettings != nullptr)
        scanModeBox.setSelectedItemIndex (userSettings->getIntValue (scanModeKey, 0));

    scanModeBox.onChange = [this, userSettings] {
        if (userSettings != nullptr)
            userSettings->setValue (scanModeKey, scanModeBox.getSelectedItemIndex());
    };

    resized();
}

CustomPluginListComponent::~CustomPluginListComponent() = default;

void CustomPluginListComponent::resized()
{
    juce::PluginListComponent::resized();

    const auto& options = getOptionsButton();
    // The box sits as far from the right edge as the options button is from the left. With a width
    // of 600 and the button at x 10, it spans x 460 to 590.
    scanModeBox.setBounds (getWidth() - options.getX() - 130, options.getY(), 130, options.getHeight());
}
