/*
 * Starts the built host as a child process with its own HOME, working directory and extra
 * environment, with its stdout and stderr sent to a file under that HOME, and watches it through
 * one X connection shared by the whole test program. The window is found by matching _NET_WM_PID
 * against the child's pid, the map state and a name, and its id is stored by waitForWindow.
 * getTitle, getScreenBounds, getFrameExtents, requestClose and nudgeWindow all act on that stored
 * id, so waitForWindow must succeed before them. isRunning reaps the child once and keeps its exit
 * code, which waitForExit and the destructor rely on.
 */
#include "TarsomaProcess.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
/** One connection to the test display for the whole test program. The atoms JUCE needs for
    closing windows exist only once some client has asked for them: a bare X server has no window
    manager to do so.
*/
int ignoreXError (Display*, XErrorEvent*)
{
    // Returning 0 lets the program carry on after an X error, such as a query on a window that has
    // just gone, where the default Xlib handler would end it.
    return 0;
}

Display* getDisplay()
{
    // The static initialiser runs once, so every TarsomaProcess shares this connection; it is
    // never closed.
    static Display* display = [] {
        // Windows of other processes may go between listing and reading them.
        XSetErrorHandler (ignoreXError);
        auto* d = XOpenDisplay (nullptr);
        XInternAtom (d, "WM_PROTOCOLS", False);
        XInternAtom (d, "WM_DELETE_WINDOW", False);
        XInternAtom (d, "WM_TAKE_FOCUS", False);
        return d;
    }();
    return display;
}

std::optional<long> readCardinal (Display* display, Window w, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::optional<long> result;

    // Xlib hands back format-32 items as C longs, even where long is 64 bits, hence the cast to
    // long rather than a 32-bit type.
    if (XGetWindowProperty (display, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining, &data) == Success
        && data != nullptr && count == 1 && format == 32)
        result = *reinterpret_cast<long*> (data);

    // The buffer is freed whether or not the property matched.
    if (data != nullptr)
        XFree (data);

    return result;
}

/** The window's name, stored as UTF-8 text in WM_NAME; none for a window not named yet. */
std::optional<juce::String> readName (Display* display, Window w)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::optional<juce::String> name;

    // A missing property comes back with type None and gives no name; a present but empty one
    // gives an empty string.
    if (XGetWindowProperty (display, w, XA_WM_NAME, 0, 1024, False, AnyPropertyType, &type, &format, &count, &remaining, &data) == Success
        && type != None)
        name = data != nullptr ? juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) count) : juce::String();

    if (data != nullptr)
        XFree (data);

    return name;
}
} // namespace

bool pollUntil (const std::function<bool()>& condition, int timeoutMs)
{
    // The condition is checked before the first sleep, so a condition that already holds returns
    // true at once; with 20 ms sleeps, 30000 ms allows about 1500 checks.
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    return true;
}

juce::File tarsomaExecutable()
{
    return juce::File (TARSOMA_EXECUTABLE);
}

juce::File TarsomaProcess::settingsFileFor (const juce::File& home)
{
    return home.getChildFile (".Tarsoma/Tarsoma.settings");
}

void TarsomaProcess::writeJackSetup (const juce::File& home, const juce::String& channelAttributes, const juce::StringPairArray& values)
{
    juce::String otherValues;

    // Each pair becomes one single-line VALUE element with its value escaped as an attribute,
    // placed after the audioDeviceState value.
    for (const auto& key : values.getAllKeys())
    {
        juce::XmlElement value ("VALUE");
        value.setAttribute ("name", key);
        value.setAttribute ("val", values[key]);
        otherValues << value.toString (juce::XmlElement::TextFormat().withoutHeader().singleLine());
    }

    const auto settings = settingsFileFor (home);
    settings.getParentDirectory().createDirectory();
    // channelAttributes is pasted into the DEVICESETUP tag unescaped, so it must already be valid
    // attribute text.
    settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"audioDeviceState\"><DEVICESETUP "
                              "deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"system\" "
                              + channelAttributes + "/></VALUE>" + otherValues + "</PROPERTIES>\n");
}

juce::StringPairArray TarsomaProcess::jackEnvironment (const juce::String& serverName)
{
    juce::StringPairArray environment;
    environment.set ("JACK_DEFAULT_SERVER", serverName);
    // JACK_NO_START_SERVER makes the JACK client library fail rather than start a server of its
    // own.
    environment.set ("JACK_NO_START_SERVER", "1");
    return environment;
}

