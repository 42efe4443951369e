// The built Tarsoma quitting on a desktop with a window manager (openbox on a display of the
// test's own), as a user quits it, from a graph that opens every window kind of every node: the
// plug-in's five windows, and the built-in nodes' one modal "Audio Settings" dialog, which takes
// every key while it is up. Each way of quitting ends the host cleanly, its settings written.

#include "DesktopUser.h"
#include "TarsomaProcess.h"
#include "TestSupport.h"
#include "WindowManager.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
const juce::String graphTitle ("every-window.filtergraph - Tarsoma");

/** Audio Input, Velunda and Audio Output, each with its "Normal", "Generic", "Programs", "IO" and
    "Debug" windows saved open.
*/
bool writeGraphWithEveryWindowOpen (const juce::File& file)
{
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> velunda;
    vst3.findAllTypesForFile (velunda, VELUNDA_VST3_PATH);

    if (velunda.size() != 1)
    {
        ADD_FAILURE() << "Velunda.vst3 not found at " << VELUNDA_VST3_PATH;
        return false;
    }

    juce::XmlElement graph ("FILTERGRAPH");
    int uid = 0;

    for (const auto* name : { "Audio Input", "Velunda", "Audio Output" })
    {
        auto description = *velunda[0];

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

        int place = 0;

        for (const auto* kind : { "Normal", "Generic", "Programs", "IO", "Debug" })
        {
            filter->setAttribute ("uiLastX_" + juce::String (kind), 40 + 60 * place);
            filter->setAttribute ("uiLastY_" + juce::String (kind), 40 + 30 * place++);
            filter->setAttribute ("uiopen_" + juce::String (kind), 1);
        }

        filter->addChildElement (description.createXml().release());
    }

    return graph.writeTo (file);
}

juce::StringArray readSettingNames (const juce::File& home)
{
    juce::StringArray names;

    if (const auto xml = juce::parseXMLIfTagMatches (TarsomaProcess::settingsFileFor (home), "PROPERTIES"))
        for (const auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            names.add (value->getStringAttribute ("name"));

    return names;
}
} // namespace

class QuitDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (manager.waitUntilReady()) << "openbox did not start (scripts/install-deps.sh installs it): " << manager.getOutput();
        ASSERT_TRUE (desktop.isConnected());
    }

    WindowManager manager;
    DesktopUser desktop;
};

TEST_F (QuitDesktopTest, EveryWayOfQuittingEndsTheHostWithEveryWindowOpen)
{
    struct Windows
    {
        unsigned long main, audioSettings;
    };

    struct Case
    {
        const char* name;
        void (*quit) (const DesktopUser&, const Windows&);
    };

    const Case cases[] = {
        { "Ctrl+Q in the Audio Settings dialog",
          [] (const DesktopUser& user, const Windows& w) { user.pressControlKey (w.audioSettings, "q"); } },
        { "Ctrl+Q in the main window",
          [] (const DesktopUser& user, const Windows& w) {
              user.activate (w.main);
              user.pressControlKeyInFocus ("q");
          } },
        { "the main window's close request", [] (const DesktopUser& user, const Windows& w) { user.requestClose (w.main); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testing_support::TemporaryFolder home;
        const auto graphFile = home.file ("every-window.filtergraph");
        ASSERT_TRUE (writeGraphWithEveryWindowOpen (graphFile));

        TarsomaProcess host (home.get(), { graphFile.getFullPathName() });
        ASSERT_TRUE (host.waitForWindow()) << host.getErrorOutput();
        ASSERT_TRUE (host.waitForTitle (graphTitle)) << host.getTitle() << "\n" << host.getErrorOutput();

        ASSERT_TRUE (host.waitForWindowTitled ("Velunda (VST3)")) << host.getErrorOutput();
        ASSERT_TRUE (host.waitForWindowTitled ("Audio Settings")) << host.getErrorOutput();
        const Windows windows { host.findWindow (graphTitle), host.findWindow ("Audio Settings") };
        ASSERT_NE (windows.main, 0u);
        ASSERT_NE (windows.audioSettings, 0u);

        // The settings file is written as the host quits: the window's place only then.
        ASSERT_FALSE (readSettingNames (home.get()).contains ("mainWindowPos"));

        // A key or request that comes while the host is still busy (on a loaded machine) may be
        // missed, as a user's may: it is given again until the host has ended.
        std::optional<int> exitCode;

        for (int attempt = 0; attempt < 3 && ! exitCode.has_value() && host.isRunning(); ++attempt)
        {
            c.quit (desktop, windows);
            exitCode = host.waitForExit (30000);
        }

        EXPECT_EQ (exitCode, 0) << host.getErrorOutput();

        const auto written = readSettingNames (home.get());
        EXPECT_TRUE (written.contains ("mainWindowPos")) << written.joinIntoString (", ");
        EXPECT_TRUE (written.contains ("audioDeviceState")) << written.joinIntoString (", ");
    }
}
