/*
 * Checks the audio processor from outside: its parameter table, identity and buses, slot
 * selection, latency alignment, both kinds of bypass, gain staging, channel layouts and its log
 * file. Most tests build a fresh processor, prepare it at 48 kHz in 512-sample blocks, load WAV
 * responses holding a single nonzero sample into engine slots, and then run noise through render
 * in host-sized blocks. Each output is compared with the input delayed and scaled, using
 * isDelayedCopy or exact sample equality. HostObserver stands in for the host and records the
 * gestures, normalised values and latency changes that the processor announces. The log tests read
 * the processor's log file back and keep the lines that start with a known prefix.
 */
#include "PallimoAudioProcessor.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

using namespace testing_support;

namespace
{
constexpr double testRate = 48000.0;
constexpr int testBlock = 512;
// FilterIndex's position in the processor's parameter list. It follows the five parameters of each
// slot, and with the six slots that the 35-row table implies, that is 6 × 5 = 30.
constexpr int filterIndexParameterIndex = 30;
// Prefixes that loggedLines matches. The text after them is the value, printed with six decimals,
// as in "300.000000".
const juce::String latencyLinePrefix { "FIR filter latency in samples: " };
const juce::String prepareLinePrefix { "AudioProcessor::prepareToPlay " };

void setParameter (PallimoAudioProcessor& p, const juce::String& id, float value)
{
    // The parameter is looked up by ID in the processor's tree. If the ID is unknown, ASSERT_NE
    // returns only from this helper, so the failure is recorded but the calling test keeps
    // running.
    auto* parameter = p.parameters.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    // The plain value is mapped through the parameter's own range before it is set, so 3.0 on
    // FilterIndex (0 to 5) becomes 0.6. Listeners hear a value change but no gesture.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Runs the input through the processor in host blocks; beforeBlock sees each block's index. For
    the blocks whose index hostBypasses accepts, the host calls processBlockBypassed instead, as the
    plug-in wrappers do while the host bypasses the plug-in.
*/
juce::AudioBuffer<float> render (PallimoAudioProcessor& p,
                                 const juce::AudioBuffer<float>& input,
                                 int blockSize,
                                 const std::function<void (int)>& beforeBlock = {},
                                 const std::function<bool (int)>& hostBypasses = {})
{
    // The output is a copy, so the caller's input stays untouched for comparison. Processing then
    // happens in place on this copy.
    juce::AudioBuffer<float> io (input);
    juce::MidiBuffer midi;

    // The last block can be shorter than blockSize. For example, 4096 samples in blocks of 1000
    // give four full blocks and a last one of 96.
    for (int start = 0, index = 0; start < io.getNumSamples(); start += blockSize, ++index)
    {
        if (beforeBlock)
            beforeBlock (index);

        // This buffer refers to io's own channel memory from start onward, without copying, so
        // whatever the processor writes lands directly in the returned buffer.
        juce::AudioBuffer<float> block (io.getArrayOfWritePointers(), io.getNumChannels(), start,
                                        juce::jmin (blockSize, io.getNumSamples() - start));

        // hostBypasses is consulted once per block. When it is left empty, every block goes
        // through processBlock.
        if (hostBypasses && hostBypasses (index))
            p.processBlockBypassed (block, midi);
        else
            p.processBlock (block, midi);
    }

    return io;
}

// Passed as hostBypasses to simulate a host that bypasses the plug-in for the whole render.
bool everyBlock (int)
{
    return true;
}

/** The output channel is the input channel delayed and scaled, with silence before the delay. */
testing::AssertionResult isDelayedCopy (const juce::AudioBuffer<float>& output,
                                        const juce::AudioBuffer<float>& input,
                                        int channel,
                                        int delay,
                                        float factor,
                                        int fromSample = 0,
                                        int toSample = -1)
{
    // The tolerance grows with the factor, so large gains are not held to a tighter relative
    // error. A factor of 0.2 allows 2e-5, and a factor of 8.5 allows 1.7e-4.
    const auto tolerance = 2e-5f * juce::jmax (1.0f, std::abs (factor));
    // A negative toSample means checking up to the last sample.
    const auto end = toSample < 0 ? output.getNumSamples() : toSample;

    for (int i = fromSample; i < end; ++i)
    {
        // Samples before the delay must be exactly silent. With delay 300, sample 299 must be 0
        // and sample 300 must be input[0] × factor.
        const auto expected = i >= delay ? input.getSample (channel, i - delay) * factor : 0.0f;
        const auto actual = output.getSample (channel, i);

        if (std::abs (actual - expected) > tolerance)
            return testing::AssertionFailure() << "channel " << channel << ", sample " << i << ": " << actual << " instead of " << expected;
    }

    return testing::AssertionSuccess();
}

bool isSilent (const juce::AudioBuffer<float>& buffer, int channel)
{
    // The magnitude must be exactly zero over the whole channel. No tolerance is applied, so even
    // a denormal residue fails.
    return buffer.getMagnitude (channel, 0, buffer.getNumSamples()) == 0.0f;
}

/** The lines the processor wrote after the logger's banner, those starting with the prefix. */
juce::StringArray loggedLines (const PallimoAudioProcessor& p, const juce::String& prefix)
{
    juce::StringArray all, matching;
    // The whole file is read on each call, so the result reflects everything logged so far,
    // including lines from earlier prepares.
    p.getLogFile().readLines (all);

    for (const auto& line : all)
        if (line.startsWith (prefix))
            matching.add (line);

    return matching;
}

/** What a host hears from the processor: parameter changes, gestures and latency changes. */
struct HostObserver : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        // The value arrives normalised and is printed with three decimals. FilterIndex set to 3
        // over the range 0 to 5 records "value 30 0.600".
        events.add ("value " + juce::String (index) + " " + juce::String (value, 3));
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Only latency changes are counted. Other change notifications are ignored.
        if (details.latencyChanged)
            ++latencyChanges;
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.add ("begin " + juce::String (index));
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.add ("end " + juce::String (index)); }

    juce::StringArray events;
    int latencyChanges = 0;
};

