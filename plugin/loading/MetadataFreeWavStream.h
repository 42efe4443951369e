#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/**
    A RIFF WAVE stream as a filter is read from it: the file's format chunk and its samples, and
    none of the chunks between and after them.

    As it opens a file, the framework's WAV reader parses every metadata chunk it knows, the XML of
    "axml" and "iXML" chunks among them, recursively: XML nested a few ten thousand deep takes the
    whole stack. A filter needs only the format and the samples, so the reader is given a WAVE
    that holds nothing else: a header of its own making, then the file's samples, read in place.
*/
class MetadataFreeWavStream : public juce::InputStream
{
public:
    /** The stream to give a format reader: the source itself when it holds no RIFF WAVE (another
        format may read it), one that shows only the format and the samples when it does, and none
        when it is a WAVE whose format or samples cannot be found.
    */
    static std::unique_ptr<juce::InputStream> wrap (std::unique_ptr<juce::InputStream> source);

    /** Where the samples of the RIFF WAVE in the stream begin, found as wrap() finds them; -1 when
        the stream holds no WAVE or its samples cannot be found.
    */
    static juce::int64 findSampleData (juce::InputStream& source);

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

private:
    MetadataFreeWavStream (std::unique_ptr<juce::InputStream> source,
                           juce::MemoryBlock header,
                           juce::int64 dataStart,
                           juce::int64 dataBytes);

    const std::unique_ptr<juce::InputStream> source;
    const juce::MemoryBlock header;
    const juce::int64 dataStart;
    const juce::int64 dataBytes;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetadataFreeWavStream)
};
