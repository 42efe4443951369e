#pragma once

#include "TestPluginProcessor.h"

/** A stereo effect whose state is whatever bytes it was last given.

    setStateInformation keeps exactly the bytes it receives and getStateInformation hands exactly
    those back, whatever they are: nothing, every byte value, megabytes. A fresh instance holds no
    bytes. The audio passes through, scaled by the "Gain" parameter (1 by default, so unchanged);
    the gain is deliberately not part of the state, which stays the caller's bytes alone.

    Seen through VST3, the framework's wrapper appends its own trailer (ending "JUCEPrivateData")
    to the component state and strips it again before the bytes reach this processor; it never
    passes on an empty state, so restoring zero bytes leaves the bytes the instance held, and it
    would take bytes that themselves end like its trailer for one.
*/
class StateEchoProcessor : public TestPluginProcessor
{
public:
    StateEchoProcessor();

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using AudioProcessor::processBlock;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

private:
    juce::AudioParameterFloat* const gain;
    juce::MemoryBlock state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StateEchoProcessor)
};
