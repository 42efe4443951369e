// The audio thread's promise: processBlock, processBlockBypassed (the host's bypass) and
// ConvolutionEngine::process make no heap call and take no lock, whatever the slots hold, whatever
// the parameters do, on the first block after a load, a clear or a new prepare as much as on any
// later one.

#include "AllocationCounter.h"
#include "PallimoAudioProcessor.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace testing_support;

namespace
{
// The meter's readings, the engines' flags and gains and the processor's latency are shared with
// the audio thread through these; each must be lock free, or a reader could block it.
static_assert (std::atomic<float>::is_always_lock_free);
static_assert (std::atomic<bool>::is_always_lock_free);
static_assert (std::atomic<int>::is_always_lock_free);
static_assert (std::atomic<juce::uint32>::is_always_lock_free);
static_assert (std::atomic<juce::int64>::is_always_lock_free);

struct AudioThreadCalls
{
    int heap = 0;
    int locks = 0;
    juce::String firstCall;
};

/** Runs the function on a thread of its own, as the host's audio thread, counting its calls. */
AudioThreadCalls runOnAudioThread (const std::function<void()>& function)
{
    AudioThreadCalls calls;

    std::thread audioThread ([&] {
        const AllocationCounter counter;
        function();
        calls.heap = counter.getHeapCalls();
        calls.locks = counter.getLockCalls();
        calls.firstCall = counter.describeFirstCall();
    });
    audioThread.join();
    return calls;
}

// Keeps the optimiser from removing an allocation whose result is never used.
void escape (void* pointer)
{
    asm volatile("" : : "g"(pointer) : "memory");
}

struct FilterFiles
{
    FilterFiles()
    {
        // A short stereo and a tiny mono filter, one long enough to be partitioned with a
        // non-uniform head at every block size below, one stored at another rate, and one with the
        // longest latency for loading later.
        writeWav (shortWav, decayingResponse (2, 1200, 300, 1), 48000.0);
        writeWav (monoWav, decayingResponse (1, 256, 40, 2), 48000.0);
        writeWav (longWav, decayingResponse (2, 40000, 1500, 3), 48000.0);
        writeWav (otherRateWav, decayingResponse (2, 3000, 900, 4), 44100.0);
        writeWav (laterWav, decayingResponse (2, 6000, 4000, 5), 48000.0);
    }

    TemporaryFolder folder;
    const juce::File shortWav = folder.file ("short.wav");
    const juce::File monoWav = folder.file ("mono.wav");
    const juce::File longWav = folder.file ("long.wav");
    const juce::File otherRateWav = folder.file ("other-rate.wav");
    const juce::File laterWav = folder.file ("later.wav");
};

/** What the host changes before one block: its length, the automation, the offline flag and its own
    bypass. */
struct BlockSettings
{
    int numSamples;
    float filterIndex;
    float bypass;
    float masterTrim;
    int gainSlot;
    float gain;
    bool offline;
    bool hostBypassed;
};

/** A schedule of blocks that moves every parameter the audio thread reads, all values normalised. */
std::vector<BlockSettings> makeSchedule (int maximumBlockSize, int numBlocks)
{
    // Full blocks mostly, and the shorter ones hosts send too; one longer than promised, which the
    // processor takes in pieces.
    const int lengths[] { maximumBlockSize,        maximumBlockSize, maximumBlockSize / 2 + 1, 1, juce::jmax (1, maximumBlockSize - 1),
                          2 * maximumBlockSize + 3 };

    std::vector<BlockSettings> schedule;

    for (int b = 0; b < numBlocks; ++b)
        schedule.push_back ({ lengths[b % (int) std::size (lengths)], (float) ((b / 7) % PallimoAudioProcessor::numSlots) / 5.0f,
                              (b / 5) % 2 == 1 ? 1.0f : 0.0f, 0.5f + 0.5f * std::sin ((float) b * 0.3f),
                              b % PallimoAudioProcessor::numSlots, (float) (b % 11) / 10.0f, (b / 9) % 3 == 2, (b / 4) % 4 == 3 });

    return schedule;
}

int longestBlock (const std::vector<BlockSettings>& schedule)
{
    auto longest = 0;

    for (const auto& s : schedule)
        longest = juce::jmax (longest, s.numSamples);

    return longest;
}

/** The processor as the host drives it: blocks of the schedule, parameters moved by automation. */
class HostedProcessor
{
public:
    HostedProcessor()
    {
        for (int n = 0; n < PallimoAudioProcessor::numSlots; ++n)
            gains.push_back (processor.parameters.getParameter (makeGainID (n)));
    }

