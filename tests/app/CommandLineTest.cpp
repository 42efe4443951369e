// The built Tarsoma started as a user starts it: a fresh HOME, a command line, a working folder.
// It is watched through its window on the test display, its settings file and its exit code.

#include "TarsomaProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// Writes the smallest graph document the host accepts, an empty FILTERGRAPH root, over anything
// already in the file, and hands the same file back so a test can make and name it in one
// expression.
juce::File writeGraph (const juce::File& file)
{
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FILTERGRAPH/>\n");
    return file;
}

// Closing through the window rather than killing the process lets the host run its own shutdown,
// which is when settings such as the window's place reach the disk; any exit code but 0 fails the
// test and prints what the host wrote to stderr.
void closeAndExpectCleanExit (TarsomaProcess& host)
{
    host.requestClose();
    EXPECT_EQ (host.waitForExit(), 0) << host.getErrorOutput();
}

/** Starts the host on the HOME, waits for its window and closes it. */
void startAndQuit (const juce::File& home)
{
    // An ASSERT here only returns from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop the test as well.
    TarsomaProcess host (home);
    ASSERT_TRUE (host.waitForWindow()) << host.getErrorOutput();
    closeAndExpectCleanExit (host);
}

// Reads the settings file as plain XML rather than through the host's own code. A value stored as
// XML sits as a child element of its VALUE and comes back as that element's text; any other value
// comes from the val attribute. A missing file, unparsable XML or absent key all give an empty
// string.
juce::String readSetting (const juce::File& home, const juce::String& key)
{
    if (const auto xml = juce::parseXML (TarsomaProcess::settingsFileFor (home)))
        for (const auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == key)
                return value->getFirstChildElement() != nullptr ? value->getFirstChildElement()->toString()
                                                                : value->getStringAttribute ("val");

    return {};
}
} // namespace

TEST (CommandLineTest, TheFirstStartShowsACentredWindowNamedTarsomaAndQuitsCleanly)
{
    testing_support::TemporaryFolder home;
    // A fresh HOME has no settings file, so nothing stored can decide where the window goes.
    TarsomaProcess host (home.get());

    ASSERT_TRUE (host.waitForWindow()) << host.getErrorOutput();
    EXPECT_EQ (host.getTitle(), "Tarsoma");

    const auto centred = TarsomaProcess::getDefaultBounds();
    // Compared with the bounds it waited for, so a failure shows where the window actually went.
    EXPECT_EQ (host.waitForScreenBounds (centred), centred);

    closeAndExpectCleanExit (host);

    // The window's place is written when the window goes.
    EXPECT_TRUE (readSetting (home.get(), "mainWindowPos").endsWith ("600 500")) << readSetting (home.get(), "mainWindowPos");
}

TEST (CommandLineTest, ASecondStartRestoresTheWindowPlaceTheFirstLeft)
{
    testing_support::TemporaryFolder home;
    const auto settings = TarsomaProcess::settingsFileFor (home.get());
    // The settings file's folder does not exist yet in a fresh HOME, so it is made before the file
    // is written.
    settings.getParentDirectory().createDirectory();
    // The stored place is x, y, width and height, here 40, 50, 700 and 600.
    settings.replaceWithText (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"mainWindowPos\" val=\"40 50 700 600\"/></PROPERTIES>\n");

    const juce::Rectangle<int> saved (40, 50, 700, 600);

    {
        // Scoped so the first host has exited and written its settings before they are read and a
        // second host starts.
        TarsomaProcess first (home.get());
        ASSERT_TRUE (first.waitForWindow()) << first.getErrorOutput();
        EXPECT_EQ (first.waitForScreenBounds (saved), saved);
        closeAndExpectCleanExit (first);
    }

    // Restoring the place and closing again must write back exactly what was read, with no drift
    // from window decorations.
    EXPECT_EQ (readSetting (home.get(), "mainWindowPos"), "40 50 700 600");

    TarsomaProcess second (home.get());
    ASSERT_TRUE (second.waitForWindow()) << second.getErrorOutput();
    EXPECT_EQ (second.waitForScreenBounds (saved), saved);
    closeAndExpectCleanExit (second);
}

