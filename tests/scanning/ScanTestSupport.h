#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

class CustomPluginScanner;

namespace scan_testing
{
/** The ids of this process's child processes (the scanning workers it started), exited ones not
    yet reaped included, as the process table shows them.
*/
std::vector<int> workerChildren();

/** Whether a process with the id exists, in any state. */
bool processExists (int processId);

/** A folder holding links to the given plug-in bundles, named as they are. */
class PluginFolder
{
public:
    explicit PluginFolder (const juce::StringArray& bundles);
    ~PluginFolder();

    const juce::File& get() const noexcept { return folder; }

    /** The linked bundle of this name, as the folder shows it. */
    juce::File bundle (const juce::String& name) const { return folder.getChildFile (name + ".vst3"); }

private:
    juce::File folder;
};

/** Writes an LV2 bundle whose manifest names a plug-in whose data file is no Turtle; returns the
    plug-in's URI.
*/
juce::String writeMalformedLv2Bundle (const juce::File& bundleFolder);

/** A known plug-in list with its scanner, and what scans with it left. */
struct ScanOutcome
{
    explicit ScanOutcome (std::unique_ptr<CustomPluginScanner> customScanner);

    juce::KnownPluginList list;
    CustomPluginScanner& scanner;
    /** The scanner's worker process id after each file; 0 when none ran then. */
    std::vector<int> workerAfterEachFile;
};

/** Scans the files or identifiers in the given order with the framework's directory scanner, as
    the list window does: on a thread of a pool, while this thread runs the message loop.
*/
void scan (ScanOutcome& outcome,
           juce::AudioPluginFormat& format,
           const juce::StringArray& filesOrIdentifiers,
           const juce::File& crashList = {},
           const std::function<void (int fileIndex)>& afterEachFile = {});

/** A description's XML without the time of the scan, which differs between two scans. */
juce::String describe (const juce::PluginDescription& type);
} // namespace scan_testing
