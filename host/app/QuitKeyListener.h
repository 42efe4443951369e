#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Passes the keys of the application's quit command from a modal dialog to the command manager.
    While a modal dialog is up, the framework sends it every key, also those pressed in the main
    window, so the main window's key mappings never see them; the dialog takes only the quit keys
    this way, as its other commands would act on the windows it blocks.
*/
class QuitKeyListener : public juce::KeyListener
{
public:
    explicit QuitKeyListener (juce::ApplicationCommandManager& manager);

    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

private:
    juce::ApplicationCommandManager& commandManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuitKeyListener)
};
