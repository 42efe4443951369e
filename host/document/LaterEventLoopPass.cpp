/*
 * Runs a callback on a later event loop pass through a pipe whose read end is registered with the
 * Linux event loop: request writes one byte, and the pass that next polls sees it and calls
 * onReady. Elsewhere, and whenever the pipe is missing or the write fails, the request falls back
 * to the AsyncUpdater.
 */
#include "LaterEventLoopPass.h"

#if JUCE_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

LaterEventLoopPass::LaterEventLoopPass (std::function<void()> f) : callback (std::move (f))
{
#if JUCE_LINUX
    int fds[2];

    // The pipe is non-blocking, so a write never stalls the message thread and the draining read
    // loop ends once the pipe is empty; if the pipe cannot be made, readEnd stays -1.
    if (pipe2 (fds, O_CLOEXEC | O_NONBLOCK) == 0)
    {
        readEnd = fds[0];
        writeEnd = fds[1];
        juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int) { onReady(); });
    }
#endif
}

LaterEventLoopPass::~LaterEventLoopPass()
{
    cancelPendingUpdate();

#if JUCE_LINUX
    if (readEnd < 0)
        return;

    // The callback is unregistered before the descriptors close, so the event loop never polls a
    // closed descriptor.
    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    close (readEnd);
    close (writeEnd);
#endif
}

#if JUCE_LINUX
void LaterEventLoopPass::request()
{
    // Requests made while one is pending add no byte, so they lead to a single call.
    if (requested)
        return;

    // The pass running now has already polled: only a later one finds the byte.
    const char byte = 1;
    requested = readEnd >= 0 && write (writeEnd, &byte, 1) == 1;

    if (! requested)
        triggerAsyncUpdate();
}

void LaterEventLoopPass::onReady()
{
    char byte;

    while (read (readEnd, &byte, 1) == 1)
    {
    }

    // Cleared before the callback runs, so a request made from inside the callback writes a new
    // byte and gets its own later pass.
    requested = false;
    callback();
}
#else
void LaterEventLoopPass::request()
{
    triggerAsyncUpdate();
}
#endif

void LaterEventLoopPass::handleAsyncUpdate()
{
    callback();
}
