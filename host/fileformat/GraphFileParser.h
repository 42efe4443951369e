#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** Reads a ".filtergraph" file into its XML tree, refusing what the framework's parser and
    decoder cannot take safely.

    A graph file may come from anywhere. Its text is checked and parsed within the limits of
    `BoundedXml`; then every plug-in state is checked before anything is decoded, since the
    framework's base-64 decoder allocates whatever byte count a text claims. Everything this host
    writes passes.
*/
class GraphFileParser
{
public:
    /** The largest graph file read: three hundred times a graph of fifty nodes. Reading one this
        large takes about two seconds and 150 MB.
    */
    static constexpr juce::int64 maxFileBytes = (juce::int64) 32 << 20;

    /** The root "FILTERGRAPH" element (letter case ignored) of the file, or none. */
    static std::unique_ptr<juce::XmlElement> parse (const juce::File& file);

    /** The same for a document held in memory. */
    static std::unique_ptr<juce::XmlElement> parse (const juce::String& text);
};
