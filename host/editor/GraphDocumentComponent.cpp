#include "GraphDocumentComponent.h"

#include "app/HostSettings.h"

GraphDocumentComponent::GraphDocumentComponent (juce::AudioPluginFormatManager& formatManager,
                                                juce::AudioDeviceManager& dm,
                                                juce::KnownPluginList& knownPlugins,
                                                juce::PropertiesFile& settings)
    : document (std::make_unique<PluginGraph> (formatManager, knownPlugins, settings)),
      deviceManager (dm),
      player (HostSettings::readFlag (settings, "doublePrecisionProcessing", false))
{
    player.setProcessor (&document->graph);

    deviceManager.addAudioCallback (&player);
    deviceManager.addMidiInputDeviceCallback ({}, &player);
}

GraphDocumentComponent::~GraphDocumentComponent()
{
    shutDownGraph();
}

void GraphDocumentComponent::createPluginAt (const PluginChoice& choice, juce::Point<int> position)
{
    if (document == nullptr)
        return;

    const auto width = juce::jmax (1, getWidth());
    const auto height = juce::jmax (1, getHeight());
    document->addPluginAt (choice, { position.x / (double) width, position.y / (double) height });
}

void GraphDocumentComponent::shutDownGraph()
{
    deviceManager.removeAudioCallback (&player);
    deviceManager.removeMidiInputDeviceCallback ({}, &player);
    player.setProcessor (nullptr);
    document.reset();
}

void GraphDocumentComponent::setRenderDoublePrecision (bool doublePrecision)
{
    player.setDoublePrecisionProcessing (doublePrecision);
}
