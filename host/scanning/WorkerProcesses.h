#pragma once

#include <juce_core/juce_core.h>

#include <set>

/** The operating system's view of the scanning workers this process started. The framework keeps
    its child process private, so a worker just started is found as the child that was not there
    before, and ended or reaped through its process id.
*/
namespace WorkerProcesses
{
/** The ids of this process's children that are copies of it started as scanning workers. */
std::set<int> findChildren();

/** Ends the process at once. */
void kill (int processId);

/** Waits up to the grace time for the process to exit, then kills it; on POSIX systems it is also
    reaped, so that it never stays in the process table.
*/
void reap (int processId, int graceMs);

#if ! JUCE_WINDOWS
/** The text of a file under /proc (whose size reads as zero), with zero bytes as spaces: what was
    read before an error, and never an exception. A process that ends while its file is read
    makes the read fail.
*/
juce::String readProcFile (const juce::File& file);
#endif
} // namespace WorkerProcesses