TEST (CommandLineTest, ASecondStartReadsBackTheKnownListTheFirstWrote)
{
    testing_support::TemporaryFolder home;

    ASSERT_NO_FATAL_FAILURE (startAndQuit (home.get()));

    juce::KnownPluginList written;
    // The plug-in list is stored as an XML child of its VALUE, so readSetting returns its XML
    // text, which is parsed again here.
    const auto writtenXml = juce::parseXML (readSetting (home.get(), "pluginList"));
    ASSERT_NE (writtenXml, nullptr);
    ASSERT_TRUE (writtenXml->hasTagName ("KNOWNPLUGINS"));
    written.recreateFromXml (*writtenXml);
    // A first start on a fresh HOME writes just the two built-in types, input before output.
    ASSERT_EQ (written.getNumTypes(), 2);
    EXPECT_EQ (written.getTypes()[0].name, "Audio Input");
    EXPECT_EQ (written.getTypes()[1].name, "Audio Output");

    // As another session would leave it: a plug-in scanned there, and a built-in type gone.
    juce::PluginDescription scanned;
    scanned.name = "Faraway Reverb";
    scanned.pluginFormatName = "VST3";
    scanned.fileOrIdentifier = "/nowhere/Faraway.vst3";
    scanned.manufacturerName = "Elsewhere";
    scanned.uniqueId = 0x1234;
    scanned.deprecatedUid = 0x1234;
    // addType returns false if an equal type is already listed, which would leave the list
    // unchanged and spoil the test.
    ASSERT_TRUE (written.addType (scanned));
    // Drops one built-in type, so the second start must put it back for the final names to match.
    written.removeType (written.getTypes()[1]);

    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Tarsoma";
        options.filenameSuffix = "settings";
        // The edit goes through PropertiesFile so the file keeps the format the host reads; the
        // block ends before the host starts, so no second writer is open.
        juce::PropertiesFile edited (TarsomaProcess::settingsFileFor (home.get()), options);
        edited.setValue ("pluginList", written.createXml().get());
        ASSERT_TRUE (edited.save());
    }

    ASSERT_NO_FATAL_FAILURE (startAndQuit (home.get()));

    // The second start kept the scanned plug-in and put the built-in type back.
    juce::KnownPluginList reread;
    const auto rereadXml = juce::parseXML (readSetting (home.get(), "pluginList"));
    ASSERT_NE (rereadXml, nullptr);
    reread.recreateFromXml (*rereadXml);

    juce::StringArray names;
    for (const auto& type : reread.getTypes())
        names.add (type.name);

    // The names are sorted before comparing, so only which types are kept is checked, not their
    // order.
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ "Audio Input", "Audio Output", "Faraway Reverb" }));
}

TEST (CommandLineTest, AFolderThenAGraphFileOpensTheGraph)
{
    testing_support::TemporaryFolder home;
    const auto graph = writeGraph (home.file ("live.filtergraph"));

    // The folder comes first, so the host must pass over an argument that is not a graph and still
    // open the file after it.
    TarsomaProcess host (home.get(), { home.get().getFullPathName(), graph.getFullPathName() });
    ASSERT_TRUE (host.waitForWindow()) << host.getErrorOutput();
    EXPECT_TRUE (host.waitForTitle ("live.filtergraph - Tarsoma")) << host.getTitle();
    closeAndExpectCleanExit (host);

    // The whole recent list equals the graph's path, so the folder was not recorded as a recent
    // file.
    EXPECT_EQ (readSetting (home.get(), "recentFilterGraphFiles"), graph.getFullPathName());
}