// Each test gets a fresh fixture, so the folder of written responses and the shared two-channel,
// 4096-sample noise input are never reused across tests.
class ProcessorTest : public testing::Test
{
protected:
    /** A mono WAV response with one sample of the given value: its latency is the index. */
    juce::String impulseFilter (int latency, float value = 0.1f)
    {
        // The file name carries both latency and value, so responses with different shapes never
        // overwrite each other within one test.
        const auto file = folder.file ("ir-" + juce::String (latency) + "-" + juce::String (value) + ".wav");
        // The response is 100 samples longer than its latency, and its only nonzero sample sits at
        // index latency.
        writeWav (file, impulse (latency + 100, latency, value), testRate);
        return file.getFullPathName();
    }

    // Every fixture test prepares before loading files or rendering. Block size defaults to the
    // shared 512.
    void prepare (PallimoAudioProcessor& p, int blockSize = testBlock) { p.prepareToPlay (testRate, blockSize); }

    TemporaryFolder folder;
    const juce::AudioBuffer<float> input = noise (2, 4096, 7);
};

//==============================================================================
struct ParameterRow
{
    juce::String id;
    enum Kind
    {
        boolean,
        floating,
        integer,
        choice
    } kind;
    float min, max, step, defaultValue;
};

// The rows are in the order the processor must expose them: five per slot, slot by slot, then the
// five global parameters.
std::vector<ParameterRow> expectedParameters()
{
    std::vector<ParameterRow> rows;

    for (int n = 0; n < PallimoAudioProcessor::numSlots; ++n)
    {
        const auto slot = juce::String (n);
        rows.push_back ({ "UseAutoGain_" + slot, ParameterRow::boolean, 0.0f, 1.0f, 1.0f, 0.0f });
        rows.push_back ({ "Gain_" + slot, ParameterRow::floating, -12.0f, 12.0f, 0.01f, 0.0f });
        rows.push_back ({ "ReqTransBand_" + slot, ParameterRow::floating, 0.5f, 45.0f, 0.01f, 2.0f });
        rows.push_back ({ "ReqAtten_" + slot, ParameterRow::floating, 49.0f, 218.0f, 0.01f, 206.91f });
        // The phase choice is expected to have two entries, so its plain range is 0 to 1 in steps
        // of 1.
        rows.push_back ({ "ReqPhase_" + slot, ParameterRow::choice, 0.0f, 1.0f, 1.0f, 0.0f });
    }

    rows.push_back ({ "FilterIndex", ParameterRow::integer, 0.0f, 5.0f, 1.0f, 0.0f });
    rows.push_back ({ "MasterTrim", ParameterRow::floating, -12.0f, 12.0f, 0.01f, 0.0f });
    rows.push_back ({ "TransitionBand", ParameterRow::floating, -12.0f, 12.0f, 0.01f, 0.0f });
    rows.push_back ({ "StopBand", ParameterRow::floating, -12.0f, 12.0f, 0.01f, 0.0f });
    rows.push_back ({ "Bypass", ParameterRow::boolean, 0.0f, 1.0f, 1.0f, 0.0f });
    return rows;
}

float currentPlainValue (juce::AudioProcessorParameter& parameter)
{
    // Each concrete parameter type is tried in turn. Anything else returns a value no row uses, so
    // the default check fails rather than passing by accident.
    if (auto* f = dynamic_cast<juce::AudioParameterFloat*> (&parameter))
        return f->get();

    if (auto* i = dynamic_cast<juce::AudioParameterInt*> (&parameter))
        return (float) i->get();

    if (auto* c = dynamic_cast<juce::AudioParameterChoice*> (&parameter))
        return (float) c->getIndex();

    if (auto* b = dynamic_cast<juce::AudioParameterBool*> (&parameter))
        return b->get() ? 1.0f : 0.0f;

    return -1.0e9f;
}

TEST (ProcessorParameters, ThirtyFiveInOrderWithRangesAndDefaults)
{
    PallimoAudioProcessor p;
    const auto rows = expectedParameters();
    const auto& parameters = p.getParameters();
    // With the six slots, this is 6 × 5 slot parameters plus 5 global ones.
    ASSERT_EQ (parameters.size(), 35);
    ASSERT_EQ (rows.size(), 35u);

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& row = rows[(size_t) i];
        SCOPED_TRACE (row.id);

        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), row.id);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        // The display name must equal the ID even when up to 100 characters are allowed.
        EXPECT_EQ (parameter->getName (100), row.id);
        EXPECT_EQ (parameter->getLabel(), juce::String());
        EXPECT_EQ (p.parameters.getParameter (row.id), parameter);

        switch (row.kind)
        {
            case ParameterRow::boolean:
                EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (parameter), nullptr);
                break;
            case ParameterRow::floating:
                EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (parameter), nullptr);
                break;
            case ParameterRow::integer:
                EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (parameter), nullptr);
                break;
            case ParameterRow::choice:
                ASSERT_NE (dynamic_cast<juce::AudioParameterChoice*> (parameter), nullptr);
                // The cast has already been asserted non-null, so the second cast is dereferenced
                // without risk of a null.
                EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (parameter)->choices, juce::StringArray ({ "Linear", "Min" }));
                break;
        }

        const auto& range = parameter->getNormalisableRange();
        EXPECT_EQ (range.start, row.min);
        EXPECT_EQ (range.end, row.max);
        EXPECT_FLOAT_EQ (range.interval, row.step);
        // A skew of 1 means the normalised mapping is linear.
        EXPECT_EQ (range.skew, 1.0f);

        // The fresh value is the default itself (206.91f exactly, not a snapped neighbour); the
        // normalised default maps back to it within the range's own rounding.
        EXPECT_EQ (currentPlainValue (*parameter), row.defaultValue);
        EXPECT_NEAR (range.convertFrom0to1 (parameter->getDefaultValue()), row.defaultValue, 1e-4f);
    }
}

