/*
 * Implements a stereo-only silent effect whose program count is fixed at build time by
 * TARSOMA_TEST_PROGRAM_COUNT. Only the current index is stored, and program names are derived from
 * the index.
 */
#include "ProgramsProcessor.h"

ProgramsProcessor::ProgramsProcessor()
    : TestPluginProcessor (
        JucePlugin_Name,
        BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo()).withOutput ("Output", juce::AudioChannelSet::stereo()))
{
}

bool ProgramsProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
           && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void ProgramsProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

int ProgramsProcessor::getNumPrograms()
{
    return TARSOMA_TEST_PROGRAM_COUNT;
}

int ProgramsProcessor::getCurrentProgram()
{
    return currentProgram;
}

void ProgramsProcessor::setCurrentProgram (int index)
{
    // Indices out of range, including negatives and the count itself, are ignored, and the current
    // program stays as it was.
    if (juce::isPositiveAndBelow (index, getNumPrograms()))
        currentProgram = index;
}

const juce::String ProgramsProcessor::getProgramName (int index)
{
    // Names count from one, so index 0 gives "Program 1". Any index is named, with no range check.
    return "Program " + juce::String (index + 1);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ProgramsProcessor();
}
