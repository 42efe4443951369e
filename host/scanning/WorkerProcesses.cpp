/*
 * Finds, kills and reaps the scanning workers this process started, with one version for Windows
 * and one for systems with /proc. On Windows a worker is a child, by parent id in a process
 * snapshot, whose executable name matches this one; elsewhere it is a child, by the parent id in
 * /proc/<pid>/stat, whose command line holds "--" plus the worker's process uid and a colon. kill
 * ends a process at once; reap gives it a grace time to exit and kills it after that, and on POSIX
 * also collects its exit status.
 */
#include "WorkerProcesses.h"

#include "PluginScannerSubprocess.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
#include <windows.h>
#include <tlhelp32.h>
#else
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#if JUCE_WINDOWS
std::set<int> WorkerProcesses::findChildren()
{
    // Another process's command line is out of reach here; a worker is a child running this
    // very executable.
    std::set<int> found;
    const auto self = GetCurrentProcessId();
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName();
    // A failed snapshot yields an empty set, so a caller comparing the sets from before and after
    // a launch finds no new worker.
    const auto snapshot = CreateToolhelp32Snapshot (TH32CS_SNAPPROCESS, 0);

    if (snapshot == INVALID_HANDLE_VALUE)
        return found;

    PROCESSENTRY32W entry {};
    // Process32FirstW fails unless dwSize is set first.
    entry.dwSize = sizeof (entry);

    for (auto more = Process32FirstW (snapshot, &entry); more; more = Process32NextW (snapshot, &entry))
        if (entry.th32ParentProcessID == self && juce::String (entry.szExeFile).equalsIgnoreCase (executable))
            found.insert ((int) entry.th32ProcessID);

    CloseHandle (snapshot);
    return found;
}

void WorkerProcesses::kill (int processId)
{
    if (const auto process = OpenProcess (PROCESS_TERMINATE, FALSE, (DWORD) processId))
    {
        TerminateProcess (process, 1);
        CloseHandle (process);
    }
}

void WorkerProcesses::reap (int processId, int graceMs)
{
    if (const auto process = OpenProcess (SYNCHRONIZE | PROCESS_TERMINATE, FALSE, (DWORD) processId))
    {
        // A process that has already exited is signalled at once, so only one still running after
        // graceMs is terminated.
        if (WaitForSingleObject (process, (DWORD) graceMs) != WAIT_OBJECT_0)
            TerminateProcess (process, 1);

        CloseHandle (process);
    }
}
#else
juce::String WorkerProcesses::readProcFile (const juce::File& file)
{
    // O_CLOEXEC keeps the descriptor out of any process started while it is open.
    const auto fd = open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return {};

    std::string text;
    char buffer[4096];

    // The size of a /proc file reads as zero, so it is read in chunks until read returns 0 or
    // fails; EINTR retries the read.
    for (;;)
    {
        const auto count = read (fd, buffer, sizeof (buffer));

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0)
            break;

        text.append (buffer, (size_t) count);
    }

    close (fd);
    // cmdline separates its arguments with zero bytes; as spaces, the whole command line is one
    // string that contains can search.
    std::replace (text.begin(), text.end(), '\0', ' ');
    return juce::String (text);
}

std::set<int> WorkerProcesses::findChildren()
{
    std::set<int> found;
    // Kept as text to compare with the parent field read from stat.
    const auto self = juce::String ((int) getpid());
    const auto prefix = juce::String ("--") + PluginScannerSubprocess::processUid + ":";

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto name = entry.getFile().getFileName();

        // Only directories named by digits alone are processes.
        if (! name.containsOnly ("0123456789"))
            continue;

        // The parent's id is the fourth field of "stat"; the second, the name, ends with ')'.
        const auto stat = readProcFile (entry.getFile().getChildFile ("stat"));
        juce::StringArray fields;
        // For "123 (a b) S 45 …" the text after the last ')' splits into "S", "45", …, so
        // fields[1] is the parent id 45 however many spaces or ')' the name holds.
        fields.addTokens (stat.fromLastOccurrenceOf (")", false, false), " ", {});
        fields.removeEmptyStrings();

        // A stat that could not be read, such as that of a process that has just ended, gives
        // fewer than two fields and is skipped.
        if (fields.size() < 2 || fields[1] != self)
            continue;

        if (readProcFile (entry.getFile().getChildFile ("cmdline")).contains (prefix))
            found.insert (name.getIntValue());
    }

    return found;
}

void WorkerProcesses::kill (int processId)
{
    ::kill (processId, SIGKILL);
}

void WorkerProcesses::reap (int processId, int graceMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) graceMs;

    // With WNOHANG, waitpid returns 0 while the child still runs; its id once it is reaped, or -1
    // when it is no child to wait for, ends the loop.
    while (waitpid (processId, nullptr, WNOHANG) == 0)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            ::kill (processId, SIGKILL);
            // A blocking wait after SIGKILL collects the status, so the killed worker does not
            // stay in the process table.
            waitpid (processId, nullptr, 0);
            break;
        }

        // Polls every 2 ms until the deadline.
        juce::Thread::sleep (2);
    }
}
#endif
