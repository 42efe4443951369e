// The plug-in's saved state: the blob's layout, what a restore changes and what it leaves alone,
// bytes that are no state of ours, and saving while the audio and the message thread are busy.

#include "PallimoAudioProcessor.h"
#include "TestSupport.h"
#include "UserPath.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace testing_support;
using testing_support::UserPath;

namespace juce
{
// A failed comparison of two saved states shows them as XML, not as a pointer and a size.
void PrintTo (const MemoryBlock& block, std::ostream* os)
{
    // Parses the bytes as a saved tree; when they don't parse, the tree is invalid and only the
    // byte count is printed, followed by an empty string. Google Test finds this overload because
    // it sits in the block type's own namespace.
    const auto tree = ValueTree::readFromData (block.getData(), block.getSize());
    *os << block.getSize() << " bytes " << (tree.isValid() ? tree.toXmlString() : String()).toStdString();
}
} // namespace juce

namespace
{
// 48000 Hz is the rate whose entry a zip must carry to load, which is why the zips below name
// their entries with "_48000".
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

/** Records what an engine tells its listeners. */
struct RecordingListener : public ConvolutionEngine::Listener
{
    // Keeps the path of every set that loaded, in the order of the calls, so tests can compare the
    // whole sequence of loads at once.
    void filterLoaded (const IRSet& set) override { loaded.add (set.path); }
    void filterLoadFailed (const juce::String& message) override { failures.add (message); }
    void filterCleared (int) override { ++cleared; }

    // Counts every notification of any kind, so zero means the engines told the listener nothing
    // at all.
    int total() const { return loaded.size() + failures.size() + cleared; }

    // Called after a test's own setup loads, so that later expectations see only what a restore
    // caused.
    void reset()
    {
        loaded.clear();
        failures.clear();
        cleared = 0;
    }

    juce::StringArray loaded, failures;
    int cleared = 0;
};

/** A prepared processor with a listener on every slot. */
struct Instance
{
    // The listener is added to every engine, so one recorder sees loads, failures and clears from
    // all slots together.
    Instance()
    {
        // As a host does: the rate is known before prepareToPlay, and zip entries are chosen by it.
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);

        for (auto& engine : processor->engines)
            engine->addListener (&listener);
    }

    // Runs before the members are destroyed; the listener, declared last, is destroyed before the
    // processor, so its pointer is taken off every engine first.
    ~Instance()
    {
        for (auto& engine : processor->engines)
            engine->removeListener (&listener);
    }

    // Lets helpers that take a processor reference be called as save (*p) on an instance.
    PallimoAudioProcessor& operator*() { return *processor; }
    PallimoAudioProcessor* operator->() { return processor.get(); }

    // Held by pointer so that derived fixtures and tests can reach and replace the processor
    // itself.
    std::unique_ptr<PallimoAudioProcessor> processor = std::make_unique<PallimoAudioProcessor>();
    RecordingListener listener;
};

// Starts from an empty block, so the result holds the saved state alone; the layout test shows
// that a non-empty block would keep its earlier bytes in front.
juce::MemoryBlock save (PallimoAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Yields an invalid tree when the bytes are not a tree in the framework's binary form.
juce::ValueTree parse (const juce::MemoryBlock& block)
{
    return juce::ValueTree::readFromData (block.getData(), block.getSize());
}

// Writes the tree in the same binary form that a save produces, so hand-built trees can be
// restored like real states.
juce::MemoryBlock toBlob (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

/** Runs the message loop until every call posted so far has run. */
void drainMessages()
{
    // Held by a shared pointer so the posted call still owns its flag if the wait gives up and
    // this function returns first. Posted calls run in order, so once this one has run, every
    // earlier one has too. A failed ASSERT here returns only from this helper.
    auto done = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([done] { done->store (true); });
    ASSERT_TRUE (pumpUntil ([&] { return done->load(); }));
}

// A restore posts its file loads to the message thread, so the drain lets them finish before the
// caller looks at the slots.
void restore (PallimoAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
    drainMessages();
}

// The slot's recorded path; the missing-file tests show it can name a file that failed to load and
// holds no filter.
juce::String loadedFile (PallimoAudioProcessor& p, int slot)
{
    return p.engines[(size_t) slot]->getLoadedFile();
}

/** The parameters' normalised values, in the processor's order. */
std::vector<float> parameterValues (PallimoAudioProcessor& p)
{
    // Compared later with exact equality, so a round trip has to give back the very same floats.
    std::vector<float> values;

    for (auto* parameter : p.getParameters())
        values.push_back (parameter->getValue());

    return values;
}

/** Moves every parameter away from its default, each to a value of its own. */
void setNonDefaultValues (PallimoAudioProcessor& p, float offset = 0.0f)
{
    // The running index gives every parameter its own value. At index 2, a default of 0 becomes
    // 0.9 - 0.02 = 0.88, and 0.58 with an offset of 0.3; a default above one half becomes 0.1 +
    // 0.01 = 0.11.
    auto i = 0;

    for (auto* parameter : p.getParameters())
    {
        // A boolean keeps the very value it is given, so it gets one that reads back exactly.
        const auto value = parameter->isBoolean()                ? (parameter->getDefaultValue() > 0.5f ? 0.0f : 1.0f)
                           : parameter->getDefaultValue() > 0.5f ? 0.1f + 0.005f * (float) i
                                                                 : 0.9f - 0.01f * (float) i;
        // Booleans skip the offset, so two instances made with offsets 0 and 0.3 differ in their
        // continuous parameters but match in every boolean.
        parameter->setValueNotifyingHost (parameter->isBoolean() ? value : value - offset);
        ++i;
    }
}

// Casts without a check, so it relies on every parameter of the processor carrying an ID.
juce::String idOf (juce::AudioProcessorParameter* parameter)
{
    return dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter)->paramID;
}

// Returns the first child of that type, or an invalid tree when there is none.
juce::ValueTree enginesOf (const juce::ValueTree& state)
{
    return state.getChildWithName ("Engines");
}

/** A "PARAMETER" tree without parameters whose "Engines" has children of the given types and files. */
juce::ValueTree stateWithSlots (const juce::StringArray& types, const juce::StringArray& paths)
{
    // Each type becomes a slot child's name, such as "0" or "x"; paths are read by the same index
    // as types, so a caller gives at least as many paths as types.
    juce::ValueTree engines ("Engines");

    for (int i = 0; i < types.size(); ++i)
        engines.appendChild (juce::ValueTree (juce::Identifier (types[i]), { { "LoadedFile", paths[i] } }), nullptr);

    // With no "PARAM" children the blob describes slots only, which lets the restore tests change
    // files without writing parameter values.
    juce::ValueTree state ("PARAMETER");
    state.appendChild (engines, nullptr);
    return state;
}

/** Filter files of distinct lengths and latencies in one folder. */
struct Filters
{
    // File i has 600 + 10i samples and a latency of 20(i + 1); for example, ir2.wav is 620 samples
    // long with a latency of 60. A later test reads latency 20 from ir0 and 50 from the zip.
    Filters()
    {
        for (int i = 0; i < 6; ++i)
        {
            wav[i] = folder.file ("ir" + juce::String (i) + ".wav");
            writeWav (wav[i], impulse (600 + 10 * i, 20 * (i + 1), 0.1f), sampleRate);
        }

        const auto inside = folder.file ("inside.wav");
        writeWav (inside, impulse (500, 50, 0.2f), sampleRate);
        zip = folder.file ("set.zip");
        // The entry is named for 48000 Hz, the rate every instance is prepared at, so the zip
        // loads in any slot.
        writeZip (zip, { "set_48000.wav" }, { inside });
    }

    TemporaryFolder folder;
    juce::File wav[6];
    juce::File zip;
};

// Appends one byte per value, namely the first byte of the int as it lies in memory; on a
// little-endian machine that is the value itself for 0 to 255.
juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;

    for (auto v : values)
        block.append (&v, 1);

    return block;
}
} // namespace

