// How the scanner reads the process table to find its workers when a read fails, as it does when a
// process ends between the listing of /proc and the reading of its files.

#include "scanning/WorkerProcesses.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST (WorkerProcesses, AProcFileWhoseReadFailsGivesWhatWasReadAndThrowsNothing)
{
    // A process's memory file opens, but reading it from address 0, where nothing is mapped,
    // fails, as reading the files of a process that ended after they were opened does.
    juce::String text ("unread");
    EXPECT_NO_THROW (text = WorkerProcesses::readProcFile (juce::File ("/proc/self/mem")));
    EXPECT_EQ (text, juce::String());

    EXPECT_EQ (WorkerProcesses::readProcFile (juce::File ("/proc/nonexistent/stat")), juce::String());

    // The parent's id is the fourth field of "stat".
    const auto stat = WorkerProcesses::readProcFile (juce::File ("/proc/self/stat"));
    EXPECT_TRUE (stat.startsWith (juce::String ((int) getpid()) + " (")) << stat;
    EXPECT_EQ (juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), true)[2], juce::String ((int) getppid()));
}
