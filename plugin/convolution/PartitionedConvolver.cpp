#include "PartitionedConvolver.h"

PartitionedConvolver::PartitionedConvolver (const float* data, int responseLength, int maximumBlockSize)
    : PartitionedConvolver (data, responseLength, PartitionPlan::choose (responseLength, maximumBlockSize))
{
}

PartitionedConvolver::PartitionedConvolver (const float* data, int responseLength, const PartitionPlan& planToUse)
    : plan (planToUse),
      baseSize (plan.baseSize),
      fft (2 * plan.baseSize),
      response (plan.numHeadPartitions, plan.baseSize + 1),
      // The latest complete blocks, one fewer than the head's partitions: the current block,
      // still arriving, meets the first partition.
      history (juce::jmax (1, plan.numHeadPartitions - 1), plan.baseSize + 1),
      current (1, plan.baseSize + 1),
      older (1, plan.baseSize + 1),
      mixed (1, plan.baseSize + 1)
{
    response.transformPartitions (fft, data, responseLength, 0, baseSize);

    for (const auto& level : plan.levels)
        levels.push_back (
            std::make_unique<SpreadLevel> (data, responseLength, level.offset, level.partitionSize, level.numPartitions, baseSize));

    reset();
}

void PartitionedConvolver::reset() noexcept
{
    std::fill (fft.getInput(), fft.getInput() + fft.getSize(), 0.0f);
    history.clear();
    older.clear();
    position = 0;
    newest = 0;
    time = 0;

    for (auto& level : levels)
        level->reset();
}

void PartitionedConvolver::process (float* samples, int numSamples) noexcept
{
    while (numSamples > 0)
    {
        const auto piece = juce::jmin (numSamples, baseSize - position);
        processPiece (samples, piece);
        samples += piece;
        numSamples -= piece;
    }
}

void PartitionedConvolver::processPiece (float* samples, int numSamples) noexcept
{
    // Overlap-save over the block before and the current one, whose samples still to come count
    // as zero: they cannot reach the output that is due now.
    std::copy (samples, samples + numSamples, fft.getInput() + baseSize + position);

    fft.forward();
    current.copyFromInterleaved (0, fft.getSpectrum());

    // The older blocks' share was summed when the last block completed.
    mixed.copyFrom (0, older, 0);
    mixed.multiplyAdd (0, current, 0, response, 0);
    mixed.copyToInterleaved (0, fft.getSpectrum());
    fft.inverse();

    const auto* result = fft.getOutput() + baseSize + position;
    std::copy (result, result + numSamples, samples);

    for (const auto& level : levels)
        level->addOutput (samples, time, numSamples);

    position += numSamples;
    time += numSamples;

    if (position == baseSize)
        completeBlock();
}

void PartitionedConvolver::completeBlock() noexcept
{
    const auto numHistory = plan.numHeadPartitions - 1;

    if (numHistory > 0)
    {
        newest = (newest + 1) % numHistory;
        history.copyFrom (newest, current, 0);
    }

    // The next block meets this one through the second partition, the one before through the
    // third, and so on.
    older.clear();

    for (int p = 1; p <= numHistory; ++p)
        older.multiplyAdd (0, history, (newest - (p - 1) + numHistory) % numHistory, response, p);

    auto* input = fft.getInput();

    for (auto& level : levels)
        level->addBlock (input + baseSize);

    std::copy (input + baseSize, input + 2 * baseSize, input);
    std::fill (input + baseSize, input + 2 * baseSize, 0.0f);
    position = 0;
}