//==============================================================================
TEST (StateLayout, SavedTreeHoldsTheParametersThenOneEnginesChild)
{
    // The block starts with 12 bytes of its own (11 characters and the terminating nul) to show
    // that saving appends to a block instead of replacing what it holds.
    Instance p;
    const char earlier[] = "held before";
    juce::MemoryBlock block (earlier, sizeof (earlier));
    p->getStateInformation (block);

    ASSERT_GT (block.getSize(), sizeof (earlier));
    EXPECT_EQ (0, std::memcmp (block.getData(), earlier, sizeof (earlier))) << "what the block held is kept";

    // Only the bytes after the earlier contents are parsed, so they form a complete tree on their
    // own.
    const auto state =
        juce::ValueTree::readFromData (static_cast<const char*> (block.getData()) + sizeof (earlier), block.getSize() - sizeof (earlier));
    ASSERT_TRUE (state.hasType ("PARAMETER"));
    // 36 children are 35 "PARAM" children followed by the single "Engines" child, as the two loops
    // below check.
    ASSERT_EQ (state.getNumChildren(), 36);

    juce::StringArray ids;

    for (int i = 0; i < 35; ++i)
    {
        const auto child = state.getChild (i);
        EXPECT_TRUE (child.hasType ("PARAM"));
        EXPECT_TRUE (child.hasProperty ("value"));
        ids.add (child["id"].toString());
    }

    for (auto* parameter : p->getParameters())
        EXPECT_TRUE (ids.contains (idOf (parameter))) << idOf (parameter);

    // Dropping duplicate ids and still counting 35 shows that no parameter is saved twice.
    ids.removeDuplicates (false);
    EXPECT_EQ (ids.size(), 35);

    const auto engines = state.getChild (35);
    ASSERT_TRUE (engines.hasType ("Engines"));
    ASSERT_EQ (engines.getNumChildren(), 6);

    // Slot children are named "0" to "5" in slot order, and an empty slot still saves an empty
    // "LoadedFile" property.
    for (int n = 0; n < 6; ++n)
    {
        EXPECT_EQ (engines.getChild (n).getType().toString(), juce::String (n));
        EXPECT_TRUE (engines.getChild (n).hasProperty ("LoadedFile"));
        EXPECT_EQ (engines.getChild (n)["LoadedFile"].toString(), juce::String());
    }
}

// The restored tree has "Extra" in front of everything and a second, empty "Engines" after the
// first one, which holds slot 0.
TEST (StateLayout, SavingAfterARestoreKeepsExactlyOneEnginesChildLast)
{
    Filters filters;

    // A restored tree brings its own "Engines" along, here two of them and not at the end.
    auto tree = stateWithSlots ({ "0" }, { filters.wav[0].getFullPathName() });
    tree.addChild (juce::ValueTree ("Extra"), 0, nullptr);
    tree.appendChild (juce::ValueTree ("Engines"), nullptr);

    Instance p;
    restore (*p, toBlob (tree));
    ASSERT_EQ (loadedFile (*p, 0), filters.wav[0].getFullPathName());

    // The second round saves what a save-and-restore round trip produced, showing that extra
    // "Engines" children don't pile up over repeated rounds.
    for (int round = 0; round < 2; ++round)
    {
        const auto state = parse (save (*p));
        auto count = 0;

        for (const auto& child : state)
            count += child.hasType ("Engines") ? 1 : 0;

        EXPECT_EQ (count, 1);
        EXPECT_TRUE (state.getChild (state.getNumChildren() - 1).hasType ("Engines"));
        EXPECT_EQ (enginesOf (state).getChild (0)["LoadedFile"].toString(), filters.wav[0].getFullPathName());
        EXPECT_TRUE (state.getChildWithName ("Extra").isValid()) << "children of the restored tree come along";

        restore (*p, save (*p));
    }
}

//==============================================================================
TEST (StateRestore, AllParameterValuesRoundTrip)
{
    // Separate instances, so the changed values and the defaults come from processors that never
    // shared a state.
    Instance source;
    setNonDefaultValues (*source);
    const auto changed = parameterValues (*source);

    Instance fresh;
    const auto defaults = parameterValues (*fresh);

    // Every parameter must differ from its default, so a round trip can't pass just because a
    // value was already right.
    for (size_t i = 0; i < changed.size(); ++i)
        ASSERT_NE (changed[i], defaults[i]) << idOf (source->getParameters()[(int) i]);

    // The changed values into a new instance, and a new instance's values back over changed ones.
    restore (*fresh, save (*source));
    EXPECT_EQ (parameterValues (*fresh), changed);

    // The saved state of a brand-new instance carries the defaults and an empty path for every
    // slot.
    restore (*source, save (*Instance()));
    EXPECT_EQ (parameterValues (*source), defaults);

    for (int n = 0; n < 6; ++n)
        EXPECT_FALSE (source->engines[(size_t) n]->hasFilter());
}

// Slot 0 takes a WAV and slot 3 takes the zip; the others save empty paths, which a restore treats
// as "keep what you have".
TEST (StateRestore, OnlySlotsWithAFileAreReloadedOthersKeepTheirs)
{
    Filters filters;

    Instance source;
    source->engines[0]->setFile (filters.wav[0].getFullPathName());
    source->engines[3]->setFile (filters.zip.getFullPathName());
    ASSERT_TRUE (source->engines[0]->hasFilter());
    ASSERT_TRUE (source->engines[3]->hasFilter());

    const auto blob = save (*source);
    const auto engines = enginesOf (parse (blob));

    for (int n = 0; n < 6; ++n)
    {
        const auto expected = n == 0 ? filters.wav[0].getFullPathName() : n == 3 ? filters.zip.getFullPathName() : juce::String();
        EXPECT_EQ (engines.getChild (n)["LoadedFile"].toString(), expected) << n;
    }

    Instance target;
    target->engines[1]->setFile (filters.wav[1].getFullPathName());
    // Cleared so that the loaded list below holds only what the restore loaded: slot 0's file,
    // then slot 3's, in slot order.
    target.listener.reset();

    restore (*target, blob);

    EXPECT_EQ (loadedFile (*target, 0), filters.wav[0].getFullPathName());
    EXPECT_EQ (loadedFile (*target, 1), filters.wav[1].getFullPathName());
    EXPECT_EQ (loadedFile (*target, 3), filters.zip.getFullPathName());
    EXPECT_EQ (target.listener.loaded, juce::StringArray (filters.wav[0].getFullPathName(), filters.zip.getFullPathName()));
    // The processor reports the latency of its longest filter; 50 comes from the zip, beating 20
    // from ir0.
    EXPECT_EQ (target->getLatencySamples(), 50) << "the zip's filter is the longest";
}