    void prepare (double sampleRate, int blockSize)
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        // Enough blocks for every parameter to move and every partition to run, without making the
        // largest blocks slow.
        schedule = makeSchedule (blockSize, juce::jlimit (36, 120, (1 << 17) / blockSize));
        input = noise (2, longestBlock (schedule), 7);
        io.setSize (2, input.getNumSamples());
    }

    /** Runs the schedule on a thread of its own and returns what that thread called. */
    AudioThreadCalls play()
    {
        outputEnergy = 0.0;

        return runOnAudioThread ([this] {
            for (const auto& s : schedule)
                playBlock (s);

            processor.setNonRealtime (false);
        });
    }

    void expectAllLoadedSlotsReady() const
    {
        for (const auto& engine : processor.engines)
        {
            if (engine->hasFilter())
            {
                EXPECT_FALSE (engine->isLoading()) << "slot " << engine->getIndex();
            }
        }
    }

    PallimoAudioProcessor processor;
    double outputEnergy = 0.0;

private:
    void playBlock (const BlockSettings& s)
    {
        // Host automation as the plug-in wrappers deliver it on the audio thread.
        filterIndex->setValue (s.filterIndex);
        bypass->setValue (s.bypass);
        masterTrim->setValue (s.masterTrim);
        gains[(size_t) s.gainSlot]->setValue (s.gain);
        processor.setNonRealtime (s.offline);

        for (int ch = 0; ch < io.getNumChannels(); ++ch)
            io.copyFrom (ch, 0, input, ch, 0, s.numSamples);

        juce::AudioBuffer<float> block (io.getArrayOfWritePointers(), io.getNumChannels(), 0, s.numSamples);

        if (s.hostBypassed)
            processor.processBlockBypassed (block, midi);
        else
            processor.processBlock (block, midi);

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < s.numSamples; ++i)
                outputEnergy += (double) block.getSample (ch, i) * (double) block.getSample (ch, i);
    }

    juce::RangedAudioParameter* const filterIndex = processor.parameters.getParameter (filterIndexID);
    juce::RangedAudioParameter* const bypass = processor.parameters.getParameter (bypassID);
    juce::RangedAudioParameter* const masterTrim = processor.parameters.getParameter (masterTrimID);
    std::vector<juce::RangedAudioParameter*> gains;
    std::vector<BlockSettings> schedule;
    juce::AudioBuffer<float> input, io;
    juce::MidiBuffer midi;
};

/** The audio thread's promise; a failure names the first call and where it came from. */
void expectNoHeapOrLockCalls (const AudioThreadCalls& calls)
{
    EXPECT_EQ (calls.heap, 0) << calls.firstCall;
    EXPECT_EQ (calls.locks, 0) << calls.firstCall;
}

class AudioThreadCallsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! AllocationCounter::isAvailable())
            GTEST_SKIP() << "a sanitizer owns the allocator in this build";
    }
};
} // namespace

