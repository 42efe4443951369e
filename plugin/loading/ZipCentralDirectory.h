#pragma once

#include "LoadBudget.h"

#include <juce_core/juce_core.h>

#include <vector>

/**
    The checksums and sizes that a zip archive's central directory records for its entries.

    The framework's zip reader inflates an entry without checking it, so a damaged entry reads as
    plausible garbage; comparing what it inflates with the recorded checksum tells the two apart.
    The directory is found and read exactly as the framework's reader finds and reads it, so that
    every entry it lists has its record here, at the same index.
*/
class ZipCentralDirectory
{
public:
    struct Entry
    {
        juce::String name;
        juce::uint32 crc = 0;
        juce::uint32 uncompressedSize = 0;
    };

    /** Reads the directory of the archive in the stream; no entries when it has none or is damaged. */
    explicit ZipCentralDirectory (juce::InputStream& archive);

    /** The bytes that the framework's reader takes into memory to list the entries: all from the
        directory to the end of the archive, and the whole archive when it finds no directory.
    */
    juce::int64 getBytesReadToList() const noexcept { return bytesReadToList; }

    /** The directory's entry at the given index, when its name is the given one. */
    const Entry* find (int index, const juce::String& name) const;

    /** Inflates the entry from its stream into the block, taking its recorded size from the budget
        first. True when the budget allows for it and the bytes are exactly what the entry recorded.
    */
    static bool readVerified (const Entry& entry, juce::InputStream& entryStream, LoadBudget& budget, juce::MemoryBlock& content);

    /** The CRC-32 of zip archives (the reflected polynomial 0xedb88320). */
    static juce::uint32 crc32 (const void* data, size_t numBytes);

private:
    void read (juce::InputStream& archive);

    std::vector<Entry> entries;
    juce::int64 bytesReadToList = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZipCentralDirectory)
};
