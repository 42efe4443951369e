#pragma once

#include <juce_graphics/juce_graphics.h>

#include <utility>
#include <vector>

/** A user at the X display the tests run on, doing to a program's windows what a person and a
    window manager would: finding a window by its title, giving it the keyboard focus, pressing
    keys, dropping files on it and closing it. Programs under Wine see these as the real thing.
*/
class DesktopUser
{
public:
    DesktopUser();
    ~DesktopUser();

    bool isConnected() const noexcept { return display != nullptr; }

    /** The shown top-level window with exactly this title; 0 when there is none. */
    unsigned long findWindow (const juce::String& title) const;

    /** Waits until a shown top-level window has this title; 0 when none had it in time. */
    unsigned long waitForWindow (const juce::String& title, int timeoutMs) const;

    /** How many top-level windows are shown, menus included. */
    int countShownWindows() const;

    /** The window's place on the screen. */
    juce::Rectangle<int> getScreenBounds (unsigned long window) const;

    /** Gives the window the keyboard focus, as a window manager does, then presses the key with
        the Control key held, one event at a time.
    */
    void pressControlKey (unsigned long window, const juce::String& keyName) const;

    /** Asks the window manager to activate the window, as a click on it in a task bar does: the
        manager raises it and gives it the focus, which its program may hand on (a window blocked
        by a modal dialog hands it to the dialog).
    */
    void activate (unsigned long window) const;

    /** Presses the key with the Control key held, one event at a time, into whichever window has
        the focus.
    */
    void pressControlKeyInFocus (const juce::String& keyName) const;

    /** Gives the window the keyboard focus as above unless it has it, then presses the keys one
        after the other; each is the name of an X key symbol ("Down", "Return", "a").
    */
    void pressKeys (unsigned long window, const juce::StringArray& keyNames) const;

    /** Moves the pointer to the point of the screen and clicks the left button there. */
    void click (juce::Point<int> screenPoint) const;

    /** Drags the files from another program and drops them at the point of the screen, with the
        X drag-and-drop protocol in the given version (JUCE's programs speak 3, Wine up to 5); false
        when the window did not accept or finish the drop in time.
    */
    bool dropFiles (unsigned long window, const juce::StringArray& paths, juce::Point<int> screenPoint, int protocolVersion = 5) const;

    /** Asks the window to close, as the window manager's close button does. */
    void requestClose (unsigned long window) const;

private:
    /** Moves the pointer over the window and gives it the keyboard focus, as a window manager does. */
    void focus (unsigned long window) const;

    /** Presses and releases the keys in order, each event on its own. */
    void sendKeyEvents (const std::vector<std::pair<unsigned char, bool>>& events) const;

    struct _XDisplay* display = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DesktopUser)
};
