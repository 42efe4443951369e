// Loads, clears and prepares racing the audio thread, as hosts and users make them race. Built with
// -DVELUNDA_TSAN=ON this runs under ThreadSanitizer, which reports any access the engines' flags
// and locks fail to order; the tests themselves check that nothing crashes, the audio stays finite
// and the plug-in still convolves correctly once the storm is over.

#include "PallimoAudioProcessor.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

using namespace testing_support;

namespace
{
/** Every kind of file a slot may be asked for, the broken ones included. */
struct StressFiles
{
    StressFiles()
    {
        writeWav (folder.file ("short.wav"), decayingResponse (2, 900, 120, 1), 48000.0);
        writeWav (folder.file ("mono.wav"), decayingResponse (1, 300, 10, 2), 44100.0);
        writeWav (folder.file ("long.wav"), decayingResponse (2, 10000, 700, 3), 48000.0);
        writeWav (folder.file ("rate-44100.wav"), decayingResponse (2, 2000, 500, 4), 44100.0);
        writeWav (folder.file ("rate-48000.wav"), decayingResponse (2, 2000, 600, 5), 48000.0);
        writeZip (folder.file ("rates.zip"), { "a-44100.wav", "b-48000.wav" },
                  { folder.file ("rate-44100.wav"), folder.file ("rate-48000.wav") });
        folder.file ("broken.wav").replaceWithText ("not a wave file");

        for (const auto* name :
             { "short.wav", "mono.wav", "long.wav", "rate-44100.wav", "rates.zip", "broken.wav", "missing.wav", "upper.WAV" })
            paths.add (folder.file (name).getFullPathName());
    }

    TemporaryFolder folder;
    juce::StringArray paths;
};

/**
    A stand-in for the host's audio thread: calls the block function over and over, and stops
    calling it while the host prepares, as a host does around prepare-to-play.
*/
class AudioThreadLoop
{
public:
    explicit AudioThreadLoop (std::function<void()> blockFunction) : processBlock (std::move (blockFunction)), thread ([this] { run(); }) {}

    ~AudioThreadLoop() { stop(); }

    void stop()
    {
        stopRequested.store (true);

        if (thread.joinable())
            thread.join();
    }

    /** Runs the function while no block is in flight and no new one starts. */
    void whilePaused (const std::function<void()>& function)
    {
        pauseRequested.store (true);

        while (! paused.load() && thread.joinable() && ! stopRequested.load())
            std::this_thread::yield();

        function();

        pauseRequested.store (false);

        while (paused.load())
            std::this_thread::yield();
    }

    int getNumBlocks() const noexcept { return numBlocks.load(); }

private:
    void run()
    {
        while (! stopRequested.load())
        {
            if (pauseRequested.load())
            {
                paused.store (true);

                while (pauseRequested.load())
                    std::this_thread::yield();

                paused.store (false);
                continue;
            }

            processBlock();
            numBlocks.fetch_add (1);
        }
    }

    std::function<void()> processBlock;
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> pauseRequested { false };
    std::atomic<bool> paused { false };
    std::atomic<int> numBlocks { 0 };
    std::thread thread;
};

struct HostSpec
{
    double sampleRate;
    int blockSize;
};

constexpr HostSpec hostSpecs[] { { 44100.0, 256 }, { 48000.0, 512 }, { 96000.0, 128 }, { 48000.0, 1024 }, { 88200.0, 480 } };
constexpr int largestBlock = 1024;

bool allFinite (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;

    return true;
}

/** Stops the message loop's share of a stress run after a fixed time. */
bool before (double endMs)
{
    return juce::Time::getMillisecondCounterHiRes() < endMs;
}

/** Clears every slot, loads a pure delay into slot 0 and checks the plug-in's output. */
void expectProcessorStillConvolves (PallimoAudioProcessor& p, const TemporaryFolder& folder)
{
    const auto wav = folder.file ("check.wav");
    writeWav (wav, impulse (400, 100, 0.1f), 48000.0);

    p.setRateAndBufferSizeDetails (48000.0, 512);
    p.prepareToPlay (48000.0, 512);

    for (auto& engine : p.engines)
        engine->clearFilter();

    p.engines[0]->setFile (wav.getFullPathName());
    ASSERT_TRUE (p.engines[0]->hasFilter());
    ASSERT_EQ (p.getLatencySamples(), 100);

    p.filterIndex->setValueNotifyingHost (0.0f);
    p.parameters.getParameter (bypassID)->setValueNotifyingHost (0.0f);
    p.parameters.getParameter (masterTrimID)->setValueNotifyingHost (0.5f);
    p.parameters.getParameter (makeGainID (0))->setValueNotifyingHost (0.5f);
    p.setNonRealtime (false);

    const auto in = noise (2, 2048, 9);
    juce::AudioBuffer<float> io (in);
    juce::MidiBuffer midi;

    for (int start = 0; start < io.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> block (io.getArrayOfWritePointers(), 2, start, 512);
        p.processBlock (block, midi);
    }

    // an energy below 1/64 gives 0 dB auto-gain, so a make-up factor of 2
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 100; i < io.getNumSamples(); ++i)
            ASSERT_NEAR (io.getSample (ch, i), in.getSample (ch, i - 100) * 0.2f, 1e-4f) << ch << ", " << i;
}
} // namespace

