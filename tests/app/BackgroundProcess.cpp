#include "BackgroundProcess.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

BackgroundProcess::BackgroundProcess (const std::vector<std::string>& arguments,
                                      const juce::File& outputFile,
                                      const Environment& environment,
                                      int descriptorToShare)
{
    // Everything the child needs is made before the fork: after it, only calls that allocate
    // nothing are safe in a process that has threads.
    const auto outputPath = outputFile.getFullPathName().toStdString();
    std::vector<char*> argv;

    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));

    argv.push_back (nullptr);

    std::vector<std::string> variables;

    for (auto** variable = environ; *variable != nullptr; ++variable)
    {
        const std::string entry (*variable);
        const auto replaced = std::any_of (environment.begin(), environment.end(), [&entry] (const auto& setting) {
            return entry.compare (0, setting.first.size() + 1, setting.first + "=") == 0;
        });

        if (! replaced)
            variables.push_back (entry);
    }

    for (const auto& [name, value] : environment)
        variables.push_back (name + "=" + value);

    std::vector<char*> envp;

    for (auto& variable : variables)
        envp.push_back (variable.data());

    envp.push_back (nullptr);

    pid = fork();

    if (pid == 0)
    {
        // The signal comes when the thread that forked ends, not the whole process: a test keeps
        // a process on a thread that outlives it.
        prctl (PR_SET_PDEATHSIG, SIGTERM);

        if (descriptorToShare >= 0)
            fcntl (descriptorToShare, F_SETFD, 0);

        const auto fd = open (outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2 (fd, STDERR_FILENO);
        dup2 (fd, STDOUT_FILENO);

        execvpe (argv[0], argv.data(), envp.data());
        _exit (127);
    }
}

BackgroundProcess::~BackgroundProcess()
{
    if (! isRunning())
        return;

    ::kill (pid, SIGTERM);

    for (int i = 0; i < 500 && isRunning(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    if (isRunning())
        kill();
}

bool BackgroundProcess::isRunning()
{
    if (exited || pid <= 0)
        return false;

    exited = waitpid (pid, nullptr, WNOHANG) == pid;
    return ! exited;
}

void BackgroundProcess::kill()
{
    if (! isRunning())
        return;

    ::kill (pid, SIGKILL);
    waitpid (pid, nullptr, 0);
    exited = true;
}
