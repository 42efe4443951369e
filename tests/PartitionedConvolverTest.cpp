#include "PallimoAudioProcessor.h"
#include "TestSupport.h"
#include "convolution/PartitionedConvolver.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace
{
std::vector<float> noise (int length, juce::int64 seed, float gain = 1.0f)
{
    juce::Random random (seed);
    std::vector<float> data ((size_t) length);

    for (auto& x : data)
        x = (random.nextFloat() * 2.0f - 1.0f) * gain;

    return data;
}

/** A response whose output level stays near 0.3 for noise in, whatever its length. */
std::vector<float> responseOf (int length)
{
    return noise (length, 1000 + length, 1.0f / std::sqrt ((float) length));
}

/** Block sizes up to the largest, changing from call to call: full blocks, a third of one, one
    sample, one short of full, and odd sizes that never line up with a partition.
*/
std::vector<int> callSizesFor (int largest)
{
    std::vector<int> sizes { largest, juce::jmax (1, largest / 3), 1,
                             largest, juce::jmax (1, largest - 1), juce::jmax (1, (largest * 5) / 7) };
    return sizes;
}

template <typename Process>
std::vector<float> runInCalls (std::vector<float> signal, const std::vector<int>& callSizes, Process&& process)
{
    size_t call = 0;

    for (int start = 0; start < (int) signal.size();)
    {
        const auto count = juce::jmin (callSizes[call++ % callSizes.size()], (int) signal.size() - start);
        process (signal.data() + start, count);
        start += count;
    }

    return signal;
}

std::vector<float> convolveWithOurs (const std::vector<float>& input, const std::vector<float>& response, int largestBlock)
{
    PartitionedConvolver convolver (response.data(), (int) response.size(), largestBlock);
    return runInCalls (input, callSizesFor (largestBlock), [&] (float* data, int n) { convolver.process (data, n); });
}

std::vector<float> convolveWithTheFramework (const std::vector<float>& input, const std::vector<float>& response, int largestBlock)
{
    // A head of 4096 keeps the framework's long cases affordable; its output is the same.
    auto convolution = response.size() > 16384 ? std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::NonUniform { 4096 })
                                               : std::make_unique<juce::dsp::Convolution>();
    juce::AudioBuffer<float> ir (1, (int) response.size());
    ir.copyFrom (0, 0, response.data(), (int) response.size());
    convolution->loadImpulseResponse (std::move (ir), 48000.0, juce::dsp::Convolution::Stereo::no, juce::dsp::Convolution::Trim::no,
                                      juce::dsp::Convolution::Normalise::no);
    convolution->prepare ({ 48000.0, (juce::uint32) largestBlock, 1 });

    return runInCalls (input, callSizesFor (largestBlock), [&] (float* data, int n) {
        float* channels[] = { data };
        juce::dsp::AudioBlock<float> block (channels, 1, (size_t) n);
        convolution->process (juce::dsp::ProcessContextReplacing<float> (block));
    });
}

double directAt (const std::vector<float>& input, const std::vector<float>& response, int n)
{
    auto sum = 0.0;

    for (int k = 0, last = juce::jmin (n, (int) response.size() - 1); k <= last; ++k)
        sum += (double) response[(size_t) k] * (double) input[(size_t) (n - k)];

    return sum;
}

/** The samples to check against the exact sums: every one while the response is short, else the
    first blocks whole and a spread dense enough to touch every partition of every level.
*/
std::vector<int> samplesToCheck (int numSamples, int responseLength)
{
    std::vector<int> indices;
    const auto step = responseLength <= 8192 ? 1 : 37;

    for (int i = 0; i < numSamples; ++i)
        if (i < 2048 || i % step == 0 || i >= numSamples - 64)
            indices.push_back (i);

    return indices;
}

