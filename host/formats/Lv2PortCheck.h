#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Tells which LV2 plug-ins the framework's LV2 hosting cannot run.

    The framework connects every CV (control-voltage) port of an LV2 plug-in to no buffer at all,
    so a plug-in that has one reads or writes through a null pointer as soon as it processes audio
    and brings the host down. So it does with every audio port of a plug-in whose inputs (or
    outputs) it cannot map to channels: ports outside any port group that are marked for the same
    speaker, such as the two stereo pairs of a cross-fader, share one channel of its bus, and the
    framework then gives up mapping any of them. The host refuses such plug-ins where it would
    create them.

    The ports are read from the plug-ins' LV2 data, through the same LV2 library as the framework's,
    in the folders where the framework's LV2 format finds plug-ins (its own, and those of the plug-in
    list's last LV2 scan), read when the first question comes. A plug-in not found there has the
    folders read again, for one installed or scanned since.
*/
class Lv2PortCheck
{
public:
    Lv2PortCheck (juce::AudioPluginFormatManager& formats, juce::PropertiesFile& settings);
    ~Lv2PortCheck();

    /** Why the plug-in cannot be run, as a sentence for the user; empty when it can be run, when it
        is no LV2 plug-in, or when no LV2 data of it is found (its creation then fails anyway).
    */
    juce::String findReasonToRefuse (const juce::PluginDescription& description);

private:
    class World;

    juce::FileSearchPath findFolders() const;

    juce::AudioPluginFormatManager& formatManager;
    juce::PropertiesFile& userSettings;
    std::unique_ptr<World> world;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lv2PortCheck)
};
