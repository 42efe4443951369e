#pragma once

#include "MessagePieces.h"
#include "ScannerChannel.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

/** The host's side of the channel to one scanning worker: a copy of the host's executable started
    with the worker command line. It keeps the worker's last reply, parsed, for the scan waiting on
    it, and wakes that scan when a reply comes or the connection is lost.

    The framework's coordinator neither ends nor reaps its child process; this class does both, so
    that a worker stuck in a plug-in, or one that has exited, never stays in the process table.
*/
class Superprocess : private juce::ChildProcessCoordinator
{
public:
    /** Starts the worker and connects to it; a failed start shows up as a failed send. */
    Superprocess (const juce::File& executable, int pingTimeoutMs);

    /** Ends the worker: the framework's kill message, then the pipe closes; a worker that has not
        gone a few seconds later, or that still had a request to answer, is killed.
    */
    ~Superprocess() override;

    /** Sends one message; false when the worker could not be started or the pipe is broken. */
    bool send (const juce::MemoryBlock& message);

    enum class Outcome
    {
        reply,
        /** A reply came that is no XML, no valid UTF-8 or too large. */
        unreadableReply,
        connectionLost
    };

    struct Result
    {
        Outcome outcome;
        std::unique_ptr<juce::XmlElement> reply;
    };

    /** Waits up to the given time for a reply or a lost connection and takes it, with the stored
        reply (which may be none, also when the connection was lost after a reply); nothing if
        neither came in that time.
    */
    std::optional<Result> waitForOutcome (std::chrono::milliseconds maximumWait);

    /** Kills the worker at once: for one that no longer answers. */
    void killWorker();

    /** The worker's process id; 0 when it is not known. */
    int getWorkerProcessId() const noexcept { return workerProcessId; }

private:
    void handleMessageFromWorker (const juce::MemoryBlock& message) override;
    void handleConnectionLost() override;

    void reapWorker();

    /** Only the connection's thread, which delivers the worker's messages, uses it. */
    MessagePieces replyPieces { ScannerChannel::maximumReplySize };

    std::mutex lock;
    std::condition_variable wakeUp;
    std::unique_ptr<juce::XmlElement> reply;
    bool connectionLost = false;
    bool replyArrived = false;

    bool launched = false;
    std::atomic<bool> requestOutstanding { false };
    int workerProcessId = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Superprocess)
};
