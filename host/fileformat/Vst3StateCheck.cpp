#include "Vst3StateCheck.h"

#include "BoundedXml.h"
#include "StateText.h"

#include <cstring>

namespace
{
/** The framework's mark of binary XML (AudioProcessor::copyXmlToBinary), little-endian. */
constexpr juce::uint32 binaryXmlMagic = 0x21324356;
constexpr size_t binaryXmlHeaderBytes = 8;

/** Whether the trailer that the framework's VST3 wrapper puts at the end of a component's state
    (a zero, its private section, the section's size and "JUCEPrivateData") fits in the state, or
    there is none. The wrapper trusts the size it finds before that identifier: with one larger than
    the state it reads far outside the block it was given, and the host dies in the plug-in.
*/
bool frameworkTrailerFits (const juce::MemoryBlock& componentState)
{
    static constexpr char identifier[] = "JUCEPrivateData";
    constexpr auto identifierBytes = sizeof (identifier) - 1;
    constexpr auto frameBytes = identifierBytes + 2 * sizeof (juce::uint64);

    const auto* bytes = static_cast<const char*> (componentState.getData());
    const auto size = componentState.getSize();

    if (size < identifierBytes + sizeof (juce::uint64) || std::memcmp (bytes + size - identifierBytes, identifier, identifierBytes) != 0)
        return true;

    const auto sectionBytes = (juce::uint64) juce::ByteOrder::littleEndianInt64 (bytes + size - identifierBytes - sizeof (juce::uint64));
    return size >= frameBytes && sectionBytes <= size - frameBytes;
}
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

    // The hosting hands the component its decoded state; the controller's the wrapper never reads.
    if (const auto* component = head->getChildByName ("IComponent"))
        return frameworkTrailerFits (StateText::decode (component->getAllSubText()));

    return true;
}
