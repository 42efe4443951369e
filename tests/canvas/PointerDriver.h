#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Moves a pen over the host's windows as a user's hand does: each event goes to the window's
    peer, which finds the component beneath and calls it, exactly as for events from the window
    system. The pen is a pointer of its own, so the X server's pointer, which nothing moves on a
    bare test display, never interferes.

    Event times are the driver's own: they advance by a fixed step per event and by more than the
    double-click interval between gestures, so clicks count as single or double by design and
    never by how fast the test ran.
*/
class PointerDriver
{
public:
    /** Presses at a point of the component (its own coordinates). */
    void press (juce::Component& target, juce::Point<float> position, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier);

    /** Moves the pressed pen to a point of the component, in steps, as a drag does. */
    void dragTo (juce::Component& target, juce::Point<float> position, int steps = 8);

    void release();

    void click (juce::Component& target, juce::Point<float> position, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier);
    void rightClick (juce::Component& target, juce::Point<float> position)
    {
        click (target, position, juce::ModifierKeys::rightButtonModifier);
    }
    void doubleClick (juce::Component& target, juce::Point<float> position);

    /** Presses on one point, drags to the other and lets go. */
    void drag (juce::Component& from, juce::Point<float> start, juce::Component& to, juce::Point<float> end, int steps = 8);

    /** Clicks the centre of the component. */
    void clickCentre (juce::Component& target) { click (target, target.getLocalBounds().getCentre().toFloat()); }

private:
    void send (juce::Point<float> peerPosition, juce::ModifierKeys buttons);
    void beginGesture (juce::Component& target);
    juce::Point<float> toPeer (juce::Component& target, juce::Point<float> position) const;

    juce::ComponentPeer* peer = nullptr;
    juce::Point<float> lastPosition;
    juce::ModifierKeys held;
    juce::int64 time = juce::Time::currentTimeMillis();
};
