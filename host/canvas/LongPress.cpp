#include "LongPress.h"

namespace LongPress
{
// Helpers shared by the canvas and its node boxes for telling a long press from a drag on touch
// screens.
bool isTouchDevice()
{
    // The static is set once, so a later change of the main input source is not seen.
    static const bool touch = juce::Desktop::getInstance().getMainMouseSource().isTouch();
    return touch;
}

bool movedTooFar (juce::Point<float> pressPosition, juce::Point<float> position)
{
    // The distance is rounded first: 5.4 pixels counts as 5 and is not too far, while 5.6 counts
    // as 6 and is.
    return juce::roundToInt (pressPosition.getDistanceFrom (position)) > cancelDistance;
}

void dismissMenusSoon()
{
    juce::Timer::callAfterDelay (250, [] { juce::PopupMenu::dismissAllActiveMenus(); });
}
} // namespace LongPress