//==============================================================================
/*
    The whole plug-in as a host drives it. The audio thread plays blocks of varying length with
    moving automation; the message thread loads, fails to load, clears and now and then prepares
    (the reloads then run inside prepare); a host thread asks for files, saves the state and
    prepares too (the reloads then run later on the message thread). Around every prepare the audio
    thread stands still, as hosts guarantee.
*/
TEST (EngineStress, ProcessorUnderLoadsClearsAndPrepares)
{
    const StressFiles files;
    PallimoAudioProcessor p;

    std::mutex hostPrepareLock; // a host never runs two prepares at once
    std::atomic<int> maximumBlock { 512 };
    std::atomic<bool> finite { true };

    p.setRateAndBufferSizeDetails (48000.0, 512);
    p.prepareToPlay (48000.0, 512);

    auto* const filterIndex = p.parameters.getParameter (filterIndexID);
    auto* const bypass = p.parameters.getParameter (bypassID);
    auto* const masterTrim = p.parameters.getParameter (masterTrimID);
    juce::AudioBuffer<float> io (2, largestBlock);
    juce::MidiBuffer midi;
    juce::Random audioRandom (1);

    AudioThreadLoop audio ([&] {
        filterIndex->setValue (audioRandom.nextFloat());
        bypass->setValue (audioRandom.nextInt (8) == 0 ? 1.0f : 0.0f);
        masterTrim->setValue (audioRandom.nextFloat());
        p.setNonRealtime (audioRandom.nextInt (16) == 0);

        const auto numSamples = 1 + audioRandom.nextInt (maximumBlock.load());
        juce::AudioBuffer<float> block (io.getArrayOfWritePointers(), 2, 0, numSamples);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
                block.setSample (ch, i, audioRandom.nextFloat() - 0.5f);

        p.processBlock (block, midi);

        if (! allFinite (block, numSamples))
            finite.store (false);
    });

    const auto prepareAsHost = [&] (const HostSpec& spec) {
        const std::lock_guard<std::mutex> hostLock (hostPrepareLock);

        audio.whilePaused ([&] {
            p.setRateAndBufferSizeDetails (spec.sampleRate, spec.blockSize);
            p.prepareToPlay (spec.sampleRate, spec.blockSize);
            maximumBlock.store (spec.blockSize);
        });
    };

    const auto endMs = juce::Time::getMillisecondCounterHiRes() + 2500.0;
    std::atomic<bool> hostDone { false };
    std::atomic<int> hostPrepares { 0 };

    std::thread host ([&] {
        juce::Random random (2);
        juce::WaitableEvent pace;

        for (int i = 0; before (endMs) || hostPrepares.load() == 0; ++i)
        {
            if (i % 8 == 4)
            {
                prepareAsHost (hostSpecs[random.nextInt ((int) std::size (hostSpecs))]);
                hostPrepares.fetch_add (1);
            }
            else if (random.nextBool())
            {
                p.engines[(size_t) random.nextInt (PallimoAudioProcessor::numSlots)]->setFile (
                    files.paths[random.nextInt (files.paths.size())]);
            }
            else
            {
                juce::MemoryBlock state;
                p.getStateInformation (state);
            }

            pace.wait (2);
        }

        hostDone.store (true);
    });

    juce::Random random (3);
    auto messagePrepares = 0;

    // However the threads were scheduled, the storm lasts until the audio thread has played its
    // share of blocks between the loads and prepares.
    for (int i = 0; before (endMs) || ! hostDone.load() || audio.getNumBlocks() <= 100; ++i)
    {
        auto& engine = *p.engines[(size_t) random.nextInt (PallimoAudioProcessor::numSlots)];

        if (i % 10 == 0)
        {
            prepareAsHost (hostSpecs[random.nextInt ((int) std::size (hostSpecs))]);
            ++messagePrepares;
        }
        else if (random.nextInt (3) == 0)
        {
            engine.clearFilter();
        }
        else
        {
            engine.setFile (files.paths[random.nextInt (files.paths.size())]);
        }

        pumpFor (1 + random.nextInt (3));
    }

    host.join();
    const auto blocks = audio.getNumBlocks();
    audio.stop();
    pumpFor (20);

    EXPECT_TRUE (finite.load());
    EXPECT_GT (blocks, 100);
    EXPECT_GT (hostPrepares.load(), 0);
    EXPECT_GT (messagePrepares, 0);

    expectProcessorStillConvolves (p, files.folder);
}