TEST (ProcessorParameters, IdsAndEngineHandlesNameTheirSlot)
{
    EXPECT_EQ (filterIndexID, "FilterIndex");
    EXPECT_EQ (bypassID, "Bypass");
    EXPECT_EQ (masterTrimID, "MasterTrim");
    EXPECT_EQ (transitionBandID, "TransitionBand");
    EXPECT_EQ (stopBandID, "StopBand");
    EXPECT_EQ (makeGainID (3), "Gain_3");
    EXPECT_EQ (makeUseAutoGainID (5), "UseAutoGain_5");
    EXPECT_EQ (makeReqTransBandID (0), "ReqTransBand_0");
    EXPECT_EQ (makeReqAttenID (1), "ReqAtten_1");
    EXPECT_EQ (makeReqPhaseID (2), "ReqPhase_2");

    PallimoAudioProcessor p;
    // filterIndex must be the tree's own parameter object, not a copy, so reads of it see host
    // changes.
    EXPECT_EQ (p.filterIndex, p.parameters.getParameter (filterIndexID));

    for (int n = 0; n < PallimoAudioProcessor::numSlots; ++n)
    {
        SCOPED_TRACE (n);
        const auto& engine = *p.engines[(size_t) n];
        // An engine's index must match its position in engines. The engine handles are compared by
        // pointer with the tree's parameters.
        EXPECT_EQ (engine.getIndex(), n);
        EXPECT_EQ (engine.gainParameter, p.parameters.getParameter (makeGainID (n)));
        EXPECT_EQ (engine.reqTransBandParameter, p.parameters.getParameter (makeReqTransBandID (n)));
        EXPECT_EQ (engine.reqAttenParameter, p.parameters.getParameter (makeReqAttenID (n)));
        EXPECT_EQ (engine.reqPhaseParameter, p.parameters.getParameter (makeReqPhaseID (n)));
    }
}

TEST (ProcessorIdentity, NameProgramsMidiTailAndBuses)
{
    PallimoAudioProcessor p;
    EXPECT_EQ (p.getName(), "Velunda");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p.hasEditor());
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());

    // "Bypass" is an ordinary parameter: the host's own bypass stays the framework's.
    EXPECT_EQ (p.getBypassParameter(), nullptr);

    // Before any filter is loaded, both the reported latency and the processor's atomic latency
    // value are zero.
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_EQ (p.latency.load(), 0.0f);

    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    // Both buses start out stereo and enabled.
    EXPECT_EQ (p.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.getBus (true, 0)->isEnabledByDefault());
    EXPECT_TRUE (p.getBus (false, 0)->isEnabledByDefault());
}

//==============================================================================
TEST_F (ProcessorTest, EmptySlotsAndAnEmptySelectedSlotAreSilent)
{
    PallimoAudioProcessor p;
    prepare (p);

    // With no filter in any slot, the output is silent on both channels.
    auto out = render (p, input, testBlock);
    EXPECT_TRUE (isSilent (out, 0));
    EXPECT_TRUE (isSilent (out, 1));
    EXPECT_EQ (p.getLatencySamples(), 0);

    // A response with zero latency goes into slot 0 while slot 2, which is empty, is selected.
    // Selecting an empty slot silences the output even though another slot holds a filter.
    p.engines[0]->setFile (impulseFilter (0));
    ASSERT_TRUE (p.engines[0]->hasFilter());
    setParameter (p, filterIndexID, 2.0f);

    out = render (p, input, testBlock);
    EXPECT_TRUE (isSilent (out, 0));
    EXPECT_TRUE (isSilent (out, 1));
    // The meter reads the silent output, so its maximum level stays zero.
    EXPECT_EQ (p.meterSource.getMaxLevel (0), 0.0f);
}

