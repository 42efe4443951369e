#include "FilterFileReading.h"

namespace FilterFileReading
{

const juce::String wavFailedMessage { "Failed loading: check your wav file is 32-bit float" };
const juce::String multichannelMessage { "Failed loading: wav file is multichannel. For multichannel operation use a .cfg file" };
const juce::String zipFailedMessage { "Failed loading: check your zip file contains 32-bit float .wav files with matching sample rates" };

namespace
{
// Where the samples of a RIFF WAVE stream begin, found by walking its chunks; -1 without a data chunk.
juce::int64 wavDataStart (juce::InputStream& in)
{
    if (! in.setPosition (12))
        return -1;

    while (! in.isExhausted())
    {
        const auto id = (juce::uint32) in.readInt();
        const auto size = (juce::uint32) in.readInt();

        if (id == juce::ByteOrder::littleEndianInt ("data"))
            return in.getPosition();

        if (! in.setPosition (in.getPosition() + size + (size & 1)))
            return -1;
    }

    return -1;
}

// A reader takes the length from the file's header, and reading would first allocate all of it.
// A PCM file must hold every sample it claims, so a truncated one is refused rather than padded
// with silence. A compressed file is read as its header says, however well it packs: the
// framework's readers give exactly that many samples, padding with silence where the data ends,
// so the claim is what the budget is asked for before anything is allocated.
bool lengthIsPlausible (const juce::AudioFormatReader& reader)
{
    if (reader.lengthInSamples < 0 || reader.lengthInSamples > std::numeric_limits<int>::max() || reader.numChannels == 0)
        return false;

    const auto isPcm = reader.getFormatName() == "WAV file" || reader.getFormatName() == "AIFF file";
    const auto totalBytes = reader.input != nullptr ? reader.input->getTotalLength() : -1;

    if (! isPcm || totalBytes < 0)
        return true;

    // The header in front of a WAV's samples would otherwise hide a file cut a few samples short.
    const auto claimedSamples = (juce::uint64) reader.lengthInSamples * reader.numChannels;
    const auto dataStart = reader.getFormatName() == "WAV file" ? wavDataStart (*reader.input) : -1;
    const auto available = totalBytes - juce::jmax ((juce::int64) 0, dataStart);
    return claimedSamples * juce::jmax (1u, reader.bitsPerSample / 8) <= (juce::uint64) juce::jmax ((juce::int64) 0, available);
}
} // namespace

ReadResult readAllSamples (juce::AudioFormatReader& reader, LoadBudget& budget)
{
    ReadResult result;
    result.sampleRate = reader.sampleRate;
    result.bitsPerSample = (int) reader.bitsPerSample;

    if (! lengthIsPlausible (reader) || ! budget.takeSamples (reader.lengthInSamples * reader.numChannels))
        return result;

    const auto length = (int) reader.lengthInSamples;

    try
    {
        result.buffer.setSize ((int) reader.numChannels, length);
        result.buffer.clear();

        if (length > 0 && ! reader.read (result.buffer.getArrayOfWritePointers(), result.buffer.getNumChannels(), 0, length))
            result.buffer.setSize (0, 0);
    }
    catch (const std::bad_alloc&)
    {
        result.buffer.setSize (0, 0);
    }

    return result;
}

ReadResult readWavFile (const juce::String& path, juce::AudioFormatManager& formatManager, LoadBudget& budget)
{
    // A folder opens as a stream on some systems, and some decoders then wait forever for data.
    if (! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
        return {};

    auto stream = std::make_unique<juce::FileInputStream> (juce::File (path));

    if (! stream->openedOk())
        return {};

    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (std::move (stream)));

    if (reader == nullptr)
        return {};

    return readAllSamples (*reader, budget);
}

IRSet makeStereoFilterSet (const juce::AudioBuffer<float>& buffer, double sampleRate, int bitsPerSample, LoadBudget& budget)
{
    const auto channels = buffer.getNumChannels();
    const auto length = buffer.getNumSamples();

    if (! budget.takeSamples (2 * (juce::int64) length) || ! budget.takeInstalledPaths (2, length, sampleRate))
        return {};

    IRSet set;
    set.sampleRate = sampleRate;
    set.bitsPerSample = bitsPerSample;
    set.numInputs = channels;
    set.numOutputs = channels;
    set.inputDelaysMs.assign ((size_t) channels, 0.0);
    set.outputDelaysMs.assign ((size_t) channels, 0.0);

    try
    {
        for (int p = 0; p < 2; ++p)
        {
            IRPath path;
            path.sourceChannel = p;
            path.inputs = { { p, 1.0f } };
            path.outputs = { { p, 1.0f } };
            path.ir.setSize (1, length);
            path.ir.copyFrom (0, 0, buffer, juce::jmin (p, channels - 1), 0, length);
            set.paths.push_back (std::move (path));
        }
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }

    return set;
}

} // namespace FilterFileReading
