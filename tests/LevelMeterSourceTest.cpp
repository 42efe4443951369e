#include "meter/LevelMeterSource.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace testing_support;

namespace
{
/** A block whose every sample on the channel is the value. */
juce::AudioBuffer<float> constant (int numChannels, int numSamples, float value)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, numSamples);

    return buffer;
}

/** A silent block with one sample of the given value on the channel. */
juce::AudioBuffer<float> spike (int numChannels, int channel, float value, int numSamples = 256)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();
    buffer.setSample (channel, numSamples / 3, value);
    return buffer;
}

void waitPast (juce::uint32 start, juce::uint32 milliseconds)
{
    ASSERT_TRUE (pumpUntil ([=] { return juce::Time::getMillisecondCounter() - start > milliseconds; }));
}

TEST (LevelMeterSource, PeakAndRmsOfTheLatestBlockWithAWindowOfZero)
{
    foleys::LevelMeterSource meter;
    meter.resize (2, 0);
    ASSERT_EQ (meter.getRmsWindow(), 0);

    auto block = constant (2, 100, 0.5f);
    block.clear (1, 0, 100);
    block.setSample (1, 40, -0.8f);
    meter.measureBlock (block);

    EXPECT_FLOAT_EQ (meter.getMaxLevel (0), 0.5f);
    EXPECT_FLOAT_EQ (meter.getRMSLevel (0), 0.5f);
    EXPECT_FLOAT_EQ (meter.getMaxLevel (1), 0.8f);
    EXPECT_FLOAT_EQ (meter.getRMSLevel (1), 0.08f); // sqrt (0.64 / 100)

    // The next block replaces both readings; nothing of the louder one lingers.
    meter.measureBlock (constant (2, 100, -0.25f));
    EXPECT_FLOAT_EQ (meter.getMaxLevel (0), 0.25f);
    EXPECT_FLOAT_EQ (meter.getRMSLevel (0), 0.25f);
    EXPECT_FLOAT_EQ (meter.getMaxLevel (1), 0.25f);
    EXPECT_FLOAT_EQ (meter.getRMSLevel (1), 0.25f);
    EXPECT_NE (meter.getLastMeasurementTime(), 0u);
}

TEST (LevelMeterSource, RmsAveragesTheWindowOfBlocks)
{
    foleys::LevelMeterSource meter;
    meter.resize (1, 3);

    for (auto level : { 0.1f, 0.2f, 0.4f })
        meter.measureBlock (constant (1, 64, level));

    EXPECT_NEAR (meter.getRMSLevel (0), std::sqrt ((0.01f + 0.04f + 0.16f) / 3.0f), 1e-6f);
    EXPECT_FLOAT_EQ (meter.getMaxLevel (0), 0.4f);

    // A fourth block pushes the oldest out.
    meter.measureBlock (constant (1, 64, 0.8f));
    EXPECT_NEAR (meter.getRMSLevel (0), std::sqrt ((0.04f + 0.16f + 0.64f) / 3.0f), 1e-6f);

    // Blocks of other lengths weigh as blocks, each by its own mean square.
    meter.measureBlock (constant (1, 7, 0.8f));
    meter.measureBlock (constant (1, 1000, 0.8f));
    EXPECT_NEAR (meter.getRMSLevel (0), 0.8f, 1e-6f);
}

TEST (LevelMeterSource, ResizeClampsAndClearsEveryReading)
{
    foleys::LevelMeterSource meter;
    EXPECT_EQ (meter.getMaxHoldMS(), 500);

    struct Case
    {
        int channels, window, expectedChannels, expectedWindow;
    };

    const Case cases[] = {
        { 2, 0, 2, 0 },
        { 6, 7, 6, 7 },
        { 1000, 1000, foleys::LevelMeterSource::maxChannels, foleys::LevelMeterSource::maxRmsWindow },
        { -1, -5, 0, 0 },
    };

    for (const auto& c : cases)
    {
        meter.resize (2, 0);
        auto loud = constant (2, 32, 1.5f);
        meter.measureBlock (loud);
        ASSERT_TRUE (meter.getClipFlag (0));

        meter.resize (c.channels, c.window);
        EXPECT_EQ (meter.getNumChannels(), c.expectedChannels);
        EXPECT_EQ (meter.getRmsWindow(), c.expectedWindow);
        EXPECT_EQ (meter.getMaxLevel (0), 0.0f);
        EXPECT_EQ (meter.getRMSLevel (0), 0.0f);
        EXPECT_EQ (meter.getHoldLevel (0), 0.0f);
        EXPECT_FALSE (meter.getClipFlag (0));
    }
}