// Each case pairs child types with the child each slot should take. The first case shows slot 0
// skipping "1" to take "0", and slots 1 and 2 then taking nothing. The fourth takes nothing at
// all, and "00" never stands for slot 0.
TEST (StateRestore, SlotChildrenAreMatchedInSequence)
{
    Filters filters;

    struct Case
    {
        juce::StringArray types;
        std::vector<int> expectedChildForSlot; // -1: the slot stays empty
    };

    // In "0","0","1" slot 1 takes the third child, passing the second "0"; in "0","1","x","2" slot
    // 2 skips the unknown "x" and takes the fourth.
    const Case cases[] = {
        { { "1", "0", "2" }, { 1, -1, -1, -1, -1, -1 } }, { { "0", "1", "x", "2" }, { 0, 1, 3, -1, -1, -1 } },
        { { "0", "0", "1" }, { 0, 2, -1, -1, -1, -1 } },  { { "5", "4", "3" }, { -1, -1, -1, -1, -1, -1 } },
        { { "00", "0" }, { 1, -1, -1, -1, -1, -1 } },
    };

    for (const auto& c : cases)
    {
        juce::StringArray paths;

        for (int i = 0; i < c.types.size(); ++i)
            paths.add (filters.wav[i].getFullPathName());

        // A fresh instance per case, so no slot carries a file over from an earlier case.
        Instance p;
        restore (*p, toBlob (stateWithSlots (c.types, paths)));

        for (int n = 0; n < 6; ++n)
        {
            const auto child = c.expectedChildForSlot[(size_t) n];
            EXPECT_EQ (loadedFile (*p, n), child < 0 ? juce::String() : paths[child]) << c.types.joinIntoString (",") << " slot " << n;
        }
    }
}

// Seven children name slots 0 to 6 and the seventh reuses ir0.wav, so there are more children than
// slots.
TEST (StateRestore, SevenSlotChildrenLoadSixSlots)
{
    Filters filters;
    juce::StringArray types, paths;

    for (int i = 0; i < 7; ++i)
    {
        types.add (juce::String (i));
        paths.add (filters.wav[i % 6].getFullPathName());
    }

    Instance p;
    restore (*p, toBlob (stateWithSlots (types, paths)));

    // Only six loads happen: the child named "6" matches no slot and is ignored.
    EXPECT_EQ (p.listener.loaded.size(), 6);

    for (int n = 0; n < 6; ++n)
        EXPECT_EQ (loadedFile (*p, n), paths[n]);
}

TEST (StateRestore, UnusablePathsLeaveTheirSlotsAloneWithoutAMessage)
{
    Filters filters;

    // Longer than any file system allows a path to be, so no file could ever be there.
    const auto nameTooLong = filters.folder.file (juce::String::repeatedString ("x", 40000) + ".wav").getFullPathName();

    // An existing file that is not a filter, so it fails for a reason other than being missing.
    const auto notAFilter = filters.folder.file ("notes.txt");
    notAFilter.replaceWithText ("not a filter");

    Instance p;

    for (int n = 0; n < 5; ++n)
        p->engines[(size_t) n]->setFile (filters.wav[n].getFullPathName());

    // Cleared after the five loads of the setup, so the expectations below see only the restore's
    // notifications.
    p.listener.reset();

    // Slot by slot the paths are: too long, a folder, a relative name, empty, the text file, and
    // finally a real filter in slot 5.
    restore (*p, toBlob (stateWithSlots ({ "0", "1", "2", "3", "4", "5" },
                                         { nameTooLong, filters.folder.get().getFullPathName(), "ir2.wav", juce::String(),
                                           notAFilter.getFullPathName(), filters.wav[5].getFullPathName() })));

    for (int n = 0; n < 5; ++n)
        EXPECT_EQ (loadedFile (*p, n), filters.wav[n].getFullPathName()) << n;

    EXPECT_EQ (loadedFile (*p, 5), filters.wav[5].getFullPathName());
    EXPECT_EQ (p.listener.loaded, juce::StringArray (filters.wav[5].getFullPathName()));
    // None of the five unusable paths is reported as a failure, and none clears its slot.
    EXPECT_TRUE (p.listener.failures.isEmpty());
    EXPECT_EQ (p.listener.cleared, 0);
}