//==============================================================================
/*
    One engine on its own: a host thread prepares it over and over with new rates and block sizes
    while the message thread installs, clears and realigns it and another thread asks for files.
    The engine's own locks must keep prepare and the installs from changing the process spec, the buffers
    and the paths at the same time; the audio thread processes between the prepares.
*/
TEST (EngineStress, EnginePrepareRacesLoadsOnTheMessageThread)
{
    const StressFiles files;
    PallimoAudioProcessor owner;
    auto& engine = *owner.engines[2];

    owner.setRateAndBufferSizeDetails (48000.0, 512);
    engine.prepare ({ 48000.0, 512, 2 });

    std::atomic<int> maximumBlock { 512 };
    std::atomic<bool> consistent { true };
    juce::AudioBuffer<float> io (2, largestBlock);
    juce::Random audioRandom (4);

    AudioThreadLoop audio ([&] {
        const auto numSamples = 1 + audioRandom.nextInt (maximumBlock.load());

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
                io.setSample (ch, i, audioRandom.nextFloat() - 0.5f);

        engine.process (juce::dsp::AudioBlock<float> (io).getSubBlock (0, (size_t) numSamples), audioRandom.nextBool());

        const auto& out = engine.getOutputBuffer();

        if (out.getNumSamples() < numSamples || ! allFinite (out, numSamples))
            consistent.store (false);
    });

    const auto endMs = juce::Time::getMillisecondCounterHiRes() + 1500.0;
    std::atomic<bool> othersDone { false };

    std::thread preparer ([&] {
        juce::Random random (5);
        juce::WaitableEvent pace;

        while (before (endMs))
        {
            const auto& spec = hostSpecs[random.nextInt ((int) std::size (hostSpecs))];

            audio.whilePaused ([&] {
                engine.prepare ({ spec.sampleRate, (juce::uint32) spec.blockSize, 2 });
                maximumBlock.store (spec.blockSize);
            });

            pace.wait (1);
        }
    });

    std::thread requester ([&] {
        juce::Random random (6);
        juce::WaitableEvent pace;

        while (before (endMs))
        {
            engine.setFile (files.paths[random.nextInt (files.paths.size())]);
            pace.wait (3);
        }
    });

    std::thread finisher ([&] {
        preparer.join();
        requester.join();
        othersDone.store (true);
    });

    juce::Random random (7);

    while (! othersDone.load())
    {
        const auto choice = random.nextInt (10);

        if (choice < 6)
            engine.setFile (files.paths[random.nextInt (files.paths.size())]);
        else if (choice < 8)
            engine.clearFilter();
        else
            engine.setAlignmentDelay ((float) random.nextInt (3000));

        pumpFor (1 + random.nextInt (2));
    }

    finisher.join();
    audio.stop();

    EXPECT_TRUE (consistent.load());

    // Settled, prepared for a new process spec and loaded once more, it filters exactly.
    engine.prepare ({ 48000.0, 256, 2 });
    engine.setAlignmentDelay (0.0f);
    const auto wav = files.folder.file ("check.wav");
    writeWav (wav, impulse (300, 50, 0.5f), 48000.0);
    engine.setFile (wav.getFullPathName());
    ASSERT_TRUE (engine.hasFilter());
    ASSERT_FALSE (engine.isLoading());
    ASSERT_EQ (engine.getLatency(), 50.0f);

    const auto in = noise (2, 1024, 8);
    juce::AudioBuffer<float> work (in);

    for (int start = 0; start < 1024; start += 256)
    {
        const auto block = juce::dsp::AudioBlock<float> (work).getSubBlock ((size_t) start, 256);
        engine.process (block, false);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = juce::jmax (0, 50 - start); i < 256; ++i)
            {
                ASSERT_NEAR (engine.getOutputBuffer().getSample (ch, i), in.getSample (ch, start + i - 50) * 0.5f, 1e-4f)
                    << ch << ", " << start + i;
            }
        }
    }
}
