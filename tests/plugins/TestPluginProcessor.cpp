/*
 * Gives each test plug-in the answers of a plain effect: the name passed in, no MIDI, no tail and
 * no editor. It has one program at index 0 with an empty name, and its saved state is always
 * empty, so a derived plug-in overrides only what its test needs.
 */
#include "TestPluginProcessor.h"

TestPluginProcessor::TestPluginProcessor (const juce::String& pluginName, const BusesProperties& buses)
    : AudioProcessor (buses), name (pluginName)
{
}

const juce::String TestPluginProcessor::getName() const
{
    return name;
}

void TestPluginProcessor::prepareToPlay (double, int) {}

void TestPluginProcessor::releaseResources() {}

bool TestPluginProcessor::acceptsMidi() const
{
    return false;
}

bool TestPluginProcessor::producesMidi() const
{
    return false;
}

double TestPluginProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool TestPluginProcessor::hasEditor() const
{
    return false;
}

juce::AudioProcessorEditor* TestPluginProcessor::createEditor()
{
    return nullptr;
}

int TestPluginProcessor::getNumPrograms()
{
    return 1;
}

int TestPluginProcessor::getCurrentProgram()
{
    return 0;
}

void TestPluginProcessor::setCurrentProgram (int) {}

const juce::String TestPluginProcessor::getProgramName (int)
{
    return {};
}

void TestPluginProcessor::changeProgramName (int, const juce::String&) {}

void TestPluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // reset empties the block, so whatever the caller passed in is dropped and the saved state has
    // zero bytes.
    destData.reset();
}

void TestPluginProcessor::setStateInformation (const void*, int) {}
