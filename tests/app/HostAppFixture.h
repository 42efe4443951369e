#pragma once

#include "TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class MainHostWindow;
class PluginGraph;
class PluginHostApp;

/** The host's application object in this process, started as the executable starts it, with a
    settings file of its own: the test's HOME is emptied of settings first, and a test may write a
    settings file before starting the host.
*/
class HostAppFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** Starts the host; it is ready once its new graph holds the two built-in nodes. */
    void startHost();

    /** The settings file as it lies on disk. */
    static juce::File settingsFile();

    /** Whether the application has asked the message loop to end. */
    static bool hasQuit();

    MainHostWindow& window() const;
    PluginGraph& graph() const;

    /** Presses the key on the main window, as the window system delivers it. */
    void pressKey (const juce::KeyPress& key) const;

    /** The alert on screen with this title, if any. */
    static juce::AlertWindow* findAlert (const juce::String& title);

    /** Clicks the alert's button with this text with real mouse events. */
    static void clickButton (juce::Component& root, const juce::String& text);

    /** Writes a graph file with nothing but the root element. */
    juce::File writeEmptyGraph (const juce::String& name) const;

    /** Marks the graph changed, as an edit does, and waits until it is. */
    void changeGraph() const;

    testing_support::TemporaryFolder folder;
    std::unique_ptr<PluginHostApp> app;
};

/** The first component below root (root itself not included) of the type that matches. */
template <typename ComponentType>
ComponentType* findChild (juce::Component& root, const std::function<bool (ComponentType&)>& matches)
{
    for (auto* child : root.getChildren())
    {
        if (auto* c = dynamic_cast<ComponentType*> (child); c != nullptr && matches (*c))
            return c;

        if (auto* found = findChild (*child, matches))
            return found;
    }

    return nullptr;
}
