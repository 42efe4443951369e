#pragma once

/**
    The head size of a non-uniformly partitioned convolution for a response of the given length
    processed in blocks of the given size, or 0 for a uniformly partitioned one.

    Both kinds have zero latency and give the same output; they differ only in cost. A uniform
    partition multiplies the whole response's spectrum in every block, which grows too expensive
    for responses many blocks long. A head partitioned at the block size with a tail partitioned
    at the head size costs far less on average, but the tail does all its work in one block out of
    every head-size samples, so that block costs about as much as a uniform one plus the tail's
    transforms. The figures behind the choice are in bench/README.md.
*/
int chooseHeadSize (int responseLength, int maximumBlockSize);
