/*
 * Keeps each plug-in's automatic window scaling choice as one line of the "autoScalePlugins"
 * setting and decides from it, or from the "autoScalePluginWindows" default, whether a plug-in is
 * scaled. Reading and writing both go through readLines, which drops blank lines, and isLineOf,
 * which matches a line to a plug-in. shouldAutoScale answers only for VST and LV2 formats, and
 * makeDpiGuard turns its answer into a guard that callers hold while a plug-in or its windows are
 * created.
 */
#include "AutoScale.h"

namespace
{
const juce::String linesKey ("autoScalePlugins");
const juce::String defaultKey ("autoScalePluginWindows");

juce::StringArray readLines (const juce::PropertiesFile& settings)
{
    juce::StringArray lines;
    lines.addLines (settings.getValue (linesKey));

    // Walks backwards so that removing a line never shifts one not yet looked at.
    for (int i = lines.size(); --i >= 0;)
        if (lines[i].trim().isEmpty())
            lines.remove (i);

    return lines;
}

/** A line is the plug-in's whole fileOrIdentifier, ":" and the mode. Identifiers may hold ":"
    themselves (LV2 URIs do) and one may begin another, so the identifier is all before the last
    ":" and must equal the plug-in's.
*/
bool isLineOf (const juce::String& line, const juce::String& fileOrIdentifier)
{
    // For the identifier "a:b", the line "a:b:1" matches with mode "1", but "a:b:c:0" does not,
    // because everything before its last ":" is "a:b:c".
    return line.containsChar (':') && line.upToLastOccurrenceOf (":", false, false) == fileOrIdentifier;
}
} // namespace

AutoScaleMode getPluginAutoScale (const juce::PropertiesFile& settings, const juce::String& fileOrIdentifier)
{
    if (fileOrIdentifier.isEmpty())
        return AutoScaleMode::useDefault;

    // Only the first matching line counts; a line with a value other than "0" or "1" counts as no
    // choice.
    for (const auto& line : readLines (settings))
    {
        if (! isLineOf (line, fileOrIdentifier))
            continue;

        const auto value = line.fromLastOccurrenceOf (":", false, false);

        if (value == "0")
            return AutoScaleMode::enabled;

        if (value == "1")
            return AutoScaleMode::disabled;

        return AutoScaleMode::useDefault;
    }

    return AutoScaleMode::useDefault;
}

void setPluginAutoScale (juce::PropertiesFile& settings, const juce::String& fileOrIdentifier, AutoScaleMode mode)
{
    auto lines = readLines (settings);

    int found = -1;

    // Stops at the first match, so if the setting holds duplicates, only the first is replaced or
    // removed.
    for (int i = 0; i < lines.size() && found < 0; ++i)
        if (isLineOf (lines[i], fileOrIdentifier))
            found = i;

    if (mode == AutoScaleMode::useDefault)
    {
        if (found >= 0)
            lines.remove (found);
    }
    else
    {
        const auto line = fileOrIdentifier + ":" + (mode == AutoScaleMode::enabled ? "0" : "1");

        if (found >= 0)
            lines.set (found, line);
        else
            lines.add (line);
    }

    settings.setValue (linesKey, lines.joinIntoString ("\n"));
}

bool shouldAutoScale (const juce::PropertiesFile& settings, const juce::PluginDescription& description)
{
    const auto& format = description.pluginFormatName;

    // "VST" also matches "VST3" here, since it is a substring test; the "Internal" format matches
    // neither.
    if (! format.containsIgnoreCase ("VST") && ! format.containsIgnoreCase ("LV2"))
        return false;

    switch (getPluginAutoScale (settings, description.fileOrIdentifier))
    {
        case AutoScaleMode::enabled:
            return true;
        case AutoScaleMode::disabled:
            return false;
        case AutoScaleMode::useDefault:
            break;
    }

    return settings.getBoolValue (defaultKey, false);
}

// The empty pointer means no guard is needed; the caller keeps the result alive for as long as the
// thread should stay DPI-unaware.
std::unique_ptr<juce::ScopedDPIAwarenessDisabler> makeDpiGuard (const juce::PropertiesFile& settings,
                                                                const juce::PluginDescription& description)
{
    if (! shouldAutoScale (settings, description))
        return {};

    return std::make_unique<juce::ScopedDPIAwarenessDisabler>();
}
