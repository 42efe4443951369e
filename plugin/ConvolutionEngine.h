#pragma once

#include "convolution/PartitionedConvolver.h"
#include "loading/IRSet.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <mutex>
#include <optional>

class PallimoAudioProcessor;

/**
    One filter bank of the plug-in: an installed filter set, one convolution per path, and the
    delay lines that keep every path, and the dry copy of its input, in time.

    Loading runs on the message thread. The audio thread never waits: it marks the engine busy and
    skips the block while a load, clear or prepare has marked the engine loading, and those wait
    for the block in flight to finish before they change anything.

    Until the first prepare the host's rate is only provisional: a zip that holds no entry at it
    keeps its path and is loaded at the first prepare.
*/
class ConvolutionEngine : public juce::AsyncUpdater
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** A filter set was installed. */
        virtual void filterLoaded (const IRSet& filterSet) = 0;

        /** A load failed; the message is the text to show the user. */
        virtual void filterLoadFailed (const juce::String& message) = 0;

        /** The bank with the given index was cleared. */
        virtual void filterCleared (int bankIndex) = 0;
    };

    ConvolutionEngine (PallimoAudioProcessor& owner, int index);
    ~ConvolutionEngine() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Asks for a file to be loaded: at once on the message thread, later from any other thread.
        Requests made before the load runs are coalesced into one load of the latest path.
    */
    void setFile (const juce::String& path);

    /** Sizes the engine for the process spec and reloads its file: the latest one asked for, once
        that load has ended, or else the installed set's.
    */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Convolves one block into the output buffer, or gives the dry signal: on each output channel
        that channel's own input, delayed by the latency and the alignment. Audio thread.
    */
    void process (const juce::dsp::AudioBlock<float>& block, bool dry);

    void clearFilter();

    /** Waits for a posted load that is running to end, and lets none run later. The owner calls
        this first as it is destroyed, which a host may do on another thread than the message thread.
    */
    void shutDown();

    bool hasFilter() const;
    bool isLoading() const noexcept { return loading.load(); }
    float getLatency() const noexcept { return latency.load(); }
    /** Stores the alignment; a delay longer than any before grows the alignment and dry lines
        here. False, and nothing changed, when there is no room for them. Message thread.
    */
    bool setAlignmentDelay (float samples);
    float getAlignmentDelay() const noexcept { return alignment.load(); }
    float getAutoGainDb() const noexcept { return autoGain.load(); }
    const juce::AudioBuffer<float>& getOutputBuffer() const noexcept { return outputBuffer; }
    const IRSet& getFilterSet() const noexcept { return filterSet; }
    /** The installed set's file, or the file that waits for the first prepare, or the missing
        file that a slot without a filter keeps. Any thread.
    */
    juce::String getLoadedFile() const;
    /** The file that was missing when this slot, holding no filter, was asked to load it: the slot
        keeps it as its file until a filter is installed or the slot is cleared. Empty when there
        is none. Any thread.
    */
    juce::String getMissingFile() const;
    int getIndex() const noexcept { return index; }

    juce::AudioParameterFloat* gainParameter = nullptr;
    juce::AudioParameterFloat* reqTransBandParameter = nullptr;
    juce::AudioParameterFloat* reqAttenParameter = nullptr;
    juce::AudioParameterChoice* reqPhaseParameter = nullptr;

private:
    using DelayLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;

    /** One load for the dispatcher: a requested file, or the reload that a prepare asked for. */
    struct PendingLoad
    {
        juce::String path;
        bool isReload = false;
        bool isDeferred = false;
        int preparationsBefore = 0;
    };

    void handleAsyncUpdate() override;
    /** Runs the dispatcher now on the message thread, or later from any other thread. */
    void dispatchLoads();
    /** Runs the loads asked for, one after another, until none is left. Message thread. */
    void runLoads();
    /** The next load to run; none once every request and prepare has been served. */
    std::optional<PendingLoad> takeNextLoad();
    /** Loads the file with the loader of its kind and installs the set it makes, or reports why
        there is none. True when a set was installed. Message thread.
    */
    bool loadFile (const juce::String& path);
    /** The process spec that a load's budget counts with. */
    juce::dsp::ProcessSpec preparedSpec() const;
    /** Installs the set and reports it, or reports the message when there is no memory for it. */
    bool installFilterSet (IRSet&& newSet, const juce::String& failureMessage);

    void applyFilterSet (IRSet&& newSet);
    void rebuildPaths();
    void notifyFilterLoaded();
    void notifyLoadFailed (const juce::String& message);

    /** Marks the engine loading and waits for the block in flight, if any, to end. */
    void beginChange();

    /** Grows the alignment and dry lines, if they are shorter, to hold these delays on this many
        channels. False when that would take more than a load's allowance or there is no memory
        for it; the lines are then as they were. Message thread.
    */
    bool reserveDelays (float alignmentSamples, float drySamples, int numChannels);

    static void setPathDelay (DelayLine& line, double delayMs, double sampleRate);
    static void followDelay (DelayLine& line, float samples);

    PallimoAudioProcessor& owner;
    const int index;

    // Guards the request and prepare bookkeeping below and the installed set's path.
    juce::CriticalSection pathLock;
    juce::String requestedPath;
    bool requestPending = false;
    // A zip that holds no entry at the provisional rate, to be loaded at the first prepare.
    juce::String deferredPath;
    // See getMissingFile().
    juce::String missingPath;
    int preparations = 0;
    // The preparations counted when the last successful load, or the last reload, began.
    int preparationsServed = 0;
    // Message thread: the running load began before the first prepare, at a rate not yet the host's.
    bool loadingAtProvisionalRate = false;

    // Keeps prepare() on a host thread and the message thread's changes apart.
    juce::CriticalSection changeLock;

    // Held while a posted dispatch runs, so that shutDown() waits for one that has begun.
    std::mutex dispatchMutex;
    bool isShutDown = false;

    juce::ListenerList<Listener> listeners;

    IRSet filterSet;
    bool filterSetIsEmpty = true;

    std::vector<std::unique_ptr<PartitionedConvolver>> convolutions;

    std::atomic<float> latency { 0.0f };
    std::atomic<float> alignment { 0.0f };
    std::atomic<float> autoGain { 1.0f };
    std::atomic<bool> loading { false };
    std::atomic<bool> busy { false };
    std::atomic<bool> realigning { false };

    juce::dsp::ProcessSpec spec { 44100.0, 1024, 2 };
    juce::uint32 pathsBlockSize = 0;

    // Delays each output channel's own input by the latency and the alignment, for the dry signal,
    // and each output channel of the convolved signal by the alignment.
    DelayLine dryDelay;
    DelayLine alignmentDelay;
    std::vector<std::unique_ptr<DelayLine>> inputDelays;
    std::vector<std::unique_ptr<DelayLine>> outputDelays;

    juce::AudioBuffer<float> outputBuffer;
    juce::AudioBuffer<float> dryBuffer;
    juce::AudioBuffer<float> workBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConvolutionEngine)
};
