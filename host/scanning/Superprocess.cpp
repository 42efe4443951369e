#include "Superprocess.h"

#include "PluginScannerSubprocess.h"
#include "WorkerProcesses.h"

namespace
{
/** How long an idle worker may take to quit after the kill message before it is killed. */
constexpr int quitGraceMs = 3000;
} // namespace

Superprocess::Superprocess (const juce::File& executable, int pingTimeoutMs)
{
    const auto before = WorkerProcesses::findChildren();

    // The worker's output goes nowhere: a pipe that nobody reads would block a chatty plug-in
    // once it filled, and the worker would look hung.
    launched = launchWorkerProcess (executable, PluginScannerSubprocess::processUid, pingTimeoutMs, 0);

    for (const auto id : WorkerProcesses::findChildren())
        if (before.count (id) == 0)
            workerProcessId = id;
}

Superprocess::~Superprocess()
{
    {
        const std::scoped_lock guard (lock);
        reply.reset();
    }

    // A worker busy with a request handles the kill message only once its plug-in returns, which
    // a stuck one never does.
    if (requestOutstanding)
        killWorker();

    killWorkerProcess();
    reapWorker();
}

bool Superprocess::send (const juce::MemoryBlock& message)
{
    requestOutstanding = launched && MessagePieces::send (message, [this] (const auto& piece) { return sendMessageToWorker (piece); });
    return requestOutstanding;
}

std::optional<Superprocess::Result> Superprocess::waitForOutcome (std::chrono::milliseconds maximumWait)
{
    std::unique_lock guard (lock);

    if (! wakeUp.wait_until (guard, std::chrono::steady_clock::now() + maximumWait, [this] { return replyArrived || connectionLost; }))
        return std::nullopt;

    const auto outcome = connectionLost ? Outcome::connectionLost : (reply != nullptr ? Outcome::reply : Outcome::unreadableReply);
    Result result { outcome, std::move (reply) };
    connectionLost = false;
    replyArrived = false;
    requestOutstanding = false;
    return result;
}

void Superprocess::killWorker()
{
    if (workerProcessId > 0)
        WorkerProcesses::kill (workerProcessId);
}

void Superprocess::handleMessageFromWorker (const juce::MemoryBlock& received)
{
    const auto message = replyPieces.receive (received);

    if (! message.has_value())
        return;

    auto parsed = ScannerChannel::readReply (*message);

    const std::scoped_lock guard (lock);
    reply = std::move (parsed);
    replyArrived = true;
    wakeUp.notify_one();
}

void Superprocess::handleConnectionLost()
{
    const std::scoped_lock guard (lock);
    connectionLost = true;
    wakeUp.notify_one();
}

void Superprocess::reapWorker()
{
    if (workerProcessId <= 0)
        return;

    WorkerProcesses::reap (workerProcessId, quitGraceMs);
    workerProcessId = 0;
}
