#include "HeadSizeChoice.h"

#include <juce_core/juce_core.h>

int chooseHeadSize (int responseLength, int maximumBlockSize)
{
    const auto block = juce::nextPowerOfTwo (juce::jmax (1, maximumBlockSize));

    // Short responses need only a handful of block-sized pieces: uniform is cheapest and steadiest.
    if (responseLength <= 16 * block)
        return 0;

    // The head takes the first pieces at the block size; the tail is partitioned in head-sized
    // pieces. A head of 8 blocks (at least 1024 samples) keeps the tail's bursts short.
    return juce::jmax (1024, 8 * block);
}
