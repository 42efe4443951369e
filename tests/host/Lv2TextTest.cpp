// The texts of LV2 descriptions, which the framework's LV2 format makes one character per byte of
// their UTF-8: given back their characters, and only those.

#include "formats/Lv2Text.h"

#include <gtest/gtest.h>

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

/** The text as the framework's LV2 format makes it: one character per byte. */
juce::String bytewise (const juce::String& text)
{
    juce::String result;

    for (const auto* byte = text.toRawUTF8(); *byte != 0; ++byte)
        result += juce::String::charToString ((juce::juce_wchar) (juce::uint8) *byte);

    return result;
}
} // namespace

TEST (Lv2Text, TextsReadByteByByteGetTheirCharactersBackAndOthersStayAsTheyAre)
{
    const juce::String texts[] { utf8 ("\xce\xbc-Law Compressor"),
                                 utf8 ("Pere R\xc3\xa0"
                                       "fols Soler"),
                                 utf8 ("Blackman\xe2\x80\x93Harris"),
                                 "Moog Low-Pass Filter 1",
                                 {} };

    for (const auto& text : texts)
    {
        EXPECT_EQ (Lv2Text::decodeUtf8Bytes (bytewise (text)), text) << text;

        // A text that already has its characters stays as it is, also one whose characters all
        // fit in a byte.
        EXPECT_EQ (Lv2Text::decodeUtf8Bytes (text), text) << text;
    }

    // A text whose characters, taken as bytes, are no UTF-8 stays as it came.
    EXPECT_EQ (Lv2Text::decodeUtf8Bytes (utf8 ("caf\xc3\xa9 \xc3\xa9t\xc3\xa9")), utf8 ("caf\xc3\xa9 \xc3\xa9t\xc3\xa9"));
}

TEST (Lv2Text, OnlyLv2DescriptionsAreRepaired)
{
    juce::PluginDescription description;
    description.name = bytewise (utf8 ("\xce\xbc-Law Compressor"));
    description.descriptiveName = description.name;
    description.manufacturerName = bytewise (utf8 ("Pere R\xc3\xa0"
                                                   "fols Soler"));
    description.category = bytewise (utf8 ("D\xc3\xa9lai"));

    auto vst3 = description;
    vst3.pluginFormatName = "VST3";
    Lv2Text::repairDescription (vst3);
    EXPECT_EQ (vst3.name, description.name);
    EXPECT_EQ (vst3.manufacturerName, description.manufacturerName);

    description.pluginFormatName = "LV2";
    Lv2Text::repairDescription (description);
    EXPECT_EQ (description.name, utf8 ("\xce\xbc-Law Compressor"));
    EXPECT_EQ (description.descriptiveName, utf8 ("\xce\xbc-Law Compressor"));
    EXPECT_EQ (description.manufacturerName, utf8 ("Pere R\xc3\xa0"
                                                   "fols Soler"));
    EXPECT_EQ (description.category, utf8 ("D\xc3\xa9lai"));
}