TEST_F (ProcessorTest, ClearingTheSelectedSlotReselectsAndTellsTheHost)
{
    struct Case
    {
        const char* name;
        std::vector<int> loaded;
        int selected, cleared, expected;
        bool hostTold;
    };

    // Clearing the selected slot moves the selection to the slot listed in expected, or to 0 when
    // nothing is loaded. The host is told even when the value stays the same, as in the second
    // case. Clearing any other slot leaves the selection alone and tells the host nothing.
    const Case cases[] = {
        { "selected slot 2 cleared, slot 0 loaded", { 0, 2 }, 2, 2, 0, true },
        { "only loaded slot cleared while already 0", { 0 }, 0, 0, 0, true },
        { "first loaded slot after the cleared one", { 1, 3 }, 1, 1, 3, true },
        { "selected empty slot cleared", {}, 4, 4, 0, true },
        { "unselected slot cleared", { 0, 2 }, 0, 2, 0, false },
        { "unselected slot cleared, selection elsewhere", { 1, 2, 4 }, 4, 1, 4, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PallimoAudioProcessor p;
        prepare (p);

        for (auto slot : c.loaded)
            p.engines[(size_t) slot]->setFile (impulseFilter (10 * (slot + 1)));

        setParameter (p, filterIndexID, (float) c.selected);

        // The observer is attached only around the clear, so the setup's own parameter changes are
        // not recorded.
        HostObserver host;
        p.addListener (&host);
        p.engines[(size_t) c.cleared]->clearFilter();
        p.removeListener (&host);

        EXPECT_FALSE (p.engines[(size_t) c.cleared]->hasFilter());
        EXPECT_EQ (p.filterIndex->get(), c.expected);

        const auto index = juce::String (filterIndexParameterIndex);
        // A reselection must arrive as a full gesture: begin, the new normalised value (expected /
        // 5), then end. A new selection of 3 gives "value 30 0.600".
        const auto expectedEvents =
            c.hostTold
                ? juce::StringArray { "begin " + index, "value " + index + " " + juce::String (c.expected / 5.0f, 3), "end " + index }
                : juce::StringArray();
        EXPECT_EQ (host.events, expectedEvents) << host.events.joinIntoString (", ");
    }
}

TEST_F (ProcessorTest, SlotsAlignToTheLongestLatencyWhichIsReportedOnce)
{
    PallimoAudioProcessor p;
    prepare (p);

    HostObserver host;
    p.addListener (&host);

    p.engines[0]->setFile (impulseFilter (100));
    p.engines[1]->setFile (impulseFilter (300));

    // The reported latency is the longest among the loaded slots.
    EXPECT_EQ (p.getLatencySamples(), 300);
    EXPECT_EQ (p.latency.load(), 300.0f);
    // Each load that changed the longest latency is reported once: 0 to 100, then 100 to 300.
    EXPECT_EQ (host.latencyChanges, 2); // 0 -> 100 -> 300

    // A slot's alignment delay is the longest latency minus its own. Slot 0 gets 300 - 100 = 200,
    // slot 1 gets 0, and empty slots get the full 300.
    const float alignments[] = { 200.0f, 0.0f, 300.0f, 300.0f, 300.0f, 300.0f };

    for (int n = 0; n < 6; ++n)
        EXPECT_EQ (p.engines[(size_t) n]->getAlignmentDelay(), alignments[n]) << "slot " << n;

    // A shorter filter in a third slot changes nothing the host sees.
    p.engines[2]->setFile (impulseFilter (50));
    EXPECT_EQ (p.getLatencySamples(), 300);
    // The 50-sample filter is padded to 300 with 300 - 50 = 250.
    EXPECT_EQ (p.engines[2]->getAlignmentDelay(), 250.0f);
    EXPECT_EQ (host.latencyChanges, 2);

    // Neither does preparing again, which reloads every filter.
    prepare (p);
    EXPECT_EQ (p.getLatencySamples(), 300);
    EXPECT_EQ (host.latencyChanges, 2);

    // Every selected slot sounds at the same time: switch slots at every block.
    const auto out = render (p, input, testBlock, [&p] (int block) { setParameter (p, filterIndexID, (float) (block % 3)); });
    EXPECT_TRUE (isDelayedCopy (out, input, 0, 300, 0.2f));
    EXPECT_TRUE (isDelayedCopy (out, input, 1, 300, 0.2f));

    // A failed load and a clear are reported like loads.
    p.engines[3]->setFile (folder.file ("missing.wav").getFullPathName());
    p.engines[1]->clearFilter();
    EXPECT_EQ (p.getLatencySamples(), 100);
    EXPECT_EQ (host.latencyChanges, 3);
    // After the clear, alignments are measured against 100: slot 0 gets 0, slot 2 gets 100 - 50 =
    // 50, and the empty slot 4 gets 100.
    EXPECT_EQ (p.engines[0]->getAlignmentDelay(), 0.0f);
    EXPECT_EQ (p.engines[2]->getAlignmentDelay(), 50.0f);
    EXPECT_EQ (p.engines[4]->getAlignmentDelay(), 100.0f);
    p.removeListener (&host);

    // One line per load, failed load and clear; the prepare's three reloads add three more.
    const juce::StringArray expected { latencyLinePrefix + "100.000000", latencyLinePrefix + "300.000000", latencyLinePrefix + "300.000000",
                                       latencyLinePrefix + "300.000000", latencyLinePrefix + "300.000000", latencyLinePrefix + "300.000000",
                                       latencyLinePrefix + "300.000000", latencyLinePrefix + "100.000000" };
    EXPECT_EQ (loggedLines (p, latencyLinePrefix), expected) << loggedLines (p, latencyLinePrefix).joinIntoString ("\n");
}

TEST_F (ProcessorTest, BypassPassesTheAlignedInputWithTrimOnly)
{
    PallimoAudioProcessor p;
    prepare (p);
    p.engines[0]->setFile (impulseFilter (100));
    p.engines[1]->setFile (impulseFilter (300));

    // With "Bypass" on, slot 0's -12 dB gain must not be heard, while the master trim still
    // applies.
    setParameter (p, bypassID, 1.0f);
    setParameter (p, makeGainID (0), -12.0f);
    setParameter (p, masterTrimID, 6.0f);

    const auto trim = juce::Decibels::decibelsToGain (6.0f);
    const auto out = render (p, input, testBlock);
    // The dry signal stays delayed by the full reported latency, so switching "Bypass" does not
    // shift the output in time.
    EXPECT_TRUE (isDelayedCopy (out, input, 0, 300, trim));
    EXPECT_TRUE (isDelayedCopy (out, input, 1, 300, trim));
    EXPECT_EQ (p.getLatencySamples(), 300);

    // 4096 samples make eight blocks of 512, so the last starts at 3584. The meter must hold that
    // block's peak, not the peak of the whole render.
    const auto lastBlockStart = out.getNumSamples() - testBlock;
    EXPECT_FLOAT_EQ (p.meterSource.getMaxLevel (0), out.getMagnitude (0, lastBlockStart, testBlock));
    EXPECT_FLOAT_EQ (p.meterSource.getMaxLevel (1), out.getMagnitude (1, lastBlockStart, testBlock));
}

TEST_F (ProcessorTest, TheHostsBypassDelaysEveryInputChannelByTheReportedLatency)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        const char* name;
        Set layout;
        int selected, hostBlock;
    };

    // Whichever slot is selected, filtered or empty, and on every channel, not only a filter's two.
    const Case cases[] = {
        { "stereo, a filtered slot selected", Set::stereo(), 0, testBlock },
        { "stereo, an empty slot selected", Set::stereo(), 4, testBlock },
        { "mono, in short blocks", Set::mono(), 1, 100 },
        { "5.1", Set::create5point1(), 1, testBlock },
        { "host blocks longer than prepared", Set::stereo(), 0, 3 * testBlock + 5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PallimoAudioProcessor p;
        // The layout is set before prepare, so the processor is prepared for this channel count.
        ASSERT_TRUE (p.setBusesLayout ({ { c.layout }, { c.layout } }));
        prepare (p);
        p.engines[0]->setFile (impulseFilter (100));
        p.engines[1]->setFile (impulseFilter (300));
        ASSERT_EQ (p.getLatencySamples(), 300);

        // The host bypasses the whole plug-in: its own gains and its "Bypass" play no part.
        setParameter (p, filterIndexID, (float) c.selected);
        setParameter (p, makeGainID (0), -12.0f);
        setParameter (p, masterTrimID, 6.0f);

        const auto in = noise (c.layout.size(), 4096, 5);
        // Every block is bypassed by the host. Unlike "Bypass", the trim is not applied, so the
        // expected factor is 1.
        const auto out = render (p, in, c.hostBlock, {}, everyBlock);

        for (int ch = 0; ch < c.layout.size(); ++ch)
            EXPECT_TRUE (isDelayedCopy (out, in, ch, 300, 1.0f));

        EXPECT_EQ (p.getLatencySamples(), 300);
        // This is the start of the last, possibly shorter, host block. Blocks of 100 give 4000
        // with 96 samples left, and blocks of 1541 give 3082 with 1014 samples left.
        const auto lastBlockStart = (out.getNumSamples() - 1) / c.hostBlock * c.hostBlock;
        EXPECT_FLOAT_EQ (p.meterSource.getMaxLevel (0), out.getMagnitude (0, lastBlockStart, out.getNumSamples() - lastBlockStart));
    }
}

