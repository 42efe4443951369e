#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

/** A program a test runs beside itself, such as a server, with what it writes going to a file. It
    ends with the thread that started it, so a test process that is killed leaves none behind, and
    it is stopped when the object goes: asked to end, then killed if it has not in ten seconds.
*/
class BackgroundProcess
{
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    /** Starts `arguments` (the program first, found on the PATH) with `environment` added to ours.
        The program keeps `descriptorToShare` open (one of ours, or -1 for none), so that a lock on
        it lasts as long as the program does, even when this process ends first.
    */
    BackgroundProcess (const std::vector<std::string>& arguments,
                       const juce::File& outputFile,
                       const Environment& environment = {},
                       int descriptorToShare = -1);
    ~BackgroundProcess();

    bool isRunning();

    /** Ends the program at once, as a crash would, giving it no time to tidy up. */
    void kill();

private:
    pid_t pid = -1;
    bool exited = false;

    JUCE_DECLARE_NON_COPYABLE (BackgroundProcess)
};