// A file that is missing when a state is restored (an unmounted drive, a renamed folder) stays the
// slot's file: the slot reports the load's failure, saving keeps the path, and a later restore loads
// the file once it is back.
TEST (StateRestore, AMissingFileStaysTheSlotsFileAndLoadsAtARestoreOnceItIsBack)
{
    // Every kind of file ends up holding the same filter, with a latency of 30, once it is
    // written.
    const auto writeFilter = [] (const juce::File& wav) { writeWav (wav, impulse (400, 30, 0.2f), sampleRate); };

    const struct
    {
        const char* fileName;
        juce::String expectedFailure;
        std::function<void (const juce::File&)> write;
    } cases[] = {
        { "ir.wav", "Failed loading: check your wav file is 32-bit float", writeFilter },
        { "set.zip", "Failed loading: check your zip file contains 32-bit float .wav files with matching sample rates",
          [&] (const juce::File& zip) {
              const auto entry = zip.getSiblingFile ("entry");
              writeFilter (entry);
              writeZip (zip, { "ir_48000.wav" }, { entry });
          } },
        { "set.cfg", "Failed loading: no filter paths found - check your .cfg",
          [&] (const juce::File& cfg) {
              writeFilter (cfg.getSiblingFile ("ir.wav"));
              // A set file naming ir.wav, which is written beside it just before.
              cfg.replaceWithText ("48000 2 2\n\n\nir.wav\n0\n0\n0\nir.wav\n0\n1\n1\n");
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        TemporaryFolder folder;
        // The parent folder is never created, so the file is missing as if its drive were gone.
        const auto file = folder.file ("unmounted").getChildFile (c.fileName);
        const auto path = file.getFullPathName();

        Instance first;
        // Slots 0 and 1 get empty paths, which leave them alone; only slot 2 names the missing
        // file.
        restore (*first, toBlob (stateWithSlots ({ "0", "1", "2" }, { juce::String(), juce::String(), path })));

        // Each kind of file reports its own message, exactly once.
        EXPECT_EQ (first.listener.failures, juce::StringArray (c.expectedFailure));
        EXPECT_FALSE (first->engines[2]->hasFilter());
        EXPECT_EQ (loadedFile (*first, 2), path);
        const auto saved = save (*first);
        EXPECT_EQ (enginesOf (parse (saved)).getChild (2)["LoadedFile"].toString(), path);

        // Saved and restored again while the file is still missing, the path goes along.
        Instance second;
        restore (*second, saved);
        EXPECT_EQ (second.listener.failures, juce::StringArray (c.expectedFailure));
        EXPECT_EQ (enginesOf (parse (save (*second))).getChild (2)["LoadedFile"].toString(), path);

        // The drive is back: the next restore loads the file.
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        c.write (file);

        Instance third;
        // Restores the state that the second instance saved, after that state had already been
        // through a missing-file restore once.
        restore (*third, save (*second));
        EXPECT_TRUE (third.listener.failures.isEmpty()) << third.listener.failures.joinIntoString (" | ");
        EXPECT_EQ (third.listener.loaded, juce::StringArray (path));
        EXPECT_TRUE (third->engines[2]->hasFilter());
        // 30 is the latency of the filter written by writeFilter, which shows the slot holds the
        // file that has just come back.
        EXPECT_EQ (third->getLatencySamples(), 30);
        EXPECT_EQ (loadedFile (*third, 2), path);
    }
}

// Each case starts from slot 1 holding a missing file's path and gives the path it should hold
// after the act.
TEST (StateRestore, AMissingFilesPathGoesOnlyWhenTheSlotIsClearedOrGetsAFilter)
{
    Filters filters;
    const auto missing = filters.folder.file ("renamed").getChildFile ("ir.wav").getFullPathName();
    // Starts with RIFF but holds no wave data, so it exists yet can't load.
    const auto broken = filters.folder.file ("broken.wav");
    broken.replaceWithText ("RIFF but no wave");

    const struct
    {
        const char* what;
        std::function<void (Instance&)> act;
        juce::String expectedFile;
    } cases[] = {
        { "cleared", [] (Instance& p) { p->engines[1]->clearFilter(); }, juce::String() },
        { "given a filter", [&] (Instance& p) { p->engines[1]->setFile (filters.wav[1].getFullPathName()); },
          filters.wav[1].getFullPathName() },
        { "given a file that fails to load", [&] (Instance& p) { p->engines[1]->setFile (broken.getFullPathName()); }, missing },
        { "prepared again", [] (Instance& p) { p->prepareToPlay (sampleRate, blockSize); }, missing },
        { "restored with no file for the slot",
          [] (Instance& p) {
              restore (*p, toBlob (stateWithSlots ({ "0", "1" }, { juce::String(), juce::String() })));
          },
          missing },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Instance p;
        // Slot 1's path must survive the restore before any act is tried, or the cases would prove
        // nothing.
        restore (*p, toBlob (stateWithSlots ({ "0", "1" }, { juce::String(), missing })));
        ASSERT_EQ (loadedFile (*p, 1), missing);

        c.act (p);

        EXPECT_EQ (loadedFile (*p, 1), c.expectedFile);
        // The saved path must match the live one, so both the slot and the next save tell the same
        // story.
        EXPECT_EQ (enginesOf (parse (save (*p))).getChild (1)["LoadedFile"].toString(), c.expectedFile);
    }
}

// A failed load changes nothing: a slot that holds a filter keeps it, and its file, when the file a
// restore names for it is missing, and says why.
TEST (StateRestore, AMissingFileForASlotHoldingAFilterIsReportedAndTheFilterStays)
{
    Filters filters;
    const auto missing = filters.folder.file ("renamed").getChildFile ("ir.wav").getFullPathName();

    Instance p;
    p->engines[0]->setFile (filters.wav[0].getFullPathName());
    p.listener.reset();

    // The missing path comes through a restore rather than through setFile on the slot.
    restore (*p, toBlob (stateWithSlots ({ "0" }, { missing })));

    EXPECT_EQ (p.listener.failures, juce::StringArray ("Failed loading: check your wav file is 32-bit float"));
    EXPECT_TRUE (p->engines[0]->hasFilter());
    EXPECT_EQ (loadedFile (*p, 0), filters.wav[0].getFullPathName());
    // 20 is ir0.wav's latency, so the old filter is still the one in use.
    EXPECT_EQ (p->getLatencySamples(), 20);
}

TEST (StateRestore, SavedPathsGoThroughTheSlotLoaders)
{
    Filters filters;
    const auto broken = filters.folder.file ("broken.wav");
    broken.replaceWithText ("RIFF but no wave");

    // A zip whose only entry is at 44100 Hz, while the instance runs at 48000.
    const auto foreignRate = filters.folder.file ("rate.zip");
    const auto at44 = filters.folder.file ("at44.wav");
    writeWav (at44, impulse (300, 5, 0.1f), 44100.0);
    writeZip (foreignRate, { "at44.wav" }, { at44 });

    // What loading these straight into a slot reports...
    Instance direct;
    direct->engines[0]->setFile (broken.getFullPathName());
    direct->engines[0]->setFile (foreignRate.getFullPathName());
    // Both direct loads fail and report, and the two messages become the reference for the restore
    // below.
    ASSERT_EQ (direct.listener.failures.size(), 2);

    // ...a restore reports too, and the slots keep what they held.
    Instance p;
    p->engines[0]->setFile (filters.wav[0].getFullPathName());
    p->engines[1]->setFile (filters.wav[1].getFullPathName());
    p.listener.reset();

    restore (*p, toBlob (stateWithSlots ({ "0", "1" }, { broken.getFullPathName(), foreignRate.getFullPathName() })));

    // Same messages in the same order, so a restore takes the same loading path as a direct
    // setFile.
    EXPECT_EQ (p.listener.failures, direct.listener.failures);
    EXPECT_EQ (loadedFile (*p, 0), filters.wav[0].getFullPathName());
    EXPECT_EQ (loadedFile (*p, 1), filters.wav[1].getFullPathName());
}

// Before the first prepare-to-play the rate is 0, or the 44100 Hz that a VST3 wrapper sets when it
// starts: a zip slot restored then waits for the host's rate instead of losing its file.
TEST (StateRestore, AZipSlotRestoredBeforeTheFirstPrepareLoadsThere)
{
    TemporaryFolder folder;
    const auto at48 = folder.file ("at48.wav");
    const auto at44 = folder.file ("at44.wav");
    writeWav (at48, impulse (500, 200, 0.2f), sampleRate);
    writeWav (at44, impulse (300, 30, 0.2f), 44100.0);

    // The cases need zips with only the host's rate, with both rates, and with a third rate only.
    const auto only48 = folder.file ("only48.zip");
    const auto both = folder.file ("both.zip");
    const auto only96 = folder.file ("only96.zip");
    writeZip (only48, { "ir_48000.wav" }, { at48 });
    writeZip (both, { "ir_44100.wav", "ir_48000.wav" }, { at44, at48 });
    const auto at96 = folder.file ("at96.wav");
    writeWav (at96, impulse (500, 100, 0.2f), 96000.0);
    writeZip (only96, { "ir_96000.wav" }, { at96 });

    struct Case
    {
        double provisionalRate;
        juce::File zip;
        bool loadsAtTheHostRate;
    };

    // Only the 96 kHz-only zip fails once the real rate is known; with a provisional 44100, a zip
    // that also has a 44100 entry still waits for the host's rate.
    const Case cases[] = {
        { 0.0, only48, true }, { 44100.0, only48, true }, { 0.0, both, true }, { 44100.0, both, true }, { 0.0, only96, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.zip.getFileName() + " restored at " + juce::String (c.provisionalRate));
        const auto zipPath = c.zip.getFullPathName();

        // A bare processor instead of an Instance, because an Instance is prepared as soon as it
        // is built.
        PallimoAudioProcessor p;
        RecordingListener listener;

        for (auto& engine : p.engines)
            engine->addListener (&listener);

        if (c.provisionalRate > 0.0)
            p.setRateAndBufferSizeDetails (c.provisionalRate, blockSize);

        // Restored while the rate is unknown or provisional, before any prepare has run.
        restore (p, toBlob (stateWithSlots ({ "0", "1" }, { juce::String(), zipPath })));

        EXPECT_EQ (enginesOf (parse (save (p))).getChild (1)["LoadedFile"].toString(), zipPath) << "saved before the first prepare";
        // No failure is reported yet; the zip waits for a real rate instead of being refused at 0
        // or 44100.
        EXPECT_TRUE (listener.failures.isEmpty()) << listener.failures.joinIntoString (" | ");

        p.setRateAndBufferSizeDetails (sampleRate, blockSize);
        p.prepareToPlay (sampleRate, blockSize);

        if (c.loadsAtTheHostRate)
        {
            EXPECT_TRUE (p.engines[1]->hasFilter());
            // 200 is the 48000 Hz entry's latency; the 44100 entry has 30, so "both" can't pass
            // with the wrong entry.
            EXPECT_EQ (p.getLatencySamples(), 200) << "the entry at the host's rate";
            EXPECT_TRUE (listener.failures.isEmpty()) << listener.failures.joinIntoString (" | ");
            EXPECT_EQ (enginesOf (parse (save (p))).getChild (1)["LoadedFile"].toString(), zipPath);
        }
        else
        {
            // At the host's rate a zip without an entry for it is refused, as ever.
            EXPECT_FALSE (p.engines[1]->hasFilter());
            EXPECT_EQ (listener.failures.size(), 1);
            // A zip refused at the host's rate leaves the slot with no path, unlike a file that is
            // missing.
            EXPECT_EQ (loadedFile (p, 1), juce::String());
        }

        // The listener was declared after the processor and dies first, so it is removed from
        // every engine before then.
        for (auto& engine : p.engines)
            engine->removeListener (&listener);
    }
}

//==============================================================================
TEST (StateTiming, ARestoredStateIsVisibleAtOnceAndTheFilesLoadLater)
{
    Filters filters;

    Instance source;
    setNonDefaultValues (*source);
    source->engines[2]->setFile (filters.wav[2].getFullPathName());
    const auto incoming = save (*source);

    // Slot 0 holds a file of its own that the incoming state, with an empty path for that slot,
    // must leave alone.
    Instance p;
    p->engines[0]->setFile (filters.wav[0].getFullPathName());
    p.listener.reset();

    // Hosts and validators read the parameters and save before the message loop runs again.
    p->setStateInformation (incoming.getData(), (int) incoming.getSize());
    // The parameters have their new values before any message has run.
    EXPECT_EQ (parameterValues (*p), parameterValues (*source));

    const auto atOnce = save (*p);
    const auto engines = enginesOf (parse (atOnce));
    // The save made right after the call already shows the incoming path for slot 2, although
    // nothing has loaded yet.
    EXPECT_EQ (engines.getChild (0)["LoadedFile"].toString(), filters.wav[0].getFullPathName()) << "given no file, slot 0 keeps its own";
    EXPECT_EQ (engines.getChild (2)["LoadedFile"].toString(), filters.wav[2].getFullPathName());

    // The file itself loads on the message thread.
    EXPECT_EQ (loadedFile (*p, 2), juce::String());
    // Nothing has been loaded, reported or cleared yet: all loading is still waiting in the
    // message queue.
    EXPECT_EQ (p.listener.total(), 0);

    drainMessages();
    EXPECT_EQ (p.listener.loaded, juce::StringArray (filters.wav[2].getFullPathName()));
    EXPECT_EQ (parameterValues (*p), parameterValues (*source));
    EXPECT_EQ (loadedFile (*p, 0), filters.wav[0].getFullPathName());
    EXPECT_EQ (loadedFile (*p, 2), filters.wav[2].getFullPathName());
    // Byte for byte, the save made before loading matches the save made after it.
    EXPECT_EQ (save (*p), atOnce);

    // Saved again, the restored state reads back as the source's.
    const auto after = parse (save (*p));
    const auto expected = parse (incoming);

    // Compares only "PARAM" children, by id, so the comparison doesn't depend on their order.
    for (const auto& child : expected)
        if (child.hasType ("PARAM"))
            EXPECT_EQ (after.getChildWithProperty ("id", child["id"])["value"], child["value"]) << child["id"].toString();
}

// The two states differ in every continuous parameter and in slot 0's file.
TEST (StateTiming, TwoRestoresRunInOrderAndTheLaterWins)
{
    Filters filters;

    Instance first;
    setNonDefaultValues (*first);
    first->engines[0]->setFile (filters.wav[0].getFullPathName());

    Instance second;
    setNonDefaultValues (*second, 0.3f);
    second->engines[0]->setFile (filters.wav[1].getFullPathName());

    const auto a = save (*first);
    const auto b = save (*second);

    Instance p;
    // Both calls come before any message runs, so two restores are queued one behind the other.
    p->setStateInformation (a.getData(), (int) a.getSize());
    p->setStateInformation (b.getData(), (int) b.getSize());
    EXPECT_EQ (parameterValues (*p), parameterValues (*second));
    EXPECT_EQ (enginesOf (parse (save (*p))).getChild (0)["LoadedFile"].toString(), filters.wav[1].getFullPathName());

    drainMessages();

    // Both loads run, in the order of the restores, and the later one leaves its file in the slot.
    EXPECT_EQ (p.listener.loaded, juce::StringArray (filters.wav[0].getFullPathName(), filters.wav[1].getFullPathName()));
    EXPECT_EQ (loadedFile (*p, 0), filters.wav[1].getFullPathName());
    EXPECT_EQ (parameterValues (*p), parameterValues (*second));
}

TEST (StateTiming, APendingRestoreOfADestroyedProcessorDoesNothing)
{
    Filters filters;

    Instance source;
    setNonDefaultValues (*source);

    for (int n = 0; n < 6; ++n)
        source->engines[(size_t) n]->setFile (filters.wav[n].getFullPathName());

    const auto blob = save (*source);

    // Hosts delete plug-ins right after handing them a state; several at once, with one that lives.
    Instance survivor;

    // Every doomed processor is prepared, given the state twice and destroyed at the end of its
    // iteration, with its loads still queued.
    for (int i = 0; i < 20; ++i)
    {
        auto doomed = std::make_unique<PallimoAudioProcessor>();
        doomed->setRateAndBufferSizeDetails (sampleRate, blockSize);
        doomed->prepareToPlay (sampleRate, blockSize);
        doomed->setStateInformation (blob.getData(), (int) blob.getSize());
        doomed->setStateInformation (blob.getData(), (int) blob.getSize());

        // The survivor's restore is queued in the middle of the doomed ones, so its loads sit
        // among loads whose processors are gone.
        if (i == 10)
            survivor->setStateInformation (blob.getData(), (int) blob.getSize());
    }

    drainMessages();

    // All six of the survivor's slots load, even with the doomed processors' queued work around
    // them.
    EXPECT_EQ (survivor.listener.loaded.size(), 6);
    EXPECT_EQ (parameterValues (*survivor), parameterValues (*source));
}

TEST (StateTiming, AHostDestroyingTheProcessorDuringARestoreWaitsForItToEnd)
{
    Filters filters;
    juce::StringArray types, paths;

    for (int n = 0; n < 6; ++n)
    {
        types.add (juce::String (n));
        paths.add (filters.wav[n].getFullPathName());
    }

    // All six slots name a real file, so a complete restore would load six times.
    const auto blob = toBlob (stateWithSlots (types, paths));

    // While the restore loads slot 0, a host thread deletes the processor; the rest of the restore
    // must not find it gone (once the destructor has begun, it loads no further slot).
    struct Host : public ConvolutionEngine::Listener
    {
        // Called on the message thread for each loaded slot; only the first call starts the
        // deleting thread.
        void filterLoaded (const IRSet&) override
        {
            ++loads;

            if (deleter.joinable())
                return;

            // The thread signals before it resets the pointer, so the wait below returns once the
            // deletion has begun.
            deleter = std::thread ([this] {
                deleting.signal();
                processor.reset();
                deleted.signal();
            });

            // Returns only once the deleting thread runs, so the deletion has surely begun when
            // the timed wait starts.
            deleting.wait();

            // The deletion cannot end while the restore runs, so this wait always runs out; had it
            // ended, the restore would go on with a processor that is gone.
            deletedDuringRestore = deleted.wait (1000);
        }

        void filterLoadFailed (const juce::String&) override {}
        void filterCleared (int) override {}

        std::unique_ptr<PallimoAudioProcessor> processor = std::make_unique<PallimoAudioProcessor>();
        std::thread deleter;
        juce::WaitableEvent deleting, deleted;
        bool deletedDuringRestore = false;
        int loads = 0;
    };

    Host host;
    host.processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    host.processor->prepareToPlay (sampleRate, blockSize);

    for (auto& engine : host.processor->engines)
        engine->addListener (&host);

    // Queues the restore; slots load when the messages below run.
    host.processor->setStateInformation (blob.getData(), (int) blob.getSize());

    // Joined in the call posted right after the restore, so that the message thread, blocked until
    // the destructor has run, cannot run a timer of the processor's while it is being destroyed.
    auto joined = false;
    // Posted after the restore's own work, so it runs after the first slot's load has started the
    // deleting thread.
    juce::MessageManager::callAsync ([&host, &joined] {
        if (host.deleter.joinable())
        {
            host.deleter.join();
            joined = true;
        }
    });

    drainMessages();

    // Shows that the restore reached a first load and started the deletion.
    ASSERT_TRUE (joined) << "the restore started the deletion";
    EXPECT_FALSE (host.deletedDuringRestore);
    // How many slots were loaded before the destructor began depends on when the deleting thread
    // got there; none after.
    EXPECT_GE (host.loads, 1);
    EXPECT_LE (host.loads, 6);
    // The deleting thread has reset the host's pointer by the time it was joined.
    EXPECT_EQ (host.processor, nullptr);
}

//==============================================================================
namespace
{
/** An instance with changed parameters and filters in slots 0 and 2, which bad bytes must not touch. */
struct Bystander : public Instance
{
    // The filters and changed values make any change easy to see; the listener is cleared and the
    // full save is kept for comparison.
    explicit Bystander (const Filters& filters)
    {
        setNonDefaultValues (**this);
        processor->engines[0]->setFile (filters.wav[0].getFullPathName());
        processor->engines[2]->setFile (filters.zip.getFullPathName());
        listener.reset();
        before = save (**this);
    }

    // Checks both the saved bytes and the notifications, so neither a quiet change nor a failure
    // report can slip by.
    void expectUnchanged (const juce::String& what)
    {
        EXPECT_EQ (save (**this), before) << what;
        EXPECT_EQ (listener.total(), 0) << what;
    }

    juce::MemoryBlock before;
};

/** A tree in the framework's binary form, with a header of the given type and counts. */
struct RawTree
{
    // Each call appends one field to the stream, so a chain builds a tree's bytes by hand, in the
    // order the reader takes them.
    RawTree& type (const char* t)
    {
        out.writeString (t);
        return *this;
    }
    RawTree& count (int n)
    {
        out.writeCompressedInt (n);
        return *this;
    }
    // Writes the given numbers as single raw bytes.
    RawTree& raw (std::initializer_list<int> values)
    {
        for (auto v : values)
            out.writeByte ((char) v);
        return *this;
    }
    RawTree& string (const char* s)
    {
        out.writeString (s);
        return *this;
    }

    juce::MemoryBlock block() const { return out.getMemoryBlock(); }

    juce::MemoryOutputStream out;
};

// Each level holds no properties and one child; for example, depth 2 writes PARAMETER,0,1 twice
// and then PARAMETER,0,0, which is three trees nested in each other.
juce::MemoryBlock deeplyNested (int depth)
{
    RawTree t;

    for (int i = 0; i < depth; ++i)
        t.type ("PARAMETER").count (0).count (1);

    t.type ("PARAMETER").count (0).count (0);
    return t.block();
}
} // namespace

TEST (StateBadBytes, BytesThatAreNoStateOfOursChangeNothing)
{
    Filters filters;
    Bystander p (filters);

    const auto real = p.before;
    // A fixed seed, so the random blobs are the same on every run.
    juce::Random random (42);

    struct Case
    {
        juce::String name;
        juce::MemoryBlock block;
    };

    std::vector<Case> cases;
    // Three zero bytes, so the tree's type name is empty.
    cases.push_back ({ "an empty type", bytes ({ 0, 0, 0 }) });
    cases.push_back ({ "XML text", juce::MemoryBlock ("<PARAMETER/>", 12) });
    cases.push_back ({ "an unended type", juce::MemoryBlock ("PARAMETER", 9) });
    // 1 << 20 is 1048576 letters, one megabyte of type name.
    cases.push_back ({ "a megabyte-long type", toBlob (juce::ValueTree (juce::Identifier (juce::String::repeatedString ("P", 1 << 20)))) });
    // A well-formed tree with a valid-looking parameter child, but a type that is not "PARAMETER".
    cases.push_back ({ "another plug-in's tree",
                       toBlob (juce::ValueTree ("OTHER", {}, { juce::ValueTree ("PARAM", { { "id", "Gain_0" }, { "value", 3.0 } }) })) });

    for (int seed = 0; seed < 20; ++seed)
    {
        // Between 1 and 3999 bytes of noise per blob.
        juce::MemoryBlock noiseBytes ((size_t) random.nextInt ({ 1, 4000 }));
        random.fillBitsRandomly (noiseBytes.getData(), noiseBytes.getSize());
        cases.push_back ({ "random bytes " + juce::String (seed), noiseBytes });
    }

    // Prefixes of the real state, from one byte up to all but its last byte.
    for (const auto length : { 1, 5, 11, 40, (int) real.getSize() / 2, (int) real.getSize() - 40, (int) real.getSize() - 1 })
        cases.push_back ({ "the first " + juce::String (length) + " bytes", juce::MemoryBlock (real.getData(), (size_t) length) });

    // A null pointer, zero size and a negative size are tried before the cases; they are drained
    // along with the first case.
    p->setStateInformation (nullptr, 0);
    p->setStateInformation (real.getData(), 0);
    p->setStateInformation (real.getData(), -5);

    for (const auto& c : cases)
    {
        // Each case is drained and checked on its own, so a failure names the blob that caused it.
        p->setStateInformation (c.block.getData(), (int) c.block.getSize());
        drainMessages();
        p.expectUnchanged (c.name);
    }
}

TEST (StateBadBytes, CountsBeyondTheBytesAreRefusedAtOnce)
{
    Filters filters;
    Bystander p (filters);

    // Each of these asks the framework's reader for far more than the bytes hold.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "two thousand million children", RawTree().type ("PARAMETER").count (0).count (0x7fffffff).block() },
        { "two thousand million properties", RawTree().type ("PARAMETER").count (0x7fffffff).block() },
        { "an array of two thousand million values",
          RawTree().type ("PARAMETER").count (1).string ("p").count (10).raw ({ 7 }).count (0x7fffffff).block() },
        { "a two-gigabyte binary value",
          RawTree().type ("PARAMETER").count (1).string ("p").count (0x7fffffff).raw ({ 8 }).count (0).block() },
        { "a type two hundred thousand levels deep", deeplyNested (200000) },
        { "a negative child count", RawTree().type ("PARAMETER").count (0).count (-3).block() },
    };

    // Every blob is refused and the bystander stays as it was.
    for (const auto& [name, block] : cases)
    {
        p->setStateInformation (block.getData(), (int) block.getSize());
        drainMessages();
        p.expectUnchanged (name);
    }
}

TEST (StateBadBytes, ValuesOfTheWrongKindLeaveTheirParametersAlone)
{
    Filters filters;
    Bystander p (filters);

    // The position of "Gain_1" among the parameters, or -1 if no parameter has that id.
    const auto gainIndex = [&] {
        auto i = 0;

        for (auto* parameter : p->getParameters())
        {
            if (idOf (parameter) == "Gain_1")
                return i;

            ++i;
        }

        return -1;
    }();

    ASSERT_GE (gainIndex, 0);
    const auto previous = parameterValues (*p)[(size_t) gainIndex];

    juce::MemoryBlock binary ("abc", 3);

    // None of these is a number the parameter can take, so each is expected to leave Gain_1 as it
    // was.
    const std::pair<const char*, juce::var> unreadable[] = {
        { "NaN", std::numeric_limits<double>::quiet_NaN() },
        { "infinity", std::numeric_limits<double>::infinity() },
        { "minus infinity", -std::numeric_limits<double>::infinity() },
        { "text", "loud" },
        { "text NaN", "nan" },
        { "a sign alone", "-" },
        { "binary", binary },
        { "an array", juce::Array<juce::var> { 1.0, 2.0 } },
        { "nothing", juce::var() },
    };

    for (const auto& [name, value] : unreadable)
    {
        // Every case starts again from the bystander's own state, so only Gain_1's value differs.
        auto state = parse (p.before);
        state.getChildWithProperty ("id", "Gain_1").setProperty ("value", value, nullptr);

        restore (*p, toBlob (state));

        // Every parameter, not only Gain_1, must stay a finite normalised value.
        for (auto v : parameterValues (*p))
            ASSERT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << name;

        EXPECT_EQ (parameterValues (*p)[(size_t) gainIndex], previous) << name;
    }

    // Numbers are taken, whatever their kind, and kept inside each range.
    const std::tuple<const char*, juce::var, float> readable[] = {
        { "FilterIndex", 99, 1.0f }, { "MasterTrim", -1.0e300, 0.0f },        { "Gain_1", "6.0", 0.75f },
        { "Bypass", true, 1.0f },    { "ReqPhase_2", juce::int64 (1), 1.0f },
    };

    for (const auto& [id, value, expected] : readable)
    {
        auto state = parse (p.before);
        state.getChildWithProperty ("id", id).setProperty ("value", value, nullptr);
        restore (*p, toBlob (state));

        // Looks the parameter up by id, because each case changes a different one.
        const auto* parameter = p->parameters.getParameter (id);
        EXPECT_FLOAT_EQ (parameter->getValue(), expected) << id;
    }
}

TEST (StateBadBytes, FilePathsOfTheWrongKindOrHugeLoadNothing)
{
    Filters filters;
    Bystander p (filters);

    const juce::MemoryBlock binary (filters.wav[1].getFullPathName().toRawUTF8(), filters.wav[1].getFullPathName().getNumBytesAsUTF8());
    // A number, an array holding a real path, that path as raw bytes, a void, a two-megabyte
    // string and a name of 100000 characters.
    const juce::var kinds[] = { 12,
                                juce::Array<juce::var> { filters.wav[1].getFullPathName() },
                                binary,
                                juce::var(),
                                juce::String::repeatedString ("/a", 1'000'000),
                                "/" + juce::String::repeatedString ("x", 100'000) + ".wav" };

    for (const auto& kind : kinds)
    {
        auto state = parse (p.before);
        auto engines = enginesOf (state);

        // The same value goes into every slot child, so no slot gets a usable path.
        for (auto child : engines)
            child.setProperty ("LoadedFile", kind, nullptr);

        restore (*p, toBlob (state));
        // The first 40 characters of the value are enough to tell the cases apart in a failure
        // message.
        p.expectUnchanged (kind.toString().substring (0, 40));
    }
}

TEST (StateBadBytes, ThousandsOfMutatedStatesCrashNothing)
{
    Filters filters;

    Instance source;
    setNonDefaultValues (*source);
    source->engines[0]->setFile (filters.wav[0].getFullPathName());
    source->engines[1]->setFile (filters.zip.getFullPathName());
    source->engines[4]->setFile (filters.wav[4].getFullPathName());
    // Slots 0, 1 and 4 hold files, so mutated blobs can touch paths as well as parameters.
    const auto real = save (*source);
    const auto size = (int) real.getSize();

    // Every restore that runs replaces the parameter tree, which tells the tree's listeners.
    struct RestoreCounter : public juce::ValueTree::Listener
    {
        void valueTreeRedirected (juce::ValueTree&) override { ++restores; }
        int restores = 0;
    };

    Instance p;
    RestoreCounter counter;
    p->parameters.state.addListener (&counter);

    juce::Random random (7);
    // Each index picks one of five kinds of damage by i % 5, so every kind is used 1200 times.
    constexpr int numBlobs = 6000;

    for (int i = 0; i < numBlobs; ++i)
    {
        juce::MemoryBlock blob (real);
        auto* data = static_cast<juce::uint8*> (blob.getData());

        switch (i % 5)
        {
            case 0: // a few flipped bits
                // Flips 1 to 8 bits, chosen at random positions within the blob.
                for (int k = random.nextInt ({ 1, 9 }); --k >= 0;)
                    data[random.nextInt (size)] ^= (juce::uint8) (1 << random.nextInt (8));
                break;

            case 1: // bytes that read as large counts or markers
                // Sets 1 to 3 bytes, either to 0x7f or to a value from 0x81 to 0x84.
                for (int k = random.nextInt ({ 1, 4 }); --k >= 0;)
                    data[random.nextInt (size)] = (juce::uint8) (random.nextBool() ? 0x7f : random.nextInt ({ 0x81, 0x85 }));
                break;

            case 2: // cut short
                // Keeps a prefix of 0 to size - 1 bytes.
                blob.setSize ((size_t) random.nextInt (size));
                break;

            case 3: // random bytes inserted
            {
                // Inserts 1 to 15 random bytes at a position before the original end.
                juce::MemoryBlock inserted ((size_t) random.nextInt ({ 1, 16 }));
                random.fillBitsRandomly (inserted.getData(), inserted.getSize());
                blob.insert (inserted.getData(), inserted.getSize(), (size_t) random.nextInt (size));
                break;
            }

            default: // a piece of the state copied elsewhere
            {
                const auto from = random.nextInt (size);
                // The upper bound keeps the piece inside the blob; when from is size - 1, the
                // range {1, 2} gives a length of 1.
                const auto length = random.nextInt ({ 1, juce::jmin (64, size - from + 1) });
                const juce::MemoryBlock piece (data + from, (size_t) length);
                blob.insert (piece.getData(), piece.getSize(), (size_t) random.nextInt (size));
                break;
            }
        }

        p->setStateInformation (blob.getData(), (int) blob.getSize());

        // Every 25th blob the queued loads are drained and every parameter is checked to be a
        // finite value from 0 to 1.
        if (i % 25 == 24)
        {
            drainMessages();

            for (auto v : parameterValues (*p))
                ASSERT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << "blobs up to " << i;
        }
    }

    drainMessages();
    p->parameters.state.removeListener (&counter);

    // Still a working plug-in with a state of its own.
    const auto state = parse (save (*p));
    EXPECT_TRUE (state.hasType ("PARAMETER"));
    // After thousands of bad blobs, a save still yields the full tree with six slot children.
    EXPECT_EQ (enginesOf (state).getNumChildren(), 6);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    // Eight blocks of noise through the processor must come out finite, so no restore left the
    // audio path broken.
    for (int b = 0; b < 8; ++b)
    {
        buffer.makeCopyOf (noise (2, blockSize, b));
        p->processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < blockSize; ++s)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, s)));
    }

    std::cout << "[ fuzz     ] " << numBlobs << " mutated states, " << counter.restores << " restored, " << p.listener.loaded.size()
              << " filter loads, " << p.listener.failures.size() << " failed loads" << std::endl;
    // Some mutated blobs were still accepted and restored, and others were refused; both paths are
    // exercised.
    EXPECT_GT (counter.restores, 0);
    EXPECT_LT (counter.restores, numBlobs);
}

