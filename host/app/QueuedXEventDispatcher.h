#pragma once

#include <juce_events/juce_events.h>

/** Has the framework's event loop handle the X events that Xlib holds in its queue unhandled.

    The framework reads X events when its connection to the X server has data to read. But each of
    its requests that waits for an answer (a repaint's check for finished images, the pointer's
    place, a window's attributes) reads whatever events came meanwhile off the connection into
    Xlib's queue, and the loop is not woken for those: a key pressed at such a moment would wait,
    unhandled, until the X server next sends something, which it need not do while nobody moves the
    mouse. So while the object lives it looks at the queue fifty times a second and hands what it
    holds to the loop. Only where the framework talks to an X server (Linux and the BSDs); elsewhere
    it does nothing.
*/
class QueuedXEventDispatcher : private juce::Timer
{
public:
    QueuedXEventDispatcher();
    ~QueuedXEventDispatcher() override;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QueuedXEventDispatcher)
};
