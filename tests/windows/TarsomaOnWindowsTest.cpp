// Tarsoma.exe, cross-built from the same sources, run under Wine as a Windows user runs it: a fresh
// Windows profile (a Wine prefix of its own), a graph named on the command line, the keyboard and
// files dropped from another program. Its settings land where the framework puts them on Windows,
// in the user's roaming application-data folder.

#include "DesktopUser.h"
#include "TestSupport.h"
#include "UserPath.h"
#include "WinePrefix.h"

#include <gtest/gtest.h>

using namespace testing_support;
using testing_support::UserPath;

namespace
{
const juce::File windowsProducts (VELUNDA_WINDOWS_PRODUCTS);
const juce::File tarsomaExe = windowsProducts.getChildFile ("Tarsoma.exe");
const juce::File linuxVelunda (VELUNDA_VST3_PATH);

constexpr int windowTimeLimitMs = 120000;
constexpr int exitTimeLimitMs = 60000;

/** Velunda's description as the Linux build's scan gives it, for the Windows bundle's file: the
    plug-in's class, and so its identifier, is the same on both.
*/
juce::PluginDescription windowsVelundaDescription (const juce::File& windowsBundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, linuxVelunda.getFullPathName());

    if (types.isEmpty())
        return {};

    auto description = *types[0];
    description.fileOrIdentifier = WinePrefix::windowsPath (windowsBundle.getChildFile ("Contents/x86_64-win/Velunda.vst3"));
    return description;
}

juce::String withoutInfoUpdateTimes (const juce::String& graphText)
{
    auto xml = juce::parseXML (graphText);

    if (xml == nullptr)
        return graphText;

    for (auto* filter : xml->getChildWithTagNameIterator ("FILTER"))
        if (auto* plugin = filter->getChildByName ("PLUGIN"))
            plugin->removeAttribute ("infoUpdateTime");

    return xml->toString();
}

/** The known plug-in list that the settings file keeps; none when it keeps none. */
std::unique_ptr<juce::KnownPluginList> readKnownList (const juce::File& settingsFile)
{
    const auto settings = juce::parseXMLIfTagMatches (settingsFile, "PROPERTIES");

    if (settings == nullptr)
        return {};

    for (const auto* value : settings->getChildWithTagNameIterator ("VALUE"))
    {
        if (value->getStringAttribute ("name") == "pluginList" && value->getFirstChildElement() != nullptr)
        {
            auto list = std::make_unique<juce::KnownPluginList>();
            list->recreateFromXml (*value->getFirstChildElement());
            return list;
        }
    }

    return {};
}

class TarsomaOnWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (tarsomaExe.existsAsFile()) << tarsomaExe.getFullPathName();
        ASSERT_TRUE (desktop.isConnected()) << "no X display";

        prefix = std::make_unique<WinePrefix> (windowsUserName());
        ASSERT_TRUE (prefix->isReady()) << prefix->getBootOutput();
    }

    /** The Windows user whose profile the prefix holds. */
    virtual juce::String windowsUserName() const { return juce::SystemStats::getLogonName(); }

    void TearDown() override
    {
        if (host != nullptr && prefix != nullptr)
            prefix->killServer();

        if (HasFailure())
            std::cerr << "What Tarsoma.exe and Wine printed:\n" << hostOutput.loadFileAsString().getLastCharacters (20000) << std::endl;
    }

    /** The settings file that the framework gives Tarsoma on Windows. */
    juce::File settingsFile() const { return prefix->getRoamingAppData().getChildFile ("Tarsoma/Tarsoma.settings"); }

    /** Starts Tarsoma.exe with the arguments and waits for its window of that title. */
    unsigned long startHost (const juce::StringArray& arguments, const juce::String& title)
    {
        host = prefix->start (tarsomaExe, arguments, hostOutput);

        if (host == nullptr)
            return 0;

        return desktop.waitForWindow (title, windowTimeLimitMs);
    }

    /** Presses Ctrl+S until the condition says the file was saved. A press that a host still busy
        starting up missed is pressed again; saving twice does no harm.
    */
    bool save (unsigned long window, const std::function<bool()>& saved)
    {
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            desktop.pressControlKey (window, "s");

            if (pumpUntil (saved, windowTimeLimitMs / 4))
                return true;
        }

        return false;
    }

    /** Does the action until the host's window has the title: a key, click or drop that comes
        while the host is still busy (on a loaded machine) may be missed, as a user's may.
    */
    bool titleAfter (const juce::String& title, const std::function<void()>& action)
    {
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            action();

            if (desktop.waitForWindow (title, windowTimeLimitMs / 4) != 0)
                return true;
        }

        return false;
    }

    /** The settings' value of the key, read as XML, which may write its characters as references. */
    juce::String readSetting (const juce::String& key) const
    {
        if (const auto settings = juce::parseXMLIfTagMatches (settingsFile(), "PROPERTIES"))
            for (const auto* value : settings->getChildWithTagNameIterator ("VALUE"))
                if (value->getStringAttribute ("name") == key)
                    return value->getStringAttribute ("val");

        return {};
    }

    /** Closes the window as the window manager's close button does; true once the host has quit. */
    bool closeHost (unsigned long window)
    {
        desktop.requestClose (window);
        const auto quit = host->waitForProcessToFinish (exitTimeLimitMs);
        prefix->killServer();
        host.reset();
        return quit;
    }

    TemporaryFolder folder;
    const juce::File hostOutput = folder.file ("tarsoma-output.txt");
    DesktopUser desktop;
    std::unique_ptr<WinePrefix> prefix;
    std::unique_ptr<juce::ChildProcess> host;
};
} // namespace

