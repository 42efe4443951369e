#pragma once

#include <juce_core/juce_core.h>

/** Whether the framework's VST3 hosting can be given a plug-in state without harm.

    The hosting reads the bytes as the framework's binary XML (a magic number, a length and the
    text): it parses that text, recursing once per nesting level, and decodes the base-64 texts of
    its "IComponent" and "IEditController" children, trusting the byte counts they claim. A graph
    file may hold any bytes, so before they reach the hosting the text is held to the limits of
    `BoundedXml` and those two texts to what `StateText` decodes. The component's decoded state
    goes to the plug-in, whose framework VST3 wrapper (that of every plug-in built on this
    framework) trusts the size of the trailer it finds at the end: a trailer that does not fit in
    the state does not pass. Bytes of any other form the hosting ignores; every state it writes
    passes.
*/
class Vst3StateCheck
{
public:
    static bool canBeHandedOn (const juce::MemoryBlock& state);
};
