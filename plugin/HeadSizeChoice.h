#pragma once

/**
    The head size of a non-uniformly partitioned convolution for a response of the given length
    processed in blocks of the given size, or 0 for a uniformly partitioned one.

    Both kinds have zero latency and give the same output; they differ only in cost. A uniform
    partition costs one complex multiply-add per bin per block-sized piece of the response, which
    grows too expensive for long responses at small blocks; a long head spreads that work but adds
    a burst whenever its tail runs, so it is used only where it pays.
*/
int chooseHeadSize (int responseLength, int maximumBlockSize);
