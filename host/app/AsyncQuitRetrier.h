#pragma once

#include <juce_events/juce_events.h>

/** Asks the application to quit again half a second from now, then deletes itself. The main
    window makes one, and keeps no pointer to it, when it had to close windows or dialogs first.
*/
class AsyncQuitRetrier : private juce::Timer
{
public:
    AsyncQuitRetrier();

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AsyncQuitRetrier)
};