TEST (CommandLineTest, AGraphWhosePluginStateTheHostingCannotReadOpensAndTheHostStaysUp)
{
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> velunda;
    vst3.findAllTypesForFile (velunda, VELUNDA_VST3_PATH);
    // The test needs exactly one plug-in type from the path the build defines; with none there is
    // no state to corrupt.
    ASSERT_EQ (velunda.size(), 1) << "Velunda.vst3 not found at " << VELUNDA_VST3_PATH;

    // Three characters per tag, so 90,000 characters of opening tags.
    const auto deep = juce::String::repeatedString ("<a>", 30000);

    struct Case
    {
        const char* name;
        juce::String stateText;
    };

    // A state Velunda saved, as the plug-in's component gets it back: it ends in the trailer of
    // the framework's VST3 wrapper.
    juce::MemoryBlock saved;
    {
        juce::String error;
        // Made at 48000 Hz with 512-sample blocks only to capture a real saved state; the instance
        // goes when the block ends.
        const auto instance = vst3.createInstanceFromDescription (*velunda[0], 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
        saved = testing_support::vst3ComponentState (*instance);
        // Finding the processor state proves the captured block ends in the trailer that the cases
        // below rewrite.
        ASSERT_TRUE (testing_support::vst3ProcessorState (saved).has_value());
    }

    const auto withComponentState = [] (const juce::MemoryBlock& component) {
        return "<VST3PluginState><IComponent>" + component.toBase64Encoding() + "</IComponent></VST3PluginState>";
    };

    // 0x7fffffff is 2^31 - 1, the largest positive 32-bit signed size.
    const auto claimingTwoGigabytes = testing_support::withTrailerSize (saved, 0x7fffffffu);

    // What the framework's VST3 hosting parses: its own binary XML, here nested far deeper than a
    // parser that recurses per level can follow on the stack; and component states whose trailer
    // records more private data than they hold, which the plug-in's wrapper would read outside them.
    const Case cases[] = {
        { "nested 30,000 deep", "<VST3PluginState>" + deep + juce::String::repeatedString ("</a>", 30000) + "</VST3PluginState>" },
        { "30,000 elements left open", "<VST3PluginState>" + deep },
        { "a saved state whose trailer records 2^31 - 1 bytes", withComponentState (claimingTwoGigabytes) },
        { "a saved state whose trailer records 2^64 - 1 bytes",
          withComponentState (testing_support::withTrailerSize (saved, ~(juce::uint64) 0)) },
        { "2^31 - 1 and the trailer's identifier alone",
          withComponentState (juce::MemoryBlock (claimingTwoGigabytes.begin() + claimingTwoGigabytes.getSize() - 23, 23)) },
    };

    // Each case gets its own HOME, so a settings file left by one case cannot change how the next
    // starts.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testing_support::TemporaryFolder home;

        juce::MemoryOutputStream state;
        // The state block is a header integer, the text's byte length, the text and a zero byte;
        // getNumBytesAsUTF8 counts no terminator, hence the explicit zero.
        state.writeInt (0x21324356);
        state.writeInt ((int) c.stateText.getNumBytesAsUTF8());
        state << c.stateText;
        state.writeByte (0);

        juce::XmlElement graph ("FILTERGRAPH");
        // Filters are numbered 1, 2 and 3 and placed at y 0.25, 0.5 and 0.75.
        int uid = 0;

        for (const auto* name : { "Audio Input", "Velunda", "Audio Output" })
        {
            auto description = *velunda[0];

            // The two built-ins get a fresh description holding only a name and the Internal
            // format, not Velunda's fields.
            if (juce::String (name) != "Velunda")
            {
                description = juce::PluginDescription();
                description.name = name;
                description.pluginFormatName = "Internal";
            }

            auto* filter = graph.createNewChildElement ("FILTER");
            filter->setAttribute ("uid", ++uid);
            filter->setAttribute ("x", 0.5);
            filter->setAttribute ("y", 0.25 * uid);
            filter->addChildElement (description.createXml().release());
            // Only Velunda's filter carries the crafted state, as base64; the built-ins get the
            // text 0.
            filter->createNewChildElement ("STATE")->addTextElement (
                juce::String (name) == "Velunda" ? state.getMemoryBlock().toBase64Encoding() : juce::String ("0."));
        }

        const auto file = home.file ("deep.filtergraph");
        ASSERT_TRUE (graph.writeTo (file));

        // The graph file is the only argument, so it is what opens.
        TarsomaProcess host (home.get(), { file.getFullPathName() });
        ASSERT_TRUE (host.waitForWindow()) << host.getErrorOutput();
        EXPECT_TRUE (host.waitForTitle ("deep.filtergraph - Tarsoma")) << host.getTitle();
        // The host refuses the state with an alert window instead of failing the graph load.
        EXPECT_TRUE (host.waitForWindowTitled ("Couldn't restore plugin state")) << "Velunda's state was not refused";
        // Checked after the alert appears, so a crash while reading the state would show up here.
        EXPECT_TRUE (host.isRunning()) << host.getErrorOutput();
        closeAndExpectCleanExit (host);
    }
}

