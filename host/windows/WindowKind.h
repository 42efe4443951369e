#pragma once

#include <juce_core/juce_core.h>

/** The kinds of window a graph node can open. The node properties and the graph file carry the
    kinds' names, never their numbers, so the numbering may change without breaking saved files.
*/
enum class WindowKind
{
    normal = 0,
    generic,
    programs,
    audioIO,
    debug,
    araHost
};

/** The number of window kinds: the kinds are 0 to numWindowKinds - 1. */
constexpr int numWindowKinds = 6;

/** "Normal", "Generic", "Programs", "IO", "Debug" or "ARAHost"; empty for any other number. */
juce::String windowKindName (int kind);
juce::String windowKindName (WindowKind kind);

/** The node property keys kept per window kind: "uiLastX_", "uiLastY_" and "uiopen_" followed by
    the kind's name.
*/
juce::Identifier lastXPropertyName (WindowKind kind);
juce::Identifier lastYPropertyName (WindowKind kind);
juce::Identifier openPropertyName (WindowKind kind);
