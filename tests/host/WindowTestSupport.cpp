#include "WindowTestSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace host_testing
{
juce::AudioProcessorGraph::Node::Ptr addAndWait (PluginGraph& document, const juce::PluginDescription& description)
{
    const auto before = document.graph.getNumNodes();
    document.addPluginAt (PluginChoice (description), { 0.5, 0.5 });

    if (! testing_support::pumpUntil ([&] { return document.graph.getNumNodes() > before; }))
        return {};

    return document.graph.getNodes().getLast();
}

juce::AudioProcessorGraph::Node::Ptr addInstance (PluginGraph& document, std::unique_ptr<juce::AudioPluginInstance> instance)
{
    return document.graph.addNode (std::move (instance));
}

namespace
{
/** Sends a mouse event at a point of the screen, as the window system does, to the peer as it
    stands at that moment: a window dragged by the mouse moves under it.
*/
void sendAt (juce::ComponentPeer& peer, juce::Point<int> screenPoint, juce::ModifierKeys buttons, juce::int64 time)
{
    const auto local = screenPoint - peer.getComponent().getScreenPosition();
    peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::pen, local.toFloat(), buttons, juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, time);
}

/** Presses at the point, moves by the offset in a few steps, and releases. */
void pressMoveRelease (juce::Component& component, juce::Point<int> localPoint, juce::Point<int> offset)
{
    auto* peer = component.getPeer();
    ASSERT_NE (peer, nullptr);

    const auto start = component.localPointToGlobal (localPoint);
    const auto time = juce::Time::currentTimeMillis();
    const auto down = juce::ModifierKeys::leftButtonModifier;

    // The framework makes the pen's input source on its first event and drops that event, so a
    // hover comes first.
    sendAt (*peer, start, {}, time);
    sendAt (*peer, start, down, time + 10);

    constexpr int steps = 4;

    if (offset != juce::Point<int>())
        for (int i = 1; i <= steps; ++i)
            sendAt (*peer, start + offset * i / steps, down, time + 10 + 20 * i);

    sendAt (*peer, start + offset, {}, time + 200);
}
} // namespace

void clickAt (juce::Component& component, juce::Point<int> localPoint)
{
    pressMoveRelease (component, localPoint, {});
}

void click (juce::Component& component)
{
    clickAt (component, component.getLocalBounds().getCentre());
}

void dragBy (juce::Component& component, juce::Point<int> localStart, juce::Point<int> offset)
{
    pressMoveRelease (component, localStart, offset);
}

juce::AudioProcessorEditor* editorOf (PluginWindow& window)
{
    return dynamic_cast<juce::AudioProcessorEditor*> (window.getContentComponent());
}
} // namespace host_testing
