// The per-plug-in auto-scale lines of "autoScalePlugins" and the default they override.

#include "HostTestSupport.h"
#include "document/AutoScale.h"

#include <gtest/gtest.h>

using namespace host_testing;

namespace
{
// Only the two fields the tests vary are set; every other field keeps its default.
juce::PluginDescription describe (const juce::String& format, const juce::String& identifier)
{
    juce::PluginDescription d;
    d.pluginFormatName = format;
    d.fileOrIdentifier = identifier;
    return d;
}

struct ModeCase
{
    const char* identifier;
    AutoScaleMode mode;
};

/** The mode the settings' lines give each identifier. */
void expectModes (const juce::PropertiesFile& settings, std::initializer_list<ModeCase> cases)
{
    // The identifier is streamed into the failure message so a wrong mode names its line.
    for (const auto& c : cases)
        EXPECT_EQ (getPluginAutoScale (settings, c.identifier), c.mode) << c.identifier;
}
} // namespace

TEST (AutoScale, ReadsTheModeAfterTheIdentifiersColon)
{
    HostEnvironment host;
    auto& settings = *host.settings;
    // Blank and whitespace-only lines are skipped, and the mode follows the last colon, so
    // "urn:lv2:e:0" is read as identifier "urn:lv2:e" with mode 0. Here 1 means disabled, 0
    // enabled, and 2, nothing, an unlisted identifier or an empty one all mean useDefault.
    settings.setValue ("autoScalePlugins", "\n  \n/x/A.vst3:1\n/x/B.vst3:0\n/x/C.vst3:2\n/x/D.vst3:\nurn:lv2:e:0");

    expectModes (settings, {
                               { "/x/A.vst3", AutoScaleMode::disabled },
                               { "/x/B.vst3", AutoScaleMode::enabled },
                               { "/x/C.vst3", AutoScaleMode::useDefault },
                               { "/x/D.vst3", AutoScaleMode::useDefault },
                               { "urn:lv2:e", AutoScaleMode::enabled },
                               { "/x/Z.vst3", AutoScaleMode::useDefault },
                               { "", AutoScaleMode::useDefault },
                           });
}

TEST (AutoScale, APluginsLineOverridesTheDefaultForVstAndLv2Only)
{
    HostEnvironment host;
    auto& settings = *host.settings;
    const auto velunda = host.velunda();
    // A ":1" line disables scaling for this plug-in whatever "autoScalePluginWindows" says.
    settings.setValue ("autoScalePlugins", velunda.fileOrIdentifier + ":1");

    for (const bool byDefault : { false, true })
    {
        settings.setValue ("autoScalePluginWindows", byDefault);
        EXPECT_FALSE (shouldAutoScale (settings, velunda));
        // makeDpiGuard returns null when the plug-in is not to be scaled and non-null when it is,
        // as checked against this null further down.
        EXPECT_EQ (makeDpiGuard (settings, velunda), nullptr);
        // An LV2 plug-in with no line of its own follows the default.
        EXPECT_EQ (shouldAutoScale (settings, describe ("LV2", "urn:other")), byDefault);
        // Internal plug-ins are never scaled, even when the default is on.
        EXPECT_FALSE (shouldAutoScale (settings, describe ("Internal", "")));
    }

    // Neither a line naming the internal plug-in nor a line with an empty identifier turns scaling
    // on for it.
    settings.setValue ("autoScalePlugins", "Audio Input:0\n:0");
    EXPECT_FALSE (shouldAutoScale (settings, describe ("Internal", "Audio Input")));

    settings.setValue ("autoScalePlugins", velunda.fileOrIdentifier + ":0");
    settings.setValue ("autoScalePluginWindows", false);
    EXPECT_TRUE (shouldAutoScale (settings, velunda));
    EXPECT_NE (makeDpiGuard (settings, velunda), nullptr);
}

TEST (AutoScale, SettingWritesReplacesAndRemovesThePluginsLine)
{
    HostEnvironment host;
    auto& settings = *host.settings;
    settings.setValue ("autoScalePlugins", "/x/A.vst3:1\n\n/x/B.vst3:0");

    // Setting useDefault on an identifier that has no line adds nothing, but the value is still
    // rewritten without its blank line.
    setPluginAutoScale (settings, "/x/C.vst3", AutoScaleMode::useDefault);
    EXPECT_EQ (settings.getValue ("autoScalePlugins"), "/x/A.vst3:1\n/x/B.vst3:0");

    setPluginAutoScale (settings, "/x/C.vst3", AutoScaleMode::enabled);
    // A new line goes at the end, and enabled is written as 0.
    EXPECT_EQ (settings.getValue ("autoScalePlugins"), "/x/A.vst3:1\n/x/B.vst3:0\n/x/C.vst3:0");

    setPluginAutoScale (settings, "/x/C.vst3", AutoScaleMode::disabled);
    // An existing line is replaced where it stands.
    EXPECT_EQ (settings.getValue ("autoScalePlugins"), "/x/A.vst3:1\n/x/B.vst3:0\n/x/C.vst3:1");

    setPluginAutoScale (settings, "/x/A.vst3", AutoScaleMode::useDefault);
    // useDefault removes the line, and the remaining lines keep their order.
    EXPECT_EQ (settings.getValue ("autoScalePlugins"), "/x/B.vst3:0\n/x/C.vst3:1");
    EXPECT_EQ (getPluginAutoScale (settings, "/x/C.vst3"), AutoScaleMode::disabled);
}

TEST (AutoScale, AnIdentifierThatBeginsAnotherReadsAndWritesOnlyItsOwnLine)
{
    HostEnvironment host;
    auto& settings = *host.settings;
    // Some identifiers here begin with another identifier or contain colons; a lookup by prefix,
    // or one split at the first colon, would pick the wrong line.
    settings.setValue ("autoScalePlugins", "http://x.org/delay#stereo:1\nurn:a:b:1\n/y/x/A.vst3:1\nhttp://x.org/delay:0\nurn:a:0");

    expectModes (settings, {
                               { "http://x.org/delay", AutoScaleMode::enabled },
                               { "http://x.org/delay#stereo", AutoScaleMode::disabled },
                               { "http://x.org/del", AutoScaleMode::useDefault },
                               { "urn:a", AutoScaleMode::enabled },
                               { "urn:a:b", AutoScaleMode::disabled },
                               { "/x/A.vst3", AutoScaleMode::useDefault },
                               { "/y/x/A.vst3", AutoScaleMode::disabled },
                           });

    setPluginAutoScale (settings, "urn:a", AutoScaleMode::disabled);
    setPluginAutoScale (settings, "http://x.org/delay", AutoScaleMode::useDefault);
    setPluginAutoScale (settings, "/x/A.vst3", AutoScaleMode::enabled);
    EXPECT_EQ (settings.getValue ("autoScalePlugins"), "http://x.org/delay#stereo:1\nurn:a:b:1\n/y/x/A.vst3:1\nurn:a:1\n/x/A.vst3:0");
}
