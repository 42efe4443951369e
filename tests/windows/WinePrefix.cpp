#include "WinePrefix.h"

namespace
{
juce::File findOnPath (const juce::String& name)
{
    for (const auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (const auto candidate = juce::File (dir).getChildFile (name); candidate.existsAsFile())
            return candidate;

    return {};
}

/** The Wine commands these tests run that are not on the PATH. */
juce::StringArray missingWineCommands()
{
    juce::StringArray missing;

    for (const auto* command : { "wine", "wineserver" })
        if (! findOnPath (command).existsAsFile())
            missing.add (command);

    return missing;
}

constexpr int bootTimeLimitMs = 180000;

/** The machine's registry as a Wine prefix keeps it, holding only the service manager's wait for
    a service to answer, in milliseconds (Wine reads it as text); the boot adds the rest.
*/
constexpr const char* serviceManagerRegistry = R"(WINE REGISTRY Version 2
;; All keys relative to \\Machine
#arch=win64

[System\\CurrentControlSet\\Control]
"ServicesPipeTimeout"="600000"
)";
} // namespace

WinePrefix::WinePrefix (const juce::String& userName)
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("velunda-wine-" + juce::Uuid().toString().substring (0, 8), {}, false)),
      user (userName)
{
    // The Windows products were built to be run here, so a missing Wine is a failure to report,
    // not a reason to pass over them.
    if (const auto missing = missingWineCommands(); ! missing.isEmpty())
    {
        bootOutput =
            "Wine is not installed: no " + missing.joinIntoString (" or ")
            + " on the PATH, so the Windows build cannot be run (scripts/install-windows-deps.sh installs Debian's wine and wine64)";
        return;
    }

    if (! folder.createDirectory())
    {
        bootOutput = "cannot create the Wine prefix " + folder.getFullPathName();
        return;
    }

    // Each Windows session, the boot's and every program's, begins with Wine's service manager
    // starting the drivers' services. On loaded cores one of them can take longer to answer than
    // the manager's 10 seconds; it then gives up on the service and crashes, and a program, which
    // waits for its session to start, never shows a window. So the manager's wait is set longer
    // than any test waits, in the registry file that the Wine server loads, before the first session.
    if (! folder.getChildFile ("system.reg").replaceWithText (serviceManagerRegistry))
    {
        bootOutput = "cannot write the registry of the Wine prefix " + folder.getFullPathName();
        return;
    }

    auto command = environmentPrefix();
    command.addArray ({ "wine", "wineboot", "--init" });
    const auto boot = runCommand (command, bootTimeLimitMs);
    bootOutput = boot.output;

    // A crashing program must end without the crash dialog, which would wait for a click.
    command = environmentPrefix();
    command.addArray (
        { "wine", "reg", "add", "HKCU\\Software\\Wine\\WineDbg", "/v", "ShowCrashDialog", "/t", "REG_DWORD", "/d", "0", "/f" });
    const auto crashDialog = runCommand (command, bootTimeLimitMs);
    killServer();

    ready = boot.finished && boot.exitCode == 0 && crashDialog.finished && crashDialog.exitCode == 0 && getRoamingAppData().isDirectory();
}

WinePrefix::~WinePrefix()
{
    if (folder.isDirectory())
    {
        killServer();
        folder.deleteRecursively();
    }
}

juce::File WinePrefix::getProfile() const
{
    return folder.getChildFile ("drive_c/users").getChildFile (user);
}

juce::File WinePrefix::getRoamingAppData() const
{
    return getProfile().getChildFile ("AppData/Roaming");
}

juce::String WinePrefix::windowsPath (const juce::File& file)
{
    return "Z:" + file.getFullPathName().replaceCharacter ('/', '\\');
}

juce::StringArray WinePrefix::environmentPrefix() const
{
    // No Mono or Gecko installer prompts, no debug chatter but Wine's errors, which say why a
    // program did not start, the prefix's own server, and its user: Wine takes the Windows user's
    // name, and so the profile folder's, from USER.
    juce::StringArray environment { "env", "WINEPREFIX=" + folder.getFullPathName(), "WINEDEBUG=fixme-all", "WINEDLLOVERRIDES=mscoree,mshtml=" };
    environment.addArray ({ "WINEARCH=win64", "USER=" + user });
    return environment;
}

juce::StringArray WinePrefix::wineCommand (const juce::File& program, const juce::StringArray& arguments) const
{
    auto command = environmentPrefix();
    command.add ("wine");
    command.add (program.getFullPathName());
    command.addArray (arguments);
    return command;
}

juce::StringArray WinePrefix::withOutputTo (const juce::File& outputFile, const juce::StringArray& command)
{
    // Wine's own background processes inherit the program's output, so it goes to a file: a pipe
    // would stay open until they end.
    juce::StringArray shell { "sh", "-c", "exec \"$@\" > \"$0\" 2>&1", outputFile.getFullPathName() };
    shell.addArray (command);
    return shell;
}

WinePrefix::Result WinePrefix::run (const juce::File& program, const juce::StringArray& arguments, int timeLimitMs) const
{
    auto result = runCommand (wineCommand (program, arguments), timeLimitMs);
    killServer();
    return result;
}

std::unique_ptr<juce::ChildProcess>
    WinePrefix::start (const juce::File& program, const juce::StringArray& arguments, const juce::File& outputFile) const
{
    auto process = std::make_unique<juce::ChildProcess>();

    if (! process->start (withOutputTo (outputFile, wineCommand (program, arguments)), 0))
        return {};

    return process;
}

WinePrefix::Result WinePrefix::runCommand (const juce::StringArray& command, int timeLimitMs) const
{
    const auto outputFile = folder.getNonexistentChildFile ("output", ".txt", false);
    Result result;
    juce::ChildProcess process;

    if (! process.start (withOutputTo (outputFile, command), 0))
        return result;

    result.finished = process.waitForProcessToFinish (timeLimitMs);

    if (! result.finished)
    {
        process.kill();
        killServer();
        process.waitForProcessToFinish (10000);
    }
    else
    {
        result.exitCode = (int) process.getExitCode();
    }

    result.output = outputFile.loadFileAsString();
    outputFile.deleteFile();
    return result;
}

void WinePrefix::killServer() const
{
    juce::ChildProcess kill;

    if (kill.start (juce::StringArray { "env", "WINEPREFIX=" + folder.getFullPathName(), "wineserver", "-k" }, 0))
        kill.waitForProcessToFinish (30000);

    // wineserver -k returns once the processes are told; -w waits until the server has gone.
    juce::ChildProcess wait;

    if (wait.start (juce::StringArray { "env", "WINEPREFIX=" + folder.getFullPathName(), "wineserver", "-w" }, 0))
        if (! wait.waitForProcessToFinish (30000))
            wait.kill();
}
