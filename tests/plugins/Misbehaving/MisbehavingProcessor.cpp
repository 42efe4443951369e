/*
 * Carries out each Behaviour inside the constructor, so the fault happens while the processor is
 * still being made. Otherwise the processor is a silent effect that accepts only stereo in and
 * out.
 */
#include "MisbehavingProcessor.h"

#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace
{
void misbehave (MisbehavingProcessor::Behaviour behaviour)
{
    switch (behaviour)
    {
        case MisbehavingProcessor::Behaviour::crash:
            // raise delivers SIGSEGV before returning, so the break is reached only if an
            // installed handler returns.
            std::raise (SIGSEGV);
            break;

        case MisbehavingProcessor::Behaviour::abort:
            std::abort();

        case MisbehavingProcessor::Behaviour::hang:
            // A timeout of -1 waits without limit, and nothing else can reach this temporary
            // event, so the constructor never returns.
            juce::WaitableEvent().wait (-1);
            break;

        case MisbehavingProcessor::Behaviour::slow:
            juce::Thread::sleep (MisbehavingProcessor::slowStartMs);
            break;

        case MisbehavingProcessor::Behaviour::throwException:
            // The exception leaves the constructor, so no processor object is completed.
            throw std::runtime_error ("ThrowOnScan refuses to be made");
    }
}
} // namespace

MisbehavingProcessor::MisbehavingProcessor (const juce::String& pluginName, Behaviour behaviour)
    : TestPluginProcessor (
        pluginName,
        BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo()).withOutput ("Output", juce::AudioChannelSet::stereo()))
{
    misbehave (behaviour);
}

bool MisbehavingProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
           && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void MisbehavingProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
