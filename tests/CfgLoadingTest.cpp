/*
 * Tests the loading of .cfg filter-matrix sets, from text parsing through choosing a sibling file
 * by host rate and resampling, up to full loads into a processor's convolution engine. Helpers
 * write WAV, FLAC, AIFF and text files into temporary folders, and Host prepares a
 * PallimoAudioProcessor the way a host would while counting engine 0's load results. Rendered
 * output is compared with directMatrix, a direct time-domain sum over the paths, so the test
 * checks both the installed responses and their routing. Listener counts accumulate over a Host's
 * life, so tests compare them with counts taken just before a load.
 */
#include "PallimoAudioProcessor.h"
#include "TestSupport.h"
#include "loading/CfgFileLoading.h"
#include "loading/FilterFileReading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace testing_support;

namespace
{
// Serves both as the block size the processor is prepared with and as render's chunk length, so no
// processed block is longer than what prepareToPlay was told.
constexpr int blockSize = 512;

juce::String joinLines (std::initializer_list<const char*> lines)
{
    juce::StringArray all;

    for (const auto* line : lines)
        all.add (line);

    return all.joinIntoString ("\n");
}

// Deletes first so the text replaces any earlier content, because the malformed cases rewrite
// case.cfg in a loop. A failed ASSERT here only returns from this helper: gtest records the
// failure and the calling test carries on.
void writeText (const juce::File& file, const juce::String& text)
{
    file.deleteFile();
    ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
}

// Writes the buffer with any JUCE format at the given rate and bit depth, with no metadata. The
// file is finished only when writer is destroyed at the end of the function, so it is read only
// after this returns.
void writeWithFormat (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate, int bits)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned int) buffer.getNumChannels(), bits, {}, 0));
    // The stream is released only after the writer exists. If createWriterFor fails, the assertion
    // returns and the unique_ptr still deletes the stream.
    ASSERT_NE (writer, nullptr);
    stream.release(); // the writer owns it now
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

// A decaying noise response: every sample differs, so a wrong channel or file shows.
juce::AudioBuffer<float> decayingResponse (int numChannels, int length, juce::int64 seed)
{
    // The envelope 0.5 * exp(-i / 40) scales the noise: 0.5 at i = 0, about 0.18 at i = 40, and
    // about 0.0034 at i = 200, the length of the CrossFeedSet responses.
    auto buffer = noise (numChannels, length, seed);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample (ch, i, buffer.getSample (ch, i) * 0.5f * std::exp (-(float) i / 40.0f));

    return buffer;
}

// Copies one channel into a mono buffer of the same length, the shape a path's ir takes in a
// loaded set. Tests use it to compare a path with the channel its block names.
juce::AudioBuffer<float> channelOf (const juce::AudioBuffer<float>& buffer, int channel)
{
    juce::AudioBuffer<float> one (1, buffer.getNumSamples());
    one.copyFrom (0, 0, buffer, channel, 0, buffer.getNumSamples());
    return one;
}

// Exact comparison with no tolerance. It is used where samples must pass through the loader
// unchanged, or where repeating the same resampling call must give bit-identical results.
// Differing channel or sample counts return false at once.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return false;

    return true;
}

// Counts load successes and failures reported by an engine and keeps the latest failure message;
// clears are ignored.
struct RecordingListener : public ConvolutionEngine::Listener
{
    void filterLoaded (const IRSet&) override { ++loaded; }
    void filterLoadFailed (const juce::String& message) override
    {
        ++failed;
        lastMessage = message;
    }
    void filterCleared (int) override {}

    int loaded = 0;
    int failed = 0;
    juce::String lastMessage;
};

// A processor told its rate and layout the way a host tells it, with engine 0 under watch.
struct Host
{
    // Gives the single input and output bus the same layout, prepares, and only then attaches the
    // listener, so its counts cover just the loads the test makes. A refused layout is reported
    // but construction continues.
    explicit Host (double rate, const juce::AudioChannelSet& layout = juce::AudioChannelSet::stereo())
    {
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add (layout);
        buses.outputBuses.add (layout);
        EXPECT_TRUE (processor.setBusesLayout (buses));
        prepare (rate);
        engine().addListener (&listener);
    }

    // Detaches before the members are destroyed. listener is declared after processor, so it is
    // destroyed first, and without this the engine would still hold its address.
    ~Host() { engine().removeListener (&listener); }

    // Makes both calls, as a host does. Calling this again with another rate makes the engine
    // reload the set for that rate; CrossFeedSet checks a reload to the 96 kHz sibling.
    void prepare (double rate)
    {
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
    }

    // Engine 0 is the one the listener watches; engines must hold at least one entry.
    ConvolutionEngine& engine() { return *processor.engines[0]; }

    // Loads by full path. Tests read the listener right after this returns and check that
    // isLoading is false, so they rely on the load finishing within setFile.
    void load (const juce::File& file) { engine().setFile (file.getFullPathName()); }

    PallimoAudioProcessor processor;
    RecordingListener listener;
};

// The engine's wet output for the whole input, block by block.
juce::AudioBuffer<float> render (ConvolutionEngine& engine, const juce::AudioBuffer<float>& input)
{
    // Works on a copy, since process takes a writable block and the caller's input must stay
    // intact for directMatrix.
    juce::AudioBuffer<float> in (input);
    // The output width comes from the engine's own buffer, not from the input.
    const auto numOutputs = engine.getOutputBuffer().getNumChannels();
    juce::AudioBuffer<float> out (numOutputs, input.getNumSamples());
    out.clear();

    // Steps in blockSize chunks with a shorter last chunk: 1000 samples would go as 512 then 488.
    // The 4096- and 2048-sample inputs used here split evenly into 8 and 4 blocks.
    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const auto length = juce::jmin (blockSize, input.getNumSamples() - start);
        // Views samples [start, start + length) of every input channel without copying, which is
        // why in must be writable.
        juce::dsp::AudioBlock<float> block (in.getArrayOfWritePointers(), (size_t) in.getNumChannels(), (size_t) start, (size_t) length);
        engine.process (block, false);

        // Only the first length samples of the engine's output buffer belong to this block; they
        // are copied to the same offset in out.
        for (int ch = 0; ch < numOutputs; ++ch)
            out.copyFrom (ch, start, engine.getOutputBuffer(), ch, 0, length);
    }

    return out;
}

// One path of a matrix as the test means it, independent of the loader.
struct PathMeaning
{
    // A mono response that directMatrix reads from channel 0. The taps give channel and gain for
    // mixing in and out, and the delays are whole samples, not milliseconds.
    juce::AudioBuffer<float> response;
    std::vector<ChannelGain> inputs;
    std::vector<ChannelGain> outputs;
    int inputDelay = 0;
    int outputDelay = 0;
};

// The matrix computed directly: each path's input mix, delayed, convolved, delayed and mixed out.
juce::AudioBuffer<float> directMatrix (const std::vector<PathMeaning>& paths, const juce::AudioBuffer<float>& input, int numOutputs)
{
    // For each path, mix[m] sums gain * input[channel][m - inputDelay]. The mix is then convolved
    // with the response starting outputDelay samples later, and the result times each output gain
    // is added to that channel. Example: with inputDelay 24 and outputDelay 0, input sample 0
    // first reaches the output at sample 24, scaled by ir[0].
    const auto n = input.getNumSamples();
    juce::AudioBuffer<float> out (numOutputs, n);
    out.clear();

    for (const auto& p : paths)
    {
        // Accumulates in double so the reference's own rounding stays far below expectClose's 1e-4
        // tolerance.
        std::vector<double> mix ((size_t) n, 0.0);

        // Samples before inputDelay stay 0, and taps naming a channel the input lacks add nothing.
        for (int m = p.inputDelay; m < n; ++m)
            for (const auto& tap : p.inputs)
                if (juce::isPositiveAndBelow (tap.channel, input.getNumChannels()))
                    mix[(size_t) m] += tap.gain * input.getSample (tap.channel, m - p.inputDelay);

        const auto* ir = p.response.getReadPointer (0);

        for (int m = p.outputDelay; m < n; ++m)
        {
            auto y = 0.0;

            // k stops at the response length or at m - outputDelay, whichever comes first, so mix
            // is never indexed below 0; output before outputDelay stays silent.
            for (int k = 0; k < p.response.getNumSamples() && k <= m - p.outputDelay; ++k)
                y += ir[k] * mix[(size_t) (m - p.outputDelay - k)];

            // Output taps beyond numOutputs are dropped, and several taps on one channel add
            // together.
            for (const auto& tap : p.outputs)
                if (juce::isPositiveAndBelow (tap.channel, numOutputs))
                    out.addSample (tap.channel, m, (float) (y * tap.gain));
        }
    }

    return out;
}

