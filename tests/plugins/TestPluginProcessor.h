#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The common ground of the small plug-ins that the host's tests load as real VST3 bundles.

    Each test plug-in has one job that a test relies on (an exact state, a fussy set of buses, ...);
    this base answers everything else the way a plain effect does: no MIDI, no tail, no editor, one
    unnamed program and an empty state. A plug-in overrides only what its job needs.
*/
class TestPluginProcessor : public juce::AudioProcessor
{
public:
    TestPluginProcessor (const juce::String& pluginName, const BusesProperties& buses);

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    bool acceptsMidi() const override;
    bool producesMidi() const override;
    double getTailLengthSeconds() const override;

    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

private:
    const juce::String name;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TestPluginProcessor)
};
