/*
 * Builds inputs for tests and reference results to check against. It writes audio buffers as WAV,
 * FLAC and zip files, and it can patch those files so their headers make false claims. It also
 * makes channel-configuration text, files that never end, and damaged forms of a saved VST3 state.
 * Each patching helper loads the file whole, changes bytes at offsets it finds by walking the
 * file's format, and writes the file back. Each guard object sets a process limit or starts a
 * polling thread in its constructor, then restores or joins it in its destructor, so its effect
 * lasts exactly one scope.
 */
#include "TestSupport.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support
{

juce::String trueStereoCfg (const juce::String& irFileName, const juce::String& inputDelays, const juce::String& outputDelays)
{
    // The header line gives the rate and two inputs and two outputs, and the caller's delay texts
    // fill the next two lines.
    juce::String text = "48000 2 2\n" + inputDelays + "\n" + outputDelays + "\n";
    // The two arrays pair up by index, so path 2, for example, is written as input 1 to output 0.
    const int inputs[] = { 0, 0, 1, 1 }, outputs[] = { 0, 1, 0, 1 };

    // Each path takes four lines: the file name, the path's index (also used as the channel within
    // the file), the input and the output.
    for (int path = 0; path < 4; ++path)
        text << irFileName << "\n" << path << "\n" << inputs[path] << "\n" << outputs[path] << "\n";

    return text;
}

TemporaryFolder::TemporaryFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("velunda-test-" + juce::Uuid().toString(), {}, false))
{
    // getNonexistentChildFile only picks an unused name, so the folder is made here. The Uuid
    // keeps concurrent test runs apart.
    folder.createDirectory();
}

TemporaryFolder::~TemporaryFolder()
{
    // This removes everything the test wrote into the folder, nested files included.
    folder.deleteRecursively();
}

namespace
{
void writeWithFormat (
    juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bitsPerSample)
{
    // A FileOutputStream on an existing file writes from its end, so the old file is deleted first
    // and the result holds only this buffer.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    jassert (stream->openedOk());

    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bitsPerSample, {}, 0));
    jassert (writer != nullptr);
    // The raw pointer goes to the writer only after it is made. Destroying the writer as the
    // function returns then closes the stream.
    stream.release(); // the writer owns it now

    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}
} // namespace

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bitsPerSample)
{
    juce::WavAudioFormat wav;
    writeWithFormat (wav, file, buffer, sampleRate, bitsPerSample);
}

void writeFlac (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bitsPerSample)
{
    juce::FlacAudioFormat flac;
    writeWithFormat (flac, file, buffer, sampleRate, bitsPerSample);
}

void claimFlacLength (const juce::File& file, juce::uint64 numSamples)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    // The file must reach past offset 26, which is the last byte of the 8 read from offset 18.
    jassert (bytes.getSize() > 26 && std::memcmp (bytes.getData(), "fLaC", 4) == 0);

    // The stream-info block comes first: after "fLaC", its 4-byte header and 10 bytes of block and
    // frame sizes, 64 big-endian bits hold the rate, channels and bit depth, then 36 bits of length.
    auto* info = static_cast<juce::uint8*> (bytes.getData()) + 18;
    juce::uint64 packed = 0;

    for (int i = 0; i < 8; ++i)
        packed = (packed << 8) | info[i];

    // These are the low 36 bits of the 64. Samples above 2^36 - 1 wrap: 2^36 + 5 is stored as 5.
    constexpr auto lengthBits = ((juce::uint64) 1 << 36) - 1;
    // The rate, channels and bit depth in the upper 28 bits are kept, and only the length is
    // replaced.
    packed = (packed & ~lengthBits) | (numSamples & lengthBits);

    // Writes the bytes back big-endian, from the lowest byte into the last position.
    for (int i = 7; i >= 0; --i, packed >>= 8)
        info[i] = (juce::uint8) (packed & 0xff);

    file.replaceWithData (bytes.getData(), bytes.getSize());
}

