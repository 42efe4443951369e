/*
 * Maps window kinds to their saved names and builds each kind's node property keys from those
 * names.
 */
#include "WindowKind.h"

juce::String windowKindName (int kind)
{
    // The names follow the enum's order; the static_assert fails the build if their count differs
    // from numWindowKinds.
    static const char* const names[] = { "Normal", "Generic", "Programs", "IO", "Debug", "ARAHost" };
    static_assert (std::size (names) == (size_t) numWindowKinds);

    return juce::isPositiveAndBelow (kind, numWindowKinds) ? juce::String (names[kind]) : juce::String();
}

juce::String windowKindName (WindowKind kind)
{
    return windowKindName ((int) kind);
}

juce::Identifier lastXPropertyName (WindowKind kind)
{
    // For example, debug gives "uiLastX_Debug".
    return "uiLastX_" + windowKindName (kind);
}

juce::Identifier lastYPropertyName (WindowKind kind)
{
    return "uiLastY_" + windowKindName (kind);
}

juce::Identifier openPropertyName (WindowKind kind)
{
    return "uiopen_" + windowKindName (kind);
}
