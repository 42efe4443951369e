#pragma once

#include "ConvolutionEngine.h"
#include "HostBypassDelay.h"
#include "meter/LevelMeterSource.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <mutex>

extern const juce::String filterIndexID;
extern const juce::String bypassID;
extern const juce::String masterTrimID;
extern const juce::String transitionBandID;
extern const juce::String stopBandID;

juce::String makeUseAutoGainID (int slot);
juce::String makeGainID (int slot);
juce::String makeReqTransBandID (int slot);
juce::String makeReqAttenID (int slot);
juce::String makeReqPhaseID (int slot);

/**
    The plug-in: six convolution slots, of which the host hears the selected one, with make-up
    gain, slot gain and master trim, every slot kept aligned to the longest filter latency.
*/
class PallimoAudioProcessor : public juce::AudioProcessor, public ConvolutionEngine::Listener
{
public:
    static constexpr int numSlots = 6;

    PallimoAudioProcessor();
    ~PallimoAudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==============================================================================
    const juce::String getName() const override { return "Velunda"; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;
    /** The host's own bypass: the input, delayed by the reported latency. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // Hosts show a blank program list, and VST3 validation rejects a program, without a name.
    const juce::String getProgramName (int) override { return "Velunda"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    void filterLoaded (const IRSet& filterSet) override;
    void filterLoadFailed (const juce::String& message) override;
    void filterCleared (int slot) override;

    /** The log file this instance writes to. */
    juce::File getLogFile() const;

    juce::AudioFormatManager formatManager;
    juce::AudioProcessorValueTreeState parameters;
    juce::AudioParameterInt* filterIndex = nullptr;

private:
    std::unique_ptr<juce::FileLogger> logger;

public:
    std::atomic<float> latency { 0.0f };

    std::array<std::unique_ptr<ConvolutionEngine>, numSlots> engines;
    foleys::LevelMeterSource meterSource;

private:
    using SlotFiles = std::array<juce::String, numSlots>;

    /** Loads the files of the restore with the given number into their slots. Message thread. */
    void restoreEngineFiles (const SlotFiles& files, juce::uint32 restore);
    void updateLatency();
    void log (const juce::String& message);
    int selectedSlot() const;
    /** Both kinds of host block: the plug-in's processing, or, while the host bypasses it, the input
        delayed by the reported latency. */
    void processHostBlock (juce::AudioBuffer<float>& buffer, bool hostBypassed);
    void processChunk (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, bool hostBypassed);

    juce::AudioParameterBool* bypass = nullptr;
    juce::AudioParameterFloat* masterTrim = nullptr;
    juce::AudioParameterFloat* stopBand = nullptr;
    juce::AudioParameterFloat* transitionBand = nullptr;
    juce::dsp::Gain<float> trimGain;
    HostBypassDelay hostBypassDelay;
    int preparedBlockSize = 0;

    // The files of restored states whose loads have not run yet, with the number of the restore
    // that asked for each: saving reports them in place of the slots' current files.
    struct PendingFile
    {
        juce::String path;
        juce::uint32 restore = 0;
    };

    juce::CriticalSection pendingFilesLock;
    std::array<PendingFile, numSlots> pendingFiles;
    juce::uint32 numRestores = 0;

    // What a posted restore reaches this processor through. The destructor clears the pointer under
    // the mutex, so a restore that is running when the host destroys this on another thread finishes
    // first, and one that runs later does nothing.
    struct RestoreTarget
    {
        std::mutex mutex;
        PallimoAudioProcessor* processor = nullptr;
    };

    const std::shared_ptr<RestoreTarget> restoreTarget = std::make_shared<RestoreTarget>();

    // Set first thing in the destructor: from then on the host is told nothing more (it may be
    // deleting the instance that stands for this processor), and a running restore loads no
    // further slot.
    std::atomic<bool> destroying { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PallimoAudioProcessor)
};
