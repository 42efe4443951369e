/*
 * Runs openbox as a background process that writes into a temporary file, and polls the X display
 * until a window manager announces itself. Each poll opens and closes a display connection of its
 * own. Polling stops when the deadline passes or openbox ends, whichever comes first.
 */
#include "WindowManager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <thread>

namespace
{
/** Whether a manager has announced itself on the display's root window (EWMH). */
bool managerAnnounced()
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // Reads at most one item of the root window's _NET_SUPPORTING_WM_CHECK as a WINDOW. An absent
    // property, or one of another type, comes back with count 0 and so reads as not announced.
    const auto found = XGetWindowProperty (display, DefaultRootWindow (display), XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", False),
                                           0, 1, False, XA_WINDOW, &type, &format, &count, &remaining, &data)
                           == Success
                       && count == 1;

    // Xlib allocates the returned data, so it is freed here on every path that got some.
    if (data != nullptr)
        XFree (data);

    XCloseDisplay (display);
    return found;
}
} // namespace

// Without a session manager to talk to, and with Debian's own configuration.
WindowManager::WindowManager() : outputFile (".txt"), process ({ "openbox", "--sm-disable" }, outputFile.getFile()) {}

bool WindowManager::waitUntilReady (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    // A manager that has exited can never announce itself, so the loop gives up at once instead of
    // waiting out the deadline.
    while (process.isRunning() && juce::Time::getMillisecondCounterHiRes() < end)
    {
        if (managerAnnounced())
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    return false;
}

juce::String WindowManager::getOutput() const
{
    return outputFile.getFile().loadFileAsString();
}