void expectExact (const std::vector<float>& out, const std::vector<float>& input, const std::vector<float>& response, double tolerance)
{
    double worst = 0.0;
    int worstIndex = 0;

    for (const auto i : samplesToCheck ((int) out.size(), (int) response.size()))
    {
        const auto error = std::abs ((double) out[(size_t) i] - directAt (input, response, i));

        if (error > worst)
        {
            worst = error;
            worstIndex = i;
        }
    }

    EXPECT_LT (worst, tolerance) << "worst at sample " << worstIndex;
}

void expectClose (const std::vector<float>& a, const std::vector<float>& b, double tolerance)
{
    ASSERT_EQ (a.size(), b.size());
    double worst = 0.0;
    size_t worstIndex = 0;

    for (size_t i = 0; i < a.size(); ++i)
    {
        const auto error = std::abs ((double) a[i] - (double) b[i]);

        if (error > worst)
        {
            worst = error;
            worstIndex = i;
        }
    }

    EXPECT_LT (worst, tolerance) << "worst at sample " << worstIndex;
}

// The output's level is about 0.3; float rounding in the transforms leaves errors of a few 1e-7,
// a sample misplaced by any partition would leave errors near the output's level.
constexpr double exactTolerance = 1e-5;

struct Case
{
    int length; // 0, -1 and -2 stand for the block size, one less and one more
    int block;
};

int lengthOf (const Case& c)
{
    if (c.length > 0)
        return c.length;

    return juce::jmax (1, c.block + (c.length == -1 ? -1 : c.length == -2 ? 1 : 0));
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;

    for (const auto block : { 1, 7, 64, 100, 256, 512, 4096 })
        for (const auto length : { 1, -1, 0, -2, 4096, 65536 })
            cases.push_back ({ length, block });

    return cases;
}

std::string nameOf (const testing::TestParamInfo<Case>& info)
{
    const auto& c = info.param;
    const auto length = c.length > 0 ? std::to_string (c.length) : c.length == 0 ? "block" : c.length == -1 ? "blockMinus1" : "blockPlus1";
    return "length_" + length + "_block_" + std::to_string (c.block);
}
} // namespace

class ConvolverTable : public testing::TestWithParam<Case>
{
};

TEST_P (ConvolverTable, MatchesDirectConvolutionAndTheFrameworks)
{
    const auto c = GetParam();
    const auto length = lengthOf (c);
    const auto response = responseOf (length);
    // Long enough for the last partition of the last level to have been heard.
    const auto input = noise (length + 3 * juce::jmax (c.block, 1024), 7);

    const auto ours = convolveWithOurs (input, response, c.block);
    expectExact (ours, input, response, exactTolerance);
    expectClose (ours, convolveWithTheFramework (input, response, c.block), exactTolerance);
}

INSTANTIATE_TEST_SUITE_P (LengthsAndBlocks, ConvolverTable, testing::ValuesIn (allCases()), nameOf);

// The longest response of the benchmarks, once: ten seconds at 48 kHz.
TEST (Convolver, TenSecondResponseMatchesDirectConvolutionAndTheFrameworks)
{
    const auto response = responseOf (480000);
    const auto input = noise (480000 + 4096, 8);

    const auto ours = convolveWithOurs (input, response, 512);
    expectExact (ours, input, response, exactTolerance);
    expectClose (ours, convolveWithTheFramework (input, response, 512), exactTolerance);
}

// Every partitioning the plan weighs gives the same output: levels growing by 2 and by 4, with
// and without a largest size that the last level repeats, at blocks that do and do not fill the
// base size, with the block size changing from call to call.
TEST (Convolver, EveryPartitioningMatchesDirectConvolution)
{
    const auto response = responseOf (20000);
    const auto input = noise (20000 + 4096, 9);

    for (const auto block : { 64, 100 })
    {
        const auto base = PartitionPlan::baseSizeFor (block);

        for (const auto growth : { 2, 4 })
            for (auto largest = base; largest <= 16 * base; largest *= 2)
            {
                const auto plan = PartitionPlan::build ((int) response.size(), base, growth, largest);
                SCOPED_TRACE ("block " + std::to_string (block) + ", growth " + std::to_string (growth) + ", largest "
                              + std::to_string (largest) + ", " + std::to_string (plan.levels.size()) + " levels");

                PartitionedConvolver convolver (response.data(), (int) response.size(), plan);
                const auto out = runInCalls (input, callSizesFor (block), [&] (float* data, int n) { convolver.process (data, n); });
                expectExact (out, input, response, exactTolerance);
            }
    }
}

