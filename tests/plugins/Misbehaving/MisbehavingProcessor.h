#pragma once

#include "TestPluginProcessor.h"

/** A plain stereo effect that fails the way broken real plug-ins fail while a host scans them.

    A host's scan asks the plug-in's factory for its classes and creates the component of each to
    count its buses; the framework's wrapper makes the processor there. Each plug-in built from
    this class misbehaves in that constructor:
    - crash: a segmentation fault (SIGSEGV);
    - abort: std::abort (SIGABRT);
    - hang: waits for ever on an event nobody signals;
    - slow: takes two seconds, then is an ordinary effect that the scan finds;
    - throw: throws a C++ exception, which leaves through the factory's call into the host.
*/
class MisbehavingProcessor : public TestPluginProcessor
{
public:
    enum class Behaviour
    {
        crash,
        abort,
        hang,
        slow,
        throwException
    };

    MisbehavingProcessor (const juce::String& pluginName, Behaviour behaviour);

    /** How long the slow one takes to come up. */
    static constexpr int slowStartMs = 2000;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using AudioProcessor::processBlock;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MisbehavingProcessor)
};
