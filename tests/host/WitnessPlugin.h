#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** A plug-in instance made in the test's own process, for what no built plug-in shows: it counts
    how many instances were deleted while an editor of theirs still existed, its editor is resizable
    within limits of its own, one of its parameters has a name longer than 30 characters, it adds
    and removes buses in both directions (an add can be made to fail, outputs can be limited), and
    it counts how often it was prepared and released.
*/
class WitnessPlugin : public juce::AudioPluginInstance
{
public:
    static constexpr int editorMinWidth = 250, editorMinHeight = 150, editorMaxWidth = 600, editorMaxHeight = 450;
    static constexpr const char* longParameterName = "A parameter whose name runs past thirty characters";

    WitnessPlugin();
    ~WitnessPlugin() override;

    /** Instances deleted while their active editor still existed, over the whole test run. */
    static std::atomic<int> deletedBeforeEditor;

    /** Makes addBus fail although canAddBus says yes. */
    bool failAdds = false;

    /** Output buses of more channels are refused (inputs take up to 8). */
    int maxOutputChannels = 8;

    juce::AudioProcessorParameter* const level;
    juce::AudioProcessorParameter* const longNamed;

    void fillInPluginDescription (juce::PluginDescription& description) const override;

    const juce::String getName() const override { return "Witness"; }
    /** How often the plug-in was prepared and released, and its input channels when last prepared. */
    int timesPrepared = 0, timesReleased = 0, inputsWhenPrepared = 0;

    void prepareToPlay (double, int) override
    {
        ++timesPrepared;
        inputsWhenPrepared = getTotalNumInputChannels();
    }

    void releaseResources() override { ++timesReleased; }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using AudioProcessor::processBlock;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    bool canAddBus (bool) const override { return true; }
    bool canRemoveBus (bool) const override { return true; }
    bool canApplyBusCountChange (bool isInput, bool isAdding, BusProperties& properties) override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WitnessPlugin)
};