TEST (LevelMeterSource, HoldKeepsThePeakThenFollowsNewerPeaks)
{
    foleys::LevelMeterSource meter;

    // The source times the hold with the clock. The blocks of one try must all come within the
    // hold time, which a thread held up for longer misses: such a try shows nothing and is repeated.
    const auto withinTheHoldTime = [&meter] (const std::function<void()>& blocks) {
        for (;;)
        {
            const auto start = juce::Time::getMillisecondCounter();
            blocks();

            if (juce::Time::getMillisecondCounter() - start < (juce::uint32) meter.getMaxHoldMS())
                return;
        }
    };

    // The default hold of 500 ms outlasts these blocks.
    withinTheHoldTime ([&] {
        meter.resize (2, 0);
        meter.measureBlock (spike (2, 0, 0.9f));
        meter.measureBlock (spike (2, 0, 0.3f));
    });
    EXPECT_FLOAT_EQ (meter.getHoldLevel (0), 0.9f);
    EXPECT_FLOAT_EQ (meter.getMaxLevel (0), 0.3f);

    meter.setMaxHoldMS (30);
    withinTheHoldTime ([&] {
        meter.resize (2, 0);
        meter.measureBlock (spike (2, 0, -0.9f));
        meter.measureBlock (spike (2, 0, 0.3f));
    });
    EXPECT_FLOAT_EQ (meter.getHoldLevel (0), 0.9f);

    waitPast (juce::Time::getMillisecondCounter(), 40);

    // Past the hold time the newest peak takes over, and is itself held.
    meter.measureBlock (spike (2, 0, 0.3f));
    EXPECT_FLOAT_EQ (meter.getHoldLevel (0), 0.3f);

    withinTheHoldTime ([&] {
        meter.measureBlock (spike (2, 0, 0.3f));
        meter.measureBlock (spike (2, 0, 0.2f));
    });
    EXPECT_FLOAT_EQ (meter.getHoldLevel (0), 0.3f);

    // A higher peak is taken at once.
    meter.measureBlock (spike (2, 0, 0.5f));
    EXPECT_FLOAT_EQ (meter.getHoldLevel (0), 0.5f);

    // Channels hold independently.
    EXPECT_EQ (meter.getHoldLevel (1), 0.0f);
}

TEST (LevelMeterSource, ClipFlagStaysUntilCleared)
{
    foleys::LevelMeterSource meter;
    meter.resize (2, 0);

    meter.measureBlock (spike (2, 0, 1.0f)); // full scale itself is no clip
    EXPECT_FALSE (meter.getClipFlag (0));

    meter.measureBlock (spike (2, 1, -1.2f));
    EXPECT_FALSE (meter.getClipFlag (0));
    EXPECT_TRUE (meter.getClipFlag (1));

    meter.measureBlock (constant (2, 64, 0.0f));
    EXPECT_TRUE (meter.getClipFlag (1));

    meter.clearClipFlag (1);
    EXPECT_FALSE (meter.getClipFlag (1));
}

TEST (LevelMeterSource, ChannelsOutsideTheMeterAreIgnored)
{
    foleys::LevelMeterSource meter;
    meter.resize (2, 0);

    for (auto channel : { -1, 2, foleys::LevelMeterSource::maxChannels, 1000 })
    {
        EXPECT_EQ (meter.getMaxLevel (channel), 0.0f) << channel;
        EXPECT_EQ (meter.getRMSLevel (channel), 0.0f) << channel;
        EXPECT_EQ (meter.getHoldLevel (channel), 0.0f) << channel;
        EXPECT_FALSE (meter.getClipFlag (channel)) << channel;
        meter.clearClipFlag (channel);
    }

    // A block with more channels than the meter: the extra ones are not measured.
    meter.measureBlock (constant (4, 32, 2.0f));
    EXPECT_FLOAT_EQ (meter.getMaxLevel (1), 2.0f);
    EXPECT_EQ (meter.getMaxLevel (2), 0.0f);
    EXPECT_FALSE (meter.getClipFlag (3));

    // Fewer channels, or no samples at all, are measured without harm.
    meter.measureBlock (constant (1, 32, 0.5f));
    EXPECT_FLOAT_EQ (meter.getMaxLevel (0), 0.5f);

    juce::AudioBuffer<float> empty (2, 0);
    meter.measureBlock (empty);
    EXPECT_EQ (meter.getMaxLevel (0), 0.0f);
    EXPECT_EQ (meter.getRMSLevel (0), 0.0f);

    juce::AudioBuffer<float> noChannels;
    meter.measureBlock (noChannels);

    // The widest meter takes every channel it was sized for.
    meter.resize (foleys::LevelMeterSource::maxChannels, 2);
    meter.measureBlock (constant (foleys::LevelMeterSource::maxChannels + 2, 16, 0.25f));
    EXPECT_FLOAT_EQ (meter.getMaxLevel (foleys::LevelMeterSource::maxChannels - 1), 0.25f);
}

TEST (LevelMeterSource, ReadingsWhileTheAudioThreadMeasures)
{
    static_assert (std::atomic<float>::is_always_lock_free, "meter readings must not lock");

    foleys::LevelMeterSource meter;
    meter.resize (2, 3);

    // The audio thread measures from before the first reading until the reader has taken all of
    // its readings, so every one of them is taken while blocks are being measured.
    constexpr int minimumBlocks = 3000;
    constexpr int minimumReadings = 1000;
    std::atomic<int> blocks { 0 };
    std::atomic<bool> readingsDone { false };

    std::thread audio ([&] {
        const auto loud = noise (2, 64, 5);
        auto quiet = loud;
        quiet.applyGain (0.1f);

        for (int i = 0; i < minimumBlocks || ! readingsDone.load(); ++i)
        {
            meter.measureBlock (i % 2 == 0 ? loud : quiet);
            blocks.fetch_add (1);
        }
    });

    while (blocks.load() == 0)
        std::this_thread::yield();

    auto readings = 0;
    auto allInRange = true;

    for (; readings < minimumReadings || blocks.load() < minimumBlocks; ++readings)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto peak = meter.getMaxLevel (ch);
            const auto rms = meter.getRMSLevel (ch);
            const auto hold = meter.getHoldLevel (ch);
            allInRange = allInRange && peak >= 0.0f && peak <= 1.0f && rms >= 0.0f && rms <= 1.0f && hold <= 1.0f;
        }
    }

    readingsDone.store (true);
    audio.join();
    EXPECT_TRUE (allInRange);
    EXPECT_GT (meter.getMaxLevel (0), 0.0f);
}
} // namespace
