#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

class Superprocess;

/** The scanner the known plug-in list hands every file or identifier it scans. It scans in the
    host's own process, or sends the request to a worker process, as "pluginScanMode" says (0 in
    process, anything else in a worker), read again at each change of the settings file.

    One worker serves every request of a scan. A worker that crashes, breaks its pipe, gives a
    reply that cannot be read or gives none within the ping time-out costs only that file, which
    the list then blacklists; the next request starts a new worker. So does an exception thrown
    while a file is scanned, in process or not. The worker ends when a request fails, when the scan finishes,
    at the first request made in process, and with this object.
*/
class CustomPluginScanner : public juce::KnownPluginList::CustomScanner, private juce::ChangeListener
{
public:
    /** The framework's ping time-out of its coordinator/worker channel. */
    static constexpr int defaultPingTimeoutMs = 8000;

    /** The worker is a copy of the given executable (this program's own by default); a worker that
        is silent for the ping time-out counts as lost, and so does one that answers pings but
        gives no reply to a request within that time.
    */
    explicit CustomPluginScanner (juce::PropertiesFile* userSettings,
                                  const juce::File& workerExecutable = juce::File::getSpecialLocation (juce::File::currentExecutableFile),
                                  int pingTimeoutMs = defaultPingTimeoutMs);
    ~CustomPluginScanner() override;

    bool findPluginTypesFor (juce::AudioPluginFormat& format,
                             juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override;
    void scanFinished() override;

    /** Whether the next request is scanned in this process. */
    bool scansInProcess() const noexcept { return scanInProcess; }

    /** The running worker's process id; 0 while none runs. */
    int getWorkerProcessId() const;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void readScanMode();
    bool scanInWorker (const juce::String& formatName,
                       const juce::String& fileOrIdentifier,
                       juce::OwnedArray<juce::PluginDescription>& result);

    juce::PropertiesFile* const settings;
    const juce::File executable;
    const int pingTimeoutMs;

    std::unique_ptr<Superprocess> coordinator;
    std::atomic<bool> scanInProcess { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPluginScanner)
};
