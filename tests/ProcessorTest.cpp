#include "PallimoAudioProcessor.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;

TEST (ProcessorSmoke, WavImpulseDelaysAndDoubles)
{
    TemporaryFolder folder;
    const auto wav = folder.file ("ir.wav");
    writeWav (wav, impulse (1000, 300, 0.1f), 48000.0);

    PallimoAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    p.engines[0]->setFile (wav.getFullPathName());
    ASSERT_TRUE (p.engines[0]->hasFilter());
    EXPECT_EQ (p.getLatencySamples(), 300);

    auto in = noise (2, 4096, 1);
    juce::AudioBuffer<float> io (in);
    juce::MidiBuffer midi;

    for (int start = 0; start < 4096; start += 512)
    {
        juce::AudioBuffer<float> block (io.getArrayOfWritePointers(), 2, start, 512);
        p.processBlock (block, midi);
    }

    // energy 0.01 < 1/64 gives 0 dB auto-gain: the make-up factor is 2
    for (int i = 300; i < 4096; ++i)
        ASSERT_NEAR (io.getSample (0, i), in.getSample (0, i - 300) * 0.1f * 2.0f, 1e-5f) << i;
}
