// Feeds the built Tarsoma files made by mutating the ones it saves itself: its graph files, its
// settings file and the plug-in states inside its graphs, each named with a name of the user-path
// table. Every run starts the host as a user does, lets it open what it was given, asks it to
// quit and records what happened: a clean quit, another exit code, an end by a signal, or a host
// that did not quit. Whatever did not end cleanly is kept for a look. Long: run it with
// scripts/mutation-run.sh, not with the test command.

#include "DesktopUser.h"
#include "HostTestSupport.h"
#include "TarsomaProcess.h"
#include "UserPath.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>

using namespace host_testing;
using testing_support::UserPath;

namespace
{
int environmentInt (const char* name, int fallback)
{
    const auto text = juce::SystemStats::getEnvironmentVariable (name, {});
    return text.isEmpty() ? fallback : text.getIntValue();
}

/** The alerts a start may leave on screen, which a user answers before the host can quit. */
const char* const alertTitles[] { "Failed to open file...", "Couldn't create plugin", "Couldn't restore plugin state" };

/** A graph as the host saves it: Velunda with a filter, an LV2 delay, wires and window memory. */
juce::File saveSeedGraph (HostEnvironment& host, const juce::File& folder)
{
    auto document = host.makeGraph();
    prepareStereo (document->graph);

    const auto wav = UserPath::table().front().in (folder, ".wav");
    testing_support::writeWav (wav, testing_support::decayingResponse (2, 2000, 40, 11), sampleRate);

    document->addPluginAt (PluginChoice (host.velunda()), { 0.3, 0.4 });
    document->addPluginAt (PluginChoice (host.lv2 (mdaDelayUri)), { 0.7, 0.6 });
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return document->graph.getNumNodes() == 4; }));

    auto* velunda = findNode (document->graph, "Velunda");
    auto* delay = findNode (document->graph, host.lv2 (mdaDelayUri).name);

    if (velunda == nullptr || delay == nullptr)
        return {};

    loadFilterIntoVelunda (dynamic_cast<juce::AudioPluginInstance&> (*velunda->getProcessor()), wav);
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return velunda->getProcessor()->getLatencySamples() == 40; }));

    connectStereo (document->graph, findNode (document->graph, "Audio Input")->nodeID, velunda->nodeID);
    connectStereo (document->graph, velunda->nodeID, delay->nodeID);
    connectStereo (document->graph, delay->nodeID, findNode (document->graph, "Audio Output")->nodeID);
    delay->properties.set ("uiLastX_Generic", 300);
    delay->properties.set ("uiLastY_Generic", 40);
    delay->properties.set ("uiopen_Generic", false);

    const auto file = folder.getChildFile ("seed.filtergraph");
    EXPECT_TRUE (document->saveDocument (file).wasOk());
    return file;
}

/** One mutation of the bytes: flips, a cut, a deleted, repeated or foreign run, a changed number. */
juce::MemoryBlock mutate (const juce::MemoryBlock& original, juce::Random& random)
{
    auto bytes = original;
    const auto size = (int) bytes.getSize();

    if (size == 0)
        return bytes;

    const auto position = random.nextInt (size);
    const auto length = 1 + random.nextInt (juce::jmin (size - position, 64));

    switch (random.nextInt (7))
    {
        case 0:
            for (int flips = 1 + random.nextInt (8); --flips >= 0;)
                bytes[(size_t) random.nextInt (size)] ^= (char) (1 << random.nextInt (8));
            break;

        case 1:
            bytes.setSize ((size_t) position);
            break;

        case 2:
            bytes.removeSection ((size_t) position, (size_t) length);
            break;

        case 3:
            for (int copies = 1 + random.nextInt (50); --copies >= 0;)
                bytes.insert (static_cast<const char*> (original.getData()) + position, (size_t) length, (size_t) position);
            break;

        case 4:
        {
            const char* pieces[] { "<",
                                   ">",
                                   "\"",
                                   "&",
                                   "&#0;",
                                   "<!--",
                                   "]]>",
                                   "<FILTER>",
                                   "</FILTER>",
                                   "<STATE>",
                                   "\xff\xfe",
                                   "\xc3",
                                   "99999999999999999999",
                                   "-1",
                                   "-2147483648",
                                   "4096",
                                   "\n" };
            const juce::String piece (juce::CharPointer_UTF8 (pieces[random.nextInt ((int) std::size (pieces))]));
            bytes.insert (piece.toRawUTF8(), piece.getNumBytesAsUTF8(), (size_t) position);
            break;
        }

        case 5:
        {
            // A decimal number replaced by another, small or huge.
            const auto text = bytes.toString();
            const auto start = text.indexOfAnyOf ("0123456789", position);

            if (start >= 0)
            {
                auto end = start;

                while (end < text.length() && juce::CharacterFunctions::isDigit (text[end]))
                    ++end;

                const juce::String numbers[] { "0", "-1", "1e308", "2147483648", "999999999999", "0.5", "" };
                const auto replaced = text.replaceSection (start, end - start, numbers[random.nextInt ((int) std::size (numbers))]);
                bytes = juce::MemoryBlock (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
            }

            break;
        }

        default:
        {
            // A line moved to another place.
            auto lines = juce::StringArray::fromLines (bytes.toString());

            if (lines.size() > 1)
                lines.move (random.nextInt (lines.size()), random.nextInt (lines.size()));

            const auto joined = lines.joinIntoString ("\r\n");
            bytes = juce::MemoryBlock (joined.toRawUTF8(), joined.getNumBytesAsUTF8());
            break;
        }
    }

    return bytes;
}

/** The graph text with one node's state bytes mutated and encoded again, so that they pass the
    host's checks of the text and reach the plug-in.
*/
juce::MemoryBlock mutateAState (const juce::File& graph, juce::Random& random)
{
    const auto xml = juce::parseXML (graph);
    juce::Array<juce::XmlElement*> states;

    for (auto* filter : xml->getChildWithTagNameIterator ("FILTER"))
        if (auto* state = filter->getChildByName ("STATE"); state != nullptr && state->getAllSubText().length() > 4)
            states.add (state);

    if (auto* state = states[random.nextInt (states.size())])
    {
        juce::MemoryBlock bytes;
        bytes.fromBase64Encoding (state->getAllSubText());
        const auto mutated = mutate (bytes, random);
        state->deleteAllTextElements();
        state->addTextElement (mutated.toBase64Encoding());
    }

    const auto text = xml->toString();
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

/** What a run of the host came to. */
juce::String runHost (const juce::File& home, const juce::StringArray& arguments, juce::String& errors)
{
    TarsomaProcess host (home, arguments, {}, TarsomaProcess::jackEnvironment ("tarsoma-mutation-run-no-server"));
    const auto finish = [&] (const juce::String& outcome) {
        errors = host.getErrorOutput();
        return outcome;
    };

    if (! host.waitForWindow (60000))
        return finish (host.isRunning() ? "no window within 60 s" : "ended before its window showed");

    // Time to open what it was given, show its alerts and fall over if it is going to.
    juce::Thread::sleep (1500);

    if (! host.isRunning())
        return finish ("ended while opening");

    const auto opened = host.getTitle() != "Tarsoma";
    juce::String what (opened ? "opened, " : "opened nothing, ");
    const DesktopUser watcher;

    for (const auto* title : alertTitles)
        if (watcher.findWindow (title) != 0)
            what << "said \"" << title << "\", ";

    host.requestClose();

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (const auto code = host.waitForExit (20000))
            return finish (what + (*code == 0 ? "quit cleanly" : "quit with exit code " + juce::String (*code)));

        if (! host.isRunning())
            return finish (what + "ended by a signal while quitting");

        // An alert holds the quit until it is answered, as a user would.
        const DesktopUser desktop;

        for (const auto* title : alertTitles)
            if (const auto alert = desktop.findWindow (title))
                desktop.pressKeys (alert, { "Return" });

        host.requestClose();
    }

    return finish (what + "did not quit");
}
} // namespace

