// The built Tarsoma started on settings files it did not write as they are: empty, cut short,
// random bytes, no regular file, beyond the host's limits, or valid XML holding what the
// framework's reader cannot take, wrong types and huge values.

#include "TarsomaProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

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

/** Starts the host on the settings bytes, checks the window it shows with the defaults, and quits;
    what the host wrote to its error output.
*/
juce::String startOn (const juce::File& home, const juce::MemoryBlock& bytes)
{
    const auto settings = TarsomaProcess::settingsFileFor (home);
    settings.getParentDirectory().createDirectory();
    EXPECT_TRUE (settings.replaceWithData (bytes.getData(), bytes.getSize()));

    TarsomaProcess host (home);

    if (! host.waitForWindow())
    {
        ADD_FAILURE() << "no window: " << host.getErrorOutput();
        return {};
    }

    EXPECT_EQ (host.getTitle(), "Tarsoma");

    const auto centred = TarsomaProcess::getDefaultBounds();
    EXPECT_EQ (host.waitForScreenBounds (centred), centred);

    host.requestClose();
    EXPECT_EQ (host.waitForExit(), 0) << host.getErrorOutput();

    // Whatever it started on, the host leaves a settings file it can read.
    EXPECT_NE (juce::parseXMLIfTagMatches (settings, "PROPERTIES"), nullptr);
    return host.getErrorOutput();
}

juce::MemoryBlock asBytes (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}
} // namespace

TEST (SettingsFileTest, AnUnreadableFileIsKeptAsideAndTheHostStartsWithDefaults)
{
    const auto plugin = juce::String ("<PLUGIN name=\"Precious\" format=\"VST3\" category=\"Fx\" manufacturer=\"Maker\" "
                                      "version=\"1.0\" file=\"/usr/lib/vst3/Precious.vst3\" uniqueId=\"1\"/>");
    const auto whole = asBytes (
        propertiesXml ({ { "recentFilterGraphFiles", goodRecentFile }, { "pluginList", "<KNOWNPLUGINS>" + plugin + "</KNOWNPLUGINS>" } }));

    std::vector<std::pair<juce::String, juce::String>> manyValues;

    for (int i = 0; i < 1001; ++i)
        manyValues.emplace_back ("unknown" + juce::String (i), "value");

    const auto value = [] (const juce::String& name, const juce::String& xml) {
        return asBytes ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"" + name + "\">" + xml
                        + "</VALUE></PROPERTIES>\n");
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* reason;
    };

    const Case cases[] {
        { "truncated", juce::MemoryBlock (whole.getData(), whole.getSize() / 2), "could not be read" },
        { "random bytes", randomBytes (3000), "could not be read" },
        { "another root", asBytes ("<?xml version=\"1.0\"?><SETTINGS/>"), "could not be read" },
        // More than the framework's parser can take on the stack.
        { "100,000 unclosed elements", asBytes ("<PROPERTIES>" + juce::String::repeatedString ("<VALUE>", 100000)), "could not be read" },
        { "nested 100,000 deep",
          asBytes ("<PROPERTIES>" + juce::String::repeatedString ("<a>", 100000) + juce::String::repeatedString ("</a>", 100000)
                   + "</PROPERTIES>"),
          "could not be read" },
        // What the framework's properties reader crashes on: text before an element in a value.
        { "text before a plug-in in the known list", value ("pluginList", "<KNOWNPLUGINS>abc" + plugin + "</KNOWNPLUGINS>"),
          "could not be read" },
        { "text before an element deeper in a value",
          value ("audioDeviceState", "<DEVICESETUP deviceType=\"ALSA\"><A>text<B><C/></B></A></DEVICESETUP>"), "could not be read" },
        // Beyond the limits that keep starting and quitting within seconds.
        { "1,001 settings", asBytes (propertiesXml (manyValues)), "holds more than 1000 settings" },
        { "5,001 entries in the known list",
          value ("pluginList",
                 "<KNOWNPLUGINS>" + juce::String::repeatedString ("<BLACKLISTED id=\"/gone.vst3\"/>", 5001) + "</KNOWNPLUGINS>"),
          "lists more than 5000 plug-ins" },
        { "larger than 16 MB", asBytes (propertiesXml ({ { "recentFilterGraphFiles", juce::String::repeatedString ("x", 17 << 20) } })),
          "is larger than 16 MB" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testing_support::TemporaryFolder home;
        const auto errors = startOn (home.get(), c.bytes);
        EXPECT_TRUE (errors.contains (juce::String ("Tarsoma.settings ") + c.reason + "; it was kept as ")) << errors;

        const auto aside = TarsomaProcess::settingsFileFor (home.get()).getSiblingFile ("Tarsoma.settings.unreadable");
        ASSERT_TRUE (aside.existsAsFile());
        juce::MemoryBlock kept;
        aside.loadFileAsData (kept);
        EXPECT_EQ (kept, c.bytes);
    }
}