TEST_F (ProcessorTest, TheHostsBypassFollowsTheLatencyAndAgreesWithBypass)
{
    PallimoAudioProcessor p;
    prepare (p);

    struct Step
    {
        const char* name;
        std::function<void()> change;
        int latency;
    };

    // Every step renders the same input. A latency longer than any before starts from silence; any
    // other plays, at once, the input that was that far back: the end of the step before.
    const Step steps[] = {
        { "no filter", [] {}, 0 },
        { "a first filter", [&] { p.engines[0]->setFile (impulseFilter (100)); }, 100 },
        { "a longer one", [&] { p.engines[1]->setFile (impulseFilter (300)); }, 300 },
        { "a shorter one", [&] { p.engines[2]->setFile (impulseFilter (50)); }, 300 },
        { "the longest cleared", [&] { p.engines[1]->clearFilter(); }, 100 },
        { "the longest again", [&] { p.engines[1]->setFile (impulseFilter (300)); }, 300 },
        { "all cleared",
          [&] {
              for (auto& engine : p.engines)
                  engine->clearFilter();
          },
          0 },
    };

    auto longestSoFar = 0;

    // One processor runs through all the steps, so each render continues from the delay history
    // the previous render left behind.
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.change();
        ASSERT_EQ (p.getLatencySamples(), step.latency);

        const auto out = render (p, input, testBlock, {}, everyBlock);
        // This is computed before longestSoFar is updated, so only a latency beyond every earlier
        // one counts as starting from silence.
        const auto fromSilence = step.latency > longestSoFar;
        longestSoFar = juce::jmax (longestSoFar, step.latency);

        for (int ch = 0; ch < 2; ++ch)
        {
            // From sample latency onward, the output is the input delayed, with no gain applied.
            EXPECT_TRUE (isDelayedCopy (out, input, ch, step.latency, 1.0f, step.latency));

            for (int i = 0; i < step.latency; ++i)
            {
                // Otherwise, the first latency samples are the tail of the same input from the
                // previous render. With latency 100, they are input samples 3996 to 4095.
                const auto expected = fromSilence ? 0.0f : input.getSample (ch, input.getNumSamples() - step.latency + i);
                // Exact equality: the bypass path must copy samples unchanged.
                ASSERT_EQ (out.getSample (ch, i), expected) << "channel " << ch << ", sample " << i;
            }
        }
    }

    // With a filter, the host's bypass and "Bypass" give the same signal from the same start.
    PallimoAudioProcessor host, parameter;

    // Both processors are set up identically, so any difference can only come from how each is
    // bypassed. Trim is left at 0 dB, where "Bypass" applies a gain of 1.
    for (auto* q : { &host, &parameter })
    {
        prepare (*q);
        q->engines[0]->setFile (impulseFilter (100));
        q->engines[1]->setFile (impulseFilter (300));
    }

    setParameter (parameter, bypassID, 1.0f);
    const auto bypassedByHost = render (host, input, testBlock, {}, everyBlock);
    const auto bypassedByParameter = render (parameter, input, testBlock);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (bypassedByHost.getSample (ch, i), bypassedByParameter.getSample (ch, i)) << ch << ", " << i;
}

TEST_F (ProcessorTest, TheHostsBypassStartsWithTheInputJustBeforeIt)
{
    struct Case
    {
        const char* name;
        bool bypassParameter;
        int hostBlock;
    };

    // Blocks longer and shorter than the latency: a bypass starts with the end of one block's input,
    // or with that of several.
    const Case cases[] = {
        { "\"Bypass\" on", true, testBlock },
        { "\"Bypass\" on, in short blocks", true, 100 },
        { "\"Bypass\" on, host blocks longer than prepared", true, 3 * testBlock + 5 },
        { "filtering, in short blocks", false, 100 },
    };

    // The host bypasses single blocks and runs of them, each after blocks it has not bypassed.
    const juce::String pattern { "--b---bbb-b--bb-" };
    const auto bypassed = [&] (int index) { return pattern[index] == 'b'; };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PallimoAudioProcessor p;
        prepare (p);
        p.engines[0]->setFile (impulseFilter (100));
        p.engines[1]->setFile (impulseFilter (300));
        ASSERT_EQ (p.getLatencySamples(), 300);
        setParameter (p, bypassID, c.bypassParameter ? 1.0f : 0.0f);

        // The input holds exactly one host block per pattern character.
        const auto in = noise (2, pattern.length() * c.hostBlock, 11);
        const auto out = render (p, in, c.hostBlock, {}, bypassed);

        for (int ch = 0; ch < 2; ++ch)
        {
            // "Bypass" gives the same delayed input: the output is one signal across every switch.
            if (c.bypassParameter)
                EXPECT_TRUE (isDelayedCopy (out, in, ch, 300, 1.0f));

            // Every host-bypassed block must hold the input from 300 samples earlier, even right
            // after normally processed blocks. The input history must therefore be kept across
            // processed blocks too, including blocks shorter than the latency.
            for (int index = 0; index < pattern.length(); ++index)
                if (bypassed (index))
                    EXPECT_TRUE (isDelayedCopy (out, in, ch, 300, 1.0f, index * c.hostBlock, (index + 1) * c.hostBlock))
                        << "block " << index;
        }
    }
}

