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

/** The largest settings file read: a known list at its limit below takes under 2 MB. */
constexpr juce::int64 maxFileBytes = (juce::int64) 16 << 20;

/** The most settings read: the host keeps about a dozen. The framework's properties look each
    key up in a plain list, so that reading n of them takes time in n squared.
*/
constexpr int maxValues = 1000;

/** The most plug-ins and set-aside files read in a known list, more than the largest plug-in
    collections hold. The framework's list inserts every plug-in at the front of an array and
    writes its set-aside files appending each at the end of a linked list, both in time of n
    squared: 5,000 plug-ins take under a second to read, 20,000 about fifteen.
*/
constexpr int maxKnownListEntries = 5000;

/** A settings file that exists but cannot be read would be replaced, at the next save, by one
    holding only the new changes, losing the user's plug-in list, device set-up and recent files.
    Such a file is renamed beside itself (".unreadable") first, and the reason is logged; so is a
    file that the framework's properties reader could not be given safely: anything but a regular
    file (a FIFO would hold the start for good), one beyond the limits above (which would hold
    the start or the quit for minutes), one that its XML parser cannot take (see BoundedXml) and
    one holding text before an element inside a value (which its reader crashes on). Returns the
    options to open the settings with: unchanged, or, when the file could not be moved, options
    that never read the file (the settings start with the defaults) and never save.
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
