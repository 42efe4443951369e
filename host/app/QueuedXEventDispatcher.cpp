// The framework's X declarations, which it leaves out of its header unless asked: Xlib's macros
// clash with names elsewhere, so only this file asks for them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "QueuedXEventDispatcher.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace
{
// Short enough that a key handled late is not felt, long enough to cost nothing.
constexpr int checkIntervalMs = 20;
} // namespace

QueuedXEventDispatcher::QueuedXEventDispatcher()
{
#if JUCE_LINUX || JUCE_BSD
    startTimer (checkIntervalMs);
#endif
}

QueuedXEventDispatcher::~QueuedXEventDispatcher()
{
    stopTimer();
}

void QueuedXEventDispatcher::timerCallback()
{
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return;

    int queued = 0;
    int connection = -1;

    {
        // Counting what is queued already reads nothing from the server.
        juce::XWindowSystemUtilities::ScopedXLock lock;
        queued = juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
        connection = juce::X11Symbols::getInstance()->xConnectionNumber (display);
    }

    // The loop's own handler for the connection, as if it had data to read: it handles every
    // queued event and then what the connection holds.
    if (queued > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
#endif
}
