#include "Vst3StateCheck.h"

#include "BoundedXml.h"
#include "StateText.h"

namespace
{
/** The framework's mark of binary XML (AudioProcessor::copyXmlToBinary), little-endian. */
constexpr juce::uint32 binaryXmlMagic = 0x21324356;
constexpr size_t binaryXmlHeaderBytes = 8;
} // namespace

bool Vst3StateCheck::canBeHandedOn (const juce::MemoryBlock& state)
{
    const auto* bytes = static_cast<const char*> (state.getData());

    // Read as AudioProcessor::getXmlFromBinary reads it.
    if (state.getSize() <= binaryXmlHeaderBytes || juce::ByteOrder::littleEndianInt (bytes) != binaryXmlMagic)
        return true;

    const auto textLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (textLength <= 0)
        return true;

    const auto available = state.getSize() - binaryXmlHeaderBytes;
    const auto text = juce::String::fromUTF8 (bytes + binaryXmlHeaderBytes, (int) juce::jmin (available, (size_t) textLength));

    if (! BoundedXml::isWithinLimits (text))
        return false;

    const auto head = BoundedXml::parse (text);

    if (head == nullptr)
        return true;

    for (const auto* name : { "IComponent", "IEditController" })
        if (const auto* child = head->getChildByName (name))
            if (! StateText::isDecodable (child->getAllSubText()))
                return false;

    return true;
}
