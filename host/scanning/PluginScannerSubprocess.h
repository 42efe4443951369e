#pragma once

#include "MessagePieces.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <deque>
#include <functional>
#include <mutex>

/** The worker side of out-of-process plug-in scanning: a copy of Tarsoma started by the host's
    scanner with the worker command line. It keeps no window and no settings, scans one request at
    a time with the framework's default formats and answers each with the types it found, and
    reports at once when its connection to the host is lost.
*/
class PluginScannerSubprocess : public juce::ChildProcessWorker, private juce::AsyncUpdater
{
public:
    PluginScannerSubprocess();
    ~PluginScannerSubprocess() override;

    /** The id that the worker command line carries after "--". */
    static constexpr const char* processUid = "tarsoma";

    /** Called when the connection to the host is lost, on one of the channel's own threads (that
        of the connection, or the ping thread when the host stops answering): a worker has nothing
        left to do then, so the application quits. Set it before the connection is made.
    */
    std::function<void()> onConnectionLost;

private:
    /** No request names a file or identifier anywhere near this long. */
    static constexpr size_t maximumRequestSize = 1024 * 1024;

    void handleConnectionMade() override;
    void handleMessageFromCoordinator (const juce::MemoryBlock& message) override;
    void handleConnectionLost() override;
    void handleAsyncUpdate() override;

    juce::OwnedArray<juce::PluginDescription> scanRequest (const juce::MemoryBlock& message);
    void sendReply (const juce::OwnedArray<juce::PluginDescription>& types);

    /** Only the connection's thread, which delivers the host's messages, uses it. */
    MessagePieces requestPieces { maximumRequestSize };

    std::mutex lock;
    std::deque<juce::MemoryBlock> queue;
    juce::AudioPluginFormatManager formats;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginScannerSubprocess)
};
