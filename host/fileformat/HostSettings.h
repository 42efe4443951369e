#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

/** The host's settings file: its options, the care taken before the first write, and the readers
    of the keys whose stored text may be anything a user or a crash left there.
*/
namespace HostSettings
{
/** The options of the user settings file: "~/.Tarsoma/Tarsoma.settings" on Linux. */
juce::PropertiesFile::Options makeOptions();

/** A settings file that exists but cannot be read would be replaced, at the next save, by one
    holding only the new changes, losing the user's plug-in list, device set-up and recent files.
    Such a file is renamed beside itself (".unreadable") first; so is one that the framework's
    parser could not be given safely (see BoundedXml), which would crash every start. Returns the
    options to open the settings with: unchanged, or, when the file could not be moved, options
    that never save.
*/
juce::PropertiesFile::Options setAsideUnreadableFile (juce::PropertiesFile::Options options);

/** An integer setting that must lie in [minimum, maximum]; anything else reads as the fallback. */
int readInt (const juce::PropertiesFile& settings, juce::StringRef key, int minimum, int maximum, int fallback);

/** An on/off setting: "1" or "true" is on, "0" or "false" off, anything else the fallback. */
bool readFlag (const juce::PropertiesFile& settings, juce::StringRef key, bool fallback);

/** "pluginSortMethod": one of the framework's sort methods, by manufacturer when absent or bad. */
juce::KnownPluginList::SortMethod readSortMethod (const juce::PropertiesFile& settings);

/** A place kept in a window-state setting. */
struct WindowState
{
    bool fullScreen = false;

    /** The window's bounds within its frame, on the screen. */
    juce::Rectangle<int> bounds;

    /** The window manager's frame around it, when the place was kept with one. */
    std::optional<juce::BorderSize<int>> frame;
};

/** A window-state setting in the framework's form: optional "fs", x, y, width and height, optional
    "frame" and the frame's top, left, bottom and right. None for anything else, or for a frame
    thicker than any window manager's.
*/
std::optional<WindowState> readWindowState (const juce::PropertiesFile& settings, juce::StringRef key);

/** An XML setting whose root has the given tag; none when absent, unparsable or of another tag. */
std::unique_ptr<juce::XmlElement> readXml (const juce::PropertiesFile& settings, juce::StringRef key, juce::StringRef tag);
} // namespace HostSettings
