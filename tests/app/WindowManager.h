#pragma once

#include "BackgroundProcess.h"

#include <juce_core/juce_core.h>

/** A window manager on the test display, as on a user's desktop: Debian's openbox, which frames
    every top-level window, places it and holds it to the size limits the window asks for. It
    needs a display of its own (scripts/own-display.sh), or it would manage the windows of every
    test on the display. It is stopped when the object goes.
*/
class WindowManager
{
public:
    WindowManager();

    /** Waits until the manager has taken over the display; false if it did not in time or ended. */
    bool waitUntilReady (int timeoutMs = 30000);

    /** What the manager wrote so far. */
    juce::String getOutput() const;

private:
    juce::TemporaryFile outputFile;
    BackgroundProcess process;

    JUCE_DECLARE_NON_COPYABLE (WindowManager)
};
