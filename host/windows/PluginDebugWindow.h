#pragma once

#include "ParameterEventQueue.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

/** The "Debug" window's editor: a log of the processor's parameter changes and change gestures,
    one line each, newest last.

    Plug-ins report parameters from any thread, the audio thread included, so the listener only
    records the event in a lock-free queue; the message thread writes the lines from there a few
    dozen times a second. The list keeps between 300 and about 400 lines, so a window left open
    under heavy automation stays small.
*/
class PluginDebugWindow : public juce::AudioProcessorEditor,
                          private juce::AudioProcessorParameter::Listener,
                          private juce::ListBoxModel,
                          private juce::Timer
{
public:
    explicit PluginDebugWindow (juce::AudioProcessor& processor);
    ~PluginDebugWindow() override;

    void resized() override;

    /** The lines shown, oldest first. */
    const juce::StringArray& getLines() const noexcept { return lines; }

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    int getNumRows() override;
    void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;

    void timerCallback() override;

    void record (const ParameterEventQueue::Event& event) noexcept;
    juce::String describe (const ParameterEventQueue::Event& event) const;

    juce::AudioProcessor& processor;
    juce::ListBox list { "Log", this };
    juce::StringArray lines;
    ParameterEventQueue queue;
    std::atomic<int> numDropped { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginDebugWindow)
};
