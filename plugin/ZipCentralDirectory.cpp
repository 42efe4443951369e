/*
 * Reads a ZIP archive's central directory from a stream. It finds the end record in the archive's
 * tail, reads the directory that record points to, and keeps each entry's name, CRC-32 and
 * uncompressed size in order. find() looks an entry up by position and accepts it only when the
 * name also agrees; matches() then checks extracted bytes against that entry's size and checksum.
 * A failure before the directory is read adds no entries, and a short or unsigned record stops the
 * walk but keeps the entries before it.
 */
#include "ZipCentralDirectory.h"

#include <array>

namespace
{
constexpr juce::uint32 endOfDirectorySignature = 0x06054b50;
constexpr juce::uint32 directoryEntrySignature = 0x02014b50;
constexpr int endOfDirectorySize = 22;
constexpr int directoryEntrySize = 46;
constexpr int largestComment = 0xffff;

juce::uint16 readUint16 (const juce::uint8* p)
{
    // Integers in the archive are little-endian: bytes 0x34, 0x12 read as 0x1234.
    return (juce::uint16) (p[0] | (p[1] << 8));
}
juce::uint32 readUint32 (const juce::uint8* p)
{
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
}

// For each byte value, eight shift-and-xor steps give the CRC of that byte alone, so crc32() can
// advance a whole byte per table lookup.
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

    if (total < endOfDirectorySize)
        return;

    // The end record sits in the last bytes, behind a comment of up to 64 kB.
    const auto tailStart = juce::jmax ((juce::int64) 0, total - endOfDirectorySize - largestComment);
    juce::MemoryBlock tail;

    // A short read counts as a failure and leaves no entries.
    if (! archive.setPosition (tailStart) || archive.readIntoMemoryBlock (tail, total - tailStart) != (size_t) (total - tailStart))
        return;

    const auto* bytes = static_cast<const juce::uint8*> (tail.getData());
    int endRecord = -1;

    // Starts at the last offset where a whole end record fits, so the field reads below stay
    // inside the tail, and takes the signature nearest the end.
    for (auto i = (int) tail.getSize() - endOfDirectorySize; i >= 0; --i)
        if (readUint32 (bytes + i) == endOfDirectorySignature)
        {
            endRecord = i;
            break;
        }

    if (endRecord < 0)
        return;

    const auto numEntries = readUint16 (bytes + endRecord + 10);
    const auto directorySize = readUint32 (bytes + endRecord + 12);
    const auto directoryOffset = readUint32 (bytes + endRecord + 16);

    // Summed in 64 bits, so a large offset and size cannot wrap past the check.
    if ((juce::int64) directoryOffset + directorySize > total)
        return;

    juce::MemoryBlock directory;

    if (! archive.setPosition (directoryOffset) || archive.readIntoMemoryBlock (directory, directorySize) != directorySize)
        return;

    const auto* p = static_cast<const juce::uint8*> (directory.getData());
    const auto* const end = p + directory.getSize();

    for (int i = 0; i < numEntries; ++i)
    {
        if (end - p < directoryEntrySize || readUint32 (p) != directoryEntrySignature)
            break;

        const auto nameLength = readUint16 (p + 28);
        // The fixed part plus the name, extra field and comment, whose lengths are three 16-bit
        // fields; a 10-byte name with nothing else gives 56.
        const auto recordLength = directoryEntrySize + nameLength + readUint16 (p + 30) + readUint16 (p + 32);

        if (end - p < recordLength)
            break;

        Entry e;
        e.crc = readUint32 (p + 16);
        e.uncompressedSize = readUint32 (p + 24);
        e.name = juce::String::fromUTF8 (reinterpret_cast<const char*> (p + directoryEntrySize), nameLength);
        entries.push_back (std::move (e));

        p += recordLength;
    }
}

const ZipCentralDirectory::Entry* ZipCentralDirectory::find (int index, const juce::String& name) const
{
    if (! juce::isPositiveAndBelow (index, (int) entries.size()))
        return nullptr;

    const auto& e = entries[(size_t) index];
    return e.name == name ? &e : nullptr;
}

bool ZipCentralDirectory::matches (const Entry& entry, const juce::MemoryBlock& content)
{
    return content.getSize() == entry.uncompressedSize && crc32 (content.getData(), content.getSize()) == entry.crc;
}

juce::uint32 ZipCentralDirectory::crc32 (const void* data, size_t numBytes)
{
    static const auto table = makeCrcTable();

    // Starting from all ones and inverting at the end means empty input gives 0.
    auto crc = 0xffffffffu;
    const auto* p = static_cast<const juce::uint8*> (data);

    for (size_t i = 0; i < numBytes; ++i)
        crc = table[(crc ^ p[i]) & 0xff] ^ (crc >> 8);

    return crc ^ 0xffffffffu;
}