AddressSpaceLimit::AddressSpaceLimit (juce::int64 headroomBytes)
{
#if ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__)
    // The first field of statm is the size of everything mapped, in pages.
    juce::uint64 mappedPages = 0;

    // If statm cannot be read, no limit is set and applied stays false, so the destructor does
    // nothing.
    if (std::sscanf (juce::File ("/proc/self/statm").loadFileAsString().toRawUTF8(), "%llu", (unsigned long long*) &mappedPages) != 1)
        return;

    rlimit limit {};

    if (getrlimit (RLIMIT_AS, &limit) != 0)
        return;

    // Only the soft limit is changed, and the hard limit is left as it was. A soft limit above the
    // hard one makes setrlimit fail, which leaves applied false.
    previousSoftLimit = limit.rlim_cur;
    // The size now mapped plus the headroom: for example, 50000 pages of 4096 bytes with 1 MB of
    // headroom gives 204,800,000 + 1,048,576 bytes.
    limit.rlim_cur = (rlim_t) (mappedPages * (juce::uint64) sysconf (_SC_PAGESIZE) + (juce::uint64) headroomBytes);
    applied = setrlimit (RLIMIT_AS, &limit) == 0;
#else
    juce::ignoreUnused (headroomBytes);
#endif
}

AddressSpaceLimit::~AddressSpaceLimit()
{
    // Restores only a limit that this object set.
    if (! applied)
        return;

    rlimit limit {};
    getrlimit (RLIMIT_AS, &limit);
    limit.rlim_cur = (rlim_t) previousSoftLimit;
    setrlimit (RLIMIT_AS, &limit);
}

namespace
{
/** Where the header of the WAV's first chunk of that id begins, walking its chunks from the first. */
size_t findWavChunk (const juce::MemoryBlock& bytes, const char* id)
{
    // Offset 12 skips "RIFF", the 4-byte size and "WAVE" to reach the first chunk's header.
    size_t position = 12;

    while (position + 8 <= bytes.getSize())
    {
        const auto* header = static_cast<const char*> (bytes.getData()) + position;

        if (std::memcmp (header, id, 4) == 0)
            return position;

        const auto size = juce::ByteOrder::littleEndianInt (header + 4);
        // Chunk contents are padded to an even length, so a chunk of 17 bytes moves the position
        // by 8 + 17 + 1 = 26.
        position += 8 + size + (size & 1);
    }

    // When no chunk has that id, the file's size is returned, which is one past its last byte.
    jassertfalse;
    return bytes.getSize();
}
} // namespace

void setWavChannelCount (const juce::File& file, juce::uint16 numChannels)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);

    // The channel count follows the format code at the start of the chunk's contents.
    const auto field = juce::ByteOrder::swapIfBigEndian (numChannels);
    // This is offset 10 from the chunk's header: 8 bytes of id and size, then the 2-byte format
    // code.
    bytes.copyFrom (&field, (int) findWavChunk (bytes, "fmt ") + 10, sizeof (field));
    file.replaceWithData (bytes.getData(), bytes.getSize());
}

void insertWavChunk (const juce::File& file, const char* id, const juce::String& contents)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);

    juce::MemoryOutputStream chunk;
    const auto size = (int) contents.getNumBytesAsUTF8();
    chunk.write (id, 4);
    // MemoryOutputStream writes the size little-endian, as RIFF needs. The size excludes the pad
    // byte.
    chunk.writeInt (size);
    chunk.write (contents.toRawUTF8(), (size_t) size);

    if ((size & 1) != 0)
        chunk.writeByte (0);

    // Inserting in front of the data chunk's header puts the new chunk after every earlier chunk,
    // including "fmt ".
    bytes.insert (chunk.getData(), chunk.getDataSize(), findWavChunk (bytes, "data"));

    // The RIFF size at offset 4 counts everything after its own 8 bytes, so it must grow with the
    // inserted chunk.
    const auto riffSize = juce::ByteOrder::swapIfBigEndian ((juce::uint32) bytes.getSize() - 8);
    bytes.copyFrom (&riffSize, 4, sizeof (riffSize));
    file.replaceWithData (bytes.getData(), bytes.getSize());
}

juce::String deeplyNestedXml (int depth)
{
    // Depth 3 gives "<a><a><a></a></a></a>".
    return juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth);
}

