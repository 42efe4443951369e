/*
 * Waits 500 ms, deletes itself, then asks the running application, if there is one, to quit again.
 */
#include "AsyncQuitRetrier.h"

#include <juce_gui_basics/juce_gui_basics.h>

AsyncQuitRetrier::AsyncQuitRetrier()
{
    startTimer (500);
}

void AsyncQuitRetrier::timerCallback()
{
    stopTimer();
    delete this;

    // This runs after the delete, so it must touch no member of this object.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
