/*
 * Writes requests as two zero-terminated UTF-8 strings through a memory stream, and replies as the
 * XML text of a LIST of description elements; each has a matching reader.
 */
#include "ScannerChannel.h"

namespace ScannerChannel
{
juce::MemoryBlock makeRequest (const juce::String& formatName, const juce::String& fileOrIdentifier)
{
    juce::MemoryOutputStream stream;
    stream.writeString (formatName);
    stream.writeString (fileOrIdentifier);
    return stream.getMemoryBlock();
}

Request readRequest (const juce::MemoryBlock& message)
{
    juce::MemoryInputStream stream (message, false);
    Request request;
    request.formatName = stream.readString();
    request.fileOrIdentifier = stream.readString();
    return request;
}

juce::MemoryBlock makeReply (const juce::OwnedArray<juce::PluginDescription>& types)
{
    juce::XmlElement list ("LIST");

    // The element from createXml is released to the list, which then owns and deletes it.
    for (const auto* type : types)
        list.addChildElement (type->createXml().release());

    const auto text = list.toString();
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

std::unique_ptr<juce::XmlElement> readReply (const juce::MemoryBlock& message)
{
    const auto* data = static_cast<const char*> (message.getData());

    // Size and UTF-8 validity are checked before any parsing, so an oversized or garbled reply
    // gives no element.
    if (message.getSize() > maximumReplySize || ! juce::CharPointer_UTF8::isValidString (data, (int) message.getSize()))
        return {};

    return juce::parseXML (juce::String::fromUTF8 (data, (int) message.getSize()));
}
} // namespace ScannerChannel
