// The built Tarsoma on a JACK server of the test's own (the dummy backend needs no sound card):
// the device set-up kept in the settings is the one a later start opens, seen in the server's graph.

#include "JackServer.h"
#include "TarsomaProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

namespace
{
std::unique_ptr<juce::XmlElement> readXmlSetting (const juce::File& home, const juce::String& key)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Tarsoma";
    options.filenameSuffix = "settings";
    options.doNotSave = true;
    return juce::PropertiesFile (TarsomaProcess::settingsFileFor (home), options).getXmlValue (key);
}
} // namespace

TEST (AudioDeviceTest, ASecondStartOpensTheJackSetUpTheFirstKept)
{
    JackServer server;
    ASSERT_TRUE (server.waitUntilReady()) << server.describeFailure();
    const auto systemPorts = server.getPorts();
    ASSERT_EQ (systemPorts.size(), 4) << systemPorts.joinIntoString (", ");

    // Only the second playback channel is chosen, which the framework's default set-up, feeding
    // every channel, would not give.
    testing_support::TemporaryFolder home;
    TarsomaProcess::writeJackSetup (home.get(), "audioDeviceOutChans=\"10\"");
    const auto environment = TarsomaProcess::jackEnvironment (server.getName());

    const juce::StringArray expectedConnections { "JUCEJack:out_2 -> system:playback_2", "system:capture_1 -> JUCEJack:in_1",
                                                  "system:capture_2 -> JUCEJack:in_2" };

    const auto runHost = [&] {
        TarsomaProcess host (home.get(), {}, {}, environment);
        ASSERT_TRUE (host.waitForWindow()) << host.getErrorOutput();
        EXPECT_TRUE (pollUntil ([&] { return server.getConnections() == expectedConnections; }))
            << server.getConnections().joinIntoString ("\n");

        host.requestClose();
        EXPECT_EQ (host.waitForExit(), 0) << host.getErrorOutput();

        // The host's client has left the server before the next one comes under the same name.
        EXPECT_TRUE (pollUntil ([&] { return server.getPorts() == systemPorts; })) << server.getPorts().joinIntoString (", ");
    };

    for (const auto* start : { "first start", "second start" })
    {
        SCOPED_TRACE (start);
        runHost();

        // The settings still name the same set-up after the host has quit.
        const auto state = readXmlSetting (home.get(), "audioDeviceState");
        ASSERT_NE (state, nullptr);
        EXPECT_TRUE (state->hasTagName ("DEVICESETUP"));
        EXPECT_EQ (state->getStringAttribute ("deviceType"), "JACK");
        EXPECT_EQ (state->getStringAttribute ("audioOutputDeviceName"), "system");
        EXPECT_EQ (state->getStringAttribute ("audioDeviceOutChans"), "10");
    }
}
