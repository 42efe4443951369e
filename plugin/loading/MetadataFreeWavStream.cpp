/*
 * Shows a RIFF or RF64 WAVE to a format reader as a plain RIFF holding only its first format chunk
 * and its sample bytes. wrap walks the chunks once with findLayout, copies the format bytes into a
 * rebuilt header in memory, and hands the source to the new stream, which owns it. read serves
 * header bytes from memory and maps later positions onto the source's sample range. Input that is
 * not a WAVE passes through unchanged, while a WAVE without a format chunk before its data gives
 * no stream.
 */
#include "MetadataFreeWavStream.h"

#include <cstring>

namespace
{
// Read as little-endian, like readInt on the stream, so a tag compares directly with the word read
// from the file.
juce::uint32 chunkId (const char* name)
{
    return juce::ByteOrder::littleEndianInt (name);
}

// A format chunk holds at most a WAVEFORMATEX and the extra bytes that its 16-bit size counts.
constexpr juce::uint32 largestFormatChunk = 18 + 0xffff;

// contentStart stays -1 while the chunk is not found.
struct Chunk
{
    juce::int64 contentStart = -1;
    juce::uint64 size = 0;
};

// isWave is set as soon as the RIFF and WAVE tags match, even if no usable chunks follow: wrap
// refuses such a file rather than passing it through.
struct WaveLayout
{
    bool isWave = false;
    Chunk format;
    Chunk samples;
};

// Walks the chunks as the framework's reader does: from the first after the header, up to the end
// that the header gives, each padded to an even size. RF64 keeps its sizes in a "ds64" chunk that
// comes first. The first format chunk counts, and the samples only when a format comes before
// them, as the reader counts none otherwise.
WaveLayout findLayout (juce::InputStream& in)
{
    WaveLayout layout;

    if (! in.setPosition (0))
        return layout;

    const auto riff = (juce::uint32) in.readInt();
    const auto isRf64 = riff == chunkId ("RF64");

    if (riff != chunkId ("RIFF") && ! isRf64)
        return layout;

    // The RIFF size counts the bytes after the size field, so 8 is added: a size of 36 gives an
    // end at 44. Going through uint32 keeps sizes above 2 GiB from turning negative.
    auto end = (juce::int64) (juce::uint32) in.readInt() + 8;

    if ((juce::uint32) in.readInt() != chunkId ("WAVE"))
        return layout;

    layout.isWave = true;
    juce::int64 rf64SampleBytes = 0;

    if (isRf64)
    {
        if ((juce::uint32) in.readInt() != chunkId ("ds64"))
            return layout;

        const auto size = (juce::uint32) in.readInt();
        const auto contentStart = in.getPosition();

        if (size < 28)
            return layout;

        end = in.readInt64() + 8;
        rf64SampleBytes = juce::jmax ((juce::int64) 0, in.readInt64());

        // Skips the rest of ds64, its table included, and the pad byte of an odd size.
        if (! in.setPosition (contentStart + size + (size & 1)))
            return layout;
    }

    const auto total = in.getTotalLength();

    // Stops at the header's end or where fewer than 8 bytes are left for a chunk header.
    for (auto position = in.getPosition(); position < end && position + 8 <= total;)
    {
        if (! in.setPosition (position))
            break;

        const auto id = (juce::uint32) in.readInt();
        const auto size = (juce::uint32) in.readInt();
        const Chunk chunk { position + 8, size };

        if (id == chunkId ("data"))
        {
            if (layout.format.contentStart >= 0)
                layout.samples = { chunk.contentStart, isRf64 ? (juce::uint64) rf64SampleBytes : chunk.size };

            break;
        }

        if (id == chunkId ("fmt ") && layout.format.contentStart < 0)
            layout.format = chunk;

        // An odd size is padded: a 17-byte chunk is followed by the next one 18 bytes after its
        // content. Each step moves at least 8 bytes, so the walk always ends.
        position = chunk.contentStart + size + (size & 1);
    }

    return layout;
}
} // namespace

