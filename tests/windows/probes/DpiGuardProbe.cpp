// Holds the host's DPI guard and reports the DPI awareness of the thread before, inside and after
// it, as the system itself tells it. An application like Tarsoma, so that the framework makes the
// process per-monitor DPI-aware as it does for the host.
//
//     DpiGuardProbe <report.txt>
//
// Each report line is "<moment>: <awareness>", the awareness being "unaware", "system",
// "per-monitor" or "unknown":
// - before: the message thread as the framework set it up;
// - guarded, restored: inside and after the guard for a VST3 plug-in that is scaled automatically;
// - unscaled, after-unscaled: the same for a plug-in that is not, which gets no guard.

#include "document/AutoScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <windows.h>

namespace
{
juce::String threadAwareness()
{
    using GetThreadContext = void*(WINAPI*) ();
    using GetAwareness = int (WINAPI*) (void*);

    auto* user32 = GetModuleHandleA ("user32.dll");
    const auto getThreadContext = (GetThreadContext) (void*) GetProcAddress (user32, "GetThreadDpiAwarenessContext");
    const auto getAwareness = (GetAwareness) (void*) GetProcAddress (user32, "GetAwarenessFromDpiAwarenessContext");

    if (getThreadContext == nullptr || getAwareness == nullptr)
        return "unknown";

    switch (getAwareness (getThreadContext()))
    {
        case 0:
            return "unaware";
        case 1:
            return "system";
        case 2:
            return "per-monitor";
        default:
            return "unknown";
    }
}

juce::PluginDescription vst3Plugin (const juce::String& path)
{
    juce::PluginDescription description;
    description.name = "Scaled";
    description.pluginFormatName = "VST3";
    description.fileOrIdentifier = path;
    return description;
}
} // namespace

class DpiGuardProbe final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "DpiGuardProbe"; }
    const juce::String getApplicationVersion() override { return "1.0"; }

    void initialise (const juce::String& commandLine) override
    {
        const auto folder = juce::File::createTempFile ("dpi");
        folder.createDirectory();

        juce::PropertiesFile::Options options;
        options.applicationName = "DpiGuardProbe";
        juce::PropertiesFile settings (folder.getChildFile ("probe.settings"), options);
        settings.setValue ("autoScalePluginWindows", true);

        const auto scaled = vst3Plugin ("C:\\scaled.vst3");
        const auto unscaled = vst3Plugin ("C:\\unscaled.vst3");
        setPluginAutoScale (settings, unscaled.fileOrIdentifier, AutoScaleMode::disabled);

        // Asking for the displays is what makes the framework choose the process's awareness.
        juce::Desktop::getInstance().getDisplays();

        juce::StringArray report;
        report.add ("before: " + threadAwareness());

        {
            const auto guard = makeDpiGuard (settings, scaled);
            report.add ("guarded: " + threadAwareness());
        }

        report.add ("restored: " + threadAwareness());

        {
            const auto guard = makeDpiGuard (settings, unscaled);
            report.add (juce::String ("unscaled: ") + (guard == nullptr ? "" : "guard, ") + threadAwareness());
        }

        report.add ("after-unscaled: " + threadAwareness());

        juce::File (commandLine.unquoted().trim()).replaceWithText (report.joinIntoString ("\n") + "\n");
        folder.deleteRecursively();
        quit();
    }

    void shutdown() override {}
};

START_JUCE_APPLICATION (DpiGuardProbe)
