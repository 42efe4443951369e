#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** Reads a ".filtergraph" file into its XML tree, refusing what the framework's parser and
    decoder cannot take safely.

    A graph file may come from anywhere. The framework's XML parser recurses once per nesting level
    (so deep nesting overflows the stack), keeps a heap object per element and attribute (so tiny
    elements cost many times their size), expands DTD entities without bound and, given a file,
    follows a DTD's references to other files; its base-64 decoder allocates whatever byte count a
    text claims. So before parsing, the text is checked by a scan that follows the parser's own
    reading within limits that no real graph approaches, and after parsing every plug-in state is
    checked before anything is decoded. Everything this host writes passes.
*/
class GraphFileParser
{
public:
    /** The root "FILTERGRAPH" element (letter case ignored) of the file, or none. */
    static std::unique_ptr<juce::XmlElement> parse (const juce::File& file);

    /** The same for a document held in memory. */
    static std::unique_ptr<juce::XmlElement> parse (const juce::String& text);

    /** Whether the parser may be given the text: within the limits below, with no DTD, and no
        entity other than the five named ones and character references.
    */
    static bool isWithinLimits (const juce::String& text);

    /** The largest file read. */
    static constexpr juce::int64 maxFileBytes = (juce::int64) 1 << 30;

    /** The deepest element nesting read; a graph file nests five deep. */
    static constexpr int maxDepth = 256;

    /** The most elements, attributes and text runs read: over a hundred times a graph of a
        thousand nodes.
    */
    static constexpr int maxItems = 1 << 21;
};
