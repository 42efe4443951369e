#include "Superprocess.h"

#include "PluginScannerSubprocess.h"
#include "ScannerChannel.h"

#include <csignal>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
/** The text of a file under /proc, whose size reads as zero. */
juce::String readProcFile (const juce::File& file)
{
    std::ifstream stream (file.getFullPathName().toStdString(), std::ios::binary);
    std::string text { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };
    std::replace (text.begin(), text.end(), '\0', ' ');
    return juce::String (text);
}

/** How long an idle worker may take to quit after the kill message before it is killed. */
constexpr int quitGraceMs = 3000;

/** The ids of this process's children whose command line carries the worker prefix. The
    framework keeps its child process private, so the worker just started is found as the one
    that was not there before.
*/
std::set<int> findWorkerChildren()
{
    std::set<int> found;
    const auto self = juce::String ((int) getpid());
    const auto prefix = juce::String ("--") + PluginScannerSubprocess::processUid + ":";

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto name = entry.getFile().getFileName();

        if (! name.containsOnly ("0123456789"))
            continue;

        // The parent's id is the fourth field of "stat"; the second, the name, ends with ')'.
        const auto stat = readProcFile (entry.getFile().getChildFile ("stat"));
        juce::StringArray fields;
        fields.addTokens (stat.fromLastOccurrenceOf (")", false, false), " ", {});
        fields.removeEmptyStrings();

        if (fields.size() < 2 || fields[1] != self)
            continue;

        if (readProcFile (entry.getFile().getChildFile ("cmdline")).contains (prefix))
            found.insert (name.getIntValue());
    }

    return found;
}
} // namespace

Superprocess::Superprocess (const juce::File& executable, int pingTimeoutMs)
{
    const auto before = findWorkerChildren();

    // The worker's output goes nowhere: a pipe that nobody reads would block a chatty plug-in
    // once it filled, and the worker would look hung.
    launched = launchWorkerProcess (executable, PluginScannerSubprocess::processUid, pingTimeoutMs, 0);

    for (const auto id : findWorkerChildren())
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
    requestOutstanding = launched && sendMessageToWorker (message);
    return requestOutstanding;
}

std::optional<Superprocess::Result> Superprocess::waitForOutcome (std::chrono::milliseconds maximumWait)
{
    std::unique_lock guard (lock);

    if (! wakeUp.wait_until (guard, std::chrono::steady_clock::now() + maximumWait, [this] { return replyArrived || connectionLost; }))
        return std::nullopt;

    Result result { connectionLost ? Outcome::connectionLost : Outcome::reply, std::move (reply) };
    connectionLost = false;
    replyArrived = false;
    requestOutstanding = false;
    return result;
}

void Superprocess::killWorker()
{
    if (workerProcessId > 0)
        ::kill (workerProcessId, SIGKILL);
}

void Superprocess::handleMessageFromWorker (const juce::MemoryBlock& message)
{
    auto parsed = ScannerChannel::readReply (message);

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

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) quitGraceMs;

    while (waitpid (workerProcessId, nullptr, WNOHANG) == 0)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            ::kill (workerProcessId, SIGKILL);
            waitpid (workerProcessId, nullptr, 0);
            break;
        }

        juce::Thread::sleep (2);
    }

    workerProcessId = 0;
}
