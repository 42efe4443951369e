#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace testing_support
{

/** The text of a ".cfg" set of four paths, one per channel of one file: left to left, left to
    right, right to left and right to right. The delays are the text of its lines 1 and 2.
*/
juce::String trueStereoCfg (const juce::String& irFileName, const juce::String& inputDelays, const juce::String& outputDelays);

/** A fresh folder under the temporary folder, deleted with the object. */
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();

    const juce::File& get() const noexcept { return folder; }
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};

/** Writes the buffer as a WAV file: 32-bit float unless another bit depth is given. */
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bitsPerSample = 32);

/** Writes the buffer as a FLAC file of the given bit depth. */
void writeFlac (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bitsPerSample = 16);

/** Rewrites the number of samples that the FLAC file's header claims, as a damaged or forged file would. */
void claimFlacLength (const juce::File& file, juce::uint64 numSamples);

/** Holds the process's address space to what it maps now and the given headroom, for the life of
    the object, as a host under a memory limit is held: an allocation beyond it fails with
    std::bad_alloc, which a load must not let escape. Does nothing in sanitizer builds, whose
    shadow memory needs the address space.
*/
class AddressSpaceLimit
{
public:
    explicit AddressSpaceLimit (juce::int64 headroomBytes);
    ~AddressSpaceLimit();

private:
    bool applied = false;
    juce::uint64 previousSoftLimit = 0;

    JUCE_DECLARE_NON_COPYABLE (AddressSpaceLimit)
};

/** Rewrites the channel count in the WAV file's format chunk, as a damaged or forged file would. */
void setWavChannelCount (const juce::File& file, juce::uint16 numChannels);

/** Puts a chunk of the given id and contents into the WAV file, between its format chunk and its
    samples, where a reader meets it before the samples.
*/
void insertWavChunk (const juce::File& file, const char* id, const juce::String& contents);

/** XML elements nested this deep, each inside the one before. */
juce::String deeplyNestedXml (int depth);

/** The bytes the process has read from files and devices since the object was made. A process
    that has read more than the limit is ended with a message, as a read that never ends would
    otherwise keep the test from ever failing.
*/
class ReadCounter
{
public:
    explicit ReadCounter (juce::int64 limitBytes = (juce::int64) 1 << 30);
    ~ReadCounter();

    juce::int64 bytesRead() const;

private:
    const juce::int64 start;
    std::atomic<bool> stop { false };
    std::thread guard;

    JUCE_DECLARE_NON_COPYABLE (ReadCounter)
};

/** A file that is no filter whatever its name: a FIFO, watched for being opened; a link to
    /dev/zero, which reads without end; or 3 GB that hold nothing, as a sparse file. Whatever opens
    the FIFO is let go at once with an empty stream, so that a reader never blocks for good.
*/
class HostileFile
{
public:
    enum class Kind
    {
        fifo,
        linkToDevZero,
        sparseThreeGigabytes
    };

    HostileFile (Kind kind, const juce::File& path);
    ~HostileFile();

    /** True once something has opened the FIFO for reading; never for the other kinds. */
    bool wasOpened() const noexcept { return opened.load(); }

private:
    void watchFifo();

    const juce::File path;
    std::atomic<bool> opened { false };
    std::atomic<bool> stop { false };
    std::thread watcher;

    JUCE_DECLARE_NON_COPYABLE (HostileFile)
};

/** Writes a zip holding the given files under the given entry names. */
void writeZip (const juce::File& zip, const juce::StringArray& entryNames, const juce::Array<juce::File>& files);

/** A buffer of uniformly distributed noise in [-1, 1), from the given seed. */
juce::AudioBuffer<float> noise (int numChannels, int numSamples, juce::int64 seed);

/** Decaying noise with one clear peak on channel 0 at the given index, so the latency is that index. */
juce::AudioBuffer<float> decayingResponse (int numChannels, int length, int peakIndex, juce::int64 seed);

/** Bytes of every value in equal measure, the same for the same seed. */
juce::MemoryBlock randomBytes (size_t size, juce::int64 seed);

/** A one-channel buffer with a single sample of the given value at the given index. */
juce::AudioBuffer<float> impulse (int numSamples, int index, float value = 1.0f);

/** Runs the message loop until the condition holds or the timeout passes; true if it held. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000);

/** Runs the message loop for the given time, so that posted calls and timers run. */
void pumpFor (int milliseconds);

/** The state of a VST3 plug-in's component, as the framework's VST3 hosting keeps it: base 64
    inside an XML document that is the hosted instance's whole state. Empty when there is none.
*/
juce::MemoryBlock vst3ComponentState (juce::AudioProcessor& hostedInstance);

/** Hands the bytes to a hosted VST3 plug-in's component through the hosting's own state. */
void setVst3ComponentState (juce::AudioProcessor& hostedInstance, const juce::MemoryBlock& state);

/** The processor's own bytes inside a component state of a JUCE plug-in: the framework's VST3
    wrapper appends a trailer of its own (a zero, its private data, that data's size, then
    "JUCEPrivateData"), which is checked and cut off here. Nothing when the trailer is missing or
    does not add up.
*/
std::optional<juce::MemoryBlock> vst3ProcessorState (const juce::MemoryBlock& componentState);

/** The component state with the size that the framework's trailer records for its private data
    replaced; the state must end in such a trailer.
*/
juce::MemoryBlock withTrailerSize (const juce::MemoryBlock& componentState, juce::uint64 privateSize);

/** A damaged form of a saved component state, and what was done to it. */
struct DamagedState
{
    juce::String name;
    juce::MemoryBlock bytes;
};

/** Damaged forms of a component state that a JUCE plug-in saved (ending in the framework's
    trailer): the trailer recording 0, 1, the right number, one more, the state's whole size,
    2^31 - 1, 2^63 - 1 and 2^64 - 1 bytes of private data; the trailer alone; "JUCEPrivateData"
    with 0 to 7 bytes before it, and with 2^31 - 1 recorded before it alone; the state cut to every
    length from 0 to its size; and random bytes of many lengths followed by "JUCEPrivateData".
*/
std::vector<DamagedState> damagedComponentStates (const juce::MemoryBlock& saved);
/** Runs the message loop until every call posted so far has run; false if that took too long. */
bool runPostedCalls();

/** The linear convolution of one channel of the input with one channel of the response, in
    double precision, truncated to the input's length: what an exact convolver outputs.
*/
std::vector<double>
    convolveDirect (const juce::AudioBuffer<float>& input, int inputChannel, const juce::AudioBuffer<float>& response, int responseChannel);

} // namespace testing_support
