#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Calls a function from a later pass of the event loop than the one that asks for it.

    On Linux, one pass of the framework's event loop polls every registered descriptor, then calls
    the callback of each one that was ready; a message posted during the pass, a timer's too, still
    runs within it. The run loop that the framework's VST3 hosting gives plug-in editors registers
    its descriptors there, so a pass can call the run loop after an earlier callback of the same pass
    has deleted the last plug-in, and the run loop with it. The function given here runs from a pass
    that polled after the request: one that called only descriptors still registered by then.
    Elsewhere, or without a pipe to poll, it is posted to the message thread.

    Message thread only.
*/
class LaterEventLoopPass : private juce::AsyncUpdater
{
public:
    explicit LaterEventLoopPass (std::function<void()> callback);
    ~LaterEventLoopPass();

    /** Asks for the call; requests made before it runs make one call. */
    void request();

private:
    void handleAsyncUpdate() override;

    const std::function<void()> callback;

#if JUCE_LINUX
    void onReady();

    int readEnd = -1;
    int writeEnd = -1;
    bool requested = false;
#endif

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LaterEventLoopPass)
};
