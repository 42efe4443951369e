/*
 * Tests for loading filter files into one convolution slot: single WAVs, zips of WAVs, and damaged
 * or hostile files. Each test builds a Bank, a processor prepared at a chosen host rate, and loads
 * into its slot 0. A ListenerLog counts successful loads and collects failure messages, and
 * responseTo plays an impulse through the slot. Helpers edit bytes inside written WAVs and zips,
 * such as a size field, a directory record or a channel count, to make files that lie about
 * themselves. Every test then checks both what the engine reports and what it actually outputs.
 */
#include "PallimoAudioProcessor.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace testing_support;

namespace
{
// Failure messages are compared in full, as a listener receives them. A single failure joined with
// " | " equals one of these texts exactly.
const juce::String wavFailed { "Failed loading: check your wav file is 32-bit float" };
const juce::String multichannel { "Failed loading: wav file is multichannel. For multichannel operation use a .cfg file" };
const juce::String zipFailed { "Failed loading: check your zip file contains 32-bit float .wav files with matching sample rates" };

// Records what one engine reports. It registers itself with the engine on construction and
// deregisters on destruction, so it must not outlive that engine.
class ListenerLog : public ConvolutionEngine::Listener
{
public:
    explicit ListenerLog (ConvolutionEngine& e) : engine (e) { engine.addListener (this); }
    ~ListenerLog() override { engine.removeListener (this); }

    // Counts successful installs only. A failed load reaches filterLoadFailed instead, so a
    // passing refusal test sees loaded stay at 0.
    void filterLoaded (const IRSet&) override { ++loaded; }
    void filterLoadFailed (const juce::String& message) override { failures.add (message); }
    void filterCleared (int) override {}

    ConvolutionEngine& engine;
    int loaded = 0;
    juce::StringArray failures;
};

/** A plug-in prepared at a host rate, with a log of what its slot 0 reports. */
struct Bank
{
    // The rate is set before prepareToPlay because the zip loader picks its entry by the host
    // rate. This constructor reproduces the order a host uses.
    explicit Bank (double hostRate)
    {
        // As a host does: the rate, which the zip loader asks for, then prepare-to-play.
        processor.setRateAndBufferSizeDetails (hostRate, blockSize);
        processor.prepareToPlay (hostRate, blockSize);
    }

    // Every Bank test works on slot 0, the same engine that the log member listens to.
    ConvolutionEngine& engine() { return *processor.engines[0]; }
    void load (const juce::File& file) { engine().setFile (file.getFullPathName()); }

    /** What the bank puts out on each channel for a unit impulse on one input channel, after a
        silent lead-in that flushes whatever it held before.
    */
    juce::AudioBuffer<float> responseTo (int inputChannel, int length)
    {
        // 2048 silent samples are exactly 8 blocks of 256. They flush any tail a previous filter
        // left in the convolution before the impulse arrives at sample 2048.
        constexpr int leadIn = 2048;
        juce::AudioBuffer<float> input (2, leadIn + length);
        input.clear();
        input.setSample (inputChannel, leadIn, 1.0f);

        const juce::dsp::AudioBlock<float> whole (input);
        juce::AudioBuffer<float> out (2, length);

        // The input is fed in blocks of 256, with a shorter last one. With length 500 the input is
        // 2548 samples long, so there are 10 blocks and the last holds 2548 − 2304 = 244 samples.
        // Only output at or after the lead-in is copied, shifted so that the impulse's own sample
        // becomes index 0.
        for (int start = 0; start < input.getNumSamples(); start += blockSize)
        {
            const auto n = juce::jmin (blockSize, input.getNumSamples() - start);
            engine().process (whole.getSubBlock ((size_t) start, (size_t) n), false);

            for (int i = 0; i < n; ++i)
                if (start + i >= leadIn)
                    for (int ch = 0; ch < 2; ++ch)
                        out.setSample (ch, start + i - leadIn, engine().getOutputBuffer().getSample (ch, i));
        }

        return out;
    }

    // The block size is used both to prepare the processor and to split input in responseTo, so
    // the two always agree.
    static constexpr int blockSize = 256;
    PallimoAudioProcessor processor;
    // Declared after processor, so the engine exists when the log registers with it. Members are
    // destroyed in reverse order, so the log deregisters before the processor goes away.
    ListenerLog log { *processor.engines[0] };
};

// Past the end of the expected buffer, every actual sample must be zero within the tolerance. The
// extra length callers ask for therefore checks that the filter's tail ends where the file ends.
void expectChannelsMatch (const juce::AudioBuffer<float>& actual,
                          int actualChannel,
                          const juce::AudioBuffer<float>& expected,
                          int expectedChannel,
                          float tolerance)
{
    // This is a fatal assertion inside a void helper, so on failure it returns before the loop
    // could read past the actual buffer.
    ASSERT_GE (actual.getNumSamples(), expected.getNumSamples());

    for (int i = 0; i < actual.getNumSamples(); ++i)
    {
        const auto wanted = i < expected.getNumSamples() ? expected.getSample (expectedChannel, i) : 0.0f;
        ASSERT_NEAR (actual.getSample (actualChannel, i), wanted, tolerance) << "sample " << i;
    }
}

/** Left filters left and right filters right, with nothing crossing over. */
void expectConvolvesWith (Bank& bank, const juce::AudioBuffer<float>& left, const juce::AudioBuffer<float>& right)
{
    // A one-sample silent buffer makes expectChannelsMatch require every sample of the other
    // channel to be exactly 0.0. Even the smallest leak from one side into the other fails.
    juce::AudioBuffer<float> silence (1, 1);
    silence.clear();

    for (int in = 0; in < 2; ++in)
    {
        SCOPED_TRACE ("impulse on input " + std::to_string (in));
        // The response is asked for 100 samples longer than the filter. Those extra samples must
        // come out silent.
        const auto out = bank.responseTo (in, left.getNumSamples() + 100);
        // The filtered channel must match the filter to 1e-6, so the output is the filter itself
        // with no delay added by the engine.
        expectChannelsMatch (out, in, in == 0 ? left : right, 0, 1e-6f);
        expectChannelsMatch (out, 1 - in, silence, 0, 0.0f);
    }
}

juce::AudioBuffer<float> channelOf (const juce::AudioBuffer<float>& buffer, int channel)
{
    juce::AudioBuffer<float> one (1, buffer.getNumSamples());
    one.copyFrom (0, 0, buffer, channel, 0, buffer.getNumSamples());
    return one;
}

/** A response of the given channels whose largest sample, in every channel, is at the index. */
juce::AudioBuffer<float> markedResponse (int channels, int peakIndex, juce::int64 seed)
{
    // The noise is scaled by 0.05 so that the 0.9 set at peakIndex is the largest sample. The
    // tests use that index as the expected latency.
    auto ir = noise (channels, 500, seed);
    ir.applyGain (0.05f);

    for (int ch = 0; ch < channels; ++ch)
        ir.setSample (ch, peakIndex, 0.9f);

    return ir;
}

void keepFirstBytes (const juce::File& file, size_t numBytes)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    // Shrinking the block keeps only its first numBytes. Writing it back truncates the file to
    // that length.
    bytes.setSize (numBytes);
    file.replaceWithData (bytes.getData(), bytes.getSize());
}