//==============================================================================
// The counter itself: every replaced function is counted on the armed thread, and only there.
TEST_F (AudioThreadCallsTest, CounterSeesEveryKindOfCall)
{
    struct Case
    {
        const char* name;
        std::function<void()> call;
        int heap;
        int locks;
    };

    struct alignas (64) Aligned
    {
        float data[16];
    };

    std::mutex mutex;
    juce::CriticalSection criticalSection;

    const Case cases[] {
        { "malloc, free",
          [] {
              auto* p = std::malloc (64);
              escape (p);
              std::free (p);
          },
          2, 0 },
        { "calloc, free",
          [] {
              auto* p = std::calloc (4, 16);
              escape (p);
              std::free (p);
          },
          2, 0 },
        { "malloc, realloc, free",
          [] {
              auto* p = std::malloc (8);
              escape (p);
              p = std::realloc (p, 100000);
              escape (p);
              std::free (p);
          },
          3, 0 },
        { "posix_memalign, free",
          [] {
              void* p = nullptr;
              if (posix_memalign (&p, 64, 256) == 0)
              {
                  escape (p);
                  std::free (p);
              }
          },
          2, 0 },
        { "aligned_alloc, free",
          [] {
              auto* p = aligned_alloc (64, 256);
              escape (p);
              std::free (p);
          },
          2, 0 },
        { "memalign, free",
          [] {
              auto* p = memalign (64, 256);
              escape (p);
              std::free (p);
          },
          2, 0 },
        { "free of null", [] { std::free (nullptr); }, 0, 0 },
        { "new, delete",
          [] {
              auto* p = new int (1);
              escape (p);
              delete p;
          },
          2, 0 },
        { "new[], delete[]",
          [] {
              auto* p = new float[100];
              escape (p);
              delete[] p;
          },
          2, 0 },
        { "aligned new, delete",
          [] {
              auto* p = new Aligned();
              escape (p);
              delete p;
          },
          2, 0 },
        { "nothrow new, delete",
          [] {
              auto* p = new (std::nothrow) double[8];
              escape (p);
              delete[] p;
          },
          2, 0 },
        { "std::vector",
          [] {
              std::vector<float> v (1000);
              escape (v.data());
          },
          2, 0 },
        { "juce::HeapBlock",
          [] {
              juce::HeapBlock<float> h (1000);
              escape (h.get());
          },
          2, 0 },
        { "std::mutex", [&mutex] { const std::lock_guard<std::mutex> lock (mutex); }, 0, 1 },
        { "std::mutex::try_lock",
          [&mutex] {
              if (mutex.try_lock())
                  mutex.unlock();
          },
          0, 1 },
        { "juce::CriticalSection", [&criticalSection] { const juce::ScopedLock lock (criticalSection); }, 0, 1 },
        { "juce::SpinLock",
          [] {
              juce::SpinLock spin;
              const juce::SpinLock::ScopedLockType lock (spin);
          },
          0, 0 },
    };

    for (const auto& c : cases)
    {
        const auto calls = runOnAudioThread (c.call);
        EXPECT_EQ (calls.heap, c.heap) << c.name;
        EXPECT_EQ (calls.locks, c.locks) << c.name;

        if (c.heap + c.locks > 0)
        {
            EXPECT_TRUE (calls.firstCall.isNotEmpty()) << c.name;
        }
    }
}

TEST_F (AudioThreadCallsTest, CounterIgnoresOtherThreads)
{
    std::atomic<bool> armed { false };
    std::atomic<bool> done { false };

    std::thread other ([&] {
        while (! armed.load())
            std::this_thread::yield();

        for (int i = 0; i < 100; ++i)
        {
            auto* v = new std::vector<int> (10);
            escape (v);
            delete v;
        }

        std::mutex m;
        m.lock();
        m.unlock();
        done.store (true);
    });

    const auto calls = runOnAudioThread ([&] {
        armed.store (true);

        while (! done.load())
            std::this_thread::yield();
    });
    other.join();

    expectNoHeapOrLockCalls (calls);
}

//==============================================================================
namespace
{
struct Spec
{
    const char* name;
    double sampleRate;
    int blockSize;
    double nextSampleRate;
    int nextBlockSize;
};

std::ostream& operator<< (std::ostream& os, const Spec& s)
{
    return os << s.name;
}

class ProcessingCallsTest : public AudioThreadCallsTest, public ::testing::WithParamInterface<Spec>
{
};
} // namespace

