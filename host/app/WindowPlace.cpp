#include "WindowPlace.h"

#include "fileformat/HostSettings.h"

namespace
{
constexpr int checkIntervalMs = 50;
constexpr int giveUpAfterMs = 10000;

std::optional<juce::BorderSize<int>> knownFrame (const juce::ResizableWindow& window)
{
    if (const auto* peer = window.getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            return *frame;

    return std::nullopt;
}
} // namespace

WindowPlace::WindowPlace (juce::ResizableWindow& w, const juce::PropertiesFile& settings, juce::StringRef key) : window (w)
{
    const auto state = HostSettings::readWindowState (settings, key);
    auto* constrainer = window.getConstrainer();

    if (! state.has_value() || constrainer == nullptr)
        return;

    const auto ownFrame = knownFrame (window);
    const auto frame = ownFrame.value_or (state->frame.value_or (juce::BorderSize<int>()));
    const auto framed = frame.addedTo (state->bounds);

    if (framed.getWidth() < constrainer->getMinimumWidth() || framed.getWidth() > constrainer->getMaximumWidth()
        || framed.getHeight() < constrainer->getMinimumHeight() || framed.getHeight() > constrainer->getMaximumHeight())
        return;

    // The framework is not given the frame kept in the text: it reads the window's frame more than
    // once while it restores, and a frame that becomes known in between (a window manager may
    // report it at any time) would cost the window the frame's size.
    auto bounds = state->bounds;

    if (! ownFrame.has_value())
    {
        // An unframed window is framed with the frame's corner where the window was asked to go.
        if (! state->fullScreen)
        {
            bounds.translate (-frame.getLeft(), -frame.getTop());
            askedFor = bounds;
            kept = state->bounds;
        }

        ownLimits = { { constrainer->getMinimumWidth(), constrainer->getMinimumHeight() },
                      { constrainer->getMaximumWidth(), constrainer->getMaximumHeight() } };
        const juce::Point<int> frameSize { frame.getLeftAndRight(), frame.getTopAndBottom() };
        const auto minimum = ownLimits.minimum - frameSize, maximum = ownLimits.maximum - frameSize;
        constrainer->setSizeLimits (minimum.x, minimum.y, maximum.x, maximum.y);

        checksLeft = giveUpAfterMs / checkIntervalMs;
        startTimer (checkIntervalMs);
    }

    window.restoreWindowStateFromString ((state->fullScreen ? "fs " : "") + bounds.toString());

    if (! ownFrame.has_value() && knownFrame (window).has_value())
        finish();
}

void WindowPlace::timerCallback()
{
    // Without a window manager the window never learns a frame; its own limits return all the same.
    if (! knownFrame (window).has_value() && --checksLeft > 0)
        return;

    finish();
}

void WindowPlace::finish()
{
    stopTimer();

    if (auto* constrainer = window.getConstrainer())
        constrainer->setSizeLimits (ownLimits.minimum.x, ownLimits.minimum.y, ownLimits.maximum.x, ownLimits.maximum.y);

    // The window manager took the move for the frame's; the window, knowing its frame now, is moved
    // where it already is. A window that has been moved since is left where it is.
    if (askedFor.has_value() && knownFrame (window).has_value() && window.getBounds() == *askedFor)
        window.setBounds (kept);
}
