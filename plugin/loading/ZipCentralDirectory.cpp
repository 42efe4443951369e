#include "ZipCentralDirectory.h"

#include <array>
#include <cstring>

namespace
{
constexpr juce::uint32 endOfDirectorySignature = 0x06054b50;
constexpr juce::uint32 directoryEntrySignature = 0x02014b50;
constexpr int endOfDirectorySize = 22;
constexpr int directoryEntrySize = 46;

// How far from its end the framework's reader looks for the end record.
constexpr juce::int64 endRecordSearchRange = 1048576;

juce::uint16 readUint16 (const juce::uint8* p)
{
    return (juce::uint16) (p[0] | (p[1] << 8));
}
juce::uint32 readUint32 (const juce::uint8* p)
{
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
}

// The little-endian int at the position, or 0 where the archive does not hold four bytes.
juce::uint32 readUint32At (juce::InputStream& in, juce::int64 position)
{
    juce::uint8 bytes[4];
    return in.setPosition (position) && in.read (bytes, 4) == 4 ? readUint32 (bytes) : 0;
}

std::array<juce::uint32, 256> makeCrcTable()
{
    std::array<juce::uint32, 256> table {};

    for (juce::uint32 n = 0; n < 256; ++n)
    {
        auto c = n;

        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;

        table[n] = c;
    }

    return table;
}
} // namespace

ZipCentralDirectory::ZipCentralDirectory (juce::InputStream& archive)
{
    read (archive);
}

void ZipCentralDirectory::read (juce::InputStream& archive)
{
    const auto total = archive.getTotalLength();
    bytesReadToList = juce::jmax ((juce::int64) 0, total);

    if (total < endOfDirectorySize)
        return;

    const auto lowest = juce::jmax ((juce::int64) 0, total - endRecordSearchRange);

    // The framework reads windows of 22 bytes from the end backwards, each with the first four
    // bytes of the window after it, and takes the first signature it meets, earliest first within
    // a window. It then reads the end record from there into the same buffer: where the archive
    // ends sooner than 22 bytes on, the rest of the window stays in place of the missing bytes.
    const auto tailStart = juce::jmax ((juce::int64) 0, lowest - endOfDirectorySize);
    juce::MemoryBlock tail;

    if (! archive.setPosition (tailStart) || archive.readIntoMemoryBlock (tail, total - tailStart) != (size_t) (total - tailStart))
        return;

    const auto* tailBytes = static_cast<const juce::uint8*> (tail.getData());
    juce::uint8 buffer[endOfDirectorySize + 4] = {};
    auto found = false;

    for (auto pos = total; pos > lowest && ! found;)
    {
        pos = juce::jmax ((juce::int64) 0, pos - endOfDirectorySize);
        std::memcpy (buffer + endOfDirectorySize, buffer, 4);
        std::memcpy (buffer, tailBytes + (pos - tailStart), endOfDirectorySize);

        for (int i = 0; i < endOfDirectorySize; ++i)
        {
            if (readUint32 (buffer + i) == endOfDirectorySignature)
            {
                const auto recordStart = pos + i;
                std::memcpy (buffer, tailBytes + (recordStart - tailStart),
                             (size_t) juce::jmin ((juce::int64) endOfDirectorySize, total - recordStart));
                found = true;
                break;
            }
        }
    }

    if (! found)
        return;

    const auto numEntries = readUint16 (buffer + 10);
    auto directoryOffset = (juce::int64) readUint32 (buffer + 16);

    // Some archivers record the offset of the byte after the directory's first signature; the
    // framework reads those too. The directory's recorded size is not used: the framework reads
    // from the offset to the end of the archive.
    if (directoryOffset >= 4 && readUint32At (archive, directoryOffset) != directoryEntrySignature
        && readUint32At (archive, directoryOffset - 4) == directoryEntrySignature)
        directoryOffset -= 4;

    bytesReadToList = directoryOffset < total ? total - directoryOffset : 0;

    if (directoryOffset >= total)
        return;

    const auto size = total - directoryOffset;
    juce::BufferedInputStream in (archive, 8192);
    juce::int64 pos = 0;

    // As the framework does: records are taken while their fixed part and name fit, signature or not.
    for (int i = 0; i < numEntries; ++i)
    {
        juce::uint8 record[directoryEntrySize];

        if (pos + directoryEntrySize > size || ! in.setPosition (directoryOffset + pos)
            || in.read (record, directoryEntrySize) != directoryEntrySize)
            break;

        const auto nameLength = readUint16 (record + 28);

        if (pos + directoryEntrySize + nameLength > size)
            break;

        juce::MemoryBlock name;

        if (in.readIntoMemoryBlock (name, nameLength) != nameLength)
            break;

        Entry e;
        e.crc = readUint32 (record + 16);
        e.uncompressedSize = readUint32 (record + 24);
        e.name = juce::String::fromUTF8 (static_cast<const char*> (name.getData()), nameLength);
        entries.push_back (std::move (e));

        pos += directoryEntrySize + nameLength + readUint16 (record + 30) + readUint16 (record + 32);
    }
}

const ZipCentralDirectory::Entry* ZipCentralDirectory::find (int index, const juce::String& name) const
{
    if (! juce::isPositiveAndBelow (index, (int) entries.size()))
        return nullptr;

    const auto& e = entries[(size_t) index];
    return e.name == name ? &e : nullptr;
}

bool ZipCentralDirectory::readVerified (const Entry& entry, juce::InputStream& entryStream, LoadBudget& budget, juce::MemoryBlock& content)
{
    const auto size = (size_t) entry.uncompressedSize;

    if (! budget.take ((juce::int64) size))
        return false;

    try
    {
        content.setSize (size);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    // Inflated piece by piece up to the recorded size; an entry that holds more is damaged too.
    auto* dest = static_cast<char*> (content.getData());

    for (size_t done = 0; done < size;)
    {
        const auto got = entryStream.read (dest + done, (int) juce::jmin ((size_t) 65536, size - done));

        if (got <= 0)
            return false;

        done += (size_t) got;
    }

    char beyond;
    return entryStream.read (&beyond, 1) <= 0 && crc32 (content.getData(), size) == entry.crc;
}

juce::uint32 ZipCentralDirectory::crc32 (const void* data, size_t numBytes)
{
    static const auto table = makeCrcTable();

    auto crc = 0xffffffffu;
    const auto* p = static_cast<const juce::uint8*> (data);

    for (size_t i = 0; i < numBytes; ++i)
        crc = table[(crc ^ p[i]) & 0xff] ^ (crc >> 8);

    return crc ^ 0xffffffffu;
}