std::unique_ptr<juce::InputStream> MetadataFreeWavStream::wrap (std::unique_ptr<juce::InputStream> source)
{
    if (source == nullptr)
        return nullptr;

    const auto layout = findLayout (*source);
    // Rewound so that a stream passed through unchanged starts at 0.
    source->setPosition (0);

    if (! layout.isWave)
        return source;

    const auto total = source->getTotalLength();
    const auto& format = layout.format;
    const auto& samples = layout.samples;

    // A longer WAVE needs RF64's sizes, and no filter is that long.
    if (samples.contentStart < 0 || format.size > largestFormatChunk || samples.size > 0xffffffffu || total < 0
        || format.contentStart + (juce::int64) format.size > total)
        return nullptr;

    juce::MemoryBlock formatBytes;

    if (! source->setPosition (format.contentStart) || source->readIntoMemoryBlock (formatBytes, (ssize_t) format.size) != format.size)
        return nullptr;

    const auto paddedFormat = format.size + (format.size & 1);
    // 4 bytes for "WAVE", plus each chunk's 8-byte header and content: a 16-byte format and 1000
    // sample bytes give 1036.
    const auto riffSize = juce::jmin ((juce::uint64) 0xffffffffu, 4 + 8 + paddedFormat + 8 + samples.size);

    juce::MemoryOutputStream header;
    header.write ("RIFF", 4);
    header.writeInt ((int) (juce::uint32) riffSize);
    header.write ("WAVEfmt ", 8);
    header.writeInt ((int) format.size);
    header << formatBytes;

    // The pad byte keeps the data chunk at an even offset, where a chunk walker looks for it.
    if (paddedFormat != format.size)
        header.writeByte (0);

    header.write ("data", 4);
    header.writeInt ((int) (juce::uint32) samples.size);

    // A file cut short ends where its bytes do, as it would read without this view.
    const auto available = juce::jlimit ((juce::int64) 0, (juce::int64) samples.size, total - samples.contentStart);

    return std::unique_ptr<juce::InputStream> (
        new MetadataFreeWavStream (std::move (source), header.getMemoryBlock(), samples.contentStart, available));
}

// -1 when the stream is not a WAVE or has no samples after a format. The walk leaves the source's
// position where it stopped.
juce::int64 MetadataFreeWavStream::findSampleData (juce::InputStream& source)
{
    return findLayout (source).samples.contentStart;
}

MetadataFreeWavStream::MetadataFreeWavStream (std::unique_ptr<juce::InputStream> sourceIn,
                                              juce::MemoryBlock headerIn,
                                              juce::int64 dataStartIn,
                                              juce::int64 dataBytesIn)
    : source (std::move (sourceIn)), header (std::move (headerIn)), dataStart (dataStartIn), dataBytes (dataBytesIn)
{
}

// Counts only the sample bytes present, not the size the header declares.
juce::int64 MetadataFreeWavStream::getTotalLength()
{
    return (juce::int64) header.getSize() + dataBytes;
}

bool MetadataFreeWavStream::isExhausted()
{
    return position >= getTotalLength();
}

juce::int64 MetadataFreeWavStream::getPosition()
{
    return position;
}

// Always succeeds: a position past either end is clamped to it.
bool MetadataFreeWavStream::setPosition (juce::int64 newPosition)
{
    position = juce::jlimit ((juce::int64) 0, getTotalLength(), newPosition);
    return true;
}

// With a 44-byte header, a 10-byte read at position 40 takes 4 bytes from the header, then 6 from
// the source at dataStart.
int MetadataFreeWavStream::read (void* destBuffer, int maxBytesToRead)
{
    auto* dest = static_cast<char*> (destBuffer);
    const auto headerSize = (juce::int64) header.getSize();
    auto done = 0;

    if (position < headerSize && maxBytesToRead > 0)
    {
        done = (int) juce::jmin ((juce::int64) maxBytesToRead, headerSize - position);
        std::memcpy (dest, static_cast<const char*> (header.getData()) + position, (size_t) done);
        position += done;
    }

    const auto wanted = (int) juce::jmin ((juce::int64) (maxBytesToRead - done), getTotalLength() - position);

    // The source is repositioned on every call, since its position is not tracked here.
    if (wanted > 0 && source->setPosition (dataStart + position - headerSize))
    {
        const auto got = juce::jmax (0, source->read (dest + done, wanted));
        done += got;
        position += got;
    }

    return done;
}