TEST_F (TarsomaOnWindows, OpensAGraphHoldingTheWindowsVelundaAndSavesItAgainUnchanged)
{
    const auto description = windowsVelundaDescription (windowsProducts.getChildFile ("Velunda.vst3"));
    ASSERT_TRUE (description.name == "Velunda") << linuxVelunda.getFullPathName();

    // A graph as a user brings it from another machine: the built-in input and output nodes wired
    // through Velunda, which has only its description and place. Under Wine no audio device opens,
    // so the built-in nodes have no channels; their wires must survive the saves all the same.
    const auto twoNodes = juce::parseXML (juce::File (TARSOMA_TEST_DATA_FOLDER).getChildFile ("TwoNodes.filtergraph"));
    ASSERT_NE (twoNodes, nullptr);
    juce::XmlElement graph ("FILTERGRAPH");

    for (const auto* builtIn : twoNodes->getChildWithTagNameIterator ("FILTER"))
        graph.addChildElement (new juce::XmlElement (*builtIn));

    auto* filter = graph.createNewChildElement ("FILTER");
    filter->setAttribute ("uid", 5);
    filter->setAttribute ("x", 0.5);
    filter->setAttribute ("y", 0.5);
    filter->addChildElement (description.createXml().release());

    for (const auto& [source, destination] : { std::pair { 1, 5 }, { 5, 2 } })
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            auto* connection = graph.createNewChildElement ("CONNECTION");
            connection->setAttribute ("srcFilter", source);
            connection->setAttribute ("srcChannel", channel);
            connection->setAttribute ("dstFilter", destination);
            connection->setAttribute ("dstChannel", channel);
        }
    }

    const auto graphFile = folder.file ("Convolver.filtergraph");
    ASSERT_TRUE (graph.writeTo (graphFile));
    const auto handWritten = graphFile.loadFileAsString();

    // The first save writes the graph in the host's own form, with Velunda's state.
    auto window = startHost ({ WinePrefix::windowsPath (graphFile) }, "Convolver.filtergraph - Tarsoma");
    ASSERT_NE (window, 0u) << "no window titled after the graph";

    ASSERT_TRUE (save (window, [&] { return graphFile.loadFileAsString() != handWritten; })) << "Ctrl+S saved nothing";
    ASSERT_TRUE (closeHost (window)) << "an unchanged graph quits at once";

    const auto saved = graphFile.loadFileAsString();
    const auto savedXml = juce::parseXML (saved);
    ASSERT_NE (savedXml, nullptr) << saved;
    const juce::XmlElement* velunda = nullptr;
    int connections = 0;

    for (const auto* e : savedXml->getChildIterator())
    {
        if (e->hasTagName ("FILTER") && e->getIntAttribute ("uid") == 5)
            velunda = e;

        connections += e->hasTagName ("CONNECTION") ? 1 : 0;
    }

    ASSERT_NE (velunda, nullptr) << saved;
    EXPECT_EQ (connections, 4) << saved;
    ASSERT_NE (velunda->getChildByName ("PLUGIN"), nullptr) << saved;
    EXPECT_EQ (velunda->getChildByName ("PLUGIN")->getStringAttribute ("file"), description.fileOrIdentifier);
    ASSERT_NE (velunda->getChildByName ("STATE"), nullptr) << saved;
    EXPECT_GT (velunda->getChildByName ("STATE")->getAllSubText().length(), 100) << "Velunda's state";

    // Opened and saved again, the file stays as it was, but for the time at which the framework
    // last read each plug-in's description: it reads it from the live instance in every session.
    window = startHost ({ WinePrefix::windowsPath (graphFile) }, "Convolver.filtergraph - Tarsoma");
    ASSERT_NE (window, 0u);
    const auto savedAt = graphFile.getLastModificationTime();
    juce::Thread::sleep (1100);
    ASSERT_TRUE (save (window, [&] { return graphFile.getLastModificationTime() != savedAt; })) << "Ctrl+S saved nothing";
    ASSERT_TRUE (closeHost (window));
    EXPECT_EQ (withoutInfoUpdateTimes (graphFile.loadFileAsString()), withoutInfoUpdateTimes (saved));

    // The settings file lies in the Windows user's roaming application data and remembers the graph.
    ASSERT_TRUE (settingsFile().existsAsFile()) << prefix->getRoamingAppData().getFullPathName();
    const auto settings = juce::parseXML (settingsFile());
    ASSERT_NE (settings, nullptr);
    EXPECT_TRUE (settingsFile().loadFileAsString().contains (WinePrefix::windowsPath (graphFile))) << settingsFile().loadFileAsString();
}