//==============================================================================
TEST (StateConcurrency, SavingOnAnyThreadWhileProcessingAndRestoring)
{
    Filters filters;

    Instance first;
    setNonDefaultValues (*first);
    first->engines[0]->setFile (filters.wav[0].getFullPathName());
    first->engines[1]->setFile (filters.zip.getFullPathName());

    Instance second;
    setNonDefaultValues (*second, 0.3f);
    second->engines[0]->setFile (filters.wav[3].getFullPathName());
    second->engines[2]->setFile (filters.wav[2].getFullPathName());

    // Two states that differ in parameters and in slot paths, to alternate between.
    const juce::MemoryBlock states[] = { save (*first), save (*second) };
    // Every path either state holds, plus the empty path, so a save showing any other path was
    // made halfway through a restore.
    const juce::StringArray known { juce::String(), filters.wav[0].getFullPathName(), filters.zip.getFullPathName(),
                                    filters.wav[3].getFullPathName(), filters.wav[2].getFullPathName() };

    Instance p;
    std::atomic<bool> stop { false };
    std::atomic<int> saves { 0 }, badSaves { 0 }, blocks { 0 };

    // Runs blocks of a unit impulse without pause until the test stops it.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        while (! stop.load())
        {
            buffer.clear();
            buffer.setSample (0, 0, 1.0f);
            p->processBlock (buffer, midi);
            ++blocks;
        }
    });

    // Checks every save for the full layout and for known paths only, counting the saves that
    // fail.
    auto saver = [&] (int thread) {
        auto n = 0;

        while (! stop.load())
        {
            juce::MemoryBlock block;
            p->getStateInformation (block);
            const auto state = parse (block);
            const auto engines = enginesOf (state);

            // 36 children and six slots, as in the layout test; anything else counts as a bad
            // save.
            auto good = state.hasType ("PARAMETER") && state.getNumChildren() == 36 && engines.getNumChildren() == 6;

            for (const auto& slot : engines)
                good = good && known.contains (slot["LoadedFile"].toString());

            badSaves += good ? 0 : 1;
            ++saves;

            // A host may hand over a state from its own thread too.
            if (thread == 1 && ++n % 50 == 0)
                p->setStateInformation (states[n / 50 % 2].getData(), (int) states[n / 50 % 2].getSize());
        }
    };

    std::thread host1 ([&] { saver (0); });
    std::thread host2 ([&] { saver (1); });

    // At least 40 restores, and more until both a save and an audio block have run during them.
    for (int i = 0; i < 40 || saves.load() == 0 || blocks.load() == 0; ++i)
    {
        p->setStateInformation (states[i % 2].getData(), (int) states[i % 2].getSize());
        drainMessages();
    }

    // Stops all three threads and joins them before draining, so the last loads queued by any
    // restore run with nothing else going on.
    stop.store (true);
    audio.join();
    host1.join();
    host2.join();
    drainMessages();

    std::cout << "[ threads  ] " << saves.load() << " saves and " << blocks.load() << " audio blocks during 40 restores" << std::endl;
    EXPECT_GT (saves.load(), 0);
    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (badSaves.load(), 0);
}