TEST_F (ProcessorTest, MakeUpSlotGainAndTrimScaleTheSelectedSlot)
{
    struct Case
    {
        float irValue, gainDb, trimDb, expectedFactor;
    };

    // This converts decibels to a linear gain factor.
    const auto dB = [] (float x) { return juce::Decibels::decibelsToGain (x); };

    // Make-up is 1/g + 1 for an auto-gain of g: 2 at 0 dB, 1.125 at 18.06 dB, 1.063 at 24 dB.
    const Case cases[] = {
        { 0.1f, 0.0f, 0.0f, 0.1f * 2.0f },
        { 0.125f, 0.0f, 0.0f, 0.125f * 2.0f },
        { 0.1f, -12.0f, 12.0f, 0.1f * 2.0f },
        { 0.5f, 0.0f, 0.0f, 0.5f * 1.25f },
        { 1.0f, 0.0f, 0.0f, 1.125f },
        { 8.0f, 0.0f, 0.0f, 8.0f * (1.0f / dB (24.0f) + 1.0f) },
        { 0.1f, 6.0f, 0.0f, 0.2f * dB (6.0f) },
        { 0.1f, 0.0f, -7.5f, 0.2f * dB (-7.5f) },
        { 1.0f, 3.0f, -12.0f, 1.125f * dB (3.0f) * dB (-12.0f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("ir " + juce::String (c.irValue) + ", gain " + juce::String (c.gainDb) + ", trim " + juce::String (c.trimDb));
        PallimoAudioProcessor p;
        prepare (p);
        // Slot 3 gets a filter with latency 40 and is selected, so the expected output is the
        // input delayed by 40.
        p.engines[3]->setFile (impulseFilter (40, c.irValue));
        setParameter (p, filterIndexID, 3.0f);
        setParameter (p, makeGainID (3), c.gainDb);
        // Slot 0's gain is raised to show that only the selected slot's gain affects the output.
        setParameter (p, makeGainID (0), 12.0f); // another slot's gain is not heard
        setParameter (p, masterTrimID, c.trimDb);

        const auto out = render (p, input, testBlock);
        EXPECT_TRUE (isDelayedCopy (out, input, 0, 40, c.expectedFactor));
        EXPECT_TRUE (isDelayedCopy (out, input, 1, 40, c.expectedFactor));
    }
}

TEST_F (ProcessorTest, TrimChangeAppliesInFullFromTheNextBlock)
{
    PallimoAudioProcessor p;
    prepare (p);
    p.engines[0]->setFile (impulseFilter (0));

    // The trim is changed just before block 4 is processed, so samples 0 to 2047 keep the factor
    // 0.2.
    const auto out = render (p, input, testBlock, [&p] (int block) {
        if (block == 4)
            setParameter (p, masterTrimID, -12.0f);
    });

    // No ramp: the block after the change is scaled by about 0.251 from its first sample on.
    const auto changeAt = 4 * testBlock;
    // This is 0.2 × 0.251, about 0.050.
    const auto trimmed = 0.2f * juce::Decibels::decibelsToGain (-12.0f);

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_TRUE (isDelayedCopy (out, input, ch, 0, 0.2f, 0, changeAt));
        EXPECT_TRUE (isDelayedCopy (out, input, ch, 0, trimmed, changeAt));
    }
}

TEST_F (ProcessorTest, UnusedParametersChangeNothingAudible)
{
    PallimoAudioProcessor reference, changed;

    for (auto* p : { &reference, &changed })
    {
        prepare (*p);
        p->engines[0]->setFile (impulseFilter (30, 0.7f));
    }

    const auto expected = render (reference, input, testBlock);
    // A reference processor and a changed one receive the same filter; only the changed one has
    // parameters altered.
    const auto out = render (changed, input, testBlock, [&changed] (int block) {
        // Every block moves the auto-gain switches and the two global band parameters within their
        // ranges: TransitionBand runs from -12 to 9, and StopBand from 12 to -5.5. The output must
        // still match the reference bit for bit.
        setParameter (changed, makeUseAutoGainID (0), (float) (block % 2));
        setParameter (changed, makeUseAutoGainID (1), 1.0f);
        setParameter (changed, transitionBandID, -12.0f + 3.0f * (float) block);
        setParameter (changed, stopBandID, 12.0f - 2.5f * (float) block);
    });

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), expected.getSample (ch, i)) << ch << ", " << i;
}

TEST_F (ProcessorTest, OfflineRenderingGivesTheAlignedDrySignal)
{
    struct Case
    {
        bool bypassed;
        float gainDb, trimDb, expectedFactor;
    };

    const auto dB = [] (float x) { return juce::Decibels::decibelsToGain (x); };
    // Offline, the impulse's 0.1 is missing from the factor: the output is the dry input, delayed
    // by 300. It is scaled by 2 times slot gain and trim, or by trim alone when "Bypass" is on.
    const Case cases[] = {
        { false, 0.0f, 0.0f, 2.0f },
        { false, 6.0f, -3.0f, 2.0f * dB (6.0f) * dB (-3.0f) },
        { true, 6.0f, -3.0f, dB (-3.0f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("bypass " + juce::String ((int) c.bypassed) + ", gain " + juce::String (c.gainDb));
        PallimoAudioProcessor p;
        // Non-realtime mode is set before prepare, so the processor is prepared knowing it renders
        // offline.
        p.setNonRealtime (true);
        prepare (p);
        p.engines[0]->setFile (impulseFilter (100, 0.1f));
        p.engines[1]->setFile (impulseFilter (300, 0.1f));
        setParameter (p, bypassID, c.bypassed ? 1.0f : 0.0f);
        setParameter (p, makeGainID (0), c.gainDb);
        setParameter (p, masterTrimID, c.trimDb);

        const auto out = render (p, input, testBlock);
        EXPECT_TRUE (isDelayedCopy (out, input, 0, 300, c.expectedFactor));
        EXPECT_TRUE (isDelayedCopy (out, input, 1, 300, c.expectedFactor));
    }
}

//==============================================================================
TEST (ProcessorLayouts, MatchingNamedLayoutsOnly)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        const char* name;
        Set input, output;
        bool supported;
    };

    // Only layouts whose input equals its output and that are named channel sets are accepted.
    // Discrete channel sets, mismatched layouts and disabled buses are refused.
    const Case cases[] = {
        { "mono", Set::mono(), Set::mono(), true },
        { "stereo", Set::stereo(), Set::stereo(), true },
        { "5.1", Set::create5point1(), Set::create5point1(), true },
        { "7.1", Set::create7point1(), Set::create7point1(), true },
        { "LCR", Set::createLCR(), Set::createLCR(), true },
        { "stereo in, mono out", Set::stereo(), Set::mono(), false },
        { "mono in, stereo out", Set::mono(), Set::stereo(), false },
        { "5.1 in, stereo out", Set::create5point1(), Set::stereo(), false },
        { "disabled input", Set::disabled(), Set::stereo(), false },
        { "disabled output", Set::stereo(), Set::disabled(), false },
        { "both disabled", Set::disabled(), Set::disabled(), false },
        { "8 discrete", Set::discreteChannels (8), Set::discreteChannels (8), false },
        { "2 discrete", Set::discreteChannels (2), Set::discreteChannels (2), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PallimoAudioProcessor p;

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);

        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.supported);
        // A refused layout must not be applied: both buses stay at their stereo default.
        EXPECT_EQ (p.setBusesLayout (layout), c.supported);

        const auto expected = c.supported ? c.input : Set::stereo();
        EXPECT_EQ (p.getChannelLayoutOfBus (true, 0), expected);
        EXPECT_EQ (p.getChannelLayoutOfBus (false, 0), c.supported ? c.output : Set::stereo());
    }

    // A layout without buses is refused too.
    PallimoAudioProcessor p;
    // A layout with no buses at all is refused.
    EXPECT_FALSE (p.isBusesLayoutSupported ({}));
}

