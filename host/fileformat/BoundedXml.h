#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

/** XML that may come from anywhere (a graph file, the settings file, a plug-in state inside a graph
    file), checked before the framework's parser sees it.

    The framework's XML parser recurses once per nesting level (so deep nesting overflows the
    stack), keeps a heap object per element and attribute (so tiny elements cost many times their
    size), expands DTD entities without bound and, given a file, follows a DTD's references to
    other files. So a text is first checked by a scan that follows the parser's own reading within
    limits that no document of this host approaches, and only then parsed, from memory. Everything
    the host and the framework write for it passes.
*/
class BoundedXml
{
public:
    /** Whether the parser may be given the text: within the limits below, with no DTD, and no
        entity other than the five named ones and character references.
    */
    static bool isWithinLimits (const juce::String& text);

    /** The document element of a text within the limits; none for any other text or one that does
        not parse.
    */
    static std::unique_ptr<juce::XmlElement> parse (const juce::String& text);

    /** Whether the file is a regular file (or a link to one): no FIFO, which waits for a writer
        when opened, and no device, which may never end.
    */
    static bool isRegularFile (const juce::File& file);

    /** The text of a regular file of at most maxBytes; none for anything else. */
    static std::optional<juce::String> readFile (const juce::File& file, juce::int64 maxBytes);

    /** The deepest element nesting read; a graph file nests five deep, the settings file four. */
    static constexpr int maxDepth = 256;

    /** The most elements, attributes and text runs read: over a hundred times a graph of a
        thousand nodes.
    */
    static constexpr int maxItems = 1 << 21;
};
