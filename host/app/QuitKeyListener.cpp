#include "QuitKeyListener.h"

QuitKeyListener::QuitKeyListener (juce::ApplicationCommandManager& manager) : commandManager (manager) {}

bool QuitKeyListener::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (commandManager.getKeyMappings()->findCommandForKeyPress (key) != juce::StandardApplicationCommandIDs::quit)
        return false;

    // Posted: the quit sequence dismisses the dialog whose key this is.
    return commandManager.invokeDirectly (juce::StandardApplicationCommandIDs::quit, true);
}