void dropLastBytes (const juce::File& file, size_t numBytes)
{
    // The file size is read before truncating. For example, dropping 16 bytes from a 1000-byte
    // file keeps the first 984.
    keepFirstBytes (file, (size_t) file.getSize() - numBytes);
}

/** Rewrites the size field of the WAV file's "data" chunk. */
void claimDataBytes (const juce::File& file, juce::uint32 numBytes)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto* begin = static_cast<const char*> (bytes.getData());
    const auto* end = begin + bytes.getSize();
    const char tag[] = "data";
    // This looks for the first "data" tag in the file. The 32-bit size that follows the 4-byte tag
    // in a RIFF chunk header is overwritten with the claimed count, in little-endian order.
    const auto* found = std::search (begin, end, tag, tag + 4);
    // If no tag is found, this fatal assertion returns from the helper without rewriting the file.
    ASSERT_NE (found, end);

    const auto offset = (size_t) (found - begin) + 4;
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian (numBytes);
    bytes.copyFrom (&littleEndian, (int) offset, sizeof (littleEndian));
    file.replaceWithData (bytes.getData(), bytes.getSize());
}

void writeRandomBytes (const juce::File& file, int numBytes, juce::int64 seed)
{
    juce::Random random (seed);
    juce::MemoryBlock bytes ((size_t) numBytes);

    for (size_t i = 0; i < bytes.getSize(); ++i)
        bytes[i] = (char) random.nextInt (256);

    file.replaceWithData (bytes.getData(), bytes.getSize());
}

/** Writes one file as the only entry of a zip beside it. */
void zipAlone (const juce::File& zip, const juce::String& entryName, const std::function<void (const juce::File&)>& writeEntry)
{
    const auto entry = zip.getSiblingFile (zip.getFileNameWithoutExtension() + "-entry");
    writeEntry (entry);
    writeZip (zip, { entryName }, { entry });
}

/** Writes one file as the only entry, stored without compression, of a zip beside it. */
void zipAloneStored (const juce::File& zip, const juce::String& entryName, const std::function<void (const juce::File&)>& writeEntry)
{
    const auto entry = zip.getSiblingFile (zip.getFileNameWithoutExtension() + "-entry");
    writeEntry (entry);

    juce::ZipFile::Builder builder;
    builder.addFile (entry, 0, entryName);
    juce::FileOutputStream out (zip);
    builder.writeToStream (out, nullptr);
}

/** Rewrites both sizes that the zip's directory gives for its first entry. */
void claimEntrySizes (const juce::File& zip, juce::uint32 numBytes)
{
    juce::MemoryBlock bytes;
    zip.loadFileAsData (bytes);
    const auto* begin = static_cast<const char*> (bytes.getData());
    const auto* end = begin + bytes.getSize();
    const char signature[] = { 'P', 'K', 1, 2 };
    // The first central directory header in the zip belongs to the first entry. The 32-bit values
    // at offsets 20 and 24 from its signature are overwritten with the same claimed size, written
    // little-endian.
    const auto* found = std::search (begin, end, signature, signature + 4);
    ASSERT_NE (found, end);

    const auto littleEndian = juce::ByteOrder::swapIfBigEndian (numBytes);

    for (const auto field : { 20, 24 })
        bytes.copyFrom (&littleEndian, (int) (found - begin) + field, sizeof (littleEndian));

    zip.replaceWithData (bytes.getData(), bytes.getSize());
}

/** A mono 32-bit float WAV of silence, but for the faintest sample every 4096 (which keeps the
    deflated entry a little short of deflate's largest ratio), made as it is read, so that no file
    of its size is written.
*/
class SilentWavStream : public juce::InputStream
{
public:
    // The header is built once in memory. After it, the data bytes are produced on demand by read,
    // so a stream of hundreds of megabytes needs only the 44 header bytes.
    explicit SilentWavStream (juce::uint32 numSamples, int sampleRate = 48000) : dataBytes (numSamples * 4)
    {
        juce::MemoryOutputStream out (header, false);
        out.write ("RIFF", 4);
        // The RIFF size counts everything after its own field: 36 bytes of header plus the
        // samples. For 1000 samples that is 36 + 4000 = 4036.
        out.writeInt ((int) (36 + dataBytes));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (3); // IEEE float
        out.writeShort (1);
        out.writeInt (sampleRate);
        // Byte rate is rate × 4 for one 32-bit channel, and block align is 4. This keeps the
        // header consistent, so a reader accepts it as a mono float file.
        out.writeInt (sampleRate * 4);
        out.writeShort (4);
        out.writeShort (32);
        out.write ("data", 4);
        out.writeInt ((int) dataBytes);
    }

    juce::int64 getTotalLength() override { return (juce::int64) header.getSize() + dataBytes; }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override
    {
        // The position is clamped to the stream's length. Seeking past the end leaves the stream
        // exhausted rather than failing.
        position = juce::jlimit ((juce::int64) 0, getTotalLength(), newPosition);
        return true;
    }

    int read (void* dest, int numBytes) override
    {
        // At most the bytes remaining are read. At the end, n is 0 and the caller sees an empty
        // read.
        const auto n = (int) juce::jmin ((juce::int64) numBytes, getTotalLength() - position);
        auto* bytes = static_cast<char*> (dest);

        const auto headerSize = (juce::int64) header.getSize();

        // Bytes before the header's end come from the header. In the data, every 16384th byte is
        // 1, which is the lowest byte of one 4-byte sample in every 4096, and all others are 0.
        for (int i = 0; i < n; ++i, ++position)
            bytes[i] = position < headerSize ? static_cast<const char*> (header.getData())[position]
                                             : (char) ((position - headerSize) % 16384 == 0 ? 1 : 0);

        return n;
    }

private:
    juce::MemoryBlock header;
    const juce::int64 dataBytes;
    juce::int64 position = 0;
};