TarsomaProcess::TarsomaProcess (const juce::File& home,
                                const juce::StringArray& arguments,
                                const juce::File& workingDirectory,
                                const juce::StringPairArray& environment,
                                const juce::StringArray& launcher)
    : errorFile (home.getNonexistentChildFile ("tarsoma-stderr", ".txt"))
{
    // The display is opened in the parent before forking, so the close atoms exist before the host
    // maps its window.
    getDisplay();

    // Every string is built before fork, so that the child only has to call setenv, chdir, open,
    // dup2 and exec.
    std::vector<std::string> args;

    for (const auto& word : launcher)
        args.push_back (word.toStdString());

    args.push_back (tarsomaExecutable().getFullPathName().toStdString());

    for (const auto& a : arguments)
        args.push_back (a.toStdString());

    const auto homeText = home.getFullPathName().toStdString();
    const auto cwd = (workingDirectory == juce::File() ? home : workingDirectory).getFullPathName().toStdString();
    const auto errorPath = errorFile.getFullPathName().toStdString();

    std::vector<std::pair<std::string, std::string>> variables;

    for (const auto& key : environment.getAllKeys())
        variables.emplace_back (key.toStdString(), environment[key].toStdString());

    // fork returns -1 on failure; isRunning then reports false and the destructor does nothing.
    pid = fork();

    if (pid == 0)
    {
        // HOME is set first, so a HOME given in the environment pairs overrides it.
        setenv ("HOME", homeText.c_str(), 1);

        for (const auto& [name, value] : variables)
            setenv (name.c_str(), value.c_str(), 1);

        if (chdir (cwd.c_str()) != 0)
            _exit (127);

        // Stdout and stderr share the file, so getErrorOutput returns both streams.
        const auto fd = open (errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2 (fd, STDERR_FILENO);
        dup2 (fd, STDOUT_FILENO);

        std::vector<char*> argv;

        for (auto& a : args)
            argv.push_back (a.data());

        argv.push_back (nullptr);
        // execvp searches the PATH for argv[0], which is how a launcher such as unshare is found;
        // without a launcher argv[0] is the executable's full path.
        execvp (argv[0], argv.data());
        _exit (127);
    }
}

TarsomaProcess::~TarsomaProcess()
{
    // Only a child not yet reaped is killed, and it is then waited for so that no zombie is left.
    if (isRunning())
    {
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }
}

namespace
{
/** The shown and named window of the process below the window, with the title if one is given: a
    child of the root on a bare display, a child of its frame under a window manager.
*/
Window findWindowOf (Display* display, Window parentWindow, long pid, const std::optional<juce::String>& title, int depth)
{
    // The pid match only works when any launcher ends by exec, so that the host keeps the child's
    // pid.
    const auto pidAtom = XInternAtom (display, "_NET_WM_PID", False);

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;

    // Depth 2 from the root reaches the root's children, their children and their grandchildren,
    // which covers a client window inside a window manager's frame.
    if (XQueryTree (display, parentWindow, &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            XWindowAttributes attributes;

            // The framework names its windows once they are set up.
            const auto isIt = [&] {
                // A window without _NET_WM_PID gives no value, which never equals the pid.
                if (readCardinal (display, children[i], pidAtom) != pid || ! XGetWindowAttributes (display, children[i], &attributes)
                    || attributes.map_state != IsViewable)
                    return false;

                const auto name = readName (display, children[i]);
                return name.has_value() && (! title.has_value() || *name == *title);
            };

            // The first match in XQueryTree's order (bottom to top of the stack) is taken, and the
            // loop stops there.
            if (isIt())
                found = children[i];
            else if (depth > 0)
                found = findWindowOf (display, children[i], pid, title, depth - 1);
        }
    }

    if (children != nullptr)
        XFree (children);

    return found;
}
} // namespace

unsigned long TarsomaProcess::findWindow (const std::optional<juce::String>& title) const
{
    auto* display = getDisplay();
    // XSync makes the server finish earlier requests, so the tree that is read is current.
    XSync (display, False);
    return findWindowOf (display, DefaultRootWindow (display), (long) pid, title, 2);
}

bool TarsomaProcess::waitForWindow (int timeoutMs)
{
    // The wait ends early if the process dies, but reports success only when a window was found;
    // the last id found stays in window.
    return pollUntil (
               [this] {
                   window = findWindow();
                   return window != 0 || ! isRunning();
               },
               timeoutMs)
           && window != 0;
}

bool TarsomaProcess::waitForTitle (const juce::String& title, int timeoutMs)
{
    // Unlike waitForWindow, this does not stop when the process exits; it waits out the full
    // timeout.
    return pollUntil ([this, &title] { return getTitle() == title; }, timeoutMs);
}

juce::String TarsomaProcess::getTitle() const
{
    return readName (getDisplay(), (Window) window).value_or (juce::String());
}

bool TarsomaProcess::waitForWindowTitled (const juce::String& title, int timeoutMs)
{
    // The window is looked up once more after the wait, so that a wait ended by the process
    // exiting gives false.
    return pollUntil ([this, &title] { return findWindow (title) != 0 || ! isRunning(); }, timeoutMs) && findWindow (title) != 0;
}

juce::Rectangle<int> TarsomaProcess::getScreenBounds() const
{
    auto* display = getDisplay();
    XWindowAttributes attributes;
    // The size comes from the attributes and the position from translating the window's origin to
    // root coordinates, so a frame's offset is included: a window at 10,20 in a frame at 100,100
    // gives 110,120.
    XGetWindowAttributes (display, (Window) window, &attributes);

    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates (display, (Window) window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
    return { x, y, attributes.width, attributes.height };
}

juce::Rectangle<int> TarsomaProcess::waitForScreenBounds (juce::Rectangle<int> expected, int timeoutMs) const
{
    // The window can be mapped before the framework's move to its restored place reaches the
    // server, so the place is checked once it has settled rather than at the first sight.
    pollUntil ([this, expected] { return getScreenBounds() == expected; }, timeoutMs);
    // The current bounds are returned whether or not the wait succeeded, so that the caller's
    // comparison shows where the window actually is.
    return getScreenBounds();
}

juce::Rectangle<int> TarsomaProcess::getScreenArea()
{
    auto* display = getDisplay();
    const auto screen = DefaultScreen (display);
    return { 0, 0, DisplayWidth (display, screen), DisplayHeight (display, screen) };
}

juce::Rectangle<int> TarsomaProcess::getDefaultBounds()
{
    // On a 1920 by 1080 screen this gives x 660, y 290, 600 by 500.
    return getScreenArea().withSizeKeepingCentre (600, 500);
}

juce::BorderSize<int> TarsomaProcess::getFrameExtents() const
{
    auto* display = getDisplay();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    juce::BorderSize<int> frame;

    // Left, right, top and bottom, as the window manager has set them (EWMH).
    if (XGetWindowProperty (display, (Window) window, XInternAtom (display, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL, &type,
                            &format, &count, &remaining, &data)
            == Success
        && data != nullptr && count == 4 && format == 32)
    {
        const auto* extents = reinterpret_cast<long*> (data);
        // BorderSize takes top, left, bottom, right, so the EWMH order left, right, top, bottom is
        // reordered to indices 2, 0, 3, 1.
        frame = { (int) extents[2], (int) extents[0], (int) extents[3], (int) extents[1] };
    }

    if (data != nullptr)
        XFree (data);

    return frame;
}

void TarsomaProcess::requestClose()
{
    auto* display = getDisplay();

    XEvent event {};
    // With an empty event mask, XSendEvent delivers the message to the client that created the
    // window, as a window manager's close request is delivered.
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window) window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;

    XSendEvent (display, (Window) window, False, NoEventMask, &event);
    // Flushing sends the request at once without waiting for a reply.
    XFlush (display);
}

bool TarsomaProcess::isRunning()
{
    // Once the child has been reaped its pid must not be waited on again, so the cached result is
    // used; a death by signal keeps exitStatus at -1.
    if (exited || pid <= 0)
        return false;

    int status = 0;

    if (waitpid (pid, &status, WNOHANG) == pid)
    {
        exited = true;
        exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    return ! exited;
}

void TarsomaProcess::nudgeWindow() const
{
    if (window == 0)
        return;

    auto* display = getDisplay();
    const unsigned char value = 1;
    XChangeProperty (display, (Window) window, XInternAtom (display, "_TARSOMA_TEST_NUDGE", False), XA_CARDINAL, 8, PropModeReplace, &value,
                     1);
    XFlush (display);
}

std::optional<int> TarsomaProcess::waitForExit (int timeoutMs)
{
    // The framework reads X events when its connection becomes readable. An event that one of
    // its own round trips has already queued (the close message coming in while the first
    // paint waits for the server) is handled only once something else arrives. On a desktop the
    // window manager's traffic does that; on the bare test display these nudges stand in for it.
    pollUntil (
        [this] {
            nudgeWindow();
            return ! isRunning();
        },
        timeoutMs);

    // A timeout or a death by signal both give no value.
    if (! exited || exitStatus < 0)
        return std::nullopt;

    return exitStatus;
}

juce::String TarsomaProcess::getErrorOutput() const
{
    return errorFile.loadFileAsString();
}

bool waitForFileText (const juce::File& file, const std::function<bool (const juce::String&)>& condition, int timeoutMs)
{
    // The file is read again at each check, so text appended since the last check is seen.
    return pollUntil ([&] { return file.existsAsFile() && condition (file.loadFileAsString()); }, timeoutMs);
}
