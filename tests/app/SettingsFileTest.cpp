// The built Tarsoma started on settings files it did not write as they are: empty, cut short,
// random bytes, or valid XML holding wrong types and huge values.

#include "TarsomaProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
const juce::String goodRecentFile ("/home/someone/graphs/kept.filtergraph");

juce::String propertiesXml (const std::vector<std::pair<juce::String, juce::String>>& values)
{
    juce::XmlElement root ("PROPERTIES");

    for (const auto& [key, value] : values)
    {
        auto* e = root.createNewChildElement ("VALUE");
        e->setAttribute ("name", key);

        if (auto xml = juce::parseXML (value); xml != nullptr && value.startsWithChar ('<'))
            e->addChildElement (xml.release());
        else
            e->setAttribute ("val", value);
    }

    return root.toString();
}

juce::MemoryBlock randomBytes (int size)
{
    juce::Random random (1234);
    juce::MemoryBlock bytes ((size_t) size);

    for (size_t i = 0; i < bytes.getSize(); ++i)
        bytes[i] = (char) random.nextInt (256);

    return bytes;
}

/** Starts the host on the settings bytes, checks the window it shows with the defaults, and quits. */
void startOn (const juce::File& home, const juce::MemoryBlock& bytes)
{
    const auto settings = TarsomaProcess::settingsFileFor (home);
    settings.getParentDirectory().createDirectory();
    ASSERT_TRUE (settings.replaceWithData (bytes.getData(), bytes.getSize()));

    TarsomaProcess host (home);
    ASSERT_TRUE (host.waitForWindow()) << host.getErrorOutput();
    EXPECT_EQ (host.getTitle(), "Tarsoma");

    const auto centred = TarsomaProcess::getDefaultBounds();
    EXPECT_EQ (host.waitForScreenBounds (centred), centred);

    host.requestClose();
    EXPECT_EQ (host.waitForExit(), 0) << host.getErrorOutput();

    // Whatever it started on, the host leaves a settings file it can read.
    EXPECT_NE (juce::parseXMLIfTagMatches (settings, "PROPERTIES"), nullptr);
}

juce::MemoryBlock asBytes (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}
} // namespace

TEST (SettingsFileTest, AnUnreadableFileIsKeptAsideAndTheHostStartsWithDefaults)
{
    const auto whole =
        asBytes (propertiesXml ({ { "recentFilterGraphFiles", goodRecentFile },
                                  { "pluginList", "<KNOWNPLUGINS><PLUGIN name=\"Precious\" format=\"VST3\"/></KNOWNPLUGINS>" } }));

    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "truncated", juce::MemoryBlock (whole.getData(), whole.getSize() / 2) },
        { "random bytes", randomBytes (3000) },
        { "another root", asBytes ("<?xml version=\"1.0\"?><SETTINGS/>") },
        // More than the framework's parser can take on the stack.
        { "100,000 unclosed elements", asBytes ("<PROPERTIES>" + juce::String::repeatedString ("<VALUE>", 100000)) },
        { "nested 100,000 deep", asBytes ("<PROPERTIES>" + juce::String::repeatedString ("<a>", 100000)
                                          + juce::String::repeatedString ("</a>", 100000) + "</PROPERTIES>") },
    };

    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE (name);
        testing_support::TemporaryFolder home;
        startOn (home.get(), bytes);

        const auto aside = TarsomaProcess::settingsFileFor (home.get()).getSiblingFile ("Tarsoma.settings.unreadable");
        ASSERT_TRUE (aside.existsAsFile());
        juce::MemoryBlock kept;
        aside.loadFileAsData (kept);
        EXPECT_EQ (kept, bytes);
    }
}

TEST (SettingsFileTest, AnEmptyFileCountsAsNoSettings)
{
    testing_support::TemporaryFolder home;
    startOn (home.get(), {});
    EXPECT_FALSE (TarsomaProcess::settingsFileFor (home.get()).getSiblingFile ("Tarsoma.settings.unreadable").exists());
}

TEST (SettingsFileTest, WrongTypesAndHugeValuesGiveDefaultsAndTheGoodKeysAreKept)
{
    const juce::String huge ("99999999999999999999999999999");

    for (const auto& [key, value] : std::vector<std::pair<juce::String, juce::String>> {
             { "mainWindowPos", "here and there" },
             { "mainWindowPos", huge + " " + huge + " " + huge + " " + huge },
             { "mainWindowPos", "0 0 20 20" },
             { "audioDeviceState", "not a device" },
             { "audioDeviceState", "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"" + huge + "\" audioDeviceRate=\"" + huge
                                       + "\" audioDeviceBufferSize=\"" + huge + "\"/>" },
             { "pluginList", "<FILTERGRAPH/>" },
             { "pluginSortMethod", huge },
             { "doublePrecisionProcessing", "<FILTERGRAPH/>" },
             { "autoScalePluginWindows", huge },
         })
    {
        SCOPED_TRACE (key + " = " + value);
        testing_support::TemporaryFolder home;
        startOn (home.get(), asBytes (propertiesXml ({ { key, value }, { "recentFilterGraphFiles", goodRecentFile } })));

        const auto settings = juce::parseXMLIfTagMatches (TarsomaProcess::settingsFileFor (home.get()), "PROPERTIES");
        ASSERT_NE (settings, nullptr);
        EXPECT_TRUE (settings->toString().contains (goodRecentFile));
        EXPECT_FALSE (TarsomaProcess::settingsFileFor (home.get()).getSiblingFile ("Tarsoma.settings.unreadable").exists());
    }
}