TEST_F (TarsomaOnWindows, ScansADroppedFolderInAWorkerAndBlacklistsThePluginThatCrashes)
{
    // The user chose to scan in a worker process before.
    ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (settingsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                 "<PROPERTIES>\n  <VALUE name=\"pluginScanMode\" val=\"1\"/>\n</PROPERTIES>\n"));

    const auto plugins = folder.file ("plugins");
    ASSERT_TRUE (plugins.createDirectory());

    for (const auto* bundle : { "Velunda.vst3", "CrashOnScan.vst3" })
        ASSERT_TRUE (windowsProducts.getChildFile (bundle).copyDirectoryTo (plugins.getChildFile (bundle))) << bundle;

    const auto window = startHost ({}, "Tarsoma");
    ASSERT_NE (window, 0u);

    const auto canvas = desktop.getScreenBounds (window).getCentre();
    ASSERT_TRUE (desktop.dropFiles (window, { plugins.getFullPathName() }, canvas)) << "the window took no drop";

    const auto crashing = WinePrefix::windowsPath (plugins.getChildFile ("CrashOnScan.vst3/Contents/x86_64-win/CrashOnScan.vst3"));
    const auto found = WinePrefix::windowsPath (plugins.getChildFile ("Velunda.vst3/Contents/x86_64-win/Velunda.vst3"));

    // The known list is saved as soon as it changes: Velunda known, the crashing plug-in
    // blacklisted, and the host still running, since only its worker crashed.
    ASSERT_TRUE (pumpUntil (
        [&] {
            const auto text = settingsFile().loadFileAsString();
            return text.contains ("Velunda") && text.contains ("BLACKLISTED") && text.contains ("CrashOnScan");
        },
        windowTimeLimitMs))
        << settingsFile().loadFileAsString();

    const auto list = readKnownList (settingsFile());
    ASSERT_NE (list, nullptr) << settingsFile().loadFileAsString();

    EXPECT_TRUE (list->getBlacklistedFiles().contains (crashing)) << list->getBlacklistedFiles().joinIntoString ("\n");

    bool velundaKnown = false;

    for (const auto& type : list->getTypes())
        velundaKnown = velundaKnown || (type.name == "Velunda" && type.fileOrIdentifier == found);

    EXPECT_TRUE (velundaKnown) << settingsFile().loadFileAsString();
    EXPECT_TRUE (host->isRunning());
    EXPECT_NE (desktop.findWindow ("Tarsoma"), 0u);
}

//==============================================================================
/** Tarsoma.exe on graphs under the names of the table that Windows can give a file. */
class TarsomaOnWindowsUserPath : public TarsomaOnWindows, public testing::WithParamInterface<UserPath>
{
};

