#include "DesktopUser.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>
#include <cstring>
#include <functional>
#include <utility>

namespace
{
// Each event is given time of its own: Wine reads the keyboard's state between events, and a burst
// of events arriving together loses the modifier.
constexpr int eventGapMs = 100;
constexpr int focusTimeoutMs = 30000;

Atom atom (Display* display, const char* name)
{
    return XInternAtom (display, name, False);
}

void sendClientMessage (Display* display, Window to, Atom type, const std::array<long, 5>& data)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = to;
    event.xclient.message_type = type;
    event.xclient.format = 32;

    for (size_t i = 0; i < data.size(); ++i)
        event.xclient.data.l[i] = data[i];

    XSendEvent (display, to, False, NoEventMask, &event);
    XFlush (display);
}

void waitBetweenEvents()
{
    juce::Thread::sleep (eventGapMs);
}

/** Waits for an event that the predicate takes, handing every other event to the handler. */
bool waitForEvent (Display* display, int timeoutMs, const std::function<bool (XEvent&)>& wanted)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);

            if (wanted (event))
                return true;
        }

        juce::Thread::sleep (5);
    }

    return false;
}

/** The window's title: its "_NET_WM_NAME", always UTF-8, which Wine sets beside a "WM_NAME" in
    the locale's legacy encoding; else its "WM_NAME", read whatever its type, as JUCE names its
    windows there in UTF-8, which XFetchName does not take.
*/
juce::String readName (Display* display, Window window)
{
    for (const auto property : { XInternAtom (display, "_NET_WM_NAME", False), (Atom) XA_WM_NAME })
    {
        Atom type = None;
        int format = 0;
        unsigned long length = 0, remaining = 0;
        unsigned char* name = nullptr;

        if (XGetWindowProperty (display, window, property, 0, 1024, False, AnyPropertyType, &type, &format, &length, &remaining, &name)
                == Success
            && name != nullptr && type != None)
        {
            const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (name), (int) length);
            XFree (name);
            return text;
        }
    }

    return {};
}
} // namespace

DesktopUser::DesktopUser() : display (XOpenDisplay (nullptr)) {}

DesktopUser::~DesktopUser()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

unsigned long DesktopUser::findWindow (const juce::String& title) const
{
    if (display == nullptr)
        return 0;

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    unsigned long found = 0;

    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return 0;

    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        // The framework may make a window's native twin more than once before it shows it.
        XWindowAttributes attributes {};

        if (XGetWindowAttributes (display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
            continue;

        if (readName (display, children[i]) == title)
            found = children[i];
    }

    if (children != nullptr)
        XFree (children);

    return found;
}

int DesktopUser::countShownWindows() const
{
    if (display == nullptr)
        return 0;

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int shown = 0;

    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return 0;

    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes {};

        if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
            ++shown;
    }

    if (children != nullptr)
        XFree (children);

    return shown;
}

unsigned long DesktopUser::waitForWindow (const juce::String& title, int timeoutMs) const
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    do
    {
        if (const auto window = findWindow (title))
            return window;

        juce::Thread::sleep (50);
    } while (juce::Time::getMillisecondCounter() < deadline);

    return 0;
}

juce::Rectangle<int> DesktopUser::getScreenBounds (unsigned long window) const
{
    XWindowAttributes attributes {};

    if (display == nullptr || XGetWindowAttributes (display, window, &attributes) == 0)
        return {};

    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
    return { x, y, attributes.width, attributes.height };
}

void DesktopUser::focus (unsigned long window) const
{
    Window focused = 0;
    int revert = 0;
    XGetInputFocus (display, &focused, &revert);

    // Moving the pointer over a window that has the focus already could take it over a menu.
    if (focused == window)
        return;

    const auto centre = getScreenBounds (window).getCentre();
    XTestFakeMotionEvent (display, -1, centre.x, centre.y, 0);
    XFlush (display);
    waitBetweenEvents();

    // The program takes the focus itself when offered it; keys pressed before it has would be lost.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) focusTimeoutMs;

    for (;;)
    {
        sendClientMessage (display, window, atom (display, "WM_PROTOCOLS"),
                           { (long) atom (display, "WM_TAKE_FOCUS"), CurrentTime, 0, 0, 0 });
        juce::Thread::sleep (5 * eventGapMs);

        XGetInputFocus (display, &focused, &revert);

        if (focused == window || juce::Time::getMillisecondCounter() > deadline)
            break;
    }
}

