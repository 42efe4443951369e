#include "HostSettings.h"

#include "BoundedXml.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace HostSettings
{
juce::PropertiesFile::Options makeOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Tarsoma";
    options.filenameSuffix = "settings";
    options.folderName = {};
    options.osxLibrarySubFolder = "Preferences";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

namespace
{
/** Whether an element holds text before one of its child elements, at any depth. The framework's
    properties reader turns each XML value back into text on one line, and its writer, reaching
    an element after text, goes on as if writing lines, each ended with a null pointer: a crash.
    Neither the host nor the framework writes text beside elements in a setting.
*/
bool hasTextBeforeAnElement (const juce::XmlElement& element)
{
    auto textSeen = false;

    for (const auto* child : element.getChildIterator())
    {
        if (child->isTextElement())
            textSeen = true;
        else if (textSeen || hasTextBeforeAnElement (*child))
            return true;
    }

    return false;
}

/** Why the framework's properties reader must not be given the settings text; empty when it may. */
juce::String findReasonToRefuse (const juce::String& text)
{
    const auto root = BoundedXml::parse (text);

    if (root == nullptr)
        return "could not be read";

    int values = 0;

    for (const auto* value : root->getChildWithTagNameIterator ("VALUE"))
    {
        if (++values > maxValues)
            return "holds more than " + juce::String (maxValues) + " settings";

        if (const auto* first = value->getFirstChildElement())
        {
            if (hasTextBeforeAnElement (*first))
                return "could not be read";

            if (first->hasTagName ("KNOWNPLUGINS") && first->getNumChildElements() > maxKnownListEntries)
                return "lists more than " + juce::String (maxKnownListEntries) + " plug-ins";
        }
    }

    return {};
}

/** Gives the file the other name in its folder, or leaves it. The framework's move copies a file
    it cannot rename whenever it may write to it (as root it always may), and so reads it: a FIFO
    would hold the start until some program wrote to it, a device would never end.
*/
bool renameInItsFolder (const juce::File& file, const juce::File& newName)
{
    // Paths as UTF-8, for the reason BoundedXml::isRegularFile gives.
    std::error_code error;
    std::filesystem::rename (std::filesystem::u8path (file.getFullPathName().toStdString()),
                             std::filesystem::u8path (newName.getFullPathName().toStdString()), error);
    return ! error;
}

/** Why the settings file must not be read; empty when it may. */
juce::String findReasonToRefuse (const juce::PropertiesFile::Options& options, const juce::File& file)
{
    if (! BoundedXml::isRegularFile (file))
        return "is not a regular file";

    if (file.getSize() > maxFileBytes)
        return "is larger than " + juce::String (maxFileBytes >> 20) + " MB";

    const auto text = BoundedXml::readFile (file, maxFileBytes);

    if (! text.has_value())
        return "could not be read";

    // An empty file holds nothing to lose.
    if (text->isEmpty())
        return {};

    if (const auto reason = findReasonToRefuse (*text); reason.isNotEmpty())
        return reason;

    auto probeOptions = options;
    probeOptions.doNotSave = true;

    return juce::PropertiesFile (file, probeOptions).isValidFile() ? juce::String() : juce::String ("could not be read");
}
} // namespace

juce::PropertiesFile::Options setAsideUnreadableFile (juce::PropertiesFile::Options options)
{
    const auto file = options.getDefaultFile();

    if (! file.existsAsFile())
        return options;

    const auto reason = findReasonToRefuse (options, file);

    if (reason.isEmpty())
        return options;

    const auto aside = file.getSiblingFile (file.getFileName() + ".unreadable").getNonexistentSibling (false);

    if (renameInItsFolder (file, aside))
    {
        juce::Logger::writeToLog ("The settings file " + file.getFullPathName() + " " + reason + "; it was kept as "
                                  + aside.getFullPathName() + " and the defaults are used.");
        return options;
    }

    juce::Logger::writeToLog ("The settings file " + file.getFullPathName() + " " + reason
                              + " and could not be moved aside; the defaults are used and settings will not be saved in this session.");

    // The framework's properties reader must never be given the refused file, so it is pointed at
    // a file below it: nothing can exist below a file that is no folder, so the reader finds no
    // file there and starts with the defaults, which are kept in memory only.
    options.folderName = file.getFullPathName();
    options.doNotSave = true;
    return options;
}

namespace
{
std::optional<int> parseInt (const juce::String& text)
{
    const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;

    // Longer texts would overflow an int; they are out of any range the host stores.
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 9)
        return std::nullopt;

    return text.getIntValue();
}
} // namespace

int readInt (const juce::PropertiesFile& settings, juce::StringRef key, int minimum, int maximum, int fallback)
{
    const auto value = parseInt (settings.getValue (key).trim());

    if (value.has_value() && juce::isPositiveAndNotGreaterThan (*value - minimum, maximum - minimum))
        return *value;

    return fallback;
}

bool readFlag (const juce::PropertiesFile& settings, juce::StringRef key, bool fallback)
{
    const auto value = settings.getValue (key).trim();

    if (value == "1" || value.equalsIgnoreCase ("true"))
        return true;

    if (value == "0" || value.equalsIgnoreCase ("false"))
        return false;

    return fallback;
}

namespace
{
/** Thicker than any window manager's frame: a saved frame beyond it is not one the window had. */
constexpr int maxFrameThickness = 100;
} // namespace

std::optional<WindowState> readWindowState (const juce::PropertiesFile& settings, juce::StringRef key)
{
    juce::StringArray tokens;
    tokens.addTokens (settings.getValue (key), false);
    tokens.removeEmptyStrings();

    WindowState state;
    state.fullScreen = tokens[0] == "fs";

    if (state.fullScreen)
        tokens.remove (0);

    const auto hasFrame = tokens.size() == 9 && tokens[4] == "frame";

    if (hasFrame)
        tokens.remove (4);
    else if (tokens.size() != 4)
        return std::nullopt;

    std::vector<int> numbers;

    for (const auto& token : tokens)
    {
        const auto number = parseInt (token);

        if (! number.has_value())
            return std::nullopt;

        numbers.push_back (*number);
    }

    state.bounds = { numbers[0], numbers[1], numbers[2], numbers[3] };

    if (hasFrame)
    {
        const juce::BorderSize<int> frame { numbers[4], numbers[5], numbers[6], numbers[7] };

        for (const auto side : { frame.getTop(), frame.getLeft(), frame.getBottom(), frame.getRight() })
            if (! juce::isPositiveAndNotGreaterThan (side, maxFrameThickness))
                return std::nullopt;

        state.frame = frame;
    }

    return state;
}

juce::KnownPluginList::SortMethod readSortMethod (const juce::PropertiesFile& settings)
{
    return (juce::KnownPluginList::SortMethod) readInt (settings, "pluginSortMethod", juce::KnownPluginList::defaultOrder,
                                                        juce::KnownPluginList::sortByInfoUpdateTime,
                                                        juce::KnownPluginList::sortByManufacturer);
}

std::unique_ptr<juce::XmlElement> readXml (const juce::PropertiesFile& settings, juce::StringRef key, juce::StringRef tag)
{
    auto xml = settings.getXmlValue (key);

    if (xml != nullptr && xml->hasTagName (tag))
        return xml;

    return {};
}
} // namespace HostSettings
