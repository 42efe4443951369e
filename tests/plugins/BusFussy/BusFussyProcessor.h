#pragma once

#include "TestPluginProcessor.h"

/** An effect with more buses than the main pair, particular about their layouts.

    Buses, fixed (canAddBus and canRemoveBus are false in both directions):
    - inputs:  0 "Input" (main, stereo by default), 1 "Sidechain" (mono by default);
    - outputs: 0 "Output" (main, stereo by default), 1 "Aux" (stereo by default).
    All four are enabled by default.

    A layout is accepted exactly when all of these hold:
    - "Input" and "Output" are each stereo, 5.1 (AudioChannelSet::create5point1) or disabled, and
      when both are enabled they are the same set;
    - "Sidechain" is mono, stereo or disabled;
    - "Aux" is mono, stereo or disabled.
    So mono, LCR or discrete main buses are refused, as are a stereo "Input" with a 5.1 "Output"
    and a "Sidechain" or "Aux" of more than two channels.

    Seen through VST3, the host's side of the framework checks a disabled bus with the last set it
    had enabled, so disabling a bus is accepted whenever that set is.

    The main input passes through to the main output; "Aux" and any main output channel without a
    main input channel are silent.
*/
class BusFussyProcessor : public TestPluginProcessor
{
public:
    BusFussyProcessor();

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    bool canAddBus (bool isInput) const override;
    bool canRemoveBus (bool isInput) const override;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using AudioProcessor::processBlock;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BusFussyProcessor)
};