/** A deflated zip holding one WAV of silence of the given length. */
void writeZipOfSilence (const juce::File& zip, juce::uint32 numSamples)
{
    juce::ZipFile::Builder builder;
    // The builder is given the stream to own, and deflates it at level 9 as the zip is written. No
    // WAV of that size ever exists on disk.
    builder.addEntry (new SilentWavStream (numSamples), 9, "silence.wav", juce::Time::getCurrentTime());
    // An existing file is deleted first because a FileOutputStream appends to a file that already
    // exists.
    zip.deleteFile();
    juce::FileOutputStream out (zip);
    builder.writeToStream (out, nullptr);
}

/** A FLAC of noise big enough that 25 million samples are fewer than 128 a byte, whose header
    then claims them.
*/
void writeFlacClaiming25MillionSamples (const juce::File& file)
{
    // 110000 samples of noise compress poorly. After the header is altered, 25 million claimed
    // samples are fewer than 128 for each byte of the file.
    writeFlac (file, noise (1, 110000, 25), 48000.0);
    claimFlacLength (file, 25000000);
}

/** A short FLAC whose header claims 5 million samples: within what a load may read and hold,
    but its two paths would make convolutions of 10 million samples.
*/
void writeFlacClaiming5MillionSamples (const juce::File& file)
{
    // 4800 real samples with a claimed length of 5 million. Each of the two paths would need 5
    // million samples, 10 million in total, which the load must refuse.
    writeFlac (file, noise (1, 4800, 26), 48000.0);
    claimFlacLength (file, 5000000);
}

/** The end record of the zip's directory: its offset in the bytes. */
size_t endRecordOffset (const juce::MemoryBlock& bytes)
{
    const auto* begin = static_cast<const char*> (bytes.getData());
    const char signature[] = { 'P', 'K', 5, 6 };
    // find_end takes the last signature in the file. Bytes earlier in the archive that happen to
    // match it are passed over, and the end record is near the end.
    const auto* found = std::find_end (begin, begin + bytes.getSize(), signature, signature + 4);
    // This only checks in debug builds. Callers pass zips written just before, which hold an end
    // record.
    jassert (found != begin + bytes.getSize());
    return (size_t) (found - begin);
}

/** Adds to the 32-bit field at the offset of the zip's end record. */
void addToEndRecordField (const juce::File& zip, int field, juce::uint32 amount)
{
    juce::MemoryBlock bytes;
    zip.loadFileAsData (bytes);
    const auto offset = (int) endRecordOffset (bytes) + field;

    juce::uint32 value;
    bytes.copyTo (&value, offset, sizeof (value));
    // The stored field is little-endian, so it is swapped to native order, increased, and swapped
    // back. Adding 4 to an offset of 1000 stores 1004.
    value = juce::ByteOrder::swapIfBigEndian (juce::ByteOrder::swapIfBigEndian (value) + amount);
    bytes.copyFrom (&value, offset, sizeof (value));
    zip.replaceWithData (bytes.getData(), bytes.getSize());
}

/** Sets the 32-bit field at the offset of the zip's end record. */
void setEndRecordField (const juce::File& zip, int field, juce::uint32 value)
{
    juce::MemoryBlock bytes;
    zip.loadFileAsData (bytes);
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian (value);
    bytes.copyFrom (&littleEndian, (int) endRecordOffset (bytes) + field, sizeof (littleEndian));
    zip.replaceWithData (bytes.getData(), bytes.getSize());
}

/** Flips bytes of the first entry's deflated data, past its local header. */
void damageFirstEntry (const juce::File& zip)
{
    juce::MemoryBlock bytes;
    zip.loadFileAsData (bytes);

    // Eight bytes from offset 200 are XORed with a fixed pattern. For the single small entries
    // used here, that lands in the entry's compressed samples, so inflation or its checksum fails.
    for (size_t i = 200; i < 208; ++i)
        bytes[i] = (char) (bytes[i] ^ 0x5a);

    zip.replaceWithData (bytes.getData(), bytes.getSize());
}

//==============================================================================
struct ShapeCase
{
    const char* name;
    int channels;
    // For each of the two paths, the index of the file channel its response is taken from. A mono
    // file feeds both paths from channel 0.
    int leftSource, rightSource; // the file channel each path filters with
};

