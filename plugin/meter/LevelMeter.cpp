#include "LevelMeter.h"

namespace foleys
{

namespace
{
// How fast the bars and the hold lines fall once the levels under them have gone.
constexpr float barReleaseDbPerSecond = 36.0f;
constexpr float holdFallDbPerSecond = 18.0f;

// The source's levels freeze when the host stops calling the audio callback; after this long
// without a block the meter treats them as silence and lets its bars fall.
constexpr juce::uint32 staleAfterMs = 1000;

constexpr float maximumDb = 6.0f;

float toDisplayDb (float gain)
{
    const auto db = juce::Decibels::gainToDecibels (gain, LevelMeter::minimumDb);
    // Tenths of a decibel are the finest change the meter draws, so they decide whether to repaint.
    return std::round (juce::jlimit (LevelMeter::minimumDb, maximumDb, db) * 10.0f) / 10.0f;
}

float fallTowards (float target, float current, float fallDb)
{
    return juce::jmax (target, std::round ((current - fallDb) * 10.0f) / 10.0f);
}
} // namespace

bool LevelMeter::ChannelDisplay::operator== (const ChannelDisplay& other) const noexcept
{
    return peakDb == other.peakDb && rmsDb == other.rmsDb && holdDb == other.holdDb && clipped == other.clipped;
}

LevelMeter::LevelMeter()
{
    setOpaque (false);
}

LevelMeter::~LevelMeter()
{
    stopTimer();
}

void LevelMeter::setMeterSource (LevelMeterSource* source)
{
    if (meterSource == source)
        return;

    meterSource = source;
    display.fill ({});
    numChannels = 0;
    lastRefreshMs = 0;
    refresh();
    updateTimer();
    repaint();
}

const LevelMeter::ChannelDisplay& LevelMeter::getChannelDisplay (int channel) const
{
    jassert (juce::isPositiveAndBelow (channel, (int) display.size()));
    return display[(size_t) juce::jlimit (0, (int) display.size() - 1, channel)];
}

void LevelMeter::refresh()
{
    if (meterSource == nullptr)
        return;

    const auto now = juce::Time::getMillisecondCounter();
    const auto elapsedMs = lastRefreshMs == 0 ? 0u : juce::jmin (now - lastRefreshMs, 1000u);
    lastRefreshMs = now;

    const auto lastBlock = meterSource->getLastMeasurementTime();
    const auto stale = lastBlock == 0 || now - lastBlock > staleAfterMs;
    const auto seconds = (float) elapsedMs / 1000.0f;

    const auto channels = juce::jlimit (0, (int) display.size(), meterSource->getNumChannels());
    auto changed = channels != numChannels;
    numChannels = channels;

    for (int ch = 0; ch < channels; ++ch)
    {
        auto& shown = display[(size_t) ch];
        const auto before = shown;

        const auto peak = stale ? minimumDb : toDisplayDb (meterSource->getMaxLevel (ch));
        const auto rms = stale ? minimumDb : toDisplayDb (meterSource->getRMSLevel (ch));
        const auto hold = stale ? minimumDb : toDisplayDb (meterSource->getHoldLevel (ch));

        shown.peakDb = fallTowards (peak, shown.peakDb, barReleaseDbPerSecond * seconds);
        shown.rmsDb = fallTowards (rms, shown.rmsDb, barReleaseDbPerSecond * seconds);
        shown.holdDb = fallTowards (hold, shown.holdDb, holdFallDbPerSecond * seconds);
        shown.clipped = meterSource->getClipFlag (ch);

        changed = changed || shown != before;
    }

    if (changed)
        repaint();
}

void LevelMeter::paint (juce::Graphics& g)
{
    if (auto* methods = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel()))
        methods->drawMeter (g, *this, getLocalBounds().toFloat(), display.data(), numChannels);
}

void LevelMeter::mouseDown (const juce::MouseEvent&)
{
    if (meterSource == nullptr)
        return;

    for (int ch = 0; ch < numChannels; ++ch)
        meterSource->clearClipFlag (ch);

    refresh();
}

void LevelMeter::visibilityChanged()
{
    updateTimer();
}

void LevelMeter::parentHierarchyChanged()
{
    updateTimer();
}

void LevelMeter::updateTimer()
{
    // A window's own visibility is not announced to its children, so the timer runs while the
    // meter is in a window and each tick checks whether it is actually showing.
    const auto* top = getTopLevelComponent();

    if (meterSource != nullptr && isVisible() && top != nullptr && top->isOnDesktop())
    {
        if (! isTimerRunning())
            startTimer (refreshIntervalMs);
    }
    else
    {
        stopTimer();
    }
}

void LevelMeter::timerCallback()
{
    if (isShowing())
    {
        refresh();
        return;
    }

    // Taking a window off the desktop is not announced to its children either.
    lastRefreshMs = 0;
    updateTimer();
}

} // namespace foleys