TEST_F (ProcessorTest, AStereoFilterWritesOnlyItsOwnOutputChannels)
{
    using Set = juce::AudioChannelSet;

    for (const auto& set : { Set::mono(), Set::stereo(), Set::create5point1() })
    {
        for (const auto bypassed : { false, true })
        {
            SCOPED_TRACE (set.getDescription() + (bypassed ? ", bypassed" : ""));
            PallimoAudioProcessor p;
            ASSERT_TRUE (p.setBusesLayout ({ { set }, { set } }));
            prepare (p);
            p.engines[0]->setFile (impulseFilter (20));
            setParameter (p, bypassID, bypassed ? 1.0f : 0.0f);

            const auto channels = set.size();
            // A layout with one channel feeds the filter only channel 0. With 5.1, channels 2 to 5
            // are not filtered.
            const auto in = noise (channels, 2048, 3);
            const auto out = render (p, in, testBlock);

            // Bypassed, every channel of the layout is its own input, as late as the filter.
            for (int ch = 0; ch < channels; ++ch)
            {
                // When filtering, channels beyond the first two must be silent. When bypassed,
                // every channel must be its own input delayed by the filter's 20 samples, with a
                // gain of 1.
                if (ch < 2 || bypassed)
                    EXPECT_TRUE (isDelayedCopy (out, in, ch, 20, bypassed ? 1.0f : 0.2f)) << "channel " << ch;
                else
                    EXPECT_TRUE (isSilent (out, ch)) << "channel " << ch;
            }
        }
    }
}

TEST_F (ProcessorTest, HostBlocksLongerThanPreparedAreProcessedInPieces)
{
    for (const auto bypassed : { false, true })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "filtered");
        PallimoAudioProcessor p;
        // The host is prepared for 256 samples but sends 1000, so each host block has to be
        // processed in pieces no larger than the prepared size.
        prepare (p, 256);
        p.engines[0]->setFile (impulseFilter (300));
        setParameter (p, bypassID, bypassed ? 1.0f : 0.0f);
        setParameter (p, masterTrimID, -6.0f);

        // The trim applies in both modes; only the filter's 0.2 depends on the bypass.
        const auto factor = (bypassed ? 1.0f : 0.2f) * juce::Decibels::decibelsToGain (-6.0f);
        const auto out = render (p, input, 1000); // 1000, 1000, 1000, 1000 and 96 samples
        EXPECT_TRUE (isDelayedCopy (out, input, 0, 300, factor));
        EXPECT_TRUE (isDelayedCopy (out, input, 1, 300, factor));

        // The meter saw the whole of the last host block.
        EXPECT_FLOAT_EQ (p.meterSource.getMaxLevel (0), out.getMagnitude (0, 4000, 96));
    }
}

TEST_F (ProcessorTest, PrepareOnAHostThreadReloadsOnTheMessageThread)
{
    PallimoAudioProcessor p;
    prepare (p);
    p.engines[0]->setFile (impulseFilter (300));

    // prepareToPlay runs on a thread other than the message thread, at a new block size. The
    // filter reload is therefore left pending, not done during the call.
    std::thread hostThread ([&p] { p.prepareToPlay (testRate, 256); });
    hostThread.join();

    // Until the message thread has reloaded the filter the slot is silent.
    EXPECT_TRUE (p.engines[0]->isLoading());
    EXPECT_TRUE (isSilent (render (p, input, 256), 0));

    // pumpUntil runs the message loop until the condition holds. The reload then restores the
    // 300-sample latency and the 0.2 factor.
    ASSERT_TRUE (pumpUntil ([&p] { return ! p.engines[0]->isLoading(); }));
    EXPECT_EQ (p.getLatencySamples(), 300);

    const auto out = render (p, input, 256);
    EXPECT_TRUE (isDelayedCopy (out, input, 0, 300, 0.2f));
    EXPECT_TRUE (isDelayedCopy (out, input, 1, 300, 0.2f));

    juce::StringArray all;
    p.getLogFile().readLines (all);
    all.removeEmptyStrings();
    ASSERT_GE (all.size(), 2);
    // Here the reload's latency line comes after the prepare lines, because it ran later on the
    // message thread.
    EXPECT_EQ (all[all.size() - 2], prepareLinePrefix + "num outputs: 2");
    EXPECT_EQ (all[all.size() - 1], latencyLinePrefix + "300.000000");
}