TEST (WavLoading, OneOrTwoChannelsMakeAStereoSet)
{
    const ShapeCase cases[] = {
        { "mono filters both sides alike", 1, 0, 0 },
        { "stereo filters left with left and right with right", 2, 0, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryFolder folder;
        const auto wav = folder.file ("ir.wav");
        // The channel count also serves as the noise seed, so the mono and stereo cases use
        // different responses.
        auto ir = noise (c.channels, 400, c.channels);
        ir.applyGain (0.1f);
        writeWav (wav, ir, 48000.0);

        Bank bank (48000.0);
        bank.load (wav);

        ASSERT_EQ (bank.log.loaded, 1);
        EXPECT_TRUE (bank.log.failures.isEmpty());

        const auto& set = bank.engine().getFilterSet();
        EXPECT_EQ (set.path, wav.getFullPathName());
        EXPECT_EQ (set.sampleRate, 48000.0);
        EXPECT_EQ (set.bitsPerSample, 32);
        EXPECT_EQ (set.numInputs, c.channels);
        EXPECT_EQ (set.numOutputs, c.channels);
        EXPECT_EQ (set.numChannels, c.channels);
        // A plain WAV carries no per-channel delays, so each input and output gets a delay of 0
        // ms, one per file channel.
        EXPECT_EQ (set.inputDelaysMs, std::vector<double> ((size_t) c.channels, 0.0));
        EXPECT_EQ (set.outputDelaysMs, std::vector<double> ((size_t) c.channels, 0.0));
        ASSERT_EQ (set.paths.size(), 2u);

        const int sources[] = { c.leftSource, c.rightSource };

        for (int p = 0; p < 2; ++p)
        {
            const auto& path = set.paths[(size_t) p];
            EXPECT_EQ (path.fileName, wav.getFullPathName());
            EXPECT_EQ (path.sourceChannel, p);
            // Each path reads only its own input channel and writes only its own output channel at
            // unity gain. This makes a stereo set with no cross-feed, even for a mono file.
            EXPECT_EQ (path.inputs, (std::vector<ChannelGain> { { p, 1.0f } }));
            EXPECT_EQ (path.outputs, (std::vector<ChannelGain> { { p, 1.0f } }));
            ASSERT_EQ (path.ir.getNumChannels(), 1);
            ASSERT_EQ (path.ir.getNumSamples(), 400);

            for (int i = 0; i < 400; ++i)
                ASSERT_EQ (path.ir.getSample (0, i), ir.getSample (sources[p], i)) << "path " << p << ", sample " << i;
        }

        expectConvolvesWith (bank, channelOf (ir, c.leftSource), channelOf (ir, c.rightSource));
    }
}

TEST (WavLoading, IntegerFilesAreReadAsFloat)
{
    for (const auto bits : { 8, 16, 24 })
    {
        SCOPED_TRACE (std::to_string (bits) + " bits");
        TemporaryFolder folder;
        const auto wav = folder.file ("ir.wav");
        auto ir = noise (2, 300, bits);
        ir.applyGain (0.5f);
        writeWav (wav, ir, 48000.0, bits);

        Bank bank (48000.0);
        bank.load (wav);

        ASSERT_TRUE (bank.engine().hasFilter());
        const auto& set = bank.engine().getFilterSet();
        EXPECT_EQ (set.bitsPerSample, bits);

        // One step of the integer format in float terms: 1/2^(bits−1). For 8 bits that is 1/128,
        // the largest rounding error a read sample may show against the written float.
        const auto step = 1.0f / (float) (1 << (bits - 1));

        for (int p = 0; p < 2; ++p)
            for (int i = 0; i < 300; ++i)
                ASSERT_NEAR (set.paths[(size_t) p].ir.getSample (0, i), ir.getSample (p, i), step) << p << ", " << i;
    }
}

TEST (WavLoading, KeepsTheFilesRateAndTheConvolutionAdapts)
{
    TemporaryFolder folder;
    const auto wav = folder.file ("ir48.wav");
    writeWav (wav, impulse (1000, 300, 0.5f), 48000.0);

    Bank bank (44100.0);
    bank.load (wav);

    ASSERT_TRUE (bank.engine().hasFilter());
    // The set keeps the file's own 48 kHz. The convolution and latency use the host's 44.1 kHz: a
    // peak at 300 file samples lands at 300 × 44100 / 48000 = 275.625, rounded to 276.
    EXPECT_EQ (bank.engine().getFilterSet().sampleRate, 48000.0);

    // The convolution runs at the host's rate, and the latency is counted in its samples.
    EXPECT_EQ (bank.engine().getLatency(), (float) juce::roundToInt (300.0 * 44100.0 / 48000.0));

    const auto out = bank.responseTo (0, 1000);
    // A mono file feeds both sides alike, and the impulse is on input 0. Output channel 1 must
    // therefore stay silent.
    EXPECT_NEAR (out.getMagnitude (1, 0, 1000), 0.0f, 1e-6f);

    const auto* left = out.getReadPointer (0);
    // The peak is found by absolute value, since resampling can spread and overshoot the impulse.
    // Within 2 samples of 275.625 is accepted.
    const auto peak = std::max_element (left, left + 1000, [] (float a, float b) { return std::abs (a) < std::abs (b); }) - left;
    EXPECT_NEAR ((double) peak, 300.0 * 44100.0 / 48000.0, 2.0);
}

// A sparse response packs far better than 128 samples a byte; it is read as the file holds it.
TEST (WavLoading, SparseCompressedResponsesLoadWhole)
{
    // 480000 samples of two near-silent channels give 960000 samples in total. FLAC packs them
    // into far fewer bytes.
    constexpr int length = 480000; // 10 s at 48 kHz
    juce::AudioBuffer<float> dirac (2, length);
    dirac.clear();
    dirac.setSample (0, 100, 0.5f);
    dirac.setSample (1, 4000, 0.25f);

    TemporaryFolder folder;
    const auto flac = folder.file ("dirac-flac.wav");
    writeFlac (flac, dirac, 48000.0);
    // This holds only if the file has fewer bytes than 960000 / 128 = 7500. That guarantees the
    // test exercises a file whose samples outnumber its bytes more than 128 to one.
    ASSERT_LT (flac.getSize() * 128, (juce::int64) 2 * length);

    // The FLAC is placed in the zip under a ".wav" name. Both the direct load and the zip load
    // must then read it through its real format.
    const auto zip = folder.file ("dirac.zip");
    writeZip (zip, { "dirac.wav" }, { flac });

    for (const auto& file : { flac, zip })
    {
        SCOPED_TRACE (file.getFileName());
        Bank bank (48000.0);
        bank.load (file);

        ASSERT_EQ (bank.log.loaded, 1) << bank.log.failures.joinIntoString (" | ");
        const auto& set = bank.engine().getFilterSet();
        ASSERT_EQ (set.paths.size(), 2u);
        // The latency follows the larger of the two peaks' first occurrence, here the left
        // channel's at 100, not the right's at 4000.
        EXPECT_EQ (bank.engine().getLatency(), 100.0f);

        for (int p = 0; p < 2; ++p)
        {
            const auto& ir = set.paths[(size_t) p].ir;
            ASSERT_EQ (ir.getNumSamples(), length);
            const auto peak = p == 0 ? 100 : 4000;
            EXPECT_EQ (ir.getSample (0, peak), p == 0 ? 0.5f : 0.25f);
            // Both getMagnitude checks must be exactly zero. The response may hold nothing but its
            // single peak on either side.
            EXPECT_EQ (ir.getMagnitude (0, 0, peak), 0.0f);
            EXPECT_EQ (ir.getMagnitude (0, peak + 1, length - peak - 1), 0.0f);
        }
    }
}

//==============================================================================
struct ZipEntry
{
    const char* name;
    double sampleRate;
    int channels;
    int peakIndex;
    int bits = 32;
    // When set, the entry is written as this plain text, and its channels, rate and peak are
    // ignored.
    const char* text = nullptr; // an entry holding this text instead of audio
};

struct ZipCase
{
    const char* name;
    std::vector<ZipEntry> entries;
    double hostRate;
    // A negative value means the zip must be refused. expectedFailure then holds the exact
    // message, and channels and bits are not checked.
    int expectedPeak; // -1: nothing installed
    juce::String expectedFailure; // when nothing is installed
    int expectedChannels = 1;
    int expectedBits = 32;
};

TEST (ZipLoading, TakesTheFirstQualifyingEntryAtTheHostRate)
{
    // The two entries carry different peaks, 100 at 44.1 kHz and 200 at 48 kHz. The latency shows
    // which entry was installed.
    const std::vector<ZipEntry> twoRates { { "ir44.wav", 44100.0, 1, 100 }, { "ir48.wav", 48000.0, 1, 200 } };

    const ZipCase cases[] = {
        { "44.1 kHz host", twoRates, 44100.0, 100, {} },
        { "48 kHz host", twoRates, 48000.0, 200, {} },
        { "96 kHz host", twoRates, 96000.0, -1, zipFailed },
        { "the first of two at the host rate", { { "a.wav", 48000.0, 1, 150 }, { "b.wav", 48000.0, 1, 200 } }, 48000.0, 150, {} },
        { "__MACOSX entries are skipped",
          { { "__MACOSX/._ir48.wav", 48000.0, 4, 50 }, { "ir48.wav", 48000.0, 1, 200 } },
          48000.0,
          200,
          {} },
        { "names with WAV in capitals are skipped",
          { { "IR48.WAV", 48000.0, 1, 50 }, { "folder/ir48.wav", 48000.0, 1, 200 } },
          48000.0,
          200,
          {} },
        { "only capitals", { { "IR48.WAV", 48000.0, 1, 50 } }, 48000.0, -1, zipFailed },
        { "names without wav are skipped", { { "impulse", 48000.0, 1, 50 }, { "ir.wav", 48000.0, 1, 200 } }, 48000.0, 200, {} },
        { "entries no format reads are skipped",
          { { "notes.wav.txt", 48000.0, 1, 0, 32, "not audio" }, { "ir.wav", 48000.0, 1, 200 } },
          48000.0,
          200,
          {} },
        { "four channels at another rate are skipped",
          { { "quad44.wav", 44100.0, 4, 50 }, { "ir48.wav", 48000.0, 1, 200 } },
          48000.0,
          200,
          {} },
        { "four channels at the host rate decide",
          { { "quad48.wav", 48000.0, 4, 50 }, { "ir48.wav", 48000.0, 1, 200 } },
          48000.0,
          -1,
          multichannel },
        { "a stereo 24-bit entry", { { "ir48.wav", 48000.0, 2, 200, 24 } }, 48000.0, 200, {}, 2, 24 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryFolder folder;
        juce::StringArray names;
        juce::Array<juce::File> files;

        for (const auto& e : c.entries)
        {
            // On disk the entries are named "entry0", "entry1" and so on. Only the name given in
            // the zip's directory decides whether an entry qualifies.
            const auto file = folder.file ("entry" + juce::String (files.size()));

            if (e.text != nullptr)
                file.replaceWithText (e.text);
            else
                writeWav (file, markedResponse (e.channels, e.peakIndex, e.peakIndex), e.sampleRate, e.bits);

            names.add (e.name);
            files.add (file);
        }

        const auto zip = folder.file ("set.zip");
        writeZip (zip, names, files);

        Bank bank (c.hostRate);
        bank.load (zip);

        if (c.expectedPeak < 0)
        {
            EXPECT_FALSE (bank.engine().hasFilter());
            EXPECT_EQ (bank.log.loaded, 0);
            EXPECT_EQ (bank.log.failures.joinIntoString (" | "), c.expectedFailure);
            continue;
        }

        ASSERT_TRUE (bank.engine().hasFilter()) << bank.log.failures.joinIntoString (" | ");
        EXPECT_EQ (bank.log.loaded, 1);
        EXPECT_TRUE (bank.log.failures.isEmpty());
        EXPECT_EQ (bank.engine().getLatency(), (float) c.expectedPeak);

        const auto& set = bank.engine().getFilterSet();
        EXPECT_EQ (set.path, zip.getFullPathName());
        // Only an entry whose rate matches the host's is installed, so the set's rate equals the
        // host rate.
        EXPECT_EQ (set.sampleRate, c.hostRate);
        EXPECT_EQ (set.numChannels, c.expectedChannels);
        EXPECT_EQ (set.bitsPerSample, c.expectedBits);
        ASSERT_EQ (set.paths.size(), 2u);

        // Every path of a zip set names the zip itself, not the entry inside it.
        for (const auto& p : set.paths)
            EXPECT_EQ (p.fileName, zip.getFullPathName());
    }
}

// Each entry at another rate is let go before the next is read, so that a zip holding a response
// at many rates is judged only by the entry at the host's.
TEST (ZipLoading, EntriesAtOtherRatesDoNotSpendTheAllowance)
{
    // A silent 96 kHz entry of 117 MB, within the allowance but for 17 MB, and a mono 48 kHz one
    // whose set holds 24 MB.
    juce::ZipFile::Builder builder;
    // 28 << 20 samples are 29,360,128 floats, about 117 MB of data, which deflate to very little.
    // The builder owns each stream it is given.
    builder.addEntry (new SilentWavStream (28u << 20, 96000), 9, "ir96.wav", juce::Time::getCurrentTime());
    builder.addEntry (new SilentWavStream (1u << 20, 48000), 9, "ir48.wav", juce::Time::getCurrentTime());

    TemporaryFolder folder;
    const auto zip = folder.file ("rates.zip");
    {
        // The stream is closed at the end of this scope, so the zip is complete on disk before it
        // is loaded.
        juce::FileOutputStream out (zip);
        builder.writeToStream (out, nullptr);
    }

    Bank bank (48000.0);
    bank.load (zip);

    ASSERT_TRUE (bank.engine().hasFilter()) << bank.log.failures.joinIntoString (" | ");
    EXPECT_TRUE (bank.log.failures.isEmpty());
    // The installed path holds the 48 kHz entry's 1 << 20 samples. That shows the large 96 kHz
    // entry was passed over without blocking the load.
    EXPECT_EQ (bank.engine().getFilterSet().paths[0].ir.getNumSamples(), 1 << 20);
}

// Archivers differ in how they write the directory's end record; whatever the framework's own zip
// reader lists is loaded, and the checksum of what it inflates is still checked.
TEST (ZipLoading, ReadsEveryArchiveTheFrameworkReads)
{
    // Byte offsets of the central directory's size and start offset within the end record.
    constexpr int sizeField = 12, offsetField = 16; // in the end record

    const struct
    {
        const char* name;
        std::function<void (const juce::File&)> alter;
        juce::String expectedFailure; // empty: loads
    } cases[] = {
        { "the directory's offset recorded 4 bytes late", [] (const juce::File& f) { addToEndRecordField (f, offsetField, 4); }, {} },
        { "a directory size recorded too large", [] (const juce::File& f) { setEndRecordField (f, sizeField, 0xffffffffu); }, {} },
        { "a directory size recorded as 0", [] (const juce::File& f) { setEndRecordField (f, sizeField, 0); }, {} },
        { "100 kB of zeros after the end record",
          [] (const juce::File& f) {
              juce::MemoryBlock zeros (100000, true);
              f.appendData (zeros.getData(), zeros.getSize());
          },
          {} },
        { "the offset 4 bytes late and the samples damaged",
          [] (const juce::File& f) {
              damageFirstEntry (f);
              addToEndRecordField (f, offsetField, 4);
          },
          zipFailed },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryFolder folder;
        const auto zip = folder.file ("set.zip");
        zipAlone (zip, "ir48.wav", [] (const juce::File& e) { writeWav (e, markedResponse (2, 200, 7), 48000.0); });
        c.alter (zip);

        // Each altered archive must still list its one entry through the framework's own reader.
        // The loader is then expected to accept whatever that reader accepts.
        ASSERT_EQ (juce::ZipFile (zip).getNumEntries(), 1);

        Bank bank (48000.0);
        bank.load (zip);

        // An empty expected failure means the altered archive must load. Any other value is the
        // exact message the refusal must send.
        if (c.expectedFailure.isNotEmpty())
        {
            EXPECT_FALSE (bank.engine().hasFilter());
            EXPECT_EQ (bank.log.failures.joinIntoString (" | "), c.expectedFailure);
            continue;
        }

        ASSERT_EQ (bank.log.loaded, 1) << bank.log.failures.joinIntoString (" | ");
        EXPECT_TRUE (bank.log.failures.isEmpty());
        EXPECT_EQ (bank.engine().getLatency(), 200.0f);
    }
}

//==============================================================================
struct BadFile
{
    const char* name;
    const char* fileName;
    std::function<void (const juce::File&)> write;
    juce::String expectedFailure; // empty: nothing is reported
    // When set, the file is created as this special kind of file and write is not called.
    std::optional<HostileFile::Kind> hostile = {}; // made instead of written
};

void writeGoodWav (const juce::File& file, int channels = 2, int bits = 32)
{
    // Every bad WAV is built from a good response with its peak at 10, so a file refused as bad is
    // refused for the change made to it.
    writeWav (file, markedResponse (channels, 10, 99), 48000.0, bits);
}

/** Writes a good WAV whose format chunk then claims the channel count. */
std::function<void (const juce::File&)> wavClaimingChannels (juce::uint16 numChannels, int bits = 32)
{
    return [=] (const juce::File& file) {
        // The response is written mono and then its header is edited. The sample data stays sized
        // for one channel whatever count is claimed.
        writeGoodWav (file, 1, bits);
        setWavChannelCount (file, numChannels);
    };
}

TEST (BadFilterFiles, AreRefusedAndChangeNothing)
{
    const BadFile cases[] = {
        { "an empty wav", "empty.wav", [] (const juce::File& f) { f.create(); }, wavFailed },
        { "random bytes", "noise.wav", [] (const juce::File& f) { writeRandomBytes (f, 4096, 1); }, wavFailed },
        { "a wav cut inside its header", "cut-header.wav",
          [] (const juce::File& f) {
              writeGoodWav (f);
              keepFirstBytes (f, 30);
          },
          wavFailed },
        { "a wav cut in its data", "cut-data.wav",
          [] (const juce::File& f) {
              writeGoodWav (f);
              keepFirstBytes (f, (size_t) f.getSize() / 2);
          },
          wavFailed },
        { "a wav missing its last samples", "cut-end.wav",
          [] (const juce::File& f) {
              writeGoodWav (f);
              dropLastBytes (f, 16);
          },
          wavFailed },
        { "a wav without samples", "no-samples.wav", [] (const juce::File& f) { writeWav (f, juce::AudioBuffer<float> (1, 0), 48000.0); },
          wavFailed },
        { "a wav claiming 2 GB of samples", "huge.wav",
          [] (const juce::File& f) {
              writeGoodWav (f, 1);
              claimDataBytes (f, 0x7ffffff0u);
          },
          wavFailed },
        { "an 8-bit wav claiming 4 G samples", "huge8.wav",
          [] (const juce::File& f) {
              writeGoodWav (f, 1, 8);
              claimDataBytes (f, 0xffffffffu);
          },
          wavFailed },
        { "a three-channel wav", "three.wav", [] (const juce::File& f) { writeGoodWav (f, 3); }, multichannel },
        { "a four-channel wav", "four.wav", [] (const juce::File& f) { writeGoodWav (f, 4); }, multichannel },
        { "a folder named like a wav", "folder.wav", [] (const juce::File& f) { f.createDirectory(); }, wavFailed },
        { "a missing wav", "missing.wav", [] (const juce::File&) {}, wavFailed },
        { "an empty zip", "empty.zip", [] (const juce::File& f) { f.create(); }, zipFailed },
        { "a zip of random bytes", "noise.zip", [] (const juce::File& f) { writeRandomBytes (f, 4096, 2); }, zipFailed },
        { "a zip without entries", "none.zip", [] (const juce::File& f) { writeZip (f, {}, {}); }, zipFailed },
        { "a zip whose entry is random bytes", "noise-entry.zip",
          [] (const juce::File& f) { zipAlone (f, "ir.wav", [] (const juce::File& e) { writeRandomBytes (e, 4096, 3); }); }, zipFailed },
        { "a zip whose entry is cut short", "cut-entry.zip",
          [] (const juce::File& f) {
              zipAlone (f, "ir.wav", [] (const juce::File& e) {
                  writeGoodWav (e);
                  keepFirstBytes (e, (size_t) e.getSize() / 2);
              });
          },
          multichannel },
        { "a zip whose entry claims 2 GB", "huge-entry.zip",
          [] (const juce::File& f) {
              zipAlone (f, "ir.wav", [] (const juce::File& e) {
                  writeGoodWav (e, 1);
                  claimDataBytes (e, 0x7ffffff0u);
              });
          },
          multichannel },
        { "a zip whose compressed entry claims 4 GB in its header and its directory", "lying-entry.zip",
          [] (const juce::File& f) {
              zipAlone (f, "ir.wav", [] (const juce::File& e) {
                  writeGoodWav (e, 1);
                  claimDataBytes (e, 0x7ffffff0u);
              });
              claimEntrySizes (f, 0xffffffffu);
          },
          zipFailed },
        { "a zip whose stored entry claims 4 GB in its header and its directory", "lying-stored-entry.zip",
          [] (const juce::File& f) {
              zipAloneStored (f, "ir.wav", [] (const juce::File& e) {
                  writeGoodWav (e, 1);
                  claimDataBytes (e, 0x7ffffff0u);
              });
              claimEntrySizes (f, 0xffffffffu);
          },
          zipFailed },
        { "a zip whose compressed samples are damaged", "damaged.zip",
          [] (const juce::File& f) {
              zipAlone (f, "ir.wav", [] (const juce::File& e) { writeGoodWav (e); });
              damageFirstEntry (f);
          },
          zipFailed },
        { "a zip whose directory is overwritten", "broken.zip",
          [] (const juce::File& f) {
              zipAlone (f, "ir.wav", [] (const juce::File& e) { writeGoodWav (e); });
              juce::MemoryBlock bytes;
              f.loadFileAsData (bytes);
              bytes.fillWith (0xee);
              f.replaceWithData (bytes.getData(), bytes.getSize());
          },
          zipFailed },
        { "a FLAC named .wav whose header claims 25 million samples", "long-flac.wav", writeFlacClaiming25MillionSamples, wavFailed },
        { "a FLAC named .wav whose convolutions would hold 10 million samples", "long-paths.wav", writeFlacClaiming5MillionSamples,
          wavFailed },
        { "a zip whose WAV of silence inflates to 115 MB", "silence.zip", [] (const juce::File& f) { writeZipOfSilence (f, 28750000); },
          multichannel },
        { "a missing zip", "missing.zip", [] (const juce::File&) {}, zipFailed },
        { "a folder named like a zip", "folder.zip", [] (const juce::File& f) { f.createDirectory(); }, zipFailed },
        // The framework reads the 16-bit channel count as signed: 32768 and more arrive as 4 billion.
        { "a wav claiming 32768 channels", "c32768.wav", wavClaimingChannels (32768), wavFailed },
        { "a wav claiming 40000 channels", "c40000.wav", wavClaimingChannels (40000), wavFailed },
        { "a wav claiming 65534 channels", "c65534.wav", wavClaimingChannels (65534), wavFailed },
        { "a wav claiming 65535 channels", "c65535.wav", wavClaimingChannels (65535), wavFailed },
        { "a 16-bit wav claiming 65535 channels", "c65535-16.wav", wavClaimingChannels (65535, 16), wavFailed },
        { "a zip whose entry claims 65535 channels", "c65535.zip",
          [] (const juce::File& f) { zipAlone (f, "ir.wav", wavClaimingChannels (65535)); }, multichannel },
        // Only regular files are read: a FIFO would block the load in open() until something writes
        // to it, a device could be read for ever, and a file far larger than a load may hold is no
        // filter, however long a format reader would search it.
        { "a FIFO named like a wav", "fifo.wav", {}, wavFailed, HostileFile::Kind::fifo },
        { "a FIFO named like a zip", "fifo.zip", {}, zipFailed, HostileFile::Kind::fifo },
        { "a link to /dev/zero named like a wav", "zero.wav", {}, wavFailed, HostileFile::Kind::linkToDevZero },
        { "a link to /dev/zero named like a zip", "zero.zip", {}, zipFailed, HostileFile::Kind::linkToDevZero },
        { "3 GB of nothing named like a wav", "sparse.wav", {}, wavFailed, HostileFile::Kind::sparseThreeGigabytes },
        { "3 GB of nothing named like a zip", "sparse.zip", {}, zipFailed, HostileFile::Kind::sparseThreeGigabytes },
    };

    // The good filter peaks at 123. Each case starts from it, so a refused load must leave latency
    // 123 and this exact response in place.
    TemporaryFolder folder;
    const auto goodFile = folder.file ("good.wav");
    const auto good = markedResponse (2, 123, 5);
    writeWav (goodFile, good, 48000.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // A fresh bank for each case, loaded with the good file, so that no earlier case's load
        // can affect this one.
        Bank bank (48000.0);
        bank.load (goodFile);
        ASSERT_TRUE (bank.engine().hasFilter());

        const auto before = bank.engine().getFilterSet();
        const auto latencyBefore = bank.engine().getLatency();
        const auto autoGainBefore = bank.engine().getAutoGainDb();
        // The good response needs positive auto-gain. A refused load that reset the gain would
        // then show up as a changed value.
        ASSERT_GT (autoGainBefore, 0.0f);

        const auto bad = folder.file (c.fileName);
        std::optional<HostileFile> hostile;

        if (c.hostile.has_value())
            hostile.emplace (*c.hostile, bad);
        else
            c.write (bad);

        // This log starts after the good file's load, so it records only what the bad load
        // reports.
        ListenerLog log (bank.engine());
        const ReadCounter reads;

        {
            // As a host with little memory to spare: whatever a file asks for, the load stays small.
            const AddressSpaceLimit limit ((juce::int64) 1 << 30);
            // The address space is capped at 1 GiB only for this load. A loader that allocates
            // what a lying header claims fails inside this scope, not elsewhere in the test.
            bank.load (bad);
        }

        // Whatever size the file is or claims to be, the load may read no more than 1 << 24 bytes,
        // 16 MiB.
        EXPECT_LT (reads.bytesRead(), (juce::int64) 1 << 24);
        EXPECT_FALSE (hostile.has_value() && hostile->wasOpened()) << "a FIFO was opened";
        EXPECT_EQ (log.loaded, 0);
        EXPECT_EQ (log.failures.joinIntoString (" | "), c.expectedFailure);
        EXPECT_FALSE (bank.engine().isLoading());
        // A refusal keeps the previous filter. The engine still holds the good file, and its set,
        // latency, auto-gain and output are all unchanged.
        EXPECT_TRUE (bank.engine().hasFilter());
        EXPECT_EQ (bank.engine().getLoadedFile(), goodFile.getFullPathName());
        EXPECT_TRUE (bank.engine().getFilterSet() == before);
        EXPECT_EQ (bank.engine().getLatency(), latencyBefore);
        EXPECT_EQ (bank.engine().getAutoGainDb(), autoGainBefore);
        EXPECT_EQ (bank.processor.getLatencySamples(), 123);

        expectConvolvesWith (bank, channelOf (good, 0), channelOf (good, 1));
    }
}

//==============================================================================
struct WavChunk
{
    juce::String id;
    juce::MemoryBlock contents;
};

/** The chunks of a RIFF WAVE file, in order. */
std::vector<WavChunk> wavChunks (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    juce::MemoryInputStream in (bytes, false);
    // Parsing skips the first 12 bytes: "RIFF", its size, and "WAVE". Each chunk is then a 4-byte
    // id, a 32-bit little-endian size, and the contents.
    in.setPosition (12);
    std::vector<WavChunk> chunks;

    while (in.getNumBytesRemaining() >= 8)
    {
        WavChunk chunk;
        char id[4];
        in.read (id, 4);
        chunk.id = juce::String (id, 4);
        const auto size = (juce::uint32) in.readInt();
        in.readIntoMemoryBlock (chunk.contents, (ssize_t) size);
        // A chunk of odd size is followed by one pad byte that is not part of its contents.
        // Skipping it keeps the next chunk's id aligned.
        in.skipNextBytes (size & 1);
        chunks.push_back (std::move (chunk));
    }

    return chunks;
}

/** Writes the chunks as a RIFF WAVE, or as an RF64 one, whose sizes are in a "ds64" chunk first. */
void writeWave (const juce::File& file, const std::vector<WavChunk>& chunks, bool rf64 = false)
{
    juce::MemoryOutputStream body;
    juce::int64 dataSize = 0;

    for (const auto& chunk : chunks)
    {
        const auto size = chunk.contents.getSize();
        body.write (chunk.id.toRawUTF8(), 4);
        // In RF64 the data chunk's 32-bit size is written as −1 (0xffffffff). A reader must then
        // take the real size from the ds64 chunk.
        body.writeInt (rf64 && chunk.id == "data" ? -1 : (int) size);
        body << chunk.contents;

        // Odd-sized contents get a pad byte, the same rule wavChunks follows when reading.
        if ((size & 1) != 0)
            body.writeByte (0);

        if (chunk.id == "data")
            dataSize = (juce::int64) size;
    }

    juce::MemoryOutputStream out;
    out.write (rf64 ? "RF64" : "RIFF", 4);
    // The RIFF size covers "WAVE" and every chunk: body + 4. In RF64 it is −1, and the real size
    // goes into ds64.
    out.writeInt (rf64 ? -1 : (int) body.getDataSize() + 4);
    out.write ("WAVE", 4);

    if (rf64)
    {
        out.write ("ds64", 4);
        // The ds64 contents are 28 bytes: the 64-bit RIFF size, the 64-bit data size, a 64-bit
        // sample count of 0, and a 32-bit table length of 0. The RIFF size adds those 28 bytes and
        // the chunk's 8-byte header to body + 4.
        out.writeInt (28);
        out.writeInt64 ((juce::int64) body.getDataSize() + 4 + 36);
        out.writeInt64 (dataSize);
        out.writeInt64 (0);
        out.writeInt (0);
    }

    out << body.getMemoryBlock();
    file.replaceWithData (out.getData(), out.getDataSize());
}

// What a filter is read from is found as the framework's reader finds it, whatever else the file holds.
TEST (WavLoading, FormatAndSamplesAreFoundWhereverTheFileKeepsThem)
{
    const auto response = markedResponse (2, 60, 21);
    TemporaryFolder folder;
    const auto written = folder.file ("written.wav");
    writeWav (written, response, 48000.0);
    const auto chunks = wavChunks (written);

    const auto withChunk = [&] (size_t index, WavChunk chunk) {
        auto changed = chunks;
        // The index is clamped to the chunk count, so asking for a position past the end appends
        // the chunk.
        changed.insert (changed.begin() + (std::ptrdiff_t) juce::jmin (index, changed.size()), std::move (chunk));
        return changed;
    };

    const auto at = [&] (const char* id) {
        // Returns the index of the first chunk with the id, or the chunk count if there is none.
        return (size_t) (std::find_if (chunks.begin(), chunks.end(), [&] (const WavChunk& c) { return c.id == id; }) - chunks.begin());
    };

    auto samplesFirst = chunks;
    // Moves the data chunk ahead of every other chunk while keeping the others in their written
    // order, so the samples come before the format.
    std::stable_partition (samplesFirst.begin(), samplesFirst.end(), [] (const WavChunk& c) { return c.id == "data"; });

    const struct
    {
        const char* name;
        std::vector<WavChunk> chunks;
        bool rf64;
        bool loads;
    } cases[] = {
        { "as the framework writes it", chunks, false, true },
        { "an odd-sized chunk before the samples", withChunk (at ("data"), { "note", juce::MemoryBlock ("abc", 3) }), false, true },
        { "metadata after the samples", withChunk (chunks.size(), { "LIST", juce::MemoryBlock ("INFOtext", 8) }), false, true },
        { "as RF64", chunks, true, true },
        { "the samples before the format", samplesFirst, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.file ("case.wav");
        writeWave (file, c.chunks, c.rf64);

        Bank bank (48000.0);
        bank.load (file);

        if (! c.loads)
        {
            EXPECT_FALSE (bank.engine().hasFilter());
            EXPECT_EQ (bank.log.failures.joinIntoString (" | "), wavFailed);
            continue;
        }

        ASSERT_EQ (bank.log.loaded, 1) << bank.log.failures.joinIntoString (" | ");
        const auto& set = bank.engine().getFilterSet();

        for (int p = 0; p < 2; ++p)
            for (int i = 0; i < response.getNumSamples(); ++i)
                ASSERT_EQ (set.paths[(size_t) p].ir.getSample (0, i), response.getSample (p, i)) << p << ", " << i;
    }
}

// The samples are all that a filter is read for: metadata chunks that the framework's reader would
// parse, such as XML nested deep enough to take the whole stack, never reach it.
TEST (WavMetadata, ChunksAFilterDoesNotNeedAreNotParsed)
{
    // XML nested 30000 levels deep. The test requires that the loader never parse it, whether the
    // file is loaded directly or as a zip entry.
    const auto deepXml = deeplyNestedXml (30000);
    const auto response = markedResponse (2, 77, 11);

    const auto withChunk = [&] (const juce::File& file, const char* chunk, double rate) {
        writeWav (file, response, rate);
        insertWavChunk (file, chunk, deepXml);
    };

    for (const auto* chunk : { "axml", "iXML" })
    {
        const struct
        {
            const char* name;
            std::function<void (const juce::File&)> write;
        } cases[] = {
            { "a wav", [&] (const juce::File& f) { withChunk (f, chunk, 48000.0); } },
            { "a zip's entry at the host's rate",
              [&] (const juce::File& f) { zipAlone (f, "ir48.wav", [&] (const juce::File& e) { withChunk (e, chunk, 48000.0); }); } },
            { "a zip's entry at another rate, before the one at the host's",
              [&] (const juce::File& f) {
                  const auto other = f.getSiblingFile ("other-rate");
                  const auto hostRate = f.getSiblingFile ("host-rate");
                  withChunk (other, chunk, 44100.0);
                  writeWav (hostRate, response, 48000.0);
                  // The 44.1 kHz entry with the deep chunk comes first in the zip. It must be
                  // skipped at a 48 kHz host without its metadata being read, before the plain 48
                  // kHz entry is loaded.
                  writeZip (f, { "ir44.wav", "ir48.wav" }, { other, hostRate });
              } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + " with a deep " + chunk + " chunk");
            TemporaryFolder folder;
            // The case name decides the file extension, so each zip case is saved as ".zip" and
            // the plain WAV as ".wav".
            const auto file = folder.file (juce::String (c.name).contains ("zip") ? "set.zip" : "ir.wav");
            c.write (file);

            Bank bank (48000.0);
            bank.load (file);

            ASSERT_EQ (bank.log.loaded, 1) << bank.log.failures.joinIntoString (" | ");
            // The loaded set must be the marked response with its peak at 77. The inserted chunk
            // changes neither the samples nor the latency.
            EXPECT_EQ (bank.engine().getLatency(), 77.0f);
            expectConvolvesWith (bank, channelOf (response, 0), channelOf (response, 1));
        }
    }
}
} // namespace