void DesktopUser::activate (unsigned long window) const
{
    if (display == nullptr)
        return;

    // Source 2, a task bar or pager, whose requests window managers follow without question
    // (EWMH). The manager, not the window, is the message's receiver.
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom (display, "_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;

    XSendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush (display);
    juce::Thread::sleep (5 * eventGapMs);
}

void DesktopUser::sendKeyEvents (const std::vector<std::pair<unsigned char, bool>>& events) const
{
    for (const auto& [code, down] : events)
    {
        XTestFakeKeyEvent (display, code, down ? True : False, 0);
        XFlush (display);
        waitBetweenEvents();
    }
}

void DesktopUser::pressControlKey (unsigned long window, const juce::String& keyName) const
{
    if (display == nullptr)
        return;

    focus (window);
    pressControlKeyInFocus (keyName);
}

void DesktopUser::pressControlKeyInFocus (const juce::String& keyName) const
{
    if (display == nullptr)
        return;

    const auto control = XKeysymToKeycode (display, XK_Control_L);
    const auto key = XKeysymToKeycode (display, XStringToKeysym (keyName.toRawUTF8()));
    sendKeyEvents ({ { control, true }, { key, true }, { key, false }, { control, false } });
}

void DesktopUser::pressKeys (unsigned long window, const juce::StringArray& keyNames) const
{
    if (display == nullptr)
        return;

    focus (window);

    for (const auto& name : keyNames)
    {
        const auto key = XKeysymToKeycode (display, XStringToKeysym (name.toRawUTF8()));
        sendKeyEvents ({ { key, true }, { key, false } });
    }
}

void DesktopUser::click (juce::Point<int> screenPoint) const
{
    if (display == nullptr)
        return;

    XTestFakeMotionEvent (display, -1, screenPoint.x, screenPoint.y, 0);
    XFlush (display);
    waitBetweenEvents();

    for (const auto down : { True, False })
    {
        XTestFakeButtonEvent (display, 1, down, 0);
        XFlush (display);
        waitBetweenEvents();
    }
}

bool DesktopUser::dropFiles (unsigned long window, const juce::StringArray& paths, juce::Point<int> screenPoint, int protocolVersion) const
{
    if (display == nullptr)
        return false;

    // The dragging program: a window of ours that owns the drag's selection.
    const auto source = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
    const auto selection = atom (display, "XdndSelection");
    const auto uriList = atom (display, "text/uri-list");
    const auto copy = atom (display, "XdndActionCopy");
    XSetSelectionOwner (display, selection, source, CurrentTime);

    juce::String uris;

    for (const auto& path : paths)
        uris << juce::URL (juce::File (path)).toString (false) << "\r\n";

    // Wine asks for the file list as soon as the drag enters, and again at the drop.
    const auto answersRequest = [&] (XEvent& event) {
        if (event.type != SelectionRequest || event.xselectionrequest.selection != selection)
            return false;

        const auto& request = event.xselectionrequest;
        XEvent reply {};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;

        if (request.target == uriList)
        {
            const auto* text = uris.toRawUTF8();
            XChangeProperty (display, request.requestor, request.property, uriList, 8, PropModeReplace,
                             reinterpret_cast<const unsigned char*> (text), (int) std::strlen (text));
            reply.xselection.property = request.property;
        }

        XSendEvent (display, request.requestor, False, NoEventMask, &reply);
        XFlush (display);
        return true;
    };

    const auto isMessage = [] (const XEvent& event, Atom type) {
        return event.type == ClientMessage && event.xclient.message_type == type;
    };

    const auto toDrop = (long) source;
    sendClientMessage (display, window, atom (display, "XdndEnter"), { toDrop, (long) protocolVersion << 24, (long) uriList, 0, 0 });
    sendClientMessage (display, window, atom (display, "XdndPosition"),
                       { toDrop, 0, ((long) screenPoint.x << 16) | (long) screenPoint.y, CurrentTime, (long) copy });

    bool accepted = false;
    const auto status = atom (display, "XdndStatus");

    // The target answers once its message thread is free: under Wine on loaded cores, a host that
    // scans in a worker took over a minute after its start.
    const auto gotStatus = waitForEvent (display, 180000, [&] (XEvent& event) {
        if (answersRequest (event) || ! isMessage (event, status))
            return false;

        accepted = (event.xclient.data.l[1] & 1) != 0;
        return true;
    });

    bool finished = false;

    if (gotStatus && accepted)
    {
        sendClientMessage (display, window, atom (display, "XdndDrop"), { toDrop, 0, CurrentTime, 0, 0 });

        // The target says it has finished once it has handled the drop: a folder dropped on
        // Tarsoma is scanned first, which takes a worker under Wine on loaded cores over a minute.
        const auto finishedType = atom (display, "XdndFinished");
        finished =
            waitForEvent (display, 180000, [&] (XEvent& event) { return ! answersRequest (event) && isMessage (event, finishedType); });
    }
    else
    {
        sendClientMessage (display, window, atom (display, "XdndLeave"), { toDrop, 0, 0, 0, 0 });
    }

    XDestroyWindow (display, source);
    XFlush (display);
    return finished;
}

void DesktopUser::requestClose (unsigned long window) const
{
    if (display == nullptr)
        return;

    sendClientMessage (display, window, atom (display, "WM_PROTOCOLS"),
                       { (long) atom (display, "WM_DELETE_WINDOW"), CurrentTime, 0, 0, 0 });
}
