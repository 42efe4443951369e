/*
 * Accepts graph text only after BoundedXml parses it, the root tag is FILTERGRAPH in any letter
 * case, and every node's state passes StateText::isDecodable. The file overload first reads at
 * most maxFileBytes of a regular file.
 */
#include "GraphFileParser.h"

#include "BoundedXml.h"
#include "StateText.h"
#include "XmlLookup.h"

namespace
{
/** Whether every node's state can be decoded, before the graph is touched. */
bool statesAreDecodable (const juce::XmlElement& root)
{
    // Only the first STATE of each FILTER is checked; a FILTER without one passes.
    for (const auto* filter : XmlLookup::children (root, "FILTER"))
        if (const auto* state = XmlLookup::firstChild (*filter, "STATE"))
            if (! StateText::isDecodable (state->getAllSubText()))
                return false;

    return true;
}
} // namespace

std::unique_ptr<juce::XmlElement> GraphFileParser::parse (const juce::String& text)
{
    auto root = BoundedXml::parse (text);

    // The cheaper tag test runs before the scan of every state.
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase ("FILTERGRAPH") || ! statesAreDecodable (*root))
        return {};

    return root;
}

std::unique_ptr<juce::XmlElement> GraphFileParser::parse (const juce::File& file)
{
    if (const auto text = BoundedXml::readFile (file, maxFileBytes))
        return parse (*text);

    return {};
}