TEST (MutationRun, TheHostSurvivesMutantsOfTheFilesItSaves)
{
    const auto count = environmentInt ("MUTATION_COUNT", 300);
    const auto shard = environmentInt ("MUTATION_SHARD", 0);
    const auto shards = environmentInt ("MUTATION_SHARDS", 1);
    const auto findings = juce::File (juce::SystemStats::getEnvironmentVariable ("MUTATION_FINDINGS", "/tmp/tarsoma-mutation-findings"));
    findings.createDirectory();

    HostEnvironment host;
    const auto seedGraph = saveSeedGraph (host, host.folder.file ("seed"));
    ASSERT_TRUE (seedGraph.existsAsFile());

    // The settings file as the host writes it, after a run that opened the seed graph.
    const testing_support::TemporaryFolder seedHome;
    juce::String errors;
    ASSERT_EQ (runHost (seedHome.get(), { seedGraph.getFullPathName() }, errors), "opened, quit cleanly") << errors;
    juce::MemoryBlock seedSettings, seedGraphBytes;
    ASSERT_TRUE (TarsomaProcess::settingsFileFor (seedHome.get()).loadFileAsData (seedSettings));
    ASSERT_TRUE (seedGraph.loadFileAsData (seedGraphBytes));

    std::map<juce::String, std::map<juce::String, int>> tally;
    const char* const kinds[] { "graph", "settings", "state" };

    for (int i = shard; i < count; i += shards)
    {
        juce::Random random (environmentInt ("MUTATION_SEED", 1000) + i);
        const juce::String kind (kinds[i % 3]);
        const auto& name = UserPath::table()[(size_t) (i / 3) % UserPath::table().size()];

        const testing_support::TemporaryFolder folder;
        const auto home = kind == "settings" ? name.in (folder.get(), {}) : folder.file ("home");
        home.createDirectory();
        const auto settings = TarsomaProcess::settingsFileFor (home);
        settings.getParentDirectory().createDirectory();

        const auto mutant =
            kind == "state" ? mutateAState (seedGraph, random) : mutate (kind == "graph" ? seedGraphBytes : seedSettings, random);
        const auto graph = kind == "settings" ? seedGraph : name.in (folder.get(), ".filtergraph");

        if (kind == "settings")
            settings.replaceWithData (mutant.getData(), mutant.getSize());
        else
            graph.replaceWithData (mutant.getData(), mutant.getSize());

        auto outcome = runHost (home, kind == "settings" ? juce::StringArray() : juce::StringArray (graph.getFullPathName()), errors);

        if (settings.getSiblingFile ("Tarsoma.settings.unreadable").exists())
            outcome = "settings set aside, " + outcome;

        ++tally[kind][outcome];
        std::cout << "run " << i << " " << kind << " " << name.label << ": " << outcome << std::endl;

        if (! outcome.endsWith ("quit cleanly"))
        {
            const auto kept = findings.getChildFile ("run-" + juce::String (i) + "-" + kind);
            kept.replaceWithData (mutant.getData(), mutant.getSize());
            kept.withFileExtension ("txt").replaceWithText (outcome + "\n" + errors);
            ADD_FAILURE() << "run " << i << " (" << kind << ", kept as " << kept.getFullPathName() << "): " << outcome;
        }
    }

    for (const auto& [kind, outcomes] : tally)
        for (const auto& [outcome, runs] : outcomes)
            std::cout << kind << ": " << runs << " " << outcome << std::endl;
}