TEST_P (ProcessingCallsTest, ProcessBlockThroughLoadsClearsAndPrepares)
{
    const auto spec = GetParam();
    const FilterFiles files;
    HostedProcessor host;
    auto& p = host.processor;

    host.prepare (spec.sampleRate, spec.blockSize);
    p.engines[0]->setFile (files.shortWav.getFullPathName());
    p.engines[1]->setFile (files.monoWav.getFullPathName());
    p.engines[2]->setFile (files.longWav.getFullPathName());
    p.engines[3]->setFile (files.otherRateWav.getFullPathName());

    for (int n = 0; n < 4; ++n)
        ASSERT_TRUE (p.engines[(size_t) n]->hasFilter()) << n;

    // The longest filters are stored at 48 kHz; latencies count the host's samples.
    const auto atHostRate = [&] (int samplesAt48k) { return juce::roundToInt (samplesAt48k * spec.sampleRate / 48000.0); };
    ASSERT_EQ (p.getLatencySamples(), atHostRate (1500));
    host.expectAllLoadedSlotsReady();

    {
        SCOPED_TRACE ("four slots loaded");
        expectNoHeapOrLockCalls (host.play());
        EXPECT_GT (host.outputEnergy, 0.0);
    }

    // A longer latency moves every slot's alignment past what its delay line held so far; the
    // very first block after it is played without any warm-up.
    p.engines[4]->setFile (files.laterWav.getFullPathName());
    ASSERT_EQ (p.getLatencySamples(), atHostRate (4000));
    host.expectAllLoadedSlotsReady();

    {
        SCOPED_TRACE ("a longer latency loaded");
        expectNoHeapOrLockCalls (host.play());
        EXPECT_GT (host.outputEnergy, 0.0);
    }

    p.engines[1]->clearFilter();
    p.engines[4]->clearFilter();
    ASSERT_EQ (p.getLatencySamples(), atHostRate (1500));

    {
        SCOPED_TRACE ("two slots cleared");
        expectNoHeapOrLockCalls (host.play());
        EXPECT_GT (host.outputEnergy, 0.0);
    }

    // Prepared again for another rate and block size: every loaded slot reloads its file.
    host.prepare (spec.nextSampleRate, spec.nextBlockSize);
    host.expectAllLoadedSlotsReady();

    {
        SCOPED_TRACE ("prepared again");
        expectNoHeapOrLockCalls (host.play());
        EXPECT_GT (host.outputEnergy, 0.0);
    }
}