TEST (SettingsFileTest, AFileThatIsNoRegularFileIsSetAsideUnreadAndTheHostStartsWithDefaults)
{
    for (const auto kind : { testing_support::HostileFile::Kind::fifo, testing_support::HostileFile::Kind::linkToDevZero })
    {
        SCOPED_TRACE (kind == testing_support::HostileFile::Kind::fifo ? "a FIFO" : "a link to /dev/zero");
        testing_support::TemporaryFolder home;
        const auto settings = TarsomaProcess::settingsFileFor (home.get());
        settings.getParentDirectory().createDirectory();

        // The FIFO lets a reader go at once with nothing to read, so that a host that opens it
        // does not hang for good; it must not read it at all, but set it aside.
        const testing_support::HostileFile hostile (kind, settings);
        TarsomaProcess host (home.get());
        ASSERT_TRUE (host.waitForWindow()) << host.getErrorOutput();
        EXPECT_EQ (host.getTitle(), "Tarsoma");
        host.requestClose();
        EXPECT_EQ (host.waitForExit(), 0) << host.getErrorOutput();

        EXPECT_TRUE (host.getErrorOutput().contains ("Tarsoma.settings is not a regular file; it was kept as ")) << host.getErrorOutput();
        EXPECT_TRUE (settings.getSiblingFile ("Tarsoma.settings.unreadable").exists());
        EXPECT_NE (juce::parseXMLIfTagMatches (settings, "PROPERTIES"), nullptr);
    }
}

namespace
{
/** Runs the host with the folder read-only, through a mount that only the host's process sees:
    permissions would not stop the tests when they run as root, which may write anywhere.
*/
juce::StringArray withReadOnlyFolder (const juce::File& folder)
{
    return { "unshare",
             "--user",
             "--map-root-user",
             "--mount",
             "sh",
             "-c",
             "mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"",
             folder.getFullPathName() };
}
} // namespace

TEST (SettingsFileTest, ARefusedFileThatCannotBeMovedAsideIsNeverReadAndTheHostStartsWithDefaults)
{
    // Each file keeps the window at a place of its own: a host that read it would show it there.
    const std::pair<juce::String, juce::String> place { "mainWindowPos", "20 30 700 560" };
    std::vector<std::pair<juce::String, juce::String>> manyValues { place };

    for (int i = 0; i < 1000; ++i)
        manyValues.emplace_back ("unknown" + juce::String (i), "value");

    struct Case
    {
        const char* name;
        std::optional<juce::MemoryBlock> bytes; // none for a FIFO
        const char* reason;
    };

    const Case cases[] {
        { "a FIFO", std::nullopt, "is not a regular file" },
        { "larger than 16 MB",
          asBytes (propertiesXml ({ place, { "recentFilterGraphFiles", juce::String::repeatedString ("x", 17 << 20) } })),
          "is larger than 16 MB" },
        { "1,001 settings", asBytes (propertiesXml (manyValues)), "holds more than 1000 settings" },
        { "text before an element in a value",
          asBytes (propertiesXml ({ place, { "audioDeviceState", "<DEVICESETUP deviceType=\"ALSA\"><A>text<B/></A></DEVICESETUP>" } })),
          "could not be read" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testing_support::TemporaryFolder home;
        const auto settings = TarsomaProcess::settingsFileFor (home.get());
        ASSERT_TRUE (settings.getParentDirectory().createDirectory());
        std::optional<testing_support::HostileFile> fifo;

        if (c.bytes.has_value())
            ASSERT_TRUE (settings.replaceWithData (c.bytes->getData(), c.bytes->getSize()));
        else
            fifo.emplace (testing_support::HostileFile::Kind::fifo, settings);

        TarsomaProcess host (home.get(), {}, {}, {}, withReadOnlyFolder (settings.getParentDirectory()));
        ASSERT_TRUE (host.waitForWindow()) << "the host, run by unshare in a mount namespace of its own: " << host.getErrorOutput();
        EXPECT_EQ (host.getTitle(), "Tarsoma");

        const auto centred = TarsomaProcess::getDefaultBounds();
        EXPECT_EQ (host.waitForScreenBounds (centred), centred) << "the refused file was read";

        host.requestClose();
        EXPECT_EQ (host.waitForExit(), 0) << host.getErrorOutput();
        EXPECT_TRUE (host.getErrorOutput().contains (juce::String ("Tarsoma.settings ") + c.reason
                                                     + " and could not be moved aside; the defaults are used"))
            << host.getErrorOutput();

        // The file is left as it was: not read, not moved, not replaced.
        if (fifo.has_value())
        {
            EXPECT_FALSE (fifo->wasOpened());
        }
        else
        {
            juce::MemoryBlock kept;
            settings.loadFileAsData (kept);
            EXPECT_EQ (kept, *c.bytes);
        }

        EXPECT_FALSE (settings.getSiblingFile ("Tarsoma.settings.unreadable").exists());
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
