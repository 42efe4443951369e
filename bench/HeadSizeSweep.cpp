// One mono juce::dsp::Convolution, as the plug-in runs one per path, over a range of head sizes
// (0 = uniformly partitioned) for each response length and block size: the figures behind
// chooseHeadSize. "--audio_seconds=N" sets the audio per case (2 seconds by default).

#include "BlockCostMeter.h"
#include "HeadSizeChoice.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>

namespace
{
// Every case convolves at this rate, and each iteration's block stands for blockSize samples of
// it.
constexpr double sampleRate = 48000.0;

// The generator is seeded with the length, so a given length yields the same response in every
// run. The envelope falls from 1 at the start to 0.001 at the end; halfway through it is
// sqrt(0.001), about 0.032.
juce::AudioBuffer<float> decayingNoise (int length)
{
    juce::Random random (length);
    juce::AudioBuffer<float> buffer (1, length);
    const auto decayPerSample = std::log (0.001) / length;

    for (int i = 0; i < length; ++i)
        buffer.setSample (0, i, (random.nextFloat() * 2.0f - 1.0f) * (float) std::exp (decayPerSample * i));

    return buffer;
}

void runConvolution (benchmark::State& state, int length, int blockSize, int headSize)
{
    juce::dsp::ConvolutionMessageQueue queue;
    // A head size of 0 takes the uniformly partitioned constructor; any positive value is passed
    // to NonUniform as the head size.
    auto convolution = headSize > 0 ? std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::NonUniform { headSize }, queue)
                                    : std::make_unique<juce::dsp::Convolution> (queue);

    // With trimming and normalising off, every case convolves exactly length samples at the level
    // they were generated at.
    convolution->loadImpulseResponse (decayingNoise (length), sampleRate, juce::dsp::Convolution::Stereo::no,
                                      juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    convolution->prepare ({ sampleRate, (juce::uint32) blockSize, 1 });

    BlockCostMeter meter (sampleRate, blockSize);
    meter.run (state, 0.5, [&] (juce::AudioBuffer<float>& block) {
        // Wraps only the first channel of the meter's buffer, exactly blockSize samples long, and
        // the convolution overwrites it in place.
        juce::dsp::AudioBlock<float> mono (block.getArrayOfWritePointers(), 1, (size_t) blockSize);
        convolution->process (juce::dsp::ProcessContextReplacing<float> (mono));
    });

    // Set to 1 only for the head size chooseHeadSize picks for this length and block, so that case
    // can be found among the results.
    state.counters["chosen"] = headSize == chooseHeadSize (length, blockSize) ? 1.0 : 0.0;
}

} // namespace

int main (int argc, char** argv)
{
    const auto audioSeconds = BenchSupport::audioSecondsFrom (argc, argv, 2.0);
    benchmark::Initialize (&argc, argv);

    const juce::ScopedJuceInitialiser_GUI juce;

    for (const auto length : { 4096, 16384, 65536, 131072, 480000 })
    {
        for (const auto blockSize : { 32, 64, 128, 256, 512, 1024 })
        {
            // 0 is the uniformly partitioned case, measured for every length and block size.
            std::vector<int> heads { 0 };

            // Head sizes double from twice the block, stay below the response length and go no
            // higher than 32768. For example, length 4096 with block 1024 gives only 2048, while
            // length 480000 with block 32 gives ten sizes, from 64 to 32768.
            for (auto h = 2 * blockSize; h <= 32768 && h < length; h *= 2)
                heads.push_back (h);

            for (const auto head : heads)
            {
                const auto name =
                    "HeadSize/len:" + juce::String (length) + "/block:" + juce::String (blockSize) + "/head:" + juce::String (head);

                // The iterations are the audio seconds times 48000 over the block, rounded up and
                // at least 1: with 2 seconds, that is 1500 for block 64 and 94 for block 1024.
                // Process CPU time counts every thread, not only the calling one.
                benchmark::RegisterBenchmark (name.toRawUTF8(),
                                              [=] (benchmark::State& state) { runConvolution (state, length, blockSize, head); })
                    ->Iterations (juce::jmax (1, (int) std::ceil (audioSeconds * sampleRate / blockSize)))
                    ->MeasureProcessCPUTime()
                    ->Unit (benchmark::kMicrosecond);
            }
        }
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