TEST (CommandLineTest, AGraphWithPluginsThatCannotBeCreatedOpensWithAnAlertThatNamesThem)
{
    testing_support::TemporaryFolder home;

    // fomp's reverb, which the framework's LV2 hosting refuses (it requires lv2core#isLive), and
    // a VST3 plug-in that is not installed.
    juce::PluginDescription reverb;
    reverb.name = "reverb";
    reverb.pluginFormatName = "LV2";
    reverb.fileOrIdentifier = "http://drobilla.net/plugins/fomp/reverb";

    juce::PluginDescription absent;
    absent.name = "Absent";
    absent.pluginFormatName = "VST3";
    absent.fileOrIdentifier = home.file ("Absent.vst3").getFullPathName();

    juce::XmlElement graph ("FILTERGRAPH");
    int uid = 0;

    // Both filters are built the same way, with uids 1 and 2.
    for (const auto& description : { reverb, absent })
    {
        auto* filter = graph.createNewChildElement ("FILTER");
        filter->setAttribute ("uid", ++uid);
        filter->setAttribute ("x", 0.5);
        filter->setAttribute ("y", 0.25 * uid);
        filter->addChildElement (description.createXml().release());
        filter->createNewChildElement ("STATE")->addTextElement ("0.");
    }

    const auto file = home.file ("uncreatable.filtergraph");
    ASSERT_TRUE (graph.writeTo (file));

    TarsomaProcess host (home.get(), { file.getFullPathName() });
    ASSERT_TRUE (host.waitForWindow()) << host.getErrorOutput();
    EXPECT_TRUE (host.waitForTitle ("uncreatable.filtergraph - Tarsoma")) << host.getTitle();
    // One alert covers both filters that could not be created.
    EXPECT_TRUE (host.waitForWindowTitled ("Couldn't create plugin")) << "the plug-ins were not named";
    EXPECT_TRUE (host.isRunning()) << host.getErrorOutput();
    closeAndExpectCleanExit (host);
}

TEST (CommandLineTest, ARelativeNameResolvesAgainstTheWorkingFolder)
{
    testing_support::TemporaryFolder home;
    const auto work = home.file ("work");
    work.createDirectory();
    writeGraph (work.getChildFile ("relative.filtergraph"));

    // The third argument is the working folder; the bare name must resolve there, not in HOME.
    TarsomaProcess host (home.get(), { "relative.filtergraph" }, work);
    ASSERT_TRUE (host.waitForWindow()) << host.getErrorOutput();
    EXPECT_TRUE (host.waitForTitle ("relative.filtergraph - Tarsoma")) << host.getTitle();
    closeAndExpectCleanExit (host);
}

TEST (CommandLineTest, WithoutArgumentsTheMostRecentGraphOpens)
{
    testing_support::TemporaryFolder home;
    const auto recent = writeGraph (home.file ("recent.filtergraph"));
    const auto older = writeGraph (home.file ("older.filtergraph"));
    const auto settings = TarsomaProcess::settingsFileFor (home.get());
    settings.getParentDirectory().createDirectory();
    // The &#10; entity puts a newline inside the attribute, making a two-line list with recent
    // first.
    settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"recentFilterGraphFiles\" val=\""
                              + recent.getFullPathName() + "&#10;" + older.getFullPathName() + "\"/></PROPERTIES>\n");

    TarsomaProcess host (home.get());
    ASSERT_TRUE (host.waitForWindow()) << host.getErrorOutput();
    EXPECT_TRUE (host.waitForTitle ("recent.filtergraph - Tarsoma")) << host.getTitle();
    closeAndExpectCleanExit (host);
}

