#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** The two messages that pass between the host's scanner and its worker process, besides the
    framework's own start, ping and kill messages.

    A request is the format's name and the file or identifier to scan, each as UTF-8 ended by a
    zero byte. A reply is the UTF-8 text of an XML document whose root "LIST" holds one
    description element per plug-in type found.
*/
namespace ScannerChannel
{
/** Replies above this size are not parsed: no real plug-in file describes itself in megabytes. */
constexpr size_t maximumReplySize = 16 * 1024 * 1024;

juce::MemoryBlock makeRequest (const juce::String& formatName, const juce::String& fileOrIdentifier);

struct Request
{
    juce::String formatName;
    juce::String fileOrIdentifier;
};

/** Reads the two texts up to their zero bytes, or to the end of the data. */
Request readRequest (const juce::MemoryBlock& message);

juce::MemoryBlock makeReply (const juce::OwnedArray<juce::PluginDescription>& types);

/** The reply's XML; none when it is too large, no valid UTF-8 or no XML. */
std::unique_ptr<juce::XmlElement> readReply (const juce::MemoryBlock& message);
} // namespace ScannerChannel
