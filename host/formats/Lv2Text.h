#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The framework's LV2 hosting makes the texts it reads from a plug-in's data (its name, maker and
    class) as if their bytes were one character each, but LV2 data is UTF-8: "μ-Law Compressor"
    arrives as "Î¼-Law Compressor". These functions give the texts back their characters.
*/
namespace Lv2Text
{
/** The text whose characters were made one from each byte of UTF-8, decoded as that UTF-8; a text
    that cannot have been made so (a character above 255, or bytes that are no UTF-8) unchanged.
*/
juce::String decodeUtf8Bytes (const juce::String& text);

/** An LV2 plug-in's description, as the framework's LV2 format gives it, with its name, descriptive
    name, maker and category decoded; any other plug-in's description unchanged.
*/
void repairDescription (juce::PluginDescription& description);
} // namespace Lv2Text
