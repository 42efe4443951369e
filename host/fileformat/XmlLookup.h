#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The graph file compares element tags with letter case ignored (attribute names exactly). */
namespace XmlLookup
{
/** The first child element whose tag equals the given one, ignoring case; none if there is none. */
inline const juce::XmlElement* firstChild (const juce::XmlElement& parent, juce::StringRef tag)
{
    for (const auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (tag))
            return child;

    return nullptr;
}

/** Every child element whose tag equals the given one, ignoring case, in document order. */
inline std::vector<const juce::XmlElement*> children (const juce::XmlElement& parent, juce::StringRef tag)
{
    std::vector<const juce::XmlElement*> result;

    for (const auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (tag))
            result.push_back (child);

    return result;
}
} // namespace XmlLookup