namespace
{
juce::int64 bytesReadByProcess()
{
    // The "rchar" line: every byte that read() and its kin have returned to the process.
    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/io").loadFileAsString()))
        if (line.startsWith ("rchar:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

    // With no rchar line, the count is 0, so a ReadCounter would never see growth.
    jassertfalse;
    return 0;
}
} // namespace

// start is set before the guard thread exists, so the thread's first bytesRead already has a
// baseline.
ReadCounter::ReadCounter (juce::int64 limitBytes) : start (bytesReadByProcess())
{
    guard = std::thread ([this, limitBytes] {
        while (! stop.load())
        {
            // Polling every 20 ms lets the count overshoot the limit by whatever is read within
            // one interval before the process ends.
            if (bytesRead() > limitBytes)
            {
                std::fprintf (stderr, "The process has read %lld bytes, more than the %lld a load may; it would not end.\n",
                              (long long) bytesRead(), (long long) limitBytes);
                // abort ends the whole test run, since a read stuck in a loop would never return
                // to let the test fail.
                std::abort();
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    });
}

ReadCounter::~ReadCounter()
{
    stop.store (true);
    // The loop checks stop at most every 20 ms, so the destructor waits up to about that long.
    guard.join();
}

juce::int64 ReadCounter::bytesRead() const
{
    return bytesReadByProcess() - start;
}

HostileFile::HostileFile (Kind kind, const juce::File& file) : path (file)
{
    // mkfifo, symlink creation and O_CREAT each need the name to be free, or they fail or reuse an
    // old file.
    path.deleteFile();

    if (kind == Kind::fifo)
    {
        [[maybe_unused]] const auto made = mkfifo (path.getFullPathName().toRawUTF8(), 0600);
        jassert (made == 0);
        // Only the FIFO kind starts a thread, which is why the destructor joins only when the
        // thread is joinable.
        watcher = std::thread ([this] { watchFifo(); });
    }
    else if (kind == Kind::linkToDevZero)
    {
        [[maybe_unused]] const auto linked = juce::File ("/dev/zero").createSymbolicLink (path, true);
        jassert (linked);
    }
    else
    {
        const auto fd = open (path.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        jassert (fd >= 0);
        // 3 << 30 is 3,221,225,472 bytes. Extending with ftruncate writes no data, so reads return
        // zeros without taking the disk space.
        [[maybe_unused]] const auto truncated = ftruncate (fd, (off_t) 3 << 30);
        jassert (truncated == 0);
        close (fd);
    }
}

HostileFile::~HostileFile()
{
    stop.store (true);

    if (watcher.joinable())
        watcher.join();
}

void HostileFile::watchFifo()
{
    // Opening the writing end without blocking succeeds only while a reader has the FIFO open, or
    // waits in open() for a writer; closing it at once gives that reader the end of its stream.
    while (! stop.load())
    {
        const auto writer = open (path.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);

        if (writer >= 0)
        {
            opened.store (true);
            close (writer);
        }

        // Polling every 5 ms bounds how long a reader waits in open() before it gets the end of
        // its stream.
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

void writeZip (const juce::File& zip, const juce::StringArray& entryNames, const juce::Array<juce::File>& files)
{
    juce::ZipFile::Builder builder;

    for (int i = 0; i < files.size(); ++i)
        builder.addFile (files[i], 9, entryNames[i]);

    // The old zip is deleted for the same reason as in writeWithFormat: the stream would otherwise
    // write after the old content.
    zip.deleteFile();
    juce::FileOutputStream out (zip);
    builder.writeToStream (out, nullptr);
}

juce::AudioBuffer<float> noise (int numChannels, int numSamples, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    return buffer;
}

juce::AudioBuffer<float> decayingResponse (int numChannels, int length, int peakIndex, juce::int64 seed)
{
    auto ir = noise (numChannels, length, seed);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < length; ++i)
            ir.setSample (ch, i, ir.getSample (ch, i) * 0.05f * std::exp (-4.0f * (float) i / (float) length));

    // Only channel 0 gets the peak, and peakIndex must be below length.
    ir.setSample (0, peakIndex, 0.9f);
    return ir;
}

juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
{
    juce::Random random (seed);
    juce::MemoryBlock block (size);

    for (size_t i = 0; i < size; ++i)
        block[i] = (char) random.nextInt (256);

    return block;
}

juce::AudioBuffer<float> impulse (int numSamples, int index, float value)
{
    juce::AudioBuffer<float> buffer (1, numSamples);
    // An AudioBuffer's samples are not zero when it is made, so the buffer is cleared first.
    buffer.clear();
    buffer.setSample (0, index, value);
    return buffer;
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // A condition that already holds returns true without running the loop.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        // The loop runs in 5 ms slices, so the timeout is checked at least that often, give or
        // take the time the condition and each dispatched message take.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void pumpFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool runPostedCalls()
{
    // The flag is shared with the posted call, so if pumpUntil times out first, the call still
    // finds the flag alive when it runs.
    auto done = std::make_shared<std::atomic<bool>> (false);
    // Posted calls run in order, so once this one has run, every call posted before it has run
    // too.
    juce::MessageManager::callAsync ([done] { done->store (true); });
    return pumpUntil ([&] { return done->load(); });
}

std::vector<double>
    convolveDirect (const juce::AudioBuffer<float>& input, int inputChannel, const juce::AudioBuffer<float>& response, int responseChannel)
{
    const auto numSamples = input.getNumSamples();
    const auto* x = input.getReadPointer (inputChannel);
    const auto* h = response.getReadPointer (responseChannel);
    std::vector<double> y ((size_t) numSamples, 0.0);

    // Each output y[n] is the sum of h[k] * x[n - k]. A response whose only nonzero tap is h[3] =
    // 0.5 gives y[n] = 0.5 * x[n - 3], and its first three outputs are 0.
    for (int k = 0; k < response.getNumSamples(); ++k)
    {
        const auto tap = (double) h[k];

        // Zero taps add nothing, so they are skipped, which keeps sparse responses such as
        // impulses cheap.
        if (tap != 0.0)
            for (int n = k; n < numSamples; ++n)
                y[(size_t) n] += tap * (double) x[n - k];
    }

    return y;
}

juce::MemoryBlock vst3ComponentState (juce::AudioProcessor& hostedInstance)
{
    juce::MemoryBlock hostState;
    hostedInstance.getStateInformation (hostState);

    juce::MemoryBlock state;

    // If the state is not XML or has no IComponent element, the returned block stays empty.
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (const auto* component = xml->getChildByName ("IComponent"))
            state.fromBase64Encoding (component->getAllSubText());

    return state;
}

void setVst3ComponentState (juce::AudioProcessor& hostedInstance, const juce::MemoryBlock& state)
{
    // This builds the same layout that vst3ComponentState reads back.
    juce::XmlElement xml ("VST3PluginState");
    xml.createNewChildElement ("IComponent")->addTextElement (state.toBase64Encoding());

    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (xml, hostState);
    hostedInstance.setStateInformation (hostState.getData(), (int) hostState.getSize());
}

std::optional<juce::MemoryBlock> vst3ProcessorState (const juce::MemoryBlock& componentState)
{
    const juce::String magic ("JUCEPrivateData");
    const auto magicSize = (size_t) magic.getNumBytesAsUTF8();
    // fixedSize is 15 bytes of identifier plus two 8-byte fields, 31 in all.
    const auto fixedSize = magicSize + 2 * sizeof (juce::int64);
    const auto* bytes = static_cast<const char*> (componentState.getData());
    const auto size = componentState.getSize();

    if (size < fixedSize || juce::String (bytes + size - magicSize, magicSize) != magic)
        return {};

    // The stored size sits just in front of the identifier.
    const auto privateSize = (juce::uint64) juce::ByteOrder::littleEndianInt64 (bytes + size - magicSize - sizeof (juce::int64));

    // This check keeps the subtraction below from wrapping when the recorded size is larger than
    // the bytes there. Example: size 100 and privateSize 20 give processorSize 49, a zero at
    // offset 49, private data at 57 to 76, the size at 77 and the identifier at 85.
    if (privateSize > size - fixedSize)
        return {};

    const auto processorSize = size - fixedSize - (size_t) privateSize;

    // The 8 bytes right after the processor's bytes must be zero, or the trailer is rejected.
    if (juce::ByteOrder::littleEndianInt64 (bytes + processorSize) != 0)
        return {};

    return juce::MemoryBlock (bytes, processorSize);
}

namespace
{
constexpr char trailerIdentifier[] = "JUCEPrivateData";
constexpr size_t trailerIdentifierSize = sizeof (trailerIdentifier) - 1;
} // namespace

juce::MemoryBlock withTrailerSize (const juce::MemoryBlock& componentState, juce::uint64 privateSize)
{
    auto changed = componentState;
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian (privateSize);
    // This overwrites the 8 bytes in front of the 15-byte identifier, so the state needs at least
    // 23 bytes.
    changed.copyFrom (&littleEndian, (int) (changed.getSize() - trailerIdentifierSize - sizeof (juce::uint64)), sizeof (juce::uint64));
    return changed;
}

std::vector<DamagedState> damagedComponentStates (const juce::MemoryBlock& saved)
{
    const auto size = saved.getSize();
    const auto* bytes = static_cast<const char*> (saved.getData());
    // A state whose trailer does not parse counts as having no processor bytes.
    const auto processorSize = vst3ProcessorState (saved).value_or (juce::MemoryBlock()).getSize();
    const auto privateSize = (juce::uint64) (size - processorSize - trailerIdentifierSize - 2 * sizeof (juce::uint64));
    std::vector<DamagedState> states;

    const auto identifierAfter = [] (const void* data, size_t numBytes) {
        juce::MemoryBlock block (data, numBytes);
        block.append (trailerIdentifier, trailerIdentifierSize);
        return block;
    };

    const std::pair<const char*, juce::uint64> recordedSizes[] = {
        { "0", 0 },
        { "1", 1 },
        { "the right number of", privateSize },
        { "one more than the right number of", privateSize + 1 },
        { "the whole state's", (juce::uint64) size },
        { "2^31 - 1", 0x7fffffffu },
        { "2^63 - 1", (juce::uint64) std::numeric_limits<juce::int64>::max() },
        { "2^64 - 1", std::numeric_limits<juce::uint64>::max() },
    };

    for (const auto& [name, recorded] : recordedSizes)
        states.push_back ({ "a trailer recording " + juce::String (name) + " bytes", withTrailerSize (saved, recorded) });

    // This takes everything from the zero field on: the zero, the private data, its size and the
    // identifier.
    states.push_back ({ "the trailer alone", juce::MemoryBlock (bytes + processorSize, size - processorSize) });

    for (size_t before = 0; before < sizeof (juce::uint64); ++before)
        states.push_back ({ "the identifier with " + juce::String ((int) before) + " bytes before it",
                            identifierAfter (bytes + size - trailerIdentifierSize - before, before) });

    const juce::uint64 claimingTwoGigabytes = juce::ByteOrder::swapIfBigEndian ((juce::uint64) 0x7fffffffu);
    // These are 23 bytes in all, under the 31 that a full trailer takes.
    states.push_back ({ "2^31 - 1 recorded before the identifier alone", identifierAfter (&claimingTwoGigabytes, sizeof (juce::uint64)) });

    // The length runs to size inclusive, so this adds size + 1 states, the last of them the
    // unchanged state.
    for (size_t length = 0; length <= size; ++length)
        states.push_back ({ "cut to " + juce::String ((int) length) + " bytes", juce::MemoryBlock (bytes, length) });

    for (int seed = 0; seed < 64; ++seed)
    {
        // The lengths go from 0 bytes up to 63 * 37 = 2331 bytes in steps of 37.
        const auto random = randomBytes ((size_t) (seed * 37), seed);
        states.push_back ({ juce::String (seed * 37) + " random bytes with the identifier after them",
                            identifierAfter (random.getData(), random.getSize()) });
    }

    return states;
}

} // namespace testing_support