TEST_P (TarsomaOnWindowsUserPath, OpensInEveryWaySavesAndReopensTheGraphAsUnderAnAsciiName)
{
    const auto graphFile = GetParam().in (folder.get(), ".filtergraph");
    ASSERT_TRUE (graphFile.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FILTERGRAPH/>\n"));
    const auto handWritten = graphFile.loadFileAsString();
    const auto title = graphFile.getFileName() + " - Tarsoma";

    auto window = startHost ({ WinePrefix::windowsPath (graphFile) }, title);
    ASSERT_NE (window, 0u) << "no window titled after the graph";

    const auto startNewGraph = [&] { return titleAfter ("Tarsoma", [&] { desktop.pressControlKey (window, "n"); }); };

    // File > Open...: Windows' file dialog offers the file last opened, taken with the Return key.
    ASSERT_TRUE (startNewGraph());
    EXPECT_TRUE (titleAfter (title, [&] {
        auto chooser = desktop.findWindow ("Load a graph");

        if (chooser == 0)
        {
            desktop.pressControlKey (window, "o");
            chooser = desktop.waitForWindow ("Load a graph", windowTimeLimitMs / 4);
        }

        if (chooser != 0)
            desktop.pressKeys (chooser, { "Return" });
    })) << "File > Open...";

    // File > Open recent file, its newest entry: "New", "Open...", "Open recent file", then the
    // submenu's first entry. A click on the menu bar while the last menu closes only ends that one.
    ASSERT_TRUE (startNewGraph());
    EXPECT_TRUE (titleAfter (title, [&] {
        const auto windowsBefore = desktop.countShownWindows();

        for (int click = 0; click < 4 && desktop.countShownWindows() <= windowsBefore; ++click)
        {
            desktop.click (desktop.getScreenBounds (window).getTopLeft() + juce::Point<int> (12, 10));
            pumpUntil ([&] { return desktop.countShownWindows() > windowsBefore; }, 5000);
        }

        desktop.pressKeys (window, { "Down", "Down", "Down", "Right", "Return" });
    })) << "File > Open recent file";

    // Dropped from another program, as from the file manager.
    ASSERT_TRUE (startNewGraph());
    EXPECT_TRUE (titleAfter (title, [&] {
        desktop.dropFiles (window, { graphFile.getFullPathName() }, desktop.getScreenBounds (window).getCentre());
    })) << "dropped";

    ASSERT_TRUE (save (window, [&] { return graphFile.loadFileAsString() != handWritten; })) << "Ctrl+S saved nothing";
    ASSERT_TRUE (closeHost (window));
    EXPECT_NE (juce::parseXMLIfTagMatches (graphFile, "FILTERGRAPH"), nullptr);

    // The settings remember the graph, and the next start opens it again.
    EXPECT_EQ (readSetting ("recentFilterGraphFiles"), WinePrefix::windowsPath (graphFile)) << settingsFile().loadFileAsString();
    window = startHost ({}, title);
    ASSERT_NE (window, 0u) << "the most recent graph was not opened";
    EXPECT_TRUE (closeHost (window));
}

INSTANTIATE_TEST_SUITE_P (UserPaths, TarsomaOnWindowsUserPath, testing::ValuesIn (UserPath::windowsTable()), UserPath::testName);

namespace
{
/** The rows of the Windows table with these labels. Booting a Wine prefix and starting the host
    under it take most of a row's time, so the slower cases take the rows whose names Windows
    handles in ways of their own: beyond its legacy code page (CJK), beyond 16 bits a character
    (the emoji), "%" (which Windows expands in paths of its settings), length, and folders.
*/
std::vector<UserPath> windowsRows (std::initializer_list<const char*> labels)
{
    std::vector<UserPath> rows;

    for (const auto& path : UserPath::windowsTable())
        for (const auto* label : labels)
            if (path.label == label)
                rows.push_back (path);

    return rows;
}
} // namespace

/** Tarsoma.exe scanning a VST3 bundle in a folder of such a name. */
class TarsomaOnWindowsScanOfUserPath : public TarsomaOnWindowsUserPath
{
};

TEST_P (TarsomaOnWindowsScanOfUserPath, FindsThePluginInProcessAndInTheWorker)
{
    const auto bundle = GetParam().in (folder.get(), {}).getChildFile ("Velunda.vst3");
    ASSERT_TRUE (windowsProducts.getChildFile ("Velunda.vst3").copyDirectoryTo (bundle));
    const auto library = WinePrefix::windowsPath (bundle.getChildFile ("Contents/x86_64-win/Velunda.vst3"));

    for (const auto* mode : { "0", "1" })
    {
        SCOPED_TRACE (juce::String (mode) == "0" ? "in process" : "in the worker");

        // Each scan starts from a list that does not know the plug-in yet.
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (settingsFile().replaceWithText (juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                                                   "  <VALUE name=\"pluginScanMode\" val=\"")
                                                     + mode + "\"/>\n</PROPERTIES>\n"));

        const auto window = startHost ({}, "Tarsoma");
        ASSERT_NE (window, 0u);
        const auto canvas = desktop.getScreenBounds (window).getCentre();
        ASSERT_TRUE (desktop.dropFiles (window, { bundle.getParentDirectory().getFullPathName() }, canvas)) << "the window took no drop";

        // The known list, beside the built-in nodes, is saved as soon as it changes.
        const auto found = [&] {
            const auto list = readKnownList (settingsFile());
            const auto type = list != nullptr ? list->getTypeForFile (library) : nullptr;
            return type != nullptr && type->name == "Velunda";
        };
        EXPECT_TRUE (pumpUntil (found, windowTimeLimitMs)) << settingsFile().loadFileAsString();

        // The drop also put the plug-in into the graph, whose changes the host would ask to save.
        prefix->killServer();
        host.reset();
    }
}

