#pragma once

#include "TestPluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace Steinberg::Vst
{
class IComponentHandler;
}

/** A plain stereo pass-through effect that makes a host's teardown of it hard, the way real plug-ins
    do:
    - latencyOnDelete: keeps the component handler the host gives it and, as its processor is
      destroyed, reports a latency change through it from a thread of its own (waiting for that
      thread), as a plug-in does whose background work ends while the host deletes it;
    - readyRunLoop: has an editor that, while it is open, keeps a descriptor of its own registered
      in the host's run loop, with data on it that nobody reads, so that every pass of the host's
      event loop calls the run loop for it (a plug-in whose window is busy at every moment).
*/
class TeardownProcessor : public TestPluginProcessor, public juce::VST3ClientExtensions
{
public:
    enum class Behaviour
    {
        latencyOnDelete,
        readyRunLoop
    };

    TeardownProcessor (const juce::String& pluginName, Behaviour behaviour);
    ~TeardownProcessor() override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using AudioProcessor::processBlock;

    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    void setIComponentHandler (Steinberg::FUnknown* handler) override;

private:
    const Behaviour behaviour;
    Steinberg::Vst::IComponentHandler* componentHandler = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TeardownProcessor)
};
