#pragma once

#include "PallimoAudioProcessor.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace editor_testing
{

constexpr double testRate = 48000.0;
constexpr int testBlock = 512;

/** Every component below the root, depth first, whose type is T and that passes the test. */
template <typename T>
std::vector<T*> findAll (juce::Component& root, const std::function<bool (T&)>& accept = {})
{
    std::vector<T*> found;

    for (auto* child : root.getChildren())
    {
        if (auto* typed = dynamic_cast<T*> (child))
            if (! accept || accept (*typed))
                found.push_back (typed);

        for (auto* below : findAll<T> (*child, accept))
            found.push_back (below);
    }

    return found;
}

/** The direct children of the root whose type is T, in z-order (back to front). */
template <typename T>
std::vector<T*> childrenOfType (juce::Component& root)
{
    std::vector<T*> found;

    for (auto* child : root.getChildren())
        if (auto* typed = dynamic_cast<T*> (child))
            found.push_back (typed);

    return found;
}

/** The one direct child of type T that passes the test, or null (and a test failure). */
template <typename T>
T* findChild (juce::Component& root, const std::function<bool (T&)>& accept = {})
{
    T* result = nullptr;
    auto count = 0;

    for (auto* child : root.getChildren())
        if (auto* typed = dynamic_cast<T*> (child))
            if (! accept || accept (*typed))
            {
                result = typed;
                ++count;
            }

    if (count != 1)
        ADD_FAILURE() << count << " children of the wanted kind instead of one";

    return count == 1 ? result : nullptr;
}

juce::Label* findLabel (juce::Component& root, const juce::String& text);
bool takesClicks (const juce::Component& component);

/** The image a drawable button shows now (its drawn child), or a null image. */
juce::Image drawnImage (juce::DrawableButton& button);

/** The opacity with which the button shows that image. */
float drawnOpacity (juce::DrawableButton& button);

/** Makes a look and feel the default for the scope, as the editor does for its lifetime. */
template <typename LookAndFeelType>
struct ScopedDefaultLookAndFeel
{
    ScopedDefaultLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    ~ScopedDefaultLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    LookAndFeelType lookAndFeel;
};
juce::Component* findNamed (juce::Component& root, const juce::String& name);

/** A processor prepared at 48 kHz in 512-sample blocks, with its main buses in the given layout. */
std::unique_ptr<PallimoAudioProcessor> makeProcessor (const juce::AudioChannelSet& layout = juce::AudioChannelSet::stereo());

/** Writes a stereo filter whose peak lies at the given sample, so that its latency is that index. */
juce::File writeStereoFilter (const juce::File& file, int length = 256, int peakIndex = 10);

/** Writes a ".cfg" set of four paths (a stereo cross-feed) with its WAV beside it. */
juce::File writeFourPathCfg (const juce::File& folder);

/** Loads a file into a bank and fails the test unless it ends up holding a filter. */
void loadFilter (PallimoAudioProcessor& processor, int bank, const juce::File& file);

/** A file that the loaders refuse with a message: a ".wav" that is not audio. */
juce::File writeBrokenWav (const juce::File& file);

/** What a host hears of the parameters: values, gestures, by parameter ID. */
class HostLog : public juce::AudioProcessorListener
{
public:
    explicit HostLog (PallimoAudioProcessor& processor);
    ~HostLog() override;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    /** The events for one parameter: "begin", "value 0.500", "end". */
    juce::StringArray eventsFor (const juce::String& parameterID) const;

    /** Every event: "begin Gain_0", "value Gain_0 0.500", "end Gain_0". */
    juce::StringArray events;

private:
    juce::String idOf (int index) const;

    PallimoAudioProcessor& processor;
};

/** The begin-value-end of one complete gesture to the given normalised value. */
juce::StringArray fullGesture (float normalisedValue);

/** Puts a component on the desktop for real mouse input and real painting; removes it again. */
class ScopedOnDesktop
{
public:
    explicit ScopedOnDesktop (juce::Component& component, juce::Point<int> position = { 20, 20 });
    ~ScopedOnDesktop();

private:
    juce::Component::SafePointer<juce::Component> component;
};

/** Counts the repaints that a component, or anything inside it, asks for from now on: what it
    draws again of its own accord. The paints that the window system asks for (a window mapped,
    uncovered or moved) are not counted, so other windows on the display change nothing.
*/
class RepaintRequests
{
public:
    explicit RepaintRequests (juce::Component& component);
    ~RepaintRequests();

    int get() const noexcept { return count; }

private:
    class Counter;

    juce::Component::SafePointer<juce::Component> component;
    int count = 0;
};

/** Off the screen: there no window of a test running beside this one can cover the component,
    so it is painted only when it asks to be.
*/
constexpr juce::Point<int> offScreen { 4000, 4000 };

/** A press and release at a point of the component, as a pen, delivered through its window.
    A pen carries its own position, unlike the mouse, whose position the framework asks the X
    server for: tests running side by side on one display cannot disturb each other.
*/
void tap (juce::Component& component, juce::Point<int> localPosition);

/** A press at one point of the component, a move to another and a release there, as a pen. */
void drag (juce::Component& component, juce::Point<int> from, juce::Point<int> to);

} // namespace editor_testing
