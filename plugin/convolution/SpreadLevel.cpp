#include "SpreadLevel.h"

#include "PartitionPlan.h"

SpreadLevel::SpreadLevel (const float* data, int responseLength, int offsetIn, int partitionSizeIn, int numPartitions, int baseSizeIn)
    : partitionSize (partitionSizeIn),
      offset (offsetIn),
      baseSize (baseSizeIn),
      blocksPerFrame (partitionSizeIn / baseSizeIn),
      fft (2 * partitionSizeIn),
      response (numPartitions, partitionSizeIn + 1),
      history (numPartitions, partitionSizeIn + 1),
      sum (1, partitionSizeIn + 1)
{
    jassert (offset >= 2 * partitionSize - baseSize && blocksPerFrame >= 2);

    response.transformPartitions (fft, data, responseLength, offset, partitionSize);

    // Results are written up to offset - partitionSize + baseSize samples ahead of the time read.
    const auto ringSize = juce::nextPowerOfTwo (offset - partitionSize + baseSize);
    ring.assign ((size_t) ringSize, 0.0f);
    ringMask = ringSize - 1;

    // The transform in the first block, the inverse in the last, and the multiply-adds spread
    // between them by their weight.
    const auto transform = PartitionPlan::getTransformWeight (partitionSize);
    const auto total = 2.0 * transform + numPartitions;
    firstPartitionOfBlock.assign ((size_t) blocksPerFrame + 1, numPartitions);

    for (int p = numPartitions - 1; p >= 0; --p)
    {
        const auto centre = transform + p + 0.5;
        const auto block = juce::jmin (blocksPerFrame - 1, (int) (centre / total * blocksPerFrame));

        for (int b = 0; b <= block; ++b)
            firstPartitionOfBlock[(size_t) b] = juce::jmin (firstPartitionOfBlock[(size_t) b], p);
    }

    reset();
}

void SpreadLevel::reset() noexcept
{
    std::fill (fft.getInput(), fft.getInput() + fft.getSize(), 0.0f);
    history.clear();
    sum.clear();
    std::fill (ring.begin(), ring.end(), 0.0f);
    filled = 0;
    blockInPeriod = 0;
    frame = -1;
    working = false;
}

void SpreadLevel::addBlock (const float* block) noexcept
{
    auto* input = fft.getInput();
    std::copy (block, block + baseSize, input + partitionSize + filled);
    filled += baseSize;

    if (filled == partitionSize)
    {
        // The previous frame's work ended in the block before this one.
        ++frame;
        fft.forward();
        history.copyFromInterleaved ((int) (frame % history.getNumSpectra()), fft.getSpectrum());
        sum.clear();

        // Overlap-save: the next transform sees this frame after the one before.
        std::copy (input + partitionSize, input + 2 * partitionSize, input);
        std::fill (input + partitionSize, input + 2 * partitionSize, 0.0f);
        filled = 0;
        blockInPeriod = 0;
        working = true;
    }

    if (! working)
        return;

    multiplyAdd (firstPartitionOfBlock[(size_t) blockInPeriod], firstPartitionOfBlock[(size_t) blockInPeriod + 1]);

    if (++blockInPeriod == blocksPerFrame)
    {
        finishFrame();
        working = false;
    }
}

void SpreadLevel::multiplyAdd (int firstPartition, int endPartition) noexcept
{
    const auto numPartitions = history.getNumSpectra();

    for (int p = firstPartition; p < endPartition; ++p)
    {
        const auto past = frame - p;

        // Before the first frames there is only silence.
        if (past < 0)
            break;

        sum.multiplyAdd (0, history, (int) (past % numPartitions), response, p);
    }
}

void SpreadLevel::finishFrame() noexcept
{
    sum.copyToInterleaved (0, fft.getSpectrum());
    fft.inverse();

    // The frame's samples began at frame * partitionSize; the response's part of them is heard
    // offset samples later. Every ring sample is written by exactly one frame.
    const auto* result = fft.getOutput() + partitionSize;
    const auto start = frame * partitionSize + offset;

    for (int i = 0; i < partitionSize; ++i)
        ring[(size_t) ((start + i) & ringMask)] = result[i];
}

void SpreadLevel::addOutput (float* destination, juce::int64 time, int numSamples) const noexcept
{
    for (int i = 0; i < numSamples; ++i)
        destination[i] += ring[(size_t) ((time + i) & ringMask)];
}