INSTANTIATE_TEST_SUITE_P (UserPaths,
                          TarsomaOnWindowsScanOfUserPath,
                          testing::ValuesIn (windowsRows ({ "Cjk", "Emoji", "LongName", "Folders" })),
                          UserPath::testName);

/** Tarsoma.exe for a Windows user whose profile folder, where its settings live (and where it
    keeps aside a settings file it cannot read), has such a name.
*/
class TarsomaOnWindowsProfileOfUserPath : public TarsomaOnWindowsUserPath
{
protected:
    juce::String windowsUserName() const override { return GetParam().relativePath; }
};

TEST_P (TarsomaOnWindowsProfileOfUserPath, StartsAgainAndAgainWithItsSettingsInTheProfile)
{
    ASSERT_TRUE (prefix->getProfile().isDirectory()) << "Wine made no profile folder of that name";
    const auto graph = prefix->getProfile().getChildFile ("in profile.filtergraph");
    ASSERT_TRUE (graph.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FILTERGRAPH/>\n"));
    // Named as the user sees it, on drive C:.
    const auto windowsGraph = "C:\\users\\" + GetParam().relativePath + "\\in profile.filtergraph";

    // A settings file cut short, which the first start keeps aside in the profile.
    const juce::String cutShort ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><PROPERTIES><VALUE name=");
    ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (settingsFile().replaceWithText (cutShort));

    // The first start writes the settings file that every later start reads.
    for (int start = 0; start < 3; ++start)
    {
        SCOPED_TRACE ("start " + std::to_string (start + 1));
        const auto window =
            startHost (start == 0 ? juce::StringArray (windowsGraph) : juce::StringArray(), "in profile.filtergraph - Tarsoma");
        ASSERT_NE (window, 0u) << "no window titled after the graph";
        ASSERT_TRUE (closeHost (window));
        ASSERT_TRUE (settingsFile().existsAsFile()) << prefix->getProfile().getFullPathName();
        EXPECT_EQ (readSetting ("recentFilterGraphFiles"), windowsGraph) << settingsFile().loadFileAsString();

        // The framework's LV2 hosting reads the descriptions it writes to the profile's temporary
        // folder at every start; it reports each it could not read.
        EXPECT_FALSE (hostOutput.loadFileAsString().contains ("lilv_world_load")) << "an LV2 file that could not be read";
    }

    EXPECT_EQ (settingsFile().getSiblingFile ("Tarsoma.settings.unreadable").loadFileAsString(), cutShort);
}

// A profile folder is one name: the rows without folders.
INSTANTIATE_TEST_SUITE_P (UserPaths,
                          TarsomaOnWindowsProfileOfUserPath,
                          testing::ValuesIn (windowsRows ({ "Cjk", "Emoji", "UrlCharacters", "LongName" })),
                          UserPath::testName);