//==============================================================================
TEST (ProcessorLog, PrepareToPlayLogsItsValuesAndSizesTheMeter)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        double rate;
        int block;
        Set layout;
        int rmsWindow, meterChannels;
        const char* rateText;
    };

    // The meter's RMS window grows with the sample rate: 0 at 44.1 and 48 kHz, 1 at 88.2 and 96, 3
    // at 176.4 and 192, 7 at 384. Mono still gives two meter channels, and 5.1 gives six.
    const Case cases[] = {
        { 44100.0, 512, Set::stereo(), 0, 2, "44100.000000" },   { 48000.0, 256, Set::stereo(), 0, 2, "48000.000000" },
        { 88200.0, 512, Set::stereo(), 1, 2, "88200.000000" },   { 96000.0, 64, Set::mono(), 1, 2, "96000.000000" },
        { 176400.0, 512, Set::stereo(), 3, 2, "176400.000000" }, { 192000.0, 1024, Set::create5point1(), 3, 6, "192000.000000" },
        { 384000.0, 512, Set::stereo(), 7, 2, "384000.000000" }, { 22050.5, 100, Set::stereo(), 0, 2, "22050.500000" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rateText);
        PallimoAudioProcessor p;
        ASSERT_TRUE (p.setBusesLayout ({ { c.layout }, { c.layout } }));

        // The constructor writes nothing but the banner.
        EXPECT_TRUE (loggedLines (p, prepareLinePrefix).isEmpty());
        EXPECT_TRUE (loggedLines (p, latencyLinePrefix).isEmpty());

        // Each prepare logs four lines: the rate with six decimals, the block size, and the input
        // and output channel counts.
        p.prepareToPlay (c.rate, c.block);

        const auto channels = juce::String (c.layout.size());
        const juce::StringArray expected { prepareLinePrefix + "sampleRate: " + c.rateText,
                                           prepareLinePrefix + "samplesPerBlock: " + juce::String (c.block),
                                           prepareLinePrefix + "num inputs: " + channels, prepareLinePrefix + "num outputs: " + channels };
        EXPECT_EQ (loggedLines (p, prepareLinePrefix), expected) << loggedLines (p, prepareLinePrefix).joinIntoString ("\n");
        EXPECT_EQ (p.meterSource.getRmsWindow(), c.rmsWindow);
        EXPECT_EQ (p.meterSource.getNumChannels(), c.meterChannels);
        // Preparing without any loaded filter leaves the latency at zero.
        EXPECT_EQ (p.getLatencySamples(), 0);
    }
}

TEST (ProcessorLog, ReloadsOnTheMessageThreadLogBeforeThePrepareLines)
{
    TemporaryFolder folder;
    const auto wav = folder.file ("ir.wav");
    // The response is written at 48 kHz with its only sample at index 300.
    writeWav (wav, impulse (400, 300, 0.1f), testRate);

    PallimoAudioProcessor p;
    p.prepareToPlay (testRate, testBlock);
    p.engines[0]->setFile (wav.getFullPathName());
    // When prepare runs on the message thread, it reloads the filter at once, so the latency line
    // is logged before this prepare's four lines.
    p.prepareToPlay (96000.0, 128);

    juce::StringArray all;
    p.getLogFile().readLines (all);
    all.removeEmptyStrings();

    // At twice the file's rate the response, and so its latency, spans twice the samples.
    const juce::StringArray tail { latencyLinePrefix + "600.000000", prepareLinePrefix + "sampleRate: 96000.000000",
                                   prepareLinePrefix + "samplesPerBlock: 128", prepareLinePrefix + "num inputs: 2",
                                   prepareLinePrefix + "num outputs: 2" };
    ASSERT_GE (all.size(), tail.size());
    EXPECT_EQ (juce::StringArray (all.begin() + all.size() - tail.size(), tail.size()), tail) << all.joinIntoString ("\n");
}

TEST (ProcessorLog, DateStampedFileInTheUsersApplicationDataFolder)
{
    const auto format = juce::String ("%Y-%m-%d_%H-%M-%S");
    // Stamps in this fixed-width format, with the largest units first, order the same as strings,
    // so compare can bracket the file's stamp.
    const auto before = juce::Time::getCurrentTime().formatted (format);
    juce::File logFile;

    {
        PallimoAudioProcessor p;
        const auto after = juce::Time::getCurrentTime().formatted (format);
        logFile = p.getLogFile();

        ASSERT_TRUE (logFile.existsAsFile());
        EXPECT_EQ (logFile.getParentDirectory(),
                   juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("VLX_Logger"));

        // The test program's HOME is a private folder, so the log lands inside it.
        if (std::getenv ("XDG_CONFIG_HOME") == nullptr)
            EXPECT_TRUE (logFile.isAChildOf (juce::File ("~")));

        std::smatch match;
        const auto name = logFile.getFileName().toStdString();
        // The name is "VLX_log", the creation stamp, an optional counter in parentheses, then
        // ".txt". The first capture group is the stamp alone.
        ASSERT_TRUE (std::regex_match (name, match, std::regex (R"(VLX_log(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)(\(\d+\))?\.txt)"))) << name;
        const auto stamp = juce::String (match[1].str());
        // The stamp must lie between the times taken just before and just after construction.
        EXPECT_LE (before.compare (stamp), 0) << stamp;
        EXPECT_GE (after.compare (stamp), 0) << stamp;

        juce::StringArray lines;
        logFile.readLines (lines);
        ASSERT_GE (lines.size(), 4);
        EXPECT_EQ (lines[0], juce::String());
        // The banner is an empty line, a row of 58 asterisks, the logger's name, and a line
        // starting "Log started: ".
        EXPECT_EQ (lines[1], juce::String::repeatedString ("*", 58));
        EXPECT_EQ (lines[2], "VLX_Logger");
        EXPECT_TRUE (lines[3].startsWith ("Log started: ")) << lines[3];
    }

    // The plug-in never deletes its log.
    EXPECT_TRUE (logFile.existsAsFile());
}

TEST (ProcessorLog, InstancesCreatedInTheSameSecondWriteTheirOwnFiles)
{
    // The counter suffix is dropped, so two files created in the same second yield equal stamps.
    const auto stampOf = [] (const juce::File& f) { return f.getFileNameWithoutExtension().upToFirstOccurrenceOf ("(", false, false); };

    // Created back to back they share their second, except when a second boundary falls between.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        PallimoAudioProcessor first, second;
        const auto a = first.getLogFile(), b = second.getLogFile();
        // Two instances in the same second must still get different files, which is presumably
        // what the counter suffix is for.
        ASSERT_NE (a, b);
        ASSERT_TRUE (a.existsAsFile());
        ASSERT_TRUE (b.existsAsFile());

        if (stampOf (a) != stampOf (b))
            continue;

        // Only the second instance is prepared: its four lines must go to its own file and none to
        // the first's.
        second.prepareToPlay (testRate, testBlock);
        EXPECT_TRUE (loggedLines (first, prepareLinePrefix).isEmpty());
        EXPECT_EQ (loggedLines (second, prepareLinePrefix).size(), 4);
        return;
    }

    FAIL() << "three pairs of instances never shared a second";
}
} // namespace