// Channel and sample counts must match first. Then samples are compared one by one with an
// absolute tolerance; the first mismatch stops this helper and reports its channel and sample.
void expectClose (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected, float tolerance = 1e-4f)
{
    ASSERT_EQ (actual.getNumChannels(), expected.getNumChannels());
    ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples());

    // Tracks the peak of the expected signal across all channels for the silence check at the end.
    auto loudest = 0.0f;

    for (int ch = 0; ch < expected.getNumChannels(); ++ch)
    {
        loudest = juce::jmax (loudest, expected.getMagnitude (ch, 0, expected.getNumSamples()));

        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_NEAR (actual.getSample (ch, i), expected.getSample (ch, i), tolerance) << "channel " << ch << ", sample " << i;
    }

    // A matrix that outputs silence would pass trivially.
    EXPECT_GT (loudest, 0.05f);
}

// Value-initialised settings. An engine without parameter handles uses them, and the bank test
// uses them as the contrast showing that its own settings change the result.
CfgFileLoading::ResamplerSettings defaultSettings()
{
    return {};
}
} // namespace

//==============================================================================
TEST (CfgText, LeadingIntegers)
{
    // leadingInteger skips leading blanks and accepts a sign only when a digit follows it. It
    // reads digits up to the first other character and clamps to int range; no digits give 0. So
    // "- 1" gives 0, "1.9" gives 1, and "2147483648" clamps to INT_MAX.
    const struct
    {
        const char* text;
        int expected;
    } cases[] {
        { "", 0 },
        { "12", 12 },
        { "  12abc", 12 },
        { "\t7", 7 },
        { "-3", -3 },
        { "+4", 4 },
        { "1.9", 1 },
        { "x1", 0 },
        { "- 1", 0 },
        { "2147483647", std::numeric_limits<int>::max() },
        { "2147483648", std::numeric_limits<int>::max() },
        { "99999999999999999999999", std::numeric_limits<int>::max() },
        { "-2147483648", std::numeric_limits<int>::min() },
        { "-99999999999", std::numeric_limits<int>::min() },
    };

    for (const auto& c : cases)
        EXPECT_EQ (CfgFileLoading::leadingInteger (c.text), c.expected) << "\"" << c.text << "\"";
}

TEST (CfgText, TapsReadChannelAndGain)
{
    // parseTap reads the integer before the first dot as the channel and the rest as the gain. The
    // gain is 1 with no dot, with no digits after it, or with a zero fraction, so "3.", "3.0" and
    // "3.000" all give 1. Reading stops at a second dot ("1.2.3" gives 0.2) but does take an
    // exponent ("0.5e3" gives 500). Gains are compared exactly.
    const struct
    {
        const char* token;
        int channel;
        float gain;
    } cases[] {
        { "2.5", 2, 0.5f },
        { "1.25", 1, 0.25f },
        { "3", 3, 1.0f },
        { "3.", 3, 1.0f },
        { "3.0", 3, 1.0f },
        { "3.000", 3, 1.0f },
        { "", 0, 1.0f },
        { ".5", 0, 0.5f },
        { "x.5", 0, 0.5f },
        { "1.2.3", 1, 0.2f },
        { "2147483647", std::numeric_limits<int>::max(), 1.0f },
        { "0.5e3", 0, 500.0f }, // read as written; the loader refuses it
    };

    for (const auto& c : cases)
    {
        const auto tap = CfgFileLoading::parseTap (c.token);
        EXPECT_EQ (tap.channel, c.channel) << "\"" << c.token << "\"";
        EXPECT_EQ (tap.gain, c.gain) << "\"" << c.token << "\"";
    }
}

