#include "StateText.h"

namespace
{
// The characters of the framework's table, in the order of their six-bit values.
constexpr const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

bool isAlphabetCharacter (juce::juce_wchar c)
{
    return c < 128 && c != 0 && std::strchr (alphabet, (int) c) != nullptr;
}
} // namespace

namespace StateText
{
juce::String encode (const juce::MemoryBlock& bytes)
{
    return bytes.toBase64Encoding();
}

bool isDecodable (const juce::String& text)
{
    const auto dot = text.indexOfChar ('.');

    if (dot < 0)
        return true;

    const auto count = text.substring (0, dot).trim();

    if (! count.containsOnly ("0123456789"))
        return false;

    // The count may have any number of leading zeros; beyond 12 significant digits no file of a
    // size this host reads could hold the bytes.
    const auto significant = count.trimCharactersAtStart ("0");

    if (significant.length() > 12)
        return false;

    const auto claimedBytes = (juce::uint64) significant.getLargeIntValue();
    juce::uint64 sixBitGroups = 0;

    for (auto p = text.getCharPointer() + dot + 1; ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (isAlphabetCharacter (c))
            ++sixBitGroups;
        else if (! juce::CharacterFunctions::isWhitespace (c))
            return false;
    }

    return claimedBytes <= sixBitGroups * 6 / 8;
}

juce::MemoryBlock decode (const juce::String& text)
{
    juce::MemoryBlock bytes;

    if (isDecodable (text) && text.containsChar ('.'))
        bytes.fromBase64Encoding (text);

    return bytes;
}
} // namespace StateText
