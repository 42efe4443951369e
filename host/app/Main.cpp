// Tarsoma's entry point. The application object grows its main window, settings and start-up
// sequence in later stages; for now it starts and quits at once.

#include <juce_gui_basics/juce_gui_basics.h>

class PluginHostApp : public juce::JUCEApplication
{
public:
    PluginHostApp() = default;

    const juce::String getApplicationName() override { return "Tarsoma"; }
    const juce::String getApplicationVersion() override { return "1.2.2"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override { quit(); }
    void shutdown() override {}
};

START_JUCE_APPLICATION (PluginHostApp)
