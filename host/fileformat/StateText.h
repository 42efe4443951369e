#pragma once

#include <juce_core/juce_core.h>

/** A plug-in's state bytes as the graph file keeps them: the framework's own base-64 form (the
    byte count in decimal, ".", then six bits per character of the framework's table), which is
    not RFC 4648 Base64.

    The framework's decoder trusts the byte count and allocates whatever it claims, so a file could
    make it allocate gigabytes (or, with a negative count, fail outright). Here a text is only
    decoded when its characters can hold the bytes it claims; every text the encoder writes can.
*/
namespace StateText
{
/** The bytes in the framework's base-64 form. */
juce::String encode (const juce::MemoryBlock& bytes);

/** Whether the text decodes: a text without "." (no bytes), or a decimal byte count, ".", and
    characters of the framework's table (blanks ignored) that hold at least that many bytes.
*/
bool isDecodable (const juce::String& text);

/** The bytes of a decodable text (none for one without "."); empty for any other text. */
juce::MemoryBlock decode (const juce::String& text);
} // namespace StateText
