// The built-in Audio Input and Audio Output nodes, made through the same format paths as plug-ins.

#include "HostTestSupport.h"
#include "formats/InternalPluginFormat.h"

#include <gtest/gtest.h>

using namespace host_testing;
using IOProcessor = juce::AudioProcessorGraph::AudioGraphIOProcessor;

namespace
{
/** The 32-bit string hash: h = 31 h + code point, character by character. */
int stringHash (const char* text)
{
    // Unsigned arithmetic makes the multiply wrap modulo 2^32 without undefined overflow; for
    // "ab", h goes to 97, then to 31 × 97 + 98 = 3105.
    juce::uint32 h = 0;

    // Each byte goes in through unsigned char, so bytes of 0x80 and above add 128 to 255 rather
    // than a negative value.
    for (auto* c = text; *c != 0; ++c)
        h = 31u * h + (juce::uint32) (unsigned char) *c;

    // The wrapped value is reinterpreted as the signed id that the descriptions carry.
    return (int) h;
}

IOProcessor::IODeviceType typeOf (const juce::AudioPluginInstance& instance)
{
    // A reference dynamic_cast throws std::bad_cast, which fails the test, when the instance is
    // not a graph I/O processor.
    return dynamic_cast<const IOProcessor&> (instance).getType();
}
} // namespace

TEST (InternalPluginFormat, DescribesAudioInputThenAudioOutput)
{
    const InternalPluginFormat format;
    const auto& descriptions = format.getDescriptions();
    // ASSERT rather than EXPECT, because the loop below indexes both entries.
    ASSERT_EQ (descriptions.size(), 2u);

    const char* names[] = { "Audio Input", "Audio Output" };

    for (size_t i = 0; i < 2; ++i)
    {
        const auto& d = descriptions[i];
        SCOPED_TRACE (names[i]);
        EXPECT_EQ (d.name, names[i]);
        EXPECT_EQ (d.descriptiveName, "");
        EXPECT_EQ (d.pluginFormatName, "Internal");
        EXPECT_EQ (d.category, "I/O devices");
        EXPECT_EQ (d.manufacturerName, "JUCE");
        EXPECT_EQ (d.version, "1.0");
        EXPECT_EQ (d.fileOrIdentifier, "");
        // Both identifiers must equal the hash of the name, so each id follows from the name
        // alone.
        EXPECT_EQ (d.uniqueId, stringHash (names[i]));
        EXPECT_EQ (d.deprecatedUid, stringHash (names[i]));
        EXPECT_FALSE (d.isInstrument);
        EXPECT_FALSE (d.hasSharedContainer);
        EXPECT_FALSE (d.hasARAExtension);
        EXPECT_EQ (d.numInputChannels, 0);
        EXPECT_EQ (d.numOutputChannels, 0);
        EXPECT_EQ (d.lastFileModTime, juce::Time());
        EXPECT_EQ (d.lastInfoUpdateTime, juce::Time());
    }

    // The two names hash to different values, so the ids tell the two nodes apart.
    EXPECT_NE (descriptions[0].uniqueId, descriptions[1].uniqueId);
}

TEST (InternalPluginFormat, CreatesByNameIgnoringCaseThroughTheFormatManager)
{
    HostEnvironment host;
    const InternalPluginFormat internal;

    // The format manager used here is the host's, not this object. Only the lowered name differs
    // from the real Audio Output description, so success shows that the lookup ignores case.
    auto output = internal.getDescriptions()[1];
    output.name = "audio output";

    juce::String error;
    auto instance = host.formatManager.createPluginInstance (output, sampleRate, blockSize, error);
    ASSERT_NE (instance, nullptr) << error;
    EXPECT_EQ (typeOf (*instance), IOProcessor::audioOutputNode);

    auto midiInput = internal.getDescriptions()[0];
    // A name that neither built-in node has must fail with exactly this message.
    midiInput.name = "MIDI Input";
    EXPECT_EQ (host.formatManager.createPluginInstance (midiInput, sampleRate, blockSize, error), nullptr);
    EXPECT_EQ (error, "Invalid internal plugin name");

    // The asynchronous path reports the same.
    bool called = false;
    // The callback captures by reference. pumpUntil keeps the message loop running until the
    // callback has set called, and the assertion fails if that never happens.
    host.formatManager.createPluginInstanceAsync (midiInput, sampleRate, blockSize,
                                                  [&] (std::unique_ptr<juce::AudioPluginInstance> result, const juce::String& message) {
                                                      called = true;
                                                      EXPECT_EQ (result, nullptr);
                                                      EXPECT_EQ (message, "Invalid internal plugin name");
                                                  });
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return called; }));
}

TEST (InternalPluginFormat, EveryCreationGivesANewInstance)
{
    const InternalPluginFormat format;
    auto first = format.createInstanceNow ("Audio Input");
    auto second = format.createInstanceNow ("Audio Input");

    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    // Distinct pointers show that no instance is shared or cached between calls.
    EXPECT_NE (first.get(), second.get());
    EXPECT_EQ (typeOf (*first), IOProcessor::audioInputNode);
    // A near miss of a valid name is refused, so matching is on the whole name.
    EXPECT_EQ (format.createInstanceNow ("Audio Inputs"), nullptr);
}

TEST (InternalPluginFormat, OffersNothingToAScan)
{
    InternalPluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    // Even a real plug-in bundle yields no descriptions from this format.
    format.findAllTypesForFile (found, VELUNDA_VST3_PATH);

    EXPECT_TRUE (found.isEmpty());
    EXPECT_FALSE (format.canScanForPlugins());
    EXPECT_TRUE (format.isTrivialToScan());
    EXPECT_EQ (format.getDefaultLocationsToSearch().getNumPaths(), 0);
    EXPECT_TRUE (format.searchPathsForPlugins (juce::FileSearchPath ("/usr/lib/lv2"), true, false).isEmpty());
    EXPECT_EQ (format.getName(), "Internal");
    // The identifier comes back unchanged as the name.
    EXPECT_EQ (format.getNameOfPluginFromIdentifier ("anything"), "anything");
    EXPECT_FALSE (format.requiresUnblockedMessageThreadDuringCreation ({}));
}
