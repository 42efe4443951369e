#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A touch screen has no right button: there a press held still opens the menu that a right
    click opens elsewhere. The canvas and its node boxes share these rules.
*/
namespace LongPress
{
/** How long a press must last to open the menu. */
constexpr int menuDelayMs = 750;

/** A press that moves further than this, in whole pixels, opens no menu. */
constexpr int cancelDistance = 5;

/** Whether the desktop's main mouse input is a touch source; decided at the first call. */
bool isTouchDevice();

/** Whether a press that began at the first point has moved too far to open the menu. */
bool movedTooFar (juce::Point<float> pressPosition, juce::Point<float> position);

/** Closes every open popup menu a quarter of a second from now, so that a menu a long press
    opened closes once the finger is lifted, unless an item was chosen meanwhile.
*/
void dismissMenusSoon();
} // namespace LongPress
