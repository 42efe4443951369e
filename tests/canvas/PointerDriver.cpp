/*
 * Replays a user's pen on the host's windows by feeding events straight to a window's peer, with a
 * clock of its own. press, dragTo and release send the events and share three pieces of state: the
 * current peer, the last position in that peer's coordinates and the buttons held. click,
 * doubleClick and drag only chain them. press must open each gesture, since dragTo and release
 * reuse the stored peer and position.
 */
#include "PointerDriver.h"

#include <gtest/gtest.h>

namespace
{
constexpr juce::int64 eventStep = 10;

// Longer than the double-click interval, so that separate gestures never join into one.
constexpr juce::int64 gestureGap = 2000;
} // namespace

juce::Point<float> PointerDriver::toPeer (juce::Component& target, juce::Point<float> position) const
{
    return peer->getComponent().getLocalPoint (&target, position);
}

void PointerDriver::send (juce::Point<float> peerPosition, juce::ModifierKeys buttons)
{
    time += eventStep;
    lastPosition = peerPosition;
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::pen, peerPosition, buttons, juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, time);
}

void PointerDriver::beginGesture (juce::Component& target)
{
    auto* targetPeer = target.getPeer();
    ASSERT_NE (targetPeer, nullptr) << "the component is not on screen";

    if (targetPeer != peer)
    {
        // The framework makes the pen's input source at its first event on a window and takes
        // that event for nothing but a hover.
        peer = targetPeer;
        // (-10, -10) lies outside the window, so that first hover reaches no component.
        send ({ -10.0f, -10.0f }, {});
    }
}

void PointerDriver::press (juce::Component& target, juce::Point<float> position, juce::ModifierKeys button)
{
    beginGesture (target);
    const auto at = toPeer (target, position);
    // A move with no button first, so the component under the point sees the pen arrive before the
    // press.
    send (at, {});
    held = button;
    send (at, held);
}

void PointerDriver::dragTo (juce::Component& target, juce::Point<float> position, int steps)
{
    ASSERT_NE (peer, nullptr);
    const auto start = lastPosition;
    const auto end = toPeer (target, position);

    // Evenly spaced moves; the last, at i == steps, lands exactly on the end, so with 8 steps each
    // covers an eighth.
    for (int i = 1; i <= steps; ++i)
        send (start + (end - start) * ((float) i / (float) steps), held);
}

void PointerDriver::release()
{
    ASSERT_NE (peer, nullptr);
    held = {};
    send (lastPosition, held);
    // The gap after a release makes the next gesture's press too late to pair with this one as a
    // double click.
    time += gestureGap;
}

void PointerDriver::click (juce::Component& target, juce::Point<float> position, juce::ModifierKeys button)
{
    press (target, position, button);
    release();
}

void PointerDriver::doubleClick (juce::Component& target, juce::Point<float> position)
{
    press (target, position);
    held = {};
    send (lastPosition, held);
    // Only 10 ms after the first release, well within the double-click interval, so this press
    // counts as the second click.
    send (lastPosition, juce::ModifierKeys::leftButtonModifier);
    release();
}

void PointerDriver::drag (juce::Component& from, juce::Point<float> start, juce::Component& to, juce::Point<float> end, int steps)
{
    press (from, start);
    dragTo (to, end, steps);
    release();
}
