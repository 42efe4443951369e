/*
 * These helpers run the host's application object inside the test process. SetUp clears the
 * settings folder in the home directory, startHost initialises the app and waits for its new graph
 * to settle, and TearDown shuts the app down before destroying it. Every other helper reaches the
 * main window and its graph through app, so startHost must have run first. Keys and mouse clicks
 * go in through the window's peer, as the window system would deliver them.
 */
#include "HostAppFixture.h"

#include "app/MainHostWindow.h"
#include "app/PluginHostApp.h"
#include "document/PluginGraph.h"

void HostAppFixture::SetUp()
{
    // The whole settings folder is removed, not only the file, so no file left by an earlier test
    // is read.
    settingsFile().getParentDirectory().deleteRecursively();
}

void HostAppFixture::TearDown()
{
    if (app != nullptr)
    {
        // The app is shut down while it still exists, then destroyed; a test that never started
        // the host skips both.
        app->shutdown();
        app.reset();
    }
}

juce::File HostAppFixture::settingsFile()
{
    return juce::File ("~/.Tarsoma/Tarsoma.settings");
}

void HostAppFixture::startHost()
{
    app = std::make_unique<PluginHostApp>();
    app->initialise ({});
    ASSERT_NE (app->getMainWindow(), nullptr);
    // Ready means the two built-in nodes are there and the graph counts as unchanged, so a later
    // check of hasChangedSinceSaved starts from a saved state.
    ASSERT_TRUE (testing_support::pumpUntil ([this] { return graph().graph.getNumNodes() == 2 && ! graph().hasChangedSinceSaved(); }));
}

bool HostAppFixture::hasQuit()
{
    return juce::MessageManager::getInstance()->hasStopMessageBeenSent();
}

MainHostWindow& HostAppFixture::window() const
{
    return *app->getMainWindow();
}

PluginGraph& HostAppFixture::graph() const
{
    return *window().getGraph();
}

void HostAppFixture::pressKey (const juce::KeyPress& key) const
{
    auto* peer = window().getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleKeyPress (key);
}

juce::AlertWindow* HostAppFixture::findAlert (const juce::String& title)
{
    // Alerts are separate top-level windows, so the desktop's components are searched; only a
    // visible one whose name matches the title counts.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
            if (alert->isVisible() && alert->getName() == title)
                return alert;

    return nullptr;
}

void HostAppFixture::clickButton (juce::Component& root, const juce::String& text)
{
    juce::Button* button = nullptr;

    // The loop does not stop at the first match, so if several buttons have this text, the last
    // one is used.
    for (auto* child : root.getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == text)
            button = b;

    ASSERT_NE (button, nullptr) << "no button " << text;

    auto* peer = button->getPeer();
    ASSERT_NE (peer, nullptr);

    // The button's centre is turned into the peer component's coordinates, which handleMouseEvent
    // expects.
    const auto position = peer->getComponent().getLocalPoint (button, button->getLocalBounds().getCentre()).toFloat();
    const auto time = juce::Time::currentTimeMillis();
    const auto send = [&] (juce::ModifierKeys buttons, juce::int64 when) {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::pen, position, buttons, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, when);
    };

    // The framework makes the pen's input source on its first event and drops that event, so a
    // hover comes first.
    send (juce::ModifierKeys(), time);
    // The press and release get later times than the hover, so the three events arrive in order.
    send (juce::ModifierKeys::leftButtonModifier, time + 10);
    send (juce::ModifierKeys(), time + 30);
}

juce::File HostAppFixture::writeEmptyGraph (const juce::String& name) const
{
    const auto file = folder.file (name);
    // The file holds only the root element, with no nodes or connections.
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FILTERGRAPH/>\n");
    return file;
}

void HostAppFixture::changeGraph() const
{
    // Moving the first node is the edit; changed() then marks the document as changed since it was
    // saved.
    graph().setNodePosition (graph().graph.getNodes().getFirst()->nodeID, { 0.25, 0.25 });
    graph().changed();
    ASSERT_TRUE (graph().hasChangedSinceSaved());
}