//==============================================================================
/** Filter files under a name a user gave them: a WAV, a zip of one, and a ".cfg" set with the WAV
    it names beside it.
*/
class StateWithUserPath : public testing::TestWithParam<UserPath>
{
};

TEST_P (StateWithUserPath, EveryKindOfFilterLoadsFromTheStateAndTheSavedStateKeepsItsPath)
{
    const TemporaryFolder folder;
    // A file named by the table row with the given extension, inside the temporary folder.
    const auto wav = GetParam().in (folder.get(), ".wav");
    writeWav (wav, impulse (600, 20, 0.1f), sampleRate);
    const auto zip = GetParam().in (folder.get(), ".zip");
    writeZip (zip, { wav.getFileName() }, { wav });
    // The set file names this WAV by its file name, so the WAV has to sit beside it.
    const auto matrixWav = wav.getSiblingFile (wav.getFileNameWithoutExtension() + " matrix.wav");
    writeWav (matrixWav, decayingResponse (4, 600, 20, 3), sampleRate);
    const auto cfg = GetParam().in (folder.get(), ".cfg");
    ASSERT_TRUE (cfg.replaceWithText (trueStereoCfg (matrixWav.getFileName(), "0 0 0 0", "0 0 0 0")));

    const juce::StringArray paths { wav.getFullPathName(), zip.getFullPathName(), cfg.getFullPathName() };
    Instance p;
    // One slot per kind: the WAV in slot 0, the zip in slot 1 and the set file in slot 2.
    restore (*p, toBlob (stateWithSlots ({ "0", "1", "2" }, paths)));

    for (int slot = 0; slot < paths.size(); ++slot)
    {
        SCOPED_TRACE (paths[slot]);
        // Pumps messages until the slot holds a filter or the wait gives up.
        EXPECT_TRUE (pumpUntil ([&] { return p->engines[(size_t) slot]->hasFilter(); }));
        EXPECT_EQ (loadedFile (*p, slot), paths[slot]);
        EXPECT_EQ (enginesOf (parse (save (*p))).getChild (slot)["LoadedFile"].toString(), paths[slot]);
    }

    EXPECT_TRUE (p.listener.failures.isEmpty()) << p.listener.failures.joinIntoString ("\n");
}

// One test per row of the table, each named by the table's name function.
INSTANTIATE_TEST_SUITE_P (UserPaths, StateWithUserPath, testing::ValuesIn (UserPath::table()), UserPath::testName);
