// Plug-in states in the framework's base-64 form: what the encoder writes decodes to the same
// bytes the framework's own decoder gives, and a text is refused when it claims more bytes than it
// holds or holds characters outside the table.

#include "TestSupport.h"
#include "fileformat/StateText.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock bytesOf (std::initializer_list<int> values)
{
    juce::MemoryBlock block;

    for (const auto v : values)
        block.append (&v, 1);

    return block;
}
} // namespace

TEST (StateText, WhatTheEncoderWritesDecodesToTheSameBytes)
{
    juce::MemoryBlock everyByte;

    for (int i = 0; i < 256; ++i)
        everyByte.append (&i, 1);

    const juce::MemoryBlock cases[] = {
        {}, bytesOf ({ 0 }), bytesOf ({ 255, 0 }), bytesOf ({ 1, 2, 3 }), everyByte, testing_support::randomBytes (3 << 20, 7)
    };

    for (const auto& bytes : cases)
    {
        SCOPED_TRACE (bytes.getSize());
        const auto text = StateText::encode (bytes);
        EXPECT_TRUE (text.startsWith (juce::String (bytes.getSize()) + "."));
        EXPECT_TRUE (StateText::isDecodable (text));
        EXPECT_EQ (StateText::decode (text), bytes);
    }

    EXPECT_EQ (StateText::encode ({}), "0.");
}

TEST (StateText, DecodesAsTheFrameworkDoesWhereThatIsSafe)
{
    struct Case
    {
        const char* text;
        bool decodable;
    };

    const Case cases[] = {
        { "no dot at all", true }, // no bytes
        { "", true }, // no bytes
        { "3.6Ah.", true }, // one group more than needed
        { " 2 .Eh0", true }, // blanks around the count
        { "2.\n  Eh 0\r\n", true }, // blanks among the characters
        { "0002.Eh0", true }, // leading zeros
        { ".", true }, // an empty count is zero
        { "3.Eh0", false }, // three bytes claimed, two held
        { "2000000000.AAAA", false }, // gigabytes claimed
        { "99999999999999999999.", false },
        { "-5.AAAA", false }, // a negative count
        { "+2.Eh0", false },
        { "2x.Eh0", false },
        { "4.!!!!~~~~{{{{", false }, // characters outside the table
        { "2.E,h0", false }, // inside the framework's range, but not in the table
        { "2.Eh\xc3\xa9", false },
    };

    for (const auto& c : cases)
    {
        const auto text = juce::String::fromUTF8 (c.text);
        EXPECT_EQ (StateText::isDecodable (text), c.decodable) << c.text;

        if (c.decodable)
        {
            juce::MemoryBlock framework;

            if (text.containsChar ('.'))
                framework.fromBase64Encoding (text);

            EXPECT_EQ (StateText::decode (text), framework) << c.text;
        }
        else
        {
            EXPECT_EQ (StateText::decode (text).getSize(), 0u) << c.text;
        }
    }
}
