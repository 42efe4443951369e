/*
 * Implements the layout rules described for BusFussyProcessor. Two helper predicates say which
 * sets a main bus and a side bus may take, and isBusesLayoutSupported combines them with the bus
 * counts. The bus counts stay fixed because every add and remove is refused. processBlock relies
 * on the main input and output sharing the buffer's first channels, so it clears only the output
 * channels that have no input behind them, plus the whole aux output.
 */
#include "BusFussyProcessor.h"

namespace
{
bool isMainSet (const juce::AudioChannelSet& set)
{
    return set.isDisabled() || set == juce::AudioChannelSet::stereo() || set == juce::AudioChannelSet::create5point1();
}

bool isSideSet (const juce::AudioChannelSet& set)
{
    return set.isDisabled() || set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}
} // namespace

BusFussyProcessor::BusFussyProcessor()
    : TestPluginProcessor ("BusFussy",
                           BusesProperties()
                               .withInput ("Input", juce::AudioChannelSet::stereo())
                               .withInput ("Sidechain", juce::AudioChannelSet::mono())
                               .withOutput ("Output", juce::AudioChannelSet::stereo())
                               .withOutput ("Aux", juce::AudioChannelSet::stereo()))
{
}

bool BusFussyProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Any layout with an added or removed bus in either direction is refused, in line with
    // canAddBus and canRemoveBus answering false.
    if (layouts.inputBuses.size() != 2 || layouts.outputBuses.size() != 2)
        return false;

    const auto& mainIn = layouts.getChannelSet (true, 0);
    const auto& mainOut = layouts.getChannelSet (false, 0);

    // A disabled main bus on either side lifts the match rule: a disabled input with a 5.1 output
    // passes, while stereo in with 5.1 out fails.
    return isMainSet (mainIn) && isMainSet (mainOut) && (mainIn.isDisabled() || mainOut.isDisabled() || mainIn == mainOut)
           && isSideSet (layouts.getChannelSet (true, 1)) && isSideSet (layouts.getChannelSet (false, 1));
}

bool BusFussyProcessor::canAddBus (bool) const
{
    return false;
}

bool BusFussyProcessor::canRemoveBus (bool) const
{
    return false;
}

void BusFussyProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The main buses share the buffer's first channels, so the input is already in the output.
    const auto mainIn = getChannelCountOfBus (true, 0);
    auto mainOut = getBusBuffer (buffer, false, 0);

    // With matching main sets this loop does nothing; with a disabled main input, mainIn is 0 and
    // every main output channel is cleared.
    for (int channel = mainIn; channel < mainOut.getNumChannels(); ++channel)
        mainOut.clear (channel, 0, mainOut.getNumSamples());

    getBusBuffer (buffer, false, 1).clear();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new BusFussyProcessor();
}
