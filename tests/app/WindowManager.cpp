#include "WindowManager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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
    const auto found = XGetWindowProperty (display, DefaultRootWindow (display), XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", False),
                                           0, 1, False, XA_WINDOW, &type, &format, &count, &remaining, &data)
                           == Success
                       && count == 1;

    if (data != nullptr)
        XFree (data);

    XCloseDisplay (display);
    return found;
}
} // namespace

WindowManager::WindowManager() : outputFile (".txt")
{
    const auto outputPath = outputFile.getFile().getFullPathName().toStdString();

    pid = fork();

    if (pid == 0)
    {
        // A test process that is killed leaves no manager behind.
        prctl (PR_SET_PDEATHSIG, SIGTERM);

        const auto fd = open (outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2 (fd, STDERR_FILENO);
        dup2 (fd, STDOUT_FILENO);

        // Without a session manager to talk to, and with Debian's own configuration.
        execlp ("openbox", "openbox", "--sm-disable", nullptr);
        _exit (127);
    }
}

WindowManager::~WindowManager()
{
    if (! isRunning())
        return;

    kill (pid, SIGTERM);

    for (int i = 0; i < 500 && isRunning(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    if (isRunning())
    {
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }
}

bool WindowManager::isRunning()
{
    if (exited || pid <= 0)
        return false;

    exited = waitpid (pid, nullptr, WNOHANG) == pid;
    return ! exited;
}

bool WindowManager::waitUntilReady (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (isRunning() && juce::Time::getMillisecondCounterHiRes() < end)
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
