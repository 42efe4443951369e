#pragma once

#include "IRSet.h"

/**
    What a filter loader made of a file: the set for an engine to install, or why there is none.

    A loader reads and builds the set within a LoadBudget but installs nothing; the engine installs
    the set, or tells its listeners the message.
*/
struct FilterLoadResult
{
    /** The set that was read, with its responses; without paths when the load failed. */
    IRSet set;

    /** What the user is told when this load fails: why no set was made or, for a set that was made,
        the loader's message should the engine have no room for it.
    */
    juce::String failureMessage;

    /** A zip package that holds no entry at the host's rate, which before the host's first prepare
        is only provisional: the engine then keeps the file for the rate to come.
    */
    bool noEntryAtHostRate = false;

    bool hasSet() const noexcept { return ! set.paths.empty(); }
};
