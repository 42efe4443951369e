#pragma once

#include <juce_core/juce_core.h>

/** A private Wine prefix for one test: a Windows profile of its own (registry, user folders,
    application data) in a temporary folder, created with wineboot and deleted with the object.
    Its Wine server is ended whenever a program returns and again when the prefix goes, so that
    nothing of one test's Windows session outlives it or meets another test's.
*/
class WinePrefix
{
public:
    /** Creates and boots the prefix; isReady() says whether that worked. The Windows user is the
        one logged on here, or the one named, whose profile Wine then keeps in a folder of that
        name ("C:\\users\\<name>"), where its application data lies.
    */
    explicit WinePrefix (const juce::String& userName = juce::SystemStats::getLogonName());
    ~WinePrefix();

    bool isReady() const noexcept { return ready; }

    /** What booting the prefix printed, or why it could not be booted (Wine missing, say). */
    juce::String getBootOutput() const { return bootOutput; }

    /** The folder of the prefix, the Windows user's profile folder and the roaming
        application-data folder inside it.
    */
    const juce::File& getFolder() const noexcept { return folder; }
    juce::File getProfile() const;
    juce::File getRoamingAppData() const;

    /** The Windows name of a file of this machine: Wine shows the root as drive Z:. */
    static juce::String windowsPath (const juce::File& file);

    struct Result
    {
        bool finished = false; // false when the time limit ended the program
        int exitCode = -1;
        juce::String output;
    };

    /** Runs a Windows program under Wine in this prefix with the given arguments, waits at most
        the time limit for it, and ends the prefix's Wine server afterwards.
    */
    Result run (const juce::File& program, const juce::StringArray& arguments, int timeLimitMs) const;

    /** Starts a Windows program and returns at once; the caller owns the process. What it and
        Wine print goes to the output file.
    */
    std::unique_ptr<juce::ChildProcess>
        start (const juce::File& program, const juce::StringArray& arguments, const juce::File& outputFile) const;

    /** Ends every Windows process of the prefix. */
    void killServer() const;

private:
    juce::StringArray environmentPrefix() const;
    juce::StringArray wineCommand (const juce::File& program, const juce::StringArray& arguments) const;
    static juce::StringArray withOutputTo (const juce::File& outputFile, const juce::StringArray& command);
    Result runCommand (const juce::StringArray& command, int timeLimitMs) const;

    juce::File folder;
    juce::String user;
    bool ready = false;
    juce::String bootOutput;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WinePrefix)
};
