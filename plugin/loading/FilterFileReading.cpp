#include "FilterFileReading.h"

#include "MetadataFreeWavStream.h"
#include "ZipCentralDirectory.h"

#if ! JUCE_WINDOWS
#include <sys/stat.h>
#endif

namespace FilterFileReading
{

const juce::String wavFailedMessage { "Failed loading: check your wav file is 32-bit float" };
const juce::String multichannelMessage { "Failed loading: wav file is multichannel. For multichannel operation use a .cfg file" };
const juce::String zipFailedMessage { "Failed loading: check your zip file contains 32-bit float .wav files with matching sample rates" };

namespace
{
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
    const auto dataStart = reader.getFormatName() == "WAV file" ? MetadataFreeWavStream::findSampleData (*reader.input) : -1;
    const auto available = totalBytes - juce::jmax ((juce::int64) 0, dataStart);
    return claimedSamples * juce::jmax (1u, reader.bitsPerSample / 8) <= (juce::uint64) juce::jmax ((juce::int64) 0, available);
}
} // namespace

ReadResult readAllSamples (juce::AudioFormatReader& reader, LoadBudget& budget)
{
    ReadResult result;
    result.sampleRate = reader.sampleRate;
    result.bitsPerSample = (int) reader.bitsPerSample;

    // WAV and AIFF count channels in 16 bits, which the framework reads as signed: a file claiming
    // 32768 or more comes with over 4 billion, and a buffer sized for them corrupts the heap.
    if (reader.numChannels > maxChannels)
        return result;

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

bool isRegularFile (const juce::File& file)
{
#if JUCE_WINDOWS
    // Windows keeps its pipes and devices out of the folders a user picks files from.
    return file.existsAsFile();
#else
    struct stat info;
    return stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
#endif
}

std::unique_ptr<juce::InputStream> openAudioFile (const juce::File& file, LoadBudget& budget)
{
    // Every registered format tries to read what the manager is given, some of them through the
    // whole stream: a file that cannot fit is refused before any of them sees it.
    if (! isRegularFile (file) || ! budget.admitsFile (file.getSize()))
        return nullptr;

    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (! stream->openedOk())
        return nullptr;

    return MetadataFreeWavStream::wrap (std::move (stream));
}

ReadResult readWavFile (const juce::String& path, juce::AudioFormatManager& formatManager, LoadBudget& budget)
{
    if (! juce::File::isAbsolutePath (path))
        return {};

    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (openAudioFile (juce::File (path), budget)));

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

namespace
{
FilterLoadResult failure (const juce::String& message)
{
    FilterLoadResult result;
    result.failureMessage = message;
    return result;
}

// The stereo set of a file's one or two channels, named after the filter file that held them.
FilterLoadResult stereoSetOf (const ReadResult& read, const juce::String& filterPath, const juce::String& message, LoadBudget& budget)
{
    auto set = makeStereoFilterSet (read.buffer, read.sampleRate, read.bitsPerSample, budget);

    if (set.paths.empty())
        return failure (message);

    set.path = filterPath;
    set.numChannels = read.buffer.getNumChannels();

    for (auto& p : set.paths)
        p.fileName = filterPath;

    return { std::move (set), message };
}

FilterLoadResult loadZipStream (juce::InputStream& stream,
                                const juce::String& zipPath,
                                juce::AudioFormatManager& formatManager,
                                double hostRate,
                                const juce::dsp::ProcessSpec& engineSpec)
{
    const ZipCentralDirectory directory (stream);

    // Listing the entries takes into memory all from the directory to the end, or the whole file
    // when it has no directory: more than a load may hold is no filter package, and is not read.
    if (directory.getBytesReadToList() > LoadBudget::totalBytes)
        return failure (zipFailedMessage);

    juce::ZipFile zip (stream);

    // Deflate packs at most 1032 bytes into one. An entry that claims to be longer than that of
    // the whole archive cannot be opened: its reader would believe the claim and allocate for it.
    const auto largestPlausibleEntry = stream.getTotalLength() * 1032;

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);

        if (entry == nullptr || entry->filename.contains ("__MACOSX") || ! entry->filename.contains ("wav"))
            continue;

        std::unique_ptr<juce::InputStream> entryStream (zip.createStreamForEntry (i));

        if (entryStream == nullptr || (largestPlausibleEntry >= 0 && entryStream->getTotalLength() > largestPlausibleEntry))
            continue;

        // Each entry has the whole allowance: one at another rate is let go before the next is read.
        LoadBudget budget (engineSpec);

        // A damaged entry inflates to plausible garbage: only what matches its checksum is read.
        const auto* recorded = directory.find (i, entry->filename);
        juce::MemoryBlock content;
        const auto verified = recorded != nullptr && ZipCentralDirectory::readVerified (*recorded, *entryStream, budget, content);
        entryStream.reset();

        if (! verified)
            continue;

        // Its metadata is parsed as the reader is made, before its rate is known: the reader never sees it.
        std::unique_ptr<juce::AudioFormatReader> reader (
            formatManager.createReaderFor (MetadataFreeWavStream::wrap (std::make_unique<juce::MemoryInputStream> (content, false))));

        if (reader == nullptr || reader->sampleRate != hostRate)
            continue;

        // The first entry at the host's rate decides, whether it loads or not.
        const auto read = readAllSamples (*reader, budget);
        reader.reset();

        const auto channels = read.buffer.getNumChannels();

        if (read.buffer.getNumSamples() == 0 || channels < 1 || channels > 2)
            return failure (multichannelMessage);

        return stereoSetOf (read, zipPath, multichannelMessage, budget);
    }

    auto none = failure (zipFailedMessage);
    none.noEntryAtHostRate = true;
    return none;
}
} // namespace

FilterLoadResult loadWavFile (const juce::String& path, juce::AudioFormatManager& formatManager, const juce::dsp::ProcessSpec& engineSpec)
{
    LoadBudget budget (engineSpec);
    const auto read = readWavFile (path, formatManager, budget);

    if (read.buffer.getNumSamples() == 0 || read.buffer.getNumChannels() == 0)
        return failure (wavFailedMessage);

    if (read.buffer.getNumChannels() > 2)
        return failure (multichannelMessage);

    return stereoSetOf (read, path, wavFailedMessage, budget);
}

FilterLoadResult loadZipFile (const juce::String& path,
                              juce::AudioFormatManager& formatManager,
                              double hostRate,
                              const juce::dsp::ProcessSpec& engineSpec)
{
    // Only a regular file: some systems open a folder as a stream, and a FIFO would block here.
    if (! juce::File::isAbsolutePath (path) || ! isRegularFile (juce::File (path)))
        return failure (zipFailedMessage);

    juce::FileInputStream stream { juce::File (path) };

    if (! stream.openedOk())
        return failure (zipFailedMessage);

    return loadZipStream (stream, path, formatManager, hostRate, engineSpec);
}

} // namespace FilterFileReading
