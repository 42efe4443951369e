#pragma once

/**
    The length of the head of the partitioned convolution for a response of the given length
    processed in blocks of at most the given size: the samples convolved in partitions of the block
    size, in every block, before partitions of growing sizes take over. 0 when the whole response is
    partitioned uniformly at the block size.

    Every partitioning has zero latency and gives the same output; they differ only in cost. The
    figures behind the choice are in bench/README.md.
*/
int chooseHeadSize (int responseLength, int maximumBlockSize);
