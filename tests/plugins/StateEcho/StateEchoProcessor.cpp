/*
 * Keeps the state as an opaque byte block that setStateInformation replaces and
 * getStateInformation copies out. The gain parameter is made in the initialiser, registered in the
 * constructor and only scales the audio.
 */
#include "StateEchoProcessor.h"

namespace
{
juce::AudioParameterFloat* makeGain()
{
    return new juce::AudioParameterFloat (juce::ParameterID { "gain", 1 }, "Gain", 0.0f, 1.0f, 1.0f);
}
} // namespace

StateEchoProcessor::StateEchoProcessor()
    : TestPluginProcessor (
        "StateEcho",
        BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo()).withOutput ("Output", juce::AudioChannelSet::stereo())),
      gain (makeGain())
{
    // addParameter gives the processor ownership of the parameter, so gain stays a plain pointer
    // that this class never deletes.
    addParameter (gain);
}

bool StateEchoProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
           && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void StateEchoProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    buffer.applyGain (gain->get());
}

void StateEchoProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData = state;
}

void StateEchoProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A negative size is clamped to zero, which empties the state instead of turning into a huge
    // size_t.
    state.replaceAll (data, (size_t) juce::jmax (0, sizeInBytes));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new StateEchoProcessor();
}
