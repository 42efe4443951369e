#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <sys/types.h>

/** The built Tarsoma, started as a user starts it: its own HOME (and so its own settings), its own
    working directory and command line, on the display the tests run under. The test watches it
    through X (its window's title and place), its settings file, its output and its exit code.
    A process still running when the object goes is killed.
*/
class TarsomaProcess
{
public:
    /** Starts the host; the environment's pairs are set in the host's environment on top of ours.
        A launcher is a command, found on the PATH, that ends by running the host's command line
        appended to it in its own process (as unshare and exec do), so that the host keeps its id.
    */
    TarsomaProcess (const juce::File& home,
                    const juce::StringArray& arguments = {},
                    const juce::File& workingDirectory = {},
                    const juce::StringPairArray& environment = {},
                    const juce::StringArray& launcher = {});
    ~TarsomaProcess();

    /** The settings file the host reads and writes under this HOME. */
    static juce::File settingsFileFor (const juce::File& home);

    /** Writes a settings file under this HOME that holds the device set-up, a JACK device on the
        server's "system" ports with the "DEVICESETUP" element's further attributes given, and the
        further settings given as keys and values.
    */
    static void writeJackSetup (const juce::File& home, const juce::String& channelAttributes, const juce::StringPairArray& values = {});

    /** The environment that points the host at the named JACK server and never starts one. */
    static juce::StringPairArray jackEnvironment (const juce::String& serverName);

    /** Waits until the process shows a top-level window; false if none came in time. */
    bool waitForWindow (int timeoutMs = 30000);

    /** Waits until the window's title is the given text; false if it did not become it in time. */
    bool waitForTitle (const juce::String& title, int timeoutMs = 30000);

    /** The shown window's title. */
    juce::String getTitle() const;

    /** Waits until the process shows a window of that title besides (or as) its main window, such
        as an alert; false if none came in time.
    */
    bool waitForWindowTitled (const juce::String& title, int timeoutMs = 30000);

    /** The shown window's place on the screen. */
    juce::Rectangle<int> getScreenBounds() const;

    /** Waits until the window is at the given place; the place it is at when the wait ends. */
    juce::Rectangle<int> waitForScreenBounds (juce::Rectangle<int> expected, int timeoutMs = 30000) const;

    /** The frame a window manager has put around the window; none on a bare display. */
    juce::BorderSize<int> getFrameExtents() const;

    /** Asks the window to close, as the window manager's close button does. */
    void requestClose();

    /** Waits for the process to end; its exit code, or none if it still runs after the timeout
        or ended through a signal.
    */
    std::optional<int> waitForExit (int timeoutMs = 30000);

    bool isRunning();

    /** What the process wrote to stderr so far. */
    juce::String getErrorOutput() const;

    /** The place a first start gives the window: 600 by 500, centred on the screen. */
    static juce::Rectangle<int> getDefaultBounds();

    /** The screen's size. */
    static juce::Rectangle<int> getScreenArea();

    /** The first shown and named window of the process, or the first of that title; 0 if none. */
    unsigned long findWindow (const std::optional<juce::String>& title = std::nullopt) const;

private:
    /** Changes a property of the window, so that the host is sent an event of its own. */
    void nudgeWindow() const;

    pid_t pid = -1;
    int exitStatus = -1;
    bool exited = false;
    unsigned long window = 0;
    juce::File errorFile;
};

/** The built Tarsoma executable. */
juce::File tarsomaExecutable();

/** Checks the condition every few milliseconds until it holds; false if it did not in time. */
bool pollUntil (const std::function<bool()>& condition, int timeoutMs = 30000);

/** Waits until the file exists and its text satisfies the condition. */
bool waitForFileText (const juce::File& file, const std::function<bool (const juce::String&)>& condition, int timeoutMs = 30000);