TEST (Convolver, ResetStartsAfreshFromSilence)
{
    const auto response = responseOf (5000);
    const auto input = noise (9000, 10);
    PartitionedConvolver convolver (response.data(), (int) response.size(), 64);

    auto first = input;
    convolver.process (first.data(), (int) first.size());

    // Left in the middle of a block, with every level holding input.
    auto partial = input;
    convolver.process (partial.data(), 700);
    convolver.reset();

    auto second = input;
    convolver.process (second.data(), (int) second.size());

    expectClose (first, second, 1e-12);
    expectExact (second, input, response, exactTolerance);
}

// Each level starts where the one before ends and late enough to spread its work over its period,
// and the partitions cover the whole response.
TEST (PartitionPlanChoice, LevelsCoverTheResponseAndHaveTimeForTheirWork)
{
    for (const auto length : { 1, 63, 64, 65, 300, 4096, 65536, 480000, 2000000 })
        for (const auto block : { 1, 7, 64, 100, 256, 512, 4096, 8192, 20000 })
        {
            SCOPED_TRACE ("length " + std::to_string (length) + ", block " + std::to_string (block));
            const auto plan = PartitionPlan::choose (length, block);

            EXPECT_TRUE (juce::isPowerOfTwo (plan.baseSize));
            EXPECT_GE (plan.baseSize, juce::jmin (block, 8192));
            EXPECT_GE (plan.numHeadPartitions, 1);

            auto end = plan.getHeadLength();

            for (const auto& level : plan.levels)
            {
                EXPECT_EQ (level.offset, end);
                EXPECT_GE (level.offset, 2 * level.partitionSize - plan.baseSize);
                EXPECT_EQ (level.partitionSize % plan.baseSize, 0);
                EXPECT_GE (level.partitionSize, 2 * plan.baseSize);
                EXPECT_GE (level.numPartitions, 1);
                end = level.offset + level.numPartitions * level.partitionSize;
            }

            EXPECT_GE (end, length);
            // No partition lies wholly beyond the response.
            const auto last = plan.levels.empty() ? plan.baseSize : plan.levels.back().partitionSize;
            EXPECT_LT (end - last, juce::jmax (1, length));
        }
}

namespace
{
juce::int64 heapBytesInUse()
{
    const auto info = mallinfo2();
    return (juce::int64) (info.uordblks + info.hblkhd);
}
} // namespace

// A path holds its response's spectra and as many of its input's, one channel each, built once
// as the set is installed: with the set's own copy of the response about 20 bytes a response
// sample. Two channels of spectra per path, or a second build kept aside, would take several
// times that.
TEST (EngineMemory, APathHoldsItsResponseOnceInSpectra)
{
    constexpr int length = 200000;
    testing_support::TemporaryFolder folder;
    const auto wav = folder.file ("reverb.wav");
    juce::AudioBuffer<float> ir (2, length);

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto data = responseOf (length);
        ir.copyFrom (ch, 0, data.data(), length);
    }

    testing_support::writeWav (wav, ir, 48000.0);

    PallimoAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    const auto before = heapBytesInUse();

    processor.engines[0]->setFile (wav.getFullPathName());
    ASSERT_TRUE (processor.engines[0]->hasFilter());

    const auto perSample = (double) (heapBytesInUse() - before) / (2.0 * length);
    EXPECT_LT (perSample, 32.0);

    // A prepare for another block size builds the paths anew, once.
    processor.prepareToPlay (48000.0, 256);
    ASSERT_TRUE (processor.engines[0]->hasFilter());
    EXPECT_LT ((double) (heapBytesInUse() - before) / (2.0 * length), 32.0);
}
