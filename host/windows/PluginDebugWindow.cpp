/*
 * Logs the processor's parameter changes and gestures. The listener callbacks may run on any
 * thread, including the audio thread, so they only push a small event into the queue and count the
 * events it refuses. Every 25 ms a timer on the message thread takes the queued events, turns each
 * into a text line with the parameter's name and value text, trims the oldest lines and refreshes
 * the list box that paints them. The lines array is touched only on the message thread; the queue
 * and the drop counter are all it shares with other threads.
 */
#include "PluginDebugWindow.h"

namespace
{
// This is also the cap on how many events one timer update takes.
constexpr int queueCapacity = 16384;
constexpr int updateIntervalMs = 25;
// Once there are more than 400 lines, the oldest are removed down to 300 before the update's new
// lines go in. For example, with 401 lines the first 101 go.
constexpr int maxLinesBeforeTrim = 400;
constexpr int linesKeptAfterTrim = 300;
// Parameter names are cut to 30 characters by getName, so long names keep lines short.
constexpr int maxNameLength = 30;

// Gives, for example: gesture "Cutoff" [2]: start
juce::String logLine (const juce::String& kind, const juce::AudioProcessorParameter& parameter, const juce::String& detail)
{
    return kind + " " + parameter.getName (maxNameLength).quoted() + " [" + juce::String (parameter.getParameterIndex()) + "]: " + detail;
}
} // namespace

PluginDebugWindow::PluginDebugWindow (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p), processor (p), queue (queueCapacity)
{
    setSize (500, 200);
    addAndMakeVisible (list);

    // Each parameter present now is listened to; the destructor walks the same array to remove the
    // listener again.
    for (auto* parameter : processor.getParameters())
        parameter->addListener (this);

    lines.add ("Parameter debug log started");
    list.updateContent();
    startTimer (updateIntervalMs);
}

PluginDebugWindow::~PluginDebugWindow()
{
    // Removing the listener waits for a call in progress on another thread to end.
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);
}

void PluginDebugWindow::resized()
{
    list.setBounds (getLocalBounds());
}

void PluginDebugWindow::parameterValueChanged (int parameterIndex, float newValue)
{
    // This may run on the audio thread, so it does nothing but queue the event.
    record ({ ParameterEventQueue::Type::valueChange, parameterIndex, newValue });
}

void PluginDebugWindow::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    // Gesture events carry no value; 0 fills the field.
    record ({ gestureIsStarting ? ParameterEventQueue::Type::gestureStart : ParameterEventQueue::Type::gestureEnd, parameterIndex, 0.0f });
}

void PluginDebugWindow::record (const ParameterEventQueue::Event& event) noexcept
{
    // Relaxed order is enough, since only the total is read, and later.
    if (! queue.push (event))
        numDropped.fetch_add (1, std::memory_order_relaxed);
}

juce::String PluginDebugWindow::describe (const ParameterEventQueue::Event& event) const
{
    // The index is looked up in the processor's current parameter array. An index with no
    // parameter gives nullptr, and the empty line returned for it is skipped by timerCallback.
    const auto* parameter = processor.getParameters()[event.parameterIndex];

    if (parameter == nullptr)
        return {};

    switch (event.type)
    {
        case ParameterEventQueue::Type::valueChange:
            // Shows the parameter's own text for the value and the normalised value to four
            // decimals.
            return logLine ("parameter change", *parameter,
                            parameter->getText (event.value, 1024).quoted() + " (" + juce::String (event.value, 4) + ")");

        case ParameterEventQueue::Type::gestureStart:
            return logLine ("gesture", *parameter, "start");

        case ParameterEventQueue::Type::gestureEnd:
            return logLine ("gesture", *parameter, "end");
    }

    // Only reached for a type value outside the three listed.
    return {};
}

void PluginDebugWindow::timerCallback()
{
    ParameterEventQueue::Event event;

    // With nothing queued there is no trim and no repaint, so a drop count waits for the next
    // update that takes an event.
    if (! queue.pop (event))
        return;

    // The limit is tested before the new lines go in, so one update never drops what it brings.
    if (lines.size() > maxLinesBeforeTrim)
        lines.removeRange (0, lines.size() - linesKeptAfterTrim);

    // At most a queue's worth per update: writers that keep up with the reader must not keep it
    // here for good.
    int numTaken = 0;

    // This is a do-while because the first event was already taken by the pop above.
    do
    {
        if (const auto line = describe (event); line.isNotEmpty())
            lines.add (line);
    } while (++numTaken < queueCapacity && queue.pop (event));

    // Exchanging with 0 resets the counter, so each refused event is reported once.
    if (const auto dropped = numDropped.exchange (0, std::memory_order_relaxed); dropped > 0)
        lines.add (juce::String (dropped) + " parameter changes came too fast to be logged");

    list.updateContent();
    // Keeps the newest line in view.
    list.scrollToEnsureRowIsOnscreen (lines.size() - 1);
}

int PluginDebugWindow::getNumRows()
{
    return lines.size();
}

void PluginDebugWindow::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool)
{
    g.setColour (getLookAndFeel().findColour (juce::TextEditor::textColourId));

    // Guards against rows the list box asks for beyond the current lines.
    if (juce::isPositiveAndBelow (rowNumber, lines.size()))
        g.drawText (lines[rowNumber], 0, 0, width, height, juce::Justification::centredLeft, true);
}