TEST (CommandLineTest, ADeletedMostRecentFileOpensNothingEvenWhenOlderOnesExist)
{
    testing_support::TemporaryFolder home;
    const auto older = writeGraph (home.file ("older.filtergraph"));
    // The first entry names a file never written.
    const auto recentList = home.file ("gone.filtergraph").getFullPathName() + "\n" + older.getFullPathName();
    const auto settings = TarsomaProcess::settingsFileFor (home.get());
    settings.getParentDirectory().createDirectory();
    // The newline is replaced by its entity so it survives inside the attribute value.
    settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"recentFilterGraphFiles\" val=\""
                              + recentList.replace ("\n", "&#10;") + "\"/></PROPERTIES>\n");

    TarsomaProcess host (home.get());
    ASSERT_TRUE (host.waitForWindow()) << host.getErrorOutput();
    // A title without a file name means no graph opened; the older entry is not used instead.
    EXPECT_EQ (host.getTitle(), "Tarsoma");
    closeAndExpectCleanExit (host);

    // Opening a graph would have put it first in the list.
    EXPECT_EQ (readSetting (home.get(), "recentFilterGraphFiles"), recentList);
}

TEST (CommandLineTest, AGraphFileOpenedIsWrittenToTheSettingsWhileTheHostRuns)
{
    testing_support::TemporaryFolder home;
    const auto graph = writeGraph (home.file ("live.filtergraph"));

    TarsomaProcess host (home.get(), { graph.getFullPathName() });
    ASSERT_TRUE (host.waitForWindow()) << host.getErrorOutput();

    // The recent list changes when the graph opens, and reaches the disk a few seconds later.
    EXPECT_TRUE (waitForFileText (TarsomaProcess::settingsFileFor (home.get()),
                                  [&graph] (const juce::String& text) { return text.contains (graph.getFullPathName()); }));
    // Still running, so the settings were written during the session, not on exit.
    EXPECT_TRUE (host.isRunning());
    closeAndExpectCleanExit (host);
}

TEST (CommandLineTest, TheWorkerPrefixWithAPipeNobodyOffersGivesAnOrdinaryHost)
{
    testing_support::TemporaryFolder home;
    // The UUID makes the pipe name one no other process can be offering.
    TarsomaProcess host (home.get(), { "--tarsoma:nobody_offers_this_pipe_" + juce::Uuid().toString() });

    ASSERT_TRUE (host.waitForWindow()) << host.getErrorOutput();
    EXPECT_EQ (host.getTitle(), "Tarsoma");
    closeAndExpectCleanExit (host);
    // An ordinary host writes settings, unlike the worker started by a coordinator further down.
    EXPECT_TRUE (TarsomaProcess::settingsFileFor (home.get()).existsAsFile());
}

TEST (CommandLineTest, TwoHostsRunSideBySideOnOneSettingsFile)
{
    testing_support::TemporaryFolder home;
    // Both hosts start before either is waited for, so they run at the same time on one settings
    // file.
    TarsomaProcess first (home.get());
    TarsomaProcess second (home.get());

    ASSERT_TRUE (first.waitForWindow()) << first.getErrorOutput();
    ASSERT_TRUE (second.waitForWindow()) << second.getErrorOutput();
    // The first host is still up once the second has its window, so the second start did not end
    // it.
    EXPECT_TRUE (first.isRunning());

    closeAndExpectCleanExit (first);
    closeAndExpectCleanExit (second);
}

//==============================================================================
namespace
{
// Launching and ending a worker needs a concrete coordinator; this one overrides nothing.
class Coordinator : public juce::ChildProcessCoordinator
{
};
} // namespace

TEST (CommandLineTest, AWorkerStartedByACoordinatorConnectsAndWritesNoSettings)
{
    // The worker is launched by the framework with this process's environment, so it sees the real
    // HOME, not a temporary one.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto settings = TarsomaProcess::settingsFileFor (home);
    // The settings folder is removed first, so any file the worker writes would bring it back.
    settings.getParentDirectory().deleteRecursively();

    auto coordinator = std::make_unique<Coordinator>();
    // The argument "tarsoma" is the command-line identifier the worker is started with, and 20000
    // ms is how long to wait for it; the call returns true only once the launched worker has
    // connected.
    ASSERT_TRUE (coordinator->launchWorkerProcess (tarsomaExecutable(), "tarsoma", 20000));

    // Connected: the worker runs without settings until the coordinator ends it.
    coordinator.reset();
    EXPECT_FALSE (settings.getParentDirectory().exists());
}