TEST_P (ProcessingCallsTest, EngineProcessWetDryAndOffline)
{
    const auto spec = GetParam();
    const FilterFiles files;
    PallimoAudioProcessor owner;
    auto& engine = *owner.engines[0];

    const juce::dsp::ProcessSpec processSpec { spec.sampleRate, (juce::uint32) spec.blockSize, 2 };
    owner.setRateAndBufferSizeDetails (spec.sampleRate, spec.blockSize);
    engine.prepare (processSpec);

    auto input = noise (2, spec.blockSize, 11);
    juce::AudioBuffer<float> io (2, spec.blockSize);
    auto energy = 0.0;

    // Enough blocks to hear the convolved signal through the longest alignment below.
    const auto numBlocks = juce::jmax (100, 24000 / spec.blockSize);

    const auto playBlocks = [&] {
        energy = 0.0;

        for (int b = 0; b < numBlocks; ++b)
        {
            const auto numSamples = b % 3 == 2 ? spec.blockSize / 3 + 1 : spec.blockSize;
            owner.setNonRealtime ((b / 17) % 2 == 1);

            for (int ch = 0; ch < 2; ++ch)
                io.copyFrom (ch, 0, input, ch, 0, numSamples);

            const auto block = juce::dsp::AudioBlock<float> (io).getSubBlock (0, (size_t) numSamples);
            engine.process (block, b % 4 == 3);

            const auto& out = engine.getOutputBuffer();

            for (int i = 0; i < numSamples; ++i)
                energy += (double) out.getSample (0, i) * (double) out.getSample (0, i);
        }

        owner.setNonRealtime (false);
    };

    const struct
    {
        const char* name;
        std::function<void()> change;
    } steps[] {
        { "long filter", [&] { engine.setFile (files.longWav.getFullPathName()); } },
        { "alignment grown", [&] { engine.setAlignmentDelay (2500.0f); } },
        { "short filter", [&] { engine.setFile (files.shortWav.getFullPathName()); } },
        { "alignment grown further", [&] { engine.setAlignmentDelay (9000.0f); } },
        { "alignment shrunk", [&] { engine.setAlignmentDelay (10.0f); } },
        { "filter at another rate", [&] { engine.setFile (files.otherRateWav.getFullPathName()); } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.change();
        ASSERT_TRUE (engine.hasFilter());
        ASSERT_FALSE (engine.isLoading());

        expectNoHeapOrLockCalls (runOnAudioThread (playBlocks));
        EXPECT_GT (energy, 0.0);
    }

    // A cleared engine outputs silence, and gets there without a heap call either.
    engine.clearFilter();
    expectNoHeapOrLockCalls (runOnAudioThread (playBlocks));
    EXPECT_EQ (energy, 0.0);
}

// Hosts may promise blocks longer than the convolutions take in one piece; such blocks are
// convolved in pieces, with no heap call, and exactly as in one go.
TEST_F (AudioThreadCallsTest, LongBlocksConvolveInPiecesWithoutHeapCalls)
{
    constexpr int blockSize = 20000;
    constexpr int numBlocks = 8;

    // Sparse, so that the expected output is a sum of delayed copies, and long enough to be
    // partitioned with a non-uniform head.
    struct Tap
    {
        int delay;
        float gain;
    };

    constexpr Tap taps[] { { 100, 0.5f }, { 8500, -0.25f }, { 139000, 0.125f } };

    juce::AudioBuffer<float> ir (2, 140000);
    ir.clear();

    for (const auto& tap : taps)
        for (int ch = 0; ch < 2; ++ch)
            ir.setSample (ch, tap.delay, tap.gain);

    const TemporaryFolder folder;
    const auto wav = folder.file ("sparse.wav");
    writeWav (wav, ir, 48000.0);

    PallimoAudioProcessor owner;
    auto& engine = *owner.engines[0];
    owner.setRateAndBufferSizeDetails (48000.0, blockSize);
    engine.prepare ({ 48000.0, (juce::uint32) blockSize, 2 });
    engine.setFile (wav.getFullPathName());
    ASSERT_TRUE (engine.hasFilter());

    auto input = noise (2, blockSize * numBlocks, 21);
    juce::AudioBuffer<float> output (2, input.getNumSamples());

    const auto calls = runOnAudioThread ([&] {
        const juce::dsp::AudioBlock<float> whole (input);

        for (int b = 0; b < numBlocks; ++b)
        {
            engine.process (whole.getSubBlock ((size_t) (b * blockSize), blockSize), false);

            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, b * blockSize, engine.getOutputBuffer(), ch, 0, blockSize);
        }
    });
    expectNoHeapOrLockCalls (calls);

    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < output.getNumSamples(); ++n)
        {
            auto expected = 0.0f;

            for (const auto& tap : taps)
                if (n >= tap.delay)
                    expected += tap.gain * input.getSample (ch, n - tap.delay);

            ASSERT_NEAR (output.getSample (ch, n), expected, 1e-4f) << ch << ", " << n;
        }
}

INSTANTIATE_TEST_SUITE_P (Specs,
                          ProcessingCallsTest,
                          ::testing::Values (Spec { "Rate48k_Block512", 48000.0, 512, 44100.0, 256 },
                                             Spec { "Rate44k1_Block64", 44100.0, 64, 48000.0, 480 },
                                             Spec { "Rate96k_Block2048", 96000.0, 2048, 48000.0, 1024 },
                                             Spec { "Rate48k_Block4096", 48000.0, 4096, 96000.0, 16384 }),
                          [] (const ::testing::TestParamInfo<Spec>& specInfo) { return std::string (specInfo.param.name); });