TEST (CfgText, FileNamesKeepOnlyTheLastComponentInTheCfgFolder)
{
    // The folder is never created, so every expected result follows from the path text alone.
    const juce::File folder ("/sets/room");
    const struct
    {
        const char* line;
        const char* expected;
    } cases[] {
        { "ir.wav", "/sets/room/ir.wav" },
        { "  ir.wav \t", "/sets/room/ir.wav" },
        { "my ir.wav", "/sets/room/my ir.wav" },
        { "/elsewhere/deep/ir.wav", "/sets/room/ir.wav" },
        { "C:\\irs\\ir.wav", "/sets/room/ir.wav" },
        { "a\\b/ir.wav", "/sets/room/ir.wav" },
        { "../ir.wav", "/sets/room/ir.wav" },
        { "..\\..\\ir.wav", "/sets/room/ir.wav" },
        { "/ir.wav", "/sets/room/ir.wav" },
        { "\\ir.wav", "/sets/room/ir.wav" },
        { "~/ir.wav", "/sets/room/ir.wav" },
        { "~ir.wav", "/sets/room/~ir.wav" },
        { "..", "/sets/room/.." },
        { "", "" },
        { "   ", "" },
        { "irs/", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (CfgFileLoading::resolveFileName (c.line, folder), juce::String (c.expected)) << "\"" << c.line << "\"";
}

TEST (CfgText, ParsesHeaderDelaysAndBlocks)
{
    const juce::File folder ("/sets");
    const auto text = juce::String ("48000 2 3\r\n0 2.5 -1 nan\r\n\r\n") + "a.wav\r\n1\r\n0 1 \r\n1.5 0.25\r\n"
                      + "\r\n\r\n" // empty lines between blocks are skipped
                      + "b.wav\n 2\n\n1\n" // no input taps
                      + "   \n3\n1.75\n" // a line of blanks starts a block; cut short
                      + "\n";

    const auto set = CfgFileLoading::parseCfgText (text, folder);

    EXPECT_EQ (set.numInputs, 2);
    EXPECT_EQ (set.numOutputs, 3);
    ASSERT_EQ (set.inputDelaysMs.size(), 4u);
    EXPECT_EQ (set.inputDelaysMs[0], 0.0);
    EXPECT_EQ (set.inputDelaysMs[1], 2.5);
    EXPECT_EQ (set.inputDelaysMs[2], -1.0);
    EXPECT_TRUE (std::isnan (set.inputDelaysMs[3]));
    EXPECT_TRUE (set.outputDelaysMs.empty());

    ASSERT_EQ (set.paths.size(), 3u);

    const auto& a = set.paths[0];
    EXPECT_EQ (a.fileName, "/sets/a.wav");
    EXPECT_EQ (a.sourceChannel, 1);
    // "0 1 " ends in a space, so its third token is empty and reads as channel 0 at gain 1, giving
    // three taps.
    EXPECT_EQ (a.inputs, (std::vector<ChannelGain> { { 0, 1.0f }, { 1, 1.0f }, { 0, 1.0f } }));
    EXPECT_EQ (a.outputs, (std::vector<ChannelGain> { { 1, 0.5f }, { 0, 0.25f } }));

    const auto& b = set.paths[1];
    EXPECT_EQ (b.fileName, "/sets/b.wav");
    // " 2" still reads as 2, since leadingInteger skips leading blanks.
    EXPECT_EQ (b.sourceChannel, 2);
    EXPECT_TRUE (b.inputs.empty());
    EXPECT_EQ (b.outputs, (std::vector<ChannelGain> { { 1, 1.0f } }));

    const auto& c = set.paths[2];
    // A line of blanks starts a block and resolves to an empty name. The text ends early, so this
    // block's output line is empty.
    EXPECT_EQ (c.fileName, "");
    EXPECT_EQ (c.sourceChannel, 3);
    EXPECT_EQ (c.inputs, (std::vector<ChannelGain> { { 1, 0.75f } }));
    EXPECT_TRUE (c.outputs.empty());

    // Parsing reads no audio, so the ir of every path is empty.
    for (const auto& p : set.paths)
        EXPECT_EQ (p.ir.getNumSamples(), 0);
}

TEST (CfgText, LeadingAndDoubledSpacesMakeEmptyTokens)
{
    // Tokens split on each single space, so " 48000 2 2" yields an empty rate token and shifts
    // 48000 into the input count. In the same way "1  2" gives delays 1, 0 and 2, and "0  1" gives
    // taps on channels 0, 0 and 1.
    const auto set = CfgFileLoading::parseCfgText (" 48000 2 2\n1  2\n\nx.wav\n0\n0  1\n", juce::File ("/s"));

    EXPECT_EQ (set.numInputs, 48000); // the leading space shifts every token along
    EXPECT_EQ (set.numOutputs, 2);
    EXPECT_EQ (set.inputDelaysMs, (std::vector<double> { 1.0, 0.0, 2.0 }));
    ASSERT_EQ (set.paths.size(), 1u);
    EXPECT_EQ (set.paths[0].inputs, (std::vector<ChannelGain> { { 0, 1.0f }, { 0, 1.0f }, { 1, 1.0f } }));
}

TEST (CfgText, ThousandsOfBlocksParseInOrder)
{
    juce::MemoryOutputStream text;
    // Both delay lines of the header are empty.
    text << "48000 64 64\n\n\n";

    // Block i names ir<i>.wav with source channel i % 7, an input tap on i % 64 at gain 0.5, and
    // an output tap on (i + 1) % 64 at gain 1.
    for (int i = 0; i < 5000; ++i)
        text << "ir" << i << ".wav\n" << (i % 7) << "\n" << (i % 64) << ".5\n" << ((i + 1) % 64) << "\n";

    const auto set = CfgFileLoading::parseCfgText (text.toString(), juce::File ("/s"));

    ASSERT_EQ (set.paths.size(), 5000u);

    // Checks every 499th block. For i = 499 that means source 2, input tap 51 at 0.5 and output
    // tap 52.
    for (int i = 0; i < 5000; i += 499)
    {
        const auto& p = set.paths[(size_t) i];
        EXPECT_EQ (p.fileName, "/s/ir" + juce::String (i) + ".wav");
        EXPECT_EQ (p.sourceChannel, i % 7);
        EXPECT_EQ (p.inputs, (std::vector<ChannelGain> { { i % 64, 0.5f } }));
        EXPECT_EQ (p.outputs, (std::vector<ChannelGain> { { (i + 1) % 64, 1.0f } }));
    }
}

TEST (CfgText, FewerThanFourLinesDefineNoPath)
{
    // With fewer than four lines after the header, or only empty lines there, no block forms, and
    // findProblem reports the same message as for an empty file.
    for (const auto* text : { "", "48000 2 2", "48000 2 2\n0\n0", "48000 2 2\n0\n0\n\n\n\n" })
    {
        const auto set = CfgFileLoading::parseCfgText (text, juce::File ("/s"));
        EXPECT_TRUE (set.paths.empty()) << "\"" << text << "\"";
        EXPECT_EQ (CfgFileLoading::findProblem (set), CfgFileLoading::noPathsMessage);
    }
}

//==============================================================================
TEST (CfgRateTag, EveryListedRateHasItsTag)
{
    // Only the listed rates have a tag, and only on an exact match; 48000.5 and 0 have none.
    const struct
    {
        double rate;
        const char* tag;
    } cases[] {
        { 44100.0, "441" },         { 48000.0, "48" },          { 88200.0, "882" },     { 96000.0, "96" },   { 176400.0, "176" },
        { 192000.0, "192" },        { 352800.0, "352" },        { 384000.0, "384" },    { 705600.0, "705" }, { 768000.0, "768" },
        { 32000.0, "UNSUPPORTED" }, { 48000.5, "UNSUPPORTED" }, { 0.0, "UNSUPPORTED" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (CfgFileLoading::rateTagFor (c.rate), juce::String (c.tag)) << c.rate;
}

TEST (CfgRateTag, FindsTheSiblingForTheHostRate)
{
    // One folder holds three room_ siblings, a hall_ file with an upper-case extension, a .txt
    // file, and a folder named like a 192 kHz sibling.
    TemporaryFolder folder;

    for (const auto* name : { "room_441.cfg", "room_48.cfg", "room_96.cfg", "hall_352.CFG", "notes_176.txt" })
        writeText (folder.file (name), "x");

    ASSERT_TRUE (folder.file ("dir_192.cfg").createDirectory());

    const auto chosen = folder.file ("room_441.cfg").getFullPathName();
    // Looks for a file beside the chosen one whose name holds the tag for the host rate, and
    // returns chosen itself when none qualifies.
    const auto find = [&] (double rate) { return CfgFileLoading::findRateSpecificCfg (CfgFileLoading::rateTagFor (rate), chosen, ".cfg"); };

    EXPECT_EQ (find (48000.0), folder.file ("room_48.cfg").getFullPathName());
    EXPECT_EQ (find (96000.0), folder.file ("room_96.cfg").getFullPathName());
    // At 44100 the tag 441 is in the chosen file's own name, so chosen comes back.
    EXPECT_EQ (find (44100.0), chosen);
    EXPECT_EQ (find (192000.0), chosen); // a folder is not a sibling
    EXPECT_EQ (find (352800.0), chosen); // nor is a file whose extension differs in case
    EXPECT_EQ (find (176400.0), chosen); // nor one of another extension
    // 32000 gets the tag UNSUPPORTED, which no name here contains.
    EXPECT_EQ (find (32000.0), chosen);

    // The tag may sit anywhere in the name: 480 contains 48.
    TemporaryFolder other;
    writeText (other.file ("a.cfg"), "x");
    writeText (other.file ("plate480.cfg"), "x");
    EXPECT_EQ (CfgFileLoading::findRateSpecificCfg ("48", other.file ("a.cfg").getFullPathName(), ".cfg"),
               other.file ("plate480.cfg").getFullPathName());
}

//==============================================================================
TEST (CfgHostRate, ConvertsEveryPathOrNone)
{
    // Three paths at 44100 Hz, of 8, 0 and 8 samples, where each non-empty path is a unit impulse.
    // The set is built afresh so each case starts from equal sets.
    const auto makeSet = [] {
        IRSet set;
        set.sampleRate = 44100.0;

        for (const auto length : { 8, 0, 8 })
        {
            IRPath p;
            p.ir = juce::AudioBuffer<float> (1, length);
            p.ir.clear();

            if (length > 0)
                p.ir.setSample (0, 0, 1.0f);

            set.paths.push_back (std::move (p));
        }

        return set;
    };

    // Every non-empty path converted: all at the host rate, scaled; the empty one stays empty.
    {
        auto set = makeSet();
        auto calls = 0;
        // The resampler returns a 9-sample impulse. matchHostRate scales it by file rate over host
        // rate, 44100 / 48000 = 0.91875, and never passes it the empty path, hence 2 calls.
        CfgFileLoading::matchHostRate (set, 48000.0, [&] (const juce::AudioBuffer<float>&) {
            ++calls;
            juce::AudioBuffer<float> out (1, 9);
            out.clear();
            out.setSample (0, 0, 1.0f);
            return out;
        });
        EXPECT_EQ (calls, 2);
        EXPECT_EQ (set.sampleRate, 48000.0);
        EXPECT_EQ (set.paths[0].ir.getNumSamples(), 9);
        EXPECT_EQ (set.paths[0].ir.getSample (0, 0), (float) (44100.0 / 48000.0));
        EXPECT_EQ (set.paths[1].ir.getNumSamples(), 0);
        EXPECT_EQ (set.paths[2].ir.getNumSamples(), 9);
    }

    // One path without samples from the resampler: every path stays as read, at the files' rate.
    {
        auto set = makeSet();
        auto calls = 0;
        // Calls are counted only for non-empty paths, so the second call is for path 2. Its empty
        // result makes the whole set, path 0 included, come back equal to one freshly made.
        CfgFileLoading::matchHostRate (set, 48000.0, [&] (const juce::AudioBuffer<float>&) {
            return ++calls == 2 ? juce::AudioBuffer<float> (1, 0) : juce::AudioBuffer<float> (1, 9);
        });
        const auto original = makeSet();
        EXPECT_EQ (set.sampleRate, 44100.0);
        EXPECT_TRUE (set == original);
    }

    // At the host rate, or before the host has named one, nothing is converted.
    for (const auto hostRate : { 44100.0, 0.0 })
    {
        auto set = makeSet();
        // The resampler must not be called at all; a host rate of 0 stands for none named yet.
        CfgFileLoading::matchHostRate (set, hostRate, [] (const juce::AudioBuffer<float>&) {
            ADD_FAILURE() << "resampled";
            return juce::AudioBuffer<float>();
        });
        EXPECT_TRUE (set == makeSet());
        EXPECT_EQ (set.sampleRate, 44100.0);
    }
}

//==============================================================================
// A stereo cross-feed, one .cfg per rate, each naming a stereo file at its own rate.
class CrossFeedSet : public ::testing::Test
{
protected:
    // For each rate, a stereo response with its own seed goes to xfeed_<tag>.wav at that rate, and
    // xfeed_<tag>.cfg names that file in four blocks. Every header says 48000 and all eight delays
    // are 0, yet the set's rate later follows the files read.
    void SetUp() override
    {
        const struct
        {
            const char* tag;
            double rate;
            int seed;
        } siblings[] { { "441", 44100.0, 1 }, { "48", 48000.0, 2 }, { "96", 96000.0, 3 } };

        for (const auto& [tag, rate, seed] : siblings)
        {
            const juce::String wavName = juce::String ("xfeed_") + tag + ".wav";
            responses[tag] = decayingResponse (2, 200, seed);
            writeWav (folder.file (wavName), responses[tag], rate);

            juce::String text ("48000 2 2\n0 0 0 0\n0 0 0 0\n");
            // Each block lists source channel, input tap and output tap: "1.5" is channel 1 at
            // gain 0.5 and "0.5" is channel 0 at gain 0.5.
            const char* blocks[][3] = { { "0", "0", "0" }, { "1", "0", "1.5" }, { "1", "1", "0.5" }, { "0", "1", "1" } };

            for (const auto& b : blocks)
                text << wavName << "\n" << b[0] << "\n" << b[1] << "\n" << b[2] << "\n";

            writeText (folder.file (juce::String ("xfeed_") + tag + ".cfg"), text);
        }
    }

    // Left and right each through their own response, the cross paths at half gain.
    std::vector<PathMeaning> meaning (const char* tag)
    {
        // responses is filled in SetUp, so the tag passed here must be one of the three written
        // there.
        const auto& r = responses[tag];
        return { { channelOf (r, 0), { { 0, 1.0f } }, { { 0, 1.0f } } },
                 { channelOf (r, 1), { { 0, 1.0f } }, { { 1, 0.5f } } },
                 { channelOf (r, 1), { { 1, 1.0f } }, { { 0, 0.5f } } },
                 { channelOf (r, 0), { { 1, 1.0f } }, { { 1, 1.0f } } } };
    }

    TemporaryFolder folder;
    std::map<juce::String, juce::AudioBuffer<float>> responses;
};

TEST_F (CrossFeedSet, LoadsTheSiblingForTheHostRateAndMixesTheMatrix)
{
    // The host runs at 48 kHz but the 44.1 kHz file is chosen. The set actually read is the 48 kHz
    // sibling, and both the set's path and the loaded file report it.
    Host host (48000.0);
    host.load (folder.file ("xfeed_441.cfg"));

    ASSERT_EQ (host.listener.loaded, 1) << host.listener.lastMessage;
    const auto& set = host.engine().getFilterSet();
    EXPECT_EQ (set.path, folder.file ("xfeed_48.cfg").getFullPathName());
    EXPECT_EQ (host.engine().getLoadedFile(), set.path);
    EXPECT_EQ (set.sampleRate, 48000.0);
    EXPECT_EQ (set.numInputs, 2);
    EXPECT_EQ (set.numOutputs, 2);
    EXPECT_EQ (set.numChannels, 2);
    EXPECT_EQ (set.bitsPerSample, 32);
    ASSERT_EQ (set.paths.size(), 4u);

    for (const auto& p : set.paths)
        EXPECT_EQ (p.fileName, folder.file ("xfeed_48.wav").getFullPathName());

    // Path 1 names source channel 1, and its samples are unchanged because the file is already at
    // the host rate.
    EXPECT_TRUE (sameSamples (set.paths[1].ir, channelOf (responses["48"], 1)));

    const auto input = noise (2, 4096, 7);
    expectClose (render (host.engine(), input), directMatrix (meaning ("48"), input, 2));

    // A new host rate reloads the sibling made for it.
    host.prepare (96000.0);
    // prepare alone triggers the reload, and the listener counts it as a second load.
    EXPECT_EQ (host.listener.loaded, 2) << host.listener.lastMessage;
    EXPECT_EQ (host.engine().getFilterSet().path, folder.file ("xfeed_96.cfg").getFullPathName());
    expectClose (render (host.engine(), input), directMatrix (meaning ("96"), input, 2));
}

TEST_F (CrossFeedSet, UsesFilesAtTheHostRateAsTheyAre)
{
    // The reverse case: a 44.1 kHz host given the 48 kHz file gets the 441 sibling, exact and not
    // resampled.
    Host host (44100.0);
    host.load (folder.file ("xfeed_48.cfg"));

    ASSERT_EQ (host.listener.loaded, 1) << host.listener.lastMessage;
    const auto& set = host.engine().getFilterSet();
    EXPECT_EQ (set.path, folder.file ("xfeed_441.cfg").getFullPathName());
    EXPECT_EQ (set.sampleRate, 44100.0);
    EXPECT_TRUE (sameSamples (set.paths[0].ir, channelOf (responses["441"], 0)));
    EXPECT_TRUE (sameSamples (set.paths[1].ir, channelOf (responses["441"], 1)));
}

TEST_F (CrossFeedSet, WithoutASiblingTheChosenFileIsResampled)
{
    // No file holds the tag 192, so the chosen 96 kHz set is resampled. At a ratio of 2, each
    // 200-sample response grows past 200 samples.
    Host host (192000.0);
    host.load (folder.file ("xfeed_96.cfg"));

    ASSERT_EQ (host.listener.loaded, 1) << host.listener.lastMessage;
    const auto& set = host.engine().getFilterSet();
    EXPECT_EQ (set.path, folder.file ("xfeed_96.cfg").getFullPathName());
    EXPECT_EQ (set.sampleRate, 192000.0);

    for (const auto& p : set.paths)
        EXPECT_GT (p.ir.getNumSamples(), 200);
}

//==============================================================================
TEST (CfgMatrix, SurroundSetWithPerPathDelays)
{
    // Six paths, one per 5.1 channel, all read from surround.wav.
    TemporaryFolder folder;
    const auto responses = decayingResponse (6, 256, 11);
    writeWav (folder.file ("surround.wav"), responses, 48000.0);

    // Delays in whole samples at 48 kHz: 0.5 ms is 24 samples. Line 1 has no entry for path 5.
    writeText (folder.file ("surround.cfg"), joinLines ({
                                                 "48000 6 6",
                                                 "0 0.5 1 0 0.25",
                                                 "1 0 0 0.125 0 2.5",
                                                 "surround.wav",
                                                 "0",
                                                 "0",
                                                 "0",
                                                 "surround.wav",
                                                 "1",
                                                 "1",
                                                 "1",
                                                 "surround.wav",
                                                 "2",
                                                 "2",
                                                 "0.5 1.5 2", // centre into left and right at half gain
                                                 "surround.wav",
                                                 "3",
                                                 "0.25 1.25 3",
                                                 "3", // the LFE path takes a little of left and right
                                                 "",
                                                 "surround.wav",
                                                 "4",
                                                 "4",
                                                 "4",
                                                 "surround.wav",
                                                 "5",
                                                 "5",
                                                 "5",
                                             }));

    // The 5.1 layout gives six input and six output channels, matching the header's 6 x 6.
    Host host (48000.0, juce::AudioChannelSet::create5point1());
    host.load (folder.file ("surround.cfg"));

    ASSERT_EQ (host.listener.loaded, 1) << host.listener.lastMessage;
    const auto& set = host.engine().getFilterSet();
    EXPECT_EQ (set.paths.size(), 6u);
    EXPECT_EQ (set.numChannels, 6);

    // Input delays 0, 0.5, 1, 0 and 0.25 ms become 0, 24, 48, 0 and 12 samples. Output delays 1,
    // 0, 0, 0.125, 0 and 2.5 ms become 48, 0, 0, 6, 0 and 120. The empty line before path 4's
    // block is skipped.
    const std::vector<PathMeaning> meaning {
        { channelOf (responses, 0), { { 0, 1.0f } }, { { 0, 1.0f } }, 0, 48 },
        { channelOf (responses, 1), { { 1, 1.0f } }, { { 1, 1.0f } }, 24, 0 },
        { channelOf (responses, 2), { { 2, 1.0f } }, { { 0, 0.5f }, { 1, 0.5f }, { 2, 1.0f } }, 48, 0 },
        { channelOf (responses, 3), { { 0, 0.25f }, { 1, 0.25f }, { 3, 1.0f } }, { { 3, 1.0f } }, 0, 6 },
        { channelOf (responses, 4), { { 4, 1.0f } }, { { 4, 1.0f } }, 12, 0 },
        { channelOf (responses, 5), { { 5, 1.0f } }, { { 5, 1.0f } }, 0, 120 },
    };

    const auto input = noise (6, 4096, 5);
    expectClose (render (host.engine(), input), directMatrix (meaning, input, 6));
}

TEST (CfgMatrix, PathsNamingTheirOwnFiles)
{
    TemporaryFolder folder;
    // Four files of different lengths. Each path keeps its own file's length, for example 300
    // samples for rl.
    const auto ll = decayingResponse (1, 150, 21);
    const auto lr = decayingResponse (1, 90, 22);
    const auto rl = decayingResponse (1, 300, 23);
    const auto rr = decayingResponse (2, 120, 24);
    writeWav (folder.file ("ll.wav"), ll, 48000.0);
    writeWav (folder.file ("lr.wav"), lr, 48000.0);
    writeWav (folder.file ("rl.wav"), rl, 48000.0);
    writeWav (folder.file ("rr.wav"), rr, 48000.0, 24); // the last file read gives bit depth and channels

    writeText (folder.file ("own.cfg"), joinLines ({
                                            "48000 2 2", "",       "",  "ll.wav", "0",    "0",      "0", "lr.wav", "0", "0",
                                            "1.5",       "rl.wav", "0", "1",      "0.25", "rr.wav", "1", "1",      "1",
                                        }));

    Host host (48000.0);
    host.load (folder.file ("own.cfg"));

    ASSERT_EQ (host.listener.loaded, 1) << host.listener.lastMessage;
    const auto& set = host.engine().getFilterSet();
    EXPECT_EQ (set.paths[2].fileName, folder.file ("rl.wav").getFullPathName());
    EXPECT_EQ (set.bitsPerSample, 24);
    EXPECT_EQ (set.numChannels, 2);
    EXPECT_EQ (set.paths[2].ir.getNumSamples(), 300);

    const std::vector<PathMeaning> meaning {
        { ll, { { 0, 1.0f } }, { { 0, 1.0f } } },
        { lr, { { 0, 1.0f } }, { { 1, 0.5f } } },
        { rl, { { 1, 1.0f } }, { { 0, 0.25f } } },
        { channelOf (rr, 1), { { 1, 1.0f } }, { { 1, 1.0f } } },
    };

    const auto input = noise (2, 4096, 8);
    expectClose (render (host.engine(), input), directMatrix (meaning, input, 2));
}

TEST (CfgMatrix, FilesOfOtherFormatsAndManyChannels)
{
    TemporaryFolder folder;
    // Both formats are written at 24 bits, so a sample may move by about 2^-23, near 1.2e-7, well
    // inside the 1e-6 tolerance below.
    const auto stereo = decayingResponse (2, 100, 31);
    const auto quad = decayingResponse (4, 100, 32);

    juce::FlacAudioFormat flac;
    juce::AiffAudioFormat aiff;
    writeWithFormat (flac, folder.file ("ir.flac"), stereo, 48000.0, 24);
    writeWithFormat (aiff, folder.file ("ir.aiff"), stereo, 48000.0, 24);
    writeWav (folder.file ("quad.wav"), quad, 48000.0);

    Host host (48000.0);

    // The same host reloads set.cfg in each format. Path 0 takes source channel 1 and path 1 takes
    // channel 0, so swapped channels would show.
    for (const auto* name : { "ir.flac", "ir.aiff" })
    {
        writeText (folder.file ("set.cfg"), juce::String ("48000 2 2\n\n\n") + name + "\n1\n0\n0\n" + name + "\n0\n1\n1\n");
        host.load (folder.file ("set.cfg"));

        // failed counts from the Host's start, so it must stay 0 through all of these loads.
        ASSERT_EQ (host.listener.failed, 0) << name << ": " << host.listener.lastMessage;
        const auto& set = host.engine().getFilterSet();
        EXPECT_EQ (set.bitsPerSample, 24) << name;
        EXPECT_EQ (set.sampleRate, 48000.0) << name;

        for (int i = 0; i < 100; ++i)
        {
            ASSERT_NEAR (set.paths[0].ir.getSample (0, i), stereo.getSample (1, i), 1e-6f) << name << " " << i;
            ASSERT_NEAR (set.paths[1].ir.getSample (0, i), stereo.getSample (0, i), 1e-6f) << name << " " << i;
        }
    }

    // Every channel of a four-channel file can feed a path; a fifth is refused.
    writeText (folder.file ("quad.cfg"), juce::String ("48000 2 2\n\n\n") + "quad.wav\n3\n0\n0\nquad.wav\n2\n1\n1\n");
    host.load (folder.file ("quad.cfg"));
    EXPECT_EQ (host.listener.failed, 0) << host.listener.lastMessage;
    EXPECT_TRUE (sameSamples (host.engine().getFilterSet().paths[0].ir, channelOf (quad, 3)));
    EXPECT_EQ (host.engine().getFilterSet().numChannels, 4);

    // Source channel 4 of a four-channel file is refused. failed becomes exactly 1 because no
    // earlier load in this test failed.
    writeText (folder.file ("quad.cfg"), juce::String ("48000 2 2\n\n\n") + "quad.wav\n3\n0\n0\nquad.wav\n4\n1\n1\n");
    host.load (folder.file ("quad.cfg"));
    EXPECT_EQ (host.listener.failed, 1);
    EXPECT_EQ (host.listener.lastMessage, CfgFileLoading::channelMissingMessage);
}

//==============================================================================
class CfgResampling : public ::testing::Test
{
protected:
    // A decay of exp(-i / 300) with a ripple of period about 628 samples from sin(0.01 i), with
    // peaks of 0.05 and 0.03.
    void SetUp() override
    {
        // Smooth responses, well inside both Nyquist bands, so that their gain survives resampling.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < response.getNumSamples(); ++i)
                response.setSample (ch, i,
                                    (ch == 0 ? 0.05f : 0.03f) * std::exp (-(float) i / 300.0f)
                                        * (1.0f + 0.5f * std::sin ((float) i * 0.01f)));

        writeWav (folder.file ("ir_441.wav"), response, 44100.0);
        // The header and the file both say 44100, and each path takes the same-numbered channel in
        // and out.
        writeText (folder.file ("set_441.cfg"), "44100 2 2\n\n\nir_441.wav\n0\n0\n0\nir_441.wav\n1\n1\n1\n");
    }

    // Reproduces what the loader should install: resampleResponse with the given settings, then
    // the same file-rate over host-rate scaling of 0.91875 that matchHostRate applies.
    juce::AudioBuffer<float> expectedAt48k (int channel, const CfgFileLoading::ResamplerSettings& settings) const
    {
        auto ir = CfgFileLoading::resampleResponse (channelOf (response, channel), 44100.0, 48000.0, settings);
        ir.applyGain ((float) (44100.0 / 48000.0));
        return ir;
    }

    TemporaryFolder folder;
    juce::AudioBuffer<float> response { 2, 2000 };
};

TEST_F (CfgResampling, ResponsesAt441AreResampledFor48kAndScaled)
{
    Host host (48000.0);
    // Bank 0's first two parameters are set to 10 and 120 through their ranges' normalised values,
    // and the third to 1 directly in normalised form, matching bankSettings below.
    auto& params = host.processor.parameters;
    params.getParameter (makeReqTransBandID (0))
        ->setValueNotifyingHost (params.getParameterRange (makeReqTransBandID (0)).convertTo0to1 (10.0f));
    params.getParameter (makeReqAttenID (0))->setValueNotifyingHost (params.getParameterRange (makeReqAttenID (0)).convertTo0to1 (120.0f));
    params.getParameter (makeReqPhaseID (0))->setValueNotifyingHost (1.0f);

    host.load (folder.file ("set_441.cfg"));

    ASSERT_EQ (host.listener.loaded, 1) << host.listener.lastMessage;
    const auto& set = host.engine().getFilterSet();
    EXPECT_EQ (set.sampleRate, 48000.0);

    const CfgFileLoading::ResamplerSettings bankSettings { 10.0, 120.0, 1 };

    for (int p = 0; p < 2; ++p)
    {
        const auto& ir = set.paths[(size_t) p].ir;
        ASSERT_GT (ir.getNumSamples(), 2000);
        // The result must be bit-identical to a resample with the bank's settings and must differ
        // from one with the defaults, which shows the parameters reach the resampler.
        EXPECT_TRUE (sameSamples (ir, expectedAt48k (p, bankSettings))) << p;
        EXPECT_FALSE (sameSamples (ir, expectedAt48k (p, defaultSettings()))) << p;

        // More samples per second under the same response, scaled back: its DC gain is kept.
        const auto original = channelOf (response, p);
        // The 48 kHz version has about 48000 / 44100, near 1.088, times as many samples of similar
        // size, so its sum grows by that factor. The 0.91875 scaling brings the ratio back to 1
        // within 1%.
        double sumIn = 0.0, sumOut = 0.0;

        for (int i = 0; i < original.getNumSamples(); ++i)
            sumIn += original.getSample (0, i);

        for (int i = 0; i < ir.getNumSamples(); ++i)
            sumOut += ir.getSample (0, i);

        EXPECT_NEAR (sumOut / sumIn, 1.0, 0.01) << p;
    }

    // The installed responses are the ones the convolution runs at the host rate.
    const auto input = noise (2, 4096, 9);
    // directMatrix is given the installed responses themselves, so this checks that the
    // convolution runs them unchanged at the host rate.
    const std::vector<PathMeaning> meaning { { set.paths[0].ir, { { 0, 1.0f } }, { { 0, 1.0f } } },
                                             { set.paths[1].ir, { { 1, 1.0f } }, { { 1, 1.0f } } } };
    expectClose (render (host.engine(), input), directMatrix (meaning, input, 2));
}

TEST_F (CfgResampling, AnEngineWithoutParameterHandlesUsesTheDefaults)
{
    PallimoAudioProcessor processor;
    // Only the rate is set and prepareToPlay is never called. The set below is still resampled to
    // 48000, so this call is enough for the engine to learn the rate.
    processor.setRateAndBufferSizeDetails (48000.0, blockSize);
    // Built directly rather than taken from processor.engines, so it has no parameter handles.
    ConvolutionEngine engine (processor, 0);
    RecordingListener listener;
    engine.addListener (&listener);

    engine.setFile (folder.file ("set_441.cfg").getFullPathName());

    ASSERT_EQ (listener.loaded, 1) << listener.lastMessage;
    EXPECT_EQ (engine.getFilterSet().sampleRate, 48000.0);
    EXPECT_TRUE (sameSamples (engine.getFilterSet().paths[0].ir, expectedAt48k (0, defaultSettings())));
    engine.removeListener (&listener);
}

TEST_F (CfgResampling, AnEmptyResponseStaysEmptyAtTheHostRate)
{
    // A WAV of zero samples. The path reading it must load and stay empty while the other path is
    // resampled.
    writeWav (folder.file ("empty.wav"), juce::AudioBuffer<float> (1, 0), 44100.0);
    writeText (folder.file ("mixed.cfg"), "44100 2 2\n\n\nir_441.wav\n0\n0\n0\nempty.wav\n0\n1\n1\n");

    Host host (48000.0);
    host.load (folder.file ("mixed.cfg"));

    ASSERT_EQ (host.listener.loaded, 1) << host.listener.lastMessage;
    const auto& set = host.engine().getFilterSet();
    EXPECT_EQ (set.sampleRate, 48000.0);

    // The bank's parameters at their defaults, as the float values they hold.
    const CfgFileLoading::ResamplerSettings bankDefaults { 2.0f, 206.91f, 0 };
    EXPECT_TRUE (sameSamples (set.paths[0].ir, expectedAt48k (0, bankDefaults)));
    EXPECT_EQ (set.paths[1].ir.getNumSamples(), 0);
}

TEST_F (CfgResampling, BeforeTheHostNamesItsRateTheSetKeepsTheFilesRate)
{
    // This processor is never given a rate, so matchHostRate sees 0 and leaves the 44.1 kHz
    // samples as read.
    PallimoAudioProcessor processor;
    RecordingListener listener;
    processor.engines[0]->addListener (&listener);

    processor.engines[0]->setFile (folder.file ("set_441.cfg").getFullPathName());

    ASSERT_EQ (listener.loaded, 1) << listener.lastMessage;
    const auto& set = processor.engines[0]->getFilterSet();
    EXPECT_EQ (set.sampleRate, 44100.0);
    EXPECT_TRUE (sameSamples (set.paths[1].ir, channelOf (response, 1)));
    processor.engines[0]->removeListener (&listener);
}

//==============================================================================
// Hand-edited files: each is refused with its message and the installed set stays as it was, or
// it loads as the format reads it.
TEST (CfgMalformed, RefusedWithAMessageOrLoadedAsRead)
{
    // Each case is written to sets/case.cfg after loading sets/good.cfg, so names resolve inside
    // sets, while the folder above holds decoys.
    TemporaryFolder folder;
    const auto sub = folder.file ("sets");
    ASSERT_TRUE (sub.createDirectory());
    // A directory with a .wav name, which must be refused as a missing file.
    ASSERT_TRUE (sub.getChildFile ("folder.wav").createDirectory());

    const auto mono = decayingResponse (1, 64, 41);
    writeWav (sub.getChildFile ("ir.wav"), mono, 48000.0);
    writeWav (folder.file ("ir.wav"), decayingResponse (1, 64, 42), 48000.0); // beside the folder, never used
    const juce::File tildeFile (sub.getFullPathName() + "/~ir.wav"); // getChildFile would take it home
    writeWav (tildeFile, mono, 48000.0);
    // A 44.1 kHz file for the mixed-rate case, paired with the 48 kHz ir.wav.
    writeWav (sub.getChildFile ("at44.wav"), mono, 44100.0);
    // Neither file is audio: no format matches .txt, and text.wav has the right extension but not
    // a valid body.
    writeText (sub.getChildFile ("ir.txt"), "not audio");
    writeText (sub.getChildFile ("text.wav"), "RIFF but not really a wave file at all");

    // A WAV whose header claims far more samples than the file holds.
    writeWav (sub.getChildFile ("long.wav"), decayingResponse (1, 20000, 43), 48000.0);
    {
        juce::MemoryBlock bytes;
        // cut.wav is the first 200 bytes of long.wav, so its header still claims 20000 samples.
        ASSERT_TRUE (sub.getChildFile ("long.wav").loadFileAsData (bytes));
        ASSERT_TRUE (sub.getChildFile ("cut.wav").replaceWithData (bytes.getData(), 200));
    }

    // A FLAC big enough that 25 million samples are fewer than 128 a byte, whose header claims them.
    writeFlac (sub.getChildFile ("long.flac"), noise (1, 110000, 45), 48000.0);
    claimFlacLength (sub.getChildFile ("long.flac"), 25000000);

    // 10 s of a sparse stereo response, which packs far better than 128 samples a byte.
    juce::AudioBuffer<float> dirac (2, 480000);
    // Only two samples are nonzero: 0.5 at index 10 on the left and at index 20 on the right.
    dirac.clear();
    dirac.setSample (0, 10, 0.5f);
    dirac.setSample (1, 20, 0.5f);
    writeFlac (sub.getChildFile ("dirac.flac"), dirac, 48000.0);

    // good.wav is the stereo file that good.cfg reads. long-ir.wav supplies the 65536-sample
    // response for longPaths.
    writeWav (sub.getChildFile ("good.wav"), decayingResponse (2, 32, 44), 48000.0);
    writeWav (sub.getChildFile ("long-ir.wav"), decayingResponse (1, 65536, 46), 48000.0);

    // A response whose count of 65535 channels the framework reads as 4 billion, and responses
    // whose metadata nests XML deep enough to take the whole stack when parsed.
    writeWav (sub.getChildFile ("c65535.wav"), mono, 48000.0);
    setWavChannelCount (sub.getChildFile ("c65535.wav"), 65535);

    for (const auto* chunk : { "axml", "iXML" })
    {
        const auto file = sub.getChildFile (juce::String ("deep-") + chunk + ".wav");
        writeWav (file, mono, 48000.0);
        insertWavChunk (file, chunk, deeplyNestedXml (30000));
    }
    // The set loaded before every case, so each refused case has an installed set to leave
    // unchanged.
    writeText (sub.getChildFile ("good.cfg"), "48000 2 2\n\n\ngood.wav\n0\n0\n0\ngood.wav\n1\n1\n1\n");

    // One block naming a file, its source channel ("0" by default), input tap 0 and output tap 0.
    const auto one = [] (const char* name, const char* channel = "0") { return juce::String (name) + "\n" + channel + "\n0\n0\n"; };
    // Rate and counts followed by two empty delay lines.
    const auto header = juce::String ("48000 2 2\n\n\n");

    juce::MemoryOutputStream many;
    many << header;

    // 3000 identical blocks placed in front of a failing one, so the failure appears only at block
    // 3001.
    for (int i = 0; i < 3000; ++i)
        many << one ("ir.wav");

    // Paths delayed by 59 s at their input and their output: each delay is allowed, but not 2 x 10
    // or 2 x 200 such delay lines together (226 MB and 4.5 GB at 48 kHz).
    const auto delayedPaths = [&] (int numPaths, const char* delayMs) {
        juce::StringArray delays;

        for (int i = 0; i < numPaths; ++i)
            delays.add (delayMs);

        const auto line = delays.joinIntoString (" ");
        auto text = "48000 2 2\n" + line + "\n" + line + "\n";

        for (int i = 0; i < numPaths; ++i)
            text += one ("ir.wav");

        return text;
    };

    // Paths of a 65536-sample response: 120 of them convolve 7.9 M samples, 130 of them 8.5 M,
    // more than the framework's convolutions may be asked to hold.
    const auto longPaths = [&] (int numPaths) {
        auto text = header;

        for (int i = 0; i < numPaths; ++i)
            text += one ("long-ir.wav");

        return text;
    };

    // A missing file after 3000 good blocks, and a channel beyond mono ir.wav after 3000 reads of
    // that file.
    const auto manyThenMissing = many.toString() + one ("missing.wav");
    const auto manySharedThenBadChannel = many.toString() + one ("ir.wav", "9");

    using namespace CfgFileLoading;
    const auto& wavFailed = FilterFileReading::wavFailedMessage;

    // An empty message means the case must load, and check, if set, then inspects the loaded set.
    // Among the delay cases, "0 1e12" is refused with two paths but loads with one, so a delay is
    // checked only for a path that exists. A delay may reach 60000 ms, but 60000.5 is refused.
    const struct
    {
        const char* what;
        juce::String text;
        juce::String message; // empty: loads
        std::function<void (const IRSet&)> check;
    } cases[] {
        { "empty file", "", noPathsMessage, {} },
        { "only line 0", "48000 2 2", noPathsMessage, {} },
        { "only empty lines after line 2", "48000 2 2\n0\n0\n\n\n\n\n", noPathsMessage, {} },
        { "garbage numbers",
          "abc x y\nfoo bar\n\nir.wav\nzz\nq.r\nw\n",
          {},
          [] (const IRSet& s) {
              // "abc" gives 0 inputs, "foo bar" gives two zero delays, "zz" gives source 0, and
              // "q.r" gives a tap on channel 0 at gain 1 because its fraction has no digits.
              EXPECT_EQ (s.numInputs, 0);
              EXPECT_EQ (s.inputDelaysMs, (std::vector<double> { 0.0, 0.0 }));
              EXPECT_EQ (s.paths[0].sourceChannel, 0);
              EXPECT_EQ (s.paths[0].inputs, (std::vector<ChannelGain> { { 0, 1.0f } }));
          } },
        { "negative counts",
          "48000 -2 -5\n\n\n" + one ("ir.wav"),
          {},
          [] (const IRSet& s) {
              // Negative counts are kept as read, and the set still loads and renders.
              EXPECT_EQ (s.numInputs, -2);
              EXPECT_EQ (s.numOutputs, -5);
          } },
        { "huge counts",
          "48000 99999999999 2147483648\n\n\n" + one ("ir.wav"),
          {},
          [] (const IRSet& s) { EXPECT_EQ (s.numInputs, std::numeric_limits<int>::max()); } },
        { "tap channel 2147483647",
          header + "ir.wav\n0\n2147483647\n2147483647.5 0\n",
          {},
          [] (const IRSet& s) { EXPECT_EQ (s.paths[0].inputs[0].channel, std::numeric_limits<int>::max()); } },
        { "negative source channel", header + one ("ir.wav", "-1"), channelMissingMessage, {} },
        { "huge source channel", header + one ("ir.wav", "99999999999"), channelMissingMessage, {} },
        { "source channel beyond a file of its own", header + one ("ir.wav") + one ("good.wav", "2"), channelMissingMessage, {} },
        { "delay of 1e12 ms", "48000 2 2\n0 1e12\n\n" + one ("ir.wav") + one ("ir.wav"), delayTooLongMessage, {} },
        { "output delay of infinity", "48000 2 2\n\ninf\n" + one ("ir.wav"), delayTooLongMessage, {} },
        { "delay just over a minute", "48000 2 2\n60000.5\n\n" + one ("ir.wav"), delayTooLongMessage, {} },
        { "delay of a minute", "48000 2 2\n60000\n\n" + one ("ir.wav"), {}, {} },
        { "overlong delay of no path", "48000 2 2\n0 1e12\n\n" + one ("ir.wav"), {}, {} },
        { "ten paths delayed by 59 s in and out", delayedPaths (10, "59000"), delayTooLongMessage, {} },
        { "200 paths delayed by 59 s in and out", delayedPaths (200, "59000"), delayTooLongMessage, {} },
        { "two paths delayed by a minute in and out", delayedPaths (2, "60000"), {}, {} },
        { "a FLAC whose header claims 25 million samples", header + one ("long.flac"), setTooLargeMessage, {} },
        { "120 paths of 65536 samples", longPaths (120), {}, [] (const IRSet& s) { EXPECT_EQ (s.paths.size(), 120u); } },
        { "130 paths of 65536 samples", longPaths (130), setTooLargeMessage, {} },
        { "a sparse FLAC of 10 s",
          header + one ("dirac.flac") + one ("dirac.flac", "1"),
          {},
          [] (const IRSet& s) {
              // All 480000 samples, 10 s at 48 kHz, survive the load. Path 1 takes the right
              // channel, with its impulse at sample 20.
              EXPECT_EQ (s.paths[1].ir.getNumSamples(), 480000);
              EXPECT_EQ (s.paths[1].ir.getSample (0, 20), 0.5f);
          } },
        { "NaN and negative delays",
          "48000 2 2\nnan -5\n-inf NaN\n" + one ("ir.wav") + one ("ir.wav"),
          {},
          [] (const IRSet& s) { EXPECT_TRUE (std::isnan (s.inputDelaysMs[0])); } },
        { "gain with an exponent", header + "ir.wav\n0\n0.5e3\n0\n", gainOutOfRangeMessage, {} },
        { "infinite gain", header + "ir.wav\n0\n0\n1.5e99\n", gainOutOfRangeMessage, {} },
        { "name climbing out",
          header + one ("../ir.wav"),
          {},
          [&] (const IRSet& s) {
              // "../ir.wav" keeps only ir.wav, so the copy inside sets is read rather than the
              // decoy beside it.
              EXPECT_EQ (s.paths[0].fileName, sub.getChildFile ("ir.wav").getFullPathName());
              EXPECT_TRUE (sameSamples (s.paths[0].ir, mono));
          } },
        { "absolute path",
          header + one (folder.file ("ir.wav").getFullPathName().toRawUTF8()),
          {},
          [&] (const IRSet& s) { EXPECT_TRUE (sameSamples (s.paths[0].ir, mono)); } },
        { "backslashes",
          header + one ("D:\\IRs\\Room\\ir.wav"),
          {},
          [&] (const IRSet& s) { EXPECT_EQ (s.paths[0].fileName, sub.getChildFile ("ir.wav").getFullPathName()); } },
        { "leading separator",
          header + one ("/ir.wav"),
          {},
          [&] (const IRSet& s) { EXPECT_EQ (s.paths[0].fileName, sub.getChildFile ("ir.wav").getFullPathName()); } },
        { "name starting with a tilde",
          header + one ("~ir.wav"),
          {},
          [&] (const IRSet& s) { EXPECT_EQ (s.paths[0].fileName, tildeFile.getFullPathName()); } },
        { "name of the parent folder", header + one (".."), fileMissingMessage, {} },
        { "name of a folder", header + one ("folder.wav"), fileMissingMessage, {} },
        { "name line of blanks", header + one ("   "), fileMissingMessage, {} },
        { "name ending in a separator", header + one ("irs/"), fileMissingMessage, {} },
        { "missing file", header + one ("ir.wav") + one ("nothing.wav"), fileMissingMessage, {} },
        { "no format for the extension", header + one ("ir.txt"), wavFailed, {} },
        { "text in a .wav", header + one ("text.wav"), wavFailed, {} },
        { "truncated file", header + one ("cut.wav"), wavFailed, {} },
        { "files at different rates", header + one ("ir.wav") + one ("at44.wav"), mixedRatesMessage, {} },
        { "a file claiming 65535 channels", header + one ("c65535.wav"), wavFailed, {} },
        { "files whose metadata nests XML 30000 deep",
          header + one ("deep-axml.wav") + one ("deep-iXML.wav"),
          {},
          [&] (const IRSet& s) {
              // Both files load with their samples intact despite the deep XML chunks.
              EXPECT_TRUE (sameSamples (s.paths[0].ir, mono));
              EXPECT_TRUE (sameSamples (s.paths[1].ir, mono));
          } },
        { "thousands of blocks, the last naming no file", manyThenMissing, fileMissingMessage, {} },
        { "thousands of blocks of one file, the last beyond its channels", manySharedThenBadChannel, channelMissingMessage, {} },
        { "Windows line endings",
          "48000 2 2\r\n0\r\n0\r\nir.wav\r\n0\r\n0\r\n0\r\n",
          {},
          [&] (const IRSet& s) { EXPECT_EQ (s.paths[0].fileName, sub.getChildFile ("ir.wav").getFullPathName()); } },
        { "block cut short",
          header + "ir.wav\n0",
          {},
          [] (const IRSet& s) {
              // "ir.wav\n0" ends after the source channel, yet the block still defines a path,
              // with no taps, and it loads.
              EXPECT_TRUE (s.paths[0].inputs.empty());
              EXPECT_TRUE (s.paths[0].outputs.empty());
          } },
    };

    // One host serves every case and reloads good.cfg at the start of each, so a refused case can
    // be checked against a known set.
    Host host (48000.0);
    const auto good = sub.getChildFile ("good.cfg");
    const auto input = noise (2, 2048, 3);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        host.load (good);
        ASSERT_TRUE (host.engine().hasFilter());
        // A copy taken before the case, for the unchanged-set check on failure.
        const auto before = host.engine().getFilterSet();
        const auto loadedBefore = host.listener.loaded;
        const auto failedBefore = host.listener.failed;

        const auto cfg = sub.getChildFile ("case.cfg");
        writeText (cfg, c.text);

        {
            // As a host with little memory to spare: whatever a set asks for, the load stays small.
            const AddressSpaceLimit limit ((juce::int64) 1 << 30);
            host.load (cfg);
        }

        // Whether the case loads or is refused, the load has ended before the checks run.
        EXPECT_FALSE (host.engine().isLoading());

        if (c.message.isEmpty())
        {
            ASSERT_EQ (host.listener.loaded, loadedBefore + 1) << host.listener.lastMessage;
            EXPECT_EQ (host.listener.failed, failedBefore);
            // Neither case.cfg nor any other .cfg in sets has 48 in its name, so the loaded file
            // is case.cfg itself.
            EXPECT_EQ (host.engine().getLoadedFile(), cfg.getFullPathName());

            if (c.check)
                c.check (host.engine().getFilterSet());

            // Whatever it holds, the set processes.
            const auto out = render (host.engine(), input);

            // Every output channel must have a finite peak, even for NaN delays, huge tap channels
            // or negative counts.
            for (int ch = 0; ch < out.getNumChannels(); ++ch)
                EXPECT_TRUE (std::isfinite (out.getMagnitude (ch, 0, out.getNumSamples())));
        }
        else
        {
            // A refusal is reported once, with the case's message, and leaves both the set and the
            // loaded file as good.cfg left them.
            EXPECT_EQ (host.listener.failed, failedBefore + 1);
            EXPECT_EQ (host.listener.lastMessage, c.message);
            EXPECT_EQ (host.listener.loaded, loadedBefore);
            EXPECT_TRUE (host.engine().getFilterSet() == before);
            EXPECT_EQ (host.engine().getLoadedFile(), good.getFullPathName());
        }
    }
}

TEST (CfgMalformed, UnreadableCfgPathsAreRefused)
{
    TemporaryFolder folder;
    writeWav (folder.file ("good.wav"), decayingResponse (2, 32, 51), 48000.0);
    writeText (folder.file ("good.cfg"), "48000 2 2\n\n\ngood.wav\n0\n0\n0\n");
    ASSERT_TRUE (folder.file ("dir.cfg").createDirectory());

    Host host (48000.0);

    // An absent file, a directory and a relative name are each refused with the same message as an
    // empty set, and the installed set stays.
    for (const auto& path :
         { folder.file ("absent.cfg").getFullPathName(), folder.file ("dir.cfg").getFullPathName(), juce::String ("relative.cfg") })
    {
        SCOPED_TRACE (path);
        host.load (folder.file ("good.cfg"));
        const auto before = host.engine().getFilterSet();
        const auto failed = host.listener.failed;

        // Calls setFile directly, because load would turn relative.cfg into a full path.
        host.engine().setFile (path);

        EXPECT_EQ (host.listener.failed, failed + 1);
        EXPECT_EQ (host.listener.lastMessage, CfgFileLoading::noPathsMessage);
        EXPECT_TRUE (host.engine().getFilterSet() == before);
    }

    // Only ".cfg" in lower case is one of ours.
    const auto failed = host.listener.failed;
    // upper.CFG is a copy of good.cfg. Setting it neither reports a failure nor replaces the
    // loaded file, which remains good.cfg.
    ASSERT_TRUE (folder.file ("good.cfg").copyFileTo (folder.file ("upper.CFG")));
    host.engine().setFile (folder.file ("upper.CFG").getFullPathName());
    EXPECT_EQ (host.listener.failed, failed);
    EXPECT_EQ (host.engine().getLoadedFile(), folder.file ("good.cfg").getFullPathName());
}

// Only regular files are read: a FIFO would block the load in open() until something writes to it,
// a device could be read for ever, and a file far larger than a load may hold is no filter.
TEST (CfgMalformed, FilesThatAreNoFilterAreRefusedWithoutBeingRead)
{
    using Kind = HostileFile::Kind;

    // special names which file in the folder takes the given kind: set.cfg is the chosen set,
    // ir.wav and ir.flac are its responses, and set_48.cfg is the sibling a 48 kHz host would
    // pick.
    const struct
    {
        const char* what;
        const char* special; // the file made a FIFO, a link to /dev/zero or 3 GB of nothing
        Kind kind;
        juce::String message; // empty: the chosen ".cfg" loads
    } cases[] = {
        { "the .cfg a FIFO", "set.cfg", Kind::fifo, CfgFileLoading::noPathsMessage },
        { "the .cfg a link to /dev/zero", "set.cfg", Kind::linkToDevZero, CfgFileLoading::noPathsMessage },
        { "a response a FIFO", "ir.wav", Kind::fifo, CfgFileLoading::fileMissingMessage },
        { "a response a link to /dev/zero", "ir.wav", Kind::linkToDevZero, CfgFileLoading::fileMissingMessage },
        { "a FLAC response of 3 GB of nothing", "ir.flac", Kind::sparseThreeGigabytes, CfgFileLoading::setTooLargeMessage },
        { "the sibling for the host's rate a FIFO", "set_48.cfg", Kind::fifo, {} },
        { "the sibling for the host's rate a link to /dev/zero", "set_48.cfg", Kind::linkToDevZero, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh folder for each case, since the special file takes the place of one of the
        // normal files.
        TemporaryFolder folder;
        writeWav (folder.file ("good.wav"), decayingResponse (2, 32, 71), 48000.0);
        writeText (folder.file ("good.cfg"), "48000 2 2\n\n\ngood.wav\n0\n0\n0\n");

        // The chosen set names a WAV and a FLAC response, unless one of them is the special file.
        const auto response = decayingResponse (1, 64, 72);
        writeWav (folder.file ("ir.wav"), response, 48000.0);
        juce::FlacAudioFormat flac;
        writeWithFormat (flac, folder.file ("ir.flac"), response, 48000.0, 24);
        const auto chosen = folder.file ("set.cfg");
        writeText (chosen, "48000 2 2\n\n\nir.wav\n0\n0\n0\nir.flac\n0\n1\n1\n");

        // Made after the normal files, at a name they may already use.
        const HostileFile special (c.kind, folder.file (c.special));

        Host host (48000.0);
        host.load (folder.file ("good.cfg"));
        ASSERT_TRUE (host.engine().hasFilter());
        const auto before = host.engine().getFilterSet();
        const auto failedBefore = host.listener.failed;

        // Counts bytes read during the load. The bound, 1 << 24 = 16,777,216 bytes, is far below 3
        // GB, so a load that read the sparse file or /dev/zero at length would exceed it.
        const ReadCounter reads;
        host.load (chosen);

        EXPECT_LT (reads.bytesRead(), (juce::int64) 1 << 24);

        // Checked for every kind, so even a refusal must come without opening the special file.
        EXPECT_FALSE (special.wasOpened()) << "a FIFO was opened";

        EXPECT_FALSE (host.engine().isLoading());

        if (c.message.isEmpty())
        {
            // A special sibling is passed over and the chosen set.cfg loads, with its first path
            // equal to ir.wav's samples.
            EXPECT_EQ (host.listener.failed, failedBefore) << host.listener.lastMessage;
            EXPECT_EQ (host.engine().getLoadedFile(), chosen.getFullPathName());
            EXPECT_TRUE (sameSamples (host.engine().getFilterSet().paths[0].ir, response));
        }
        else
        {
            EXPECT_EQ (host.listener.failed, failedBefore + 1);
            EXPECT_EQ (host.listener.lastMessage, c.message);
            EXPECT_TRUE (host.engine().getFilterSet() == before);
        }
    }
}

// A set of many paths in one slot is aligned to a late peak in another, in either order, without
// one delay line per path: 200 paths delayed by 1.5 M samples would hold 1.2 GB.
TEST (CfgAlignment, ManyPathsAlignToALatePeakInAnotherSlotWithinLittleMemory)
{
    // 1,500,000 samples, which is 31.25 s at 48 kHz.
    constexpr int latePeak = 1500000;

    TemporaryFolder folder;
    writeWav (folder.file ("ir.wav"), decayingResponse (1, 64, 61), 48000.0);
    auto late = decayingResponse (1, latePeak + 100, 62);
    // The noisy body is scaled by 0.01 so that the 1.0 written at latePeak is where the peak lies.
    late.applyGain (0.01f);
    late.setSample (0, latePeak, 1.0f);
    writeWav (folder.file ("late.wav"), late, 48000.0);

    auto text = juce::String ("48000 2 2\n\n\n");

    // 200 paths of the 64-sample response, with no delays.
    for (int i = 0; i < 200; ++i)
        text += "ir.wav\n0\n0\n0\n";

    writeText (folder.file ("many.cfg"), text);

    // Runs both load orders, each with a fresh Host.
    for (const auto cfgFirst : { true, false })
    {
        SCOPED_TRACE (cfgFirst ? "the set of many paths first" : "the late peak first");
        Host host (48000.0);
        // The listener watches engine 0, which is many, so lastMessage below reports a failure of
        // that load.
        auto& many = *host.processor.engines[0];
        auto& other = *host.processor.engines[1];

        {
            const AddressSpaceLimit limit ((juce::int64) 1 << 30);

            // Loads many.cfg first when cfgFirst is true, otherwise late.wav first; both loads run
            // under the 1 GiB limit.
            for (const auto loadsMany : { cfgFirst, ! cfgFirst })
                (loadsMany ? many : other).setFile (folder.file (loadsMany ? "many.cfg" : "late.wav").getFullPathName());
        }

        ASSERT_EQ (many.getFilterSet().paths.size(), 200u) << host.listener.lastMessage;
        ASSERT_TRUE (other.hasFilter());
        // The late engine's latency is its peak position, and the processor reports the same
        // latency.
        EXPECT_EQ (other.getLatency(), (float) latePeak);
        EXPECT_EQ (host.processor.getLatencySamples(), latePeak);
        // many gets a single alignment delay: the peak position minus its own latency.
        EXPECT_EQ (many.getAlignmentDelay(), (float) latePeak - many.getLatency());

        // The aligned set must still process to a finite output.
        const auto out = render (many, noise (2, 2048, 63));
        EXPECT_TRUE (std::isfinite (out.getMagnitude (0, 0, out.getNumSamples())));
    }
}
