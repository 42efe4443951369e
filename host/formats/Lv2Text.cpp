/*
 * Turns texts whose characters each stood for one byte back into real characters: each character
 * is collected as a byte, and the bytes are decoded only when one of them exceeds 127 and together
 * they form valid UTF-8.
 */
#include "Lv2Text.h"

#include <string>

namespace Lv2Text
{
juce::String decodeUtf8Bytes (const juce::String& text)
{
    std::string bytes;
    auto hasNonAscii = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        // A character above 255 cannot stand for a single byte.
        if (c > 0xff)
            return text;

        hasNonAscii = hasNonAscii || c > 0x7f;
        bytes.push_back ((char) c);
    }

    if (! hasNonAscii || ! juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()))
        return text;

    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

void repairDescription (juce::PluginDescription& description)
{
    if (description.pluginFormatName != juce::LV2PluginFormat::getFormatName())
        return;

    for (auto* text : { &description.name, &description.descriptiveName, &description.manufacturerName, &description.category })
        *text = decodeUtf8Bytes (*text);
}
} // namespace Lv2Text
