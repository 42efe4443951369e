#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** Puts a window at the place kept in its window-state setting, and keeps its size limits true to
    that place until the window knows its own frame.

    The framework holds a window to its size limits with the window manager's frame, so a framed
    window may be smaller than the limits by its frame. On X a window learns its frame only once
    the window manager has framed it; until then the framework holds the window alone to the
    limits, and asks the window manager to do the same, which would enlarge a window kept at its
    smallest by the frame's size. Until the window knows its frame, its limits are therefore less
    the frame kept with the place.

    An unframed window is asked to go where the frame's corner is to be, so that the window manager
    puts the window itself at the kept place. The window may learn its frame from that very move
    (the window manager may have framed it already: the framework shows a window as it gives it the
    native title bar) or from the move the framework repeats, unasked, as it first paints. It then
    takes itself to be where it asked to go, and its next move, that repeated one among them, would
    put it there, a frame higher and further left than the kept place, start after start. So its
    place is set once more as soon as it knows its frame.
*/
class WindowPlace : private juce::Timer
{
public:
    /** Restores the place when the window, with the frame it has or else the one kept with the
        place, fits its size limits; anything else leaves the window where it is. The window must
        have its size limits and outlive this object.
    */
    WindowPlace (juce::ResizableWindow& window, const juce::PropertiesFile& settings, juce::StringRef key);

private:
    void timerCallback() override;

    /** Gives the window its own limits back, and the kept place if it still counts itself where it
        asked to go unframed.
    */
    void finish();

    struct Limits
    {
        juce::Point<int> minimum, maximum;
    };

    juce::ResizableWindow& window;

    /** The window's own limits while they are held less a frame. */
    Limits ownLimits;

    /** Where an unframed window was asked to go, and the kept place it is to be at. */
    std::optional<juce::Rectangle<int>> askedFor;
    juce::Rectangle<int> kept;

    int checksLeft = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowPlace)
};
