#pragma once

#include "TestPluginProcessor.h"

/** A stereo pass-through effect with TARSOMA_TEST_PROGRAM_COUNT programs, named "Program 1",
    "Program 2" and so on; the first is current when it starts. Built twice: "FewPrograms" with 3
    and "ManyPrograms" with 100.

    Seen through VST3, the framework's wrapper offers a program list only for more than one program,
    and the host's side then changes programs through the list's parameter.
*/
class ProgramsProcessor : public TestPluginProcessor
{
public:
    ProgramsProcessor();

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using AudioProcessor::processBlock;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;

private:
    int currentProgram = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgramsProcessor)
};
