#pragma once

#include <juce_events/juce_events.h>

/** The worker side of out-of-process plug-in scanning: a copy of Tarsoma started by the host's
    scanner with the worker command line. It keeps no window and no settings, and quits as soon
    as its connection to the host is lost.
*/
class PluginScannerSubprocess : public juce::ChildProcessWorker
{
public:
    PluginScannerSubprocess() = default;

    /** The id that the worker command line carries after "--". */
    static constexpr const char* processUid = "tarsoma";

private:
    void handleConnectionLost() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginScannerSubprocess)
};
