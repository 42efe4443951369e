/*
 * Tests the level meter and its look and feel: colours, bar layout at the editor's two widths,
 * drawn pixels, clearing the clip lamps by a tap, hold and fall timing, when the timer runs and
 * when it repaints. Most tests build a ShownMeter, feed its LevelMeterSource constant-level blocks
 * through measureBlock, and call refresh so the meter takes in what the source measured;
 * getChannelDisplay then reads each channel's peak, hold and clip state. Pixel checks rebuild the
 * same layout with getLayout and sample a snapshot at the bar, level and lamp positions it gives.
 * Gains map to levels as 20·log10: 0.5 is about -6.02 dB, 0.25 about -12.04 dB, 0.1 exactly -20
 * dB.
 */
#include "EditorTestSupport.h"
#include "meter/LevelMeter.h"
#include "meter/LevelMeterLookAndFeel.h"

#include <gtest/gtest.h>

using namespace editor_testing;
using foleys::LevelMeter;
using testing_support::pumpFor;
using testing_support::pumpUntil;

namespace
{
// Builds a 256-sample block with every sample of every channel set to level, so each channel's
// peak is exactly that gain.
juce::AudioBuffer<float> constantBlock (int channels, float level)
{
    juce::AudioBuffer<float> block (channels, 256);

    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), level, block.getNumSamples());

    return block;
}

// Counts paint calls, so a test can tell whether a refresh led to any drawing.
class CountingMeter : public LevelMeter
{
public:
    void paint (juce::Graphics& g) override
    {
        ++paints;
        LevelMeter::paint (g);
    }

    int paints = 0;
};

/** A meter in a window of its own, with the look and feel the editor gives it. */
struct ShownMeter
{
    // The meter is 95 by 450, the editor's narrower width, and sits in a window of the same size.
    ShownMeter()
    {
        meter.setLookAndFeel (&lookAndFeel);
        meter.setMeterSource (&source);
        meter.setBounds (0, 0, 95, 450);
        window.setSize (95, 450);
        window.addAndMakeVisible (meter);
    }

    // The look and feel is detached before the members go.
    ~ShownMeter() { meter.setLookAndFeel (nullptr); }

    foleys::LevelMeterSource source;
    foleys::LevelMeterLookAndFeel lookAndFeel;
    juce::Component window;
    // Declared last, so it is destroyed first, before the source, look and feel and window it
    // refers to.
    CountingMeter meter;
};
} // namespace

// Checks that the look and feel declares each listed colour id and that the meter resolves each id
// to the listed ARGB value; the ids are printed in hex on failure.
TEST (LevelMeterLookAndFeel, SetsEveryMeterColour)
{
    const std::pair<int, juce::uint32> colours[] = {
        { 0x2200001, 0xffe4e4e4 }, { 0x2200002, 0xffffffff }, { 0x2200003, 0xffffffff }, { 0x2200004, 0xffe4e4e4 },
        { 0x2200005, 0x00000000 }, { 0x2200006, 0x00000000 }, { 0x2200007, 0xfffa5538 }, { 0x2200008, 0xff5678cb },
        { 0x2200009, 0x00000000 }, { 0x220000a, 0xff0c0c0c }, { 0x220000b, 0xffd3d3d3 }, { 0x220000c, 0xffffa500 },
        { 0x220000d, 0xff8b0000 }, { 0x220000e, 0xff5678cb }, { 0x220000f, 0xff88c2f9 }, { 0x2200010, 0xff88c2f9 },
        { 0x2200011, 0xffffa500 },
    };

    foleys::LevelMeterLookAndFeel lookAndFeel;
    LevelMeter meter;
    meter.setLookAndFeel (&lookAndFeel);

    for (const auto& [id, argb] : colours)
    {
        EXPECT_TRUE (lookAndFeel.isColourSpecified (id)) << std::hex << id;
        EXPECT_EQ (meter.findColour (id).getARGB(), argb) << std::hex << id;
    }

    meter.setLookAndFeel (nullptr);
}

// For each width and channel count, the bars must keep a minimum width (6 px up to 9 channels, 3
// px beyond), fill at least 400 of the 450 px, stay inside the bounds with the first readout,
// start right of the scale (1 px tolerance) and not overlap.
TEST (LevelMeterLookAndFeel, BarsStayReadableAtTheEditorsTwoSizes)
{
    const struct
    {
        int width;
        int channels;
    } cases[] = { { 95, 1 }, { 95, 2 }, { 95, 8 }, { 115, 9 }, { 115, 16 } };

    for (const auto& c : cases)
    {
        const juce::Rectangle<float> bounds (0.0f, 0.0f, (float) c.width, 450.0f);
        const auto layout = foleys::LevelMeterLookAndFeel::getLayout (bounds, c.channels);

        EXPECT_GE (layout.barWidth, c.channels <= 9 ? 6.0f : 3.0f) << c.width << " px, " << c.channels << " channels";
        EXPECT_GE (layout.bars.getHeight(), 400.0f);
        EXPECT_TRUE (bounds.contains (layout.getBar (c.channels - 1))) << c.channels;
        EXPECT_TRUE (bounds.contains (layout.getReadout (0)));
        EXPECT_GT (layout.getBar (0).getX(), layout.scale.getRight() - 1.0f);

        for (int ch = 1; ch < c.channels; ++ch)
            EXPECT_FALSE (layout.getBar (ch).intersects (layout.getBar (ch - 1))) << ch;

        // Full scale at the top of the bars, the floor at their bottom.
        EXPECT_FLOAT_EQ (layout.getY (0.0f), layout.bars.getY());
        EXPECT_FLOAT_EQ (layout.getY (LevelMeter::minimumDb), layout.bars.getBottom());
        // Levels above full scale are pinned to the top: +3 dB lands where 0 dB does.
        EXPECT_FLOAT_EQ (layout.getY (3.0f), layout.bars.getY());
    }
}

TEST (LevelMeter, DrawsTheLevelAsAGradientBarWithAHoldLineAndAClipLamp)
{
    ShownMeter shown;
    auto block = constantBlock (2, 0.5f);
    // One sample at 1.5, above full scale, in channel 1 only: channel 1 clips while channel 0
    // keeps its peak of 0.5.
    block.setSample (1, 3, 1.5f);
    shown.source.measureBlock (block);
    shown.meter.refresh();

    const auto& left = shown.meter.getChannelDisplay (0);
    EXPECT_NEAR (left.peakDb, -6.0f, 0.05f);
    EXPECT_NEAR (left.holdDb, -6.0f, 0.05f);
    EXPECT_FALSE (left.clipped);
    EXPECT_TRUE (shown.meter.getChannelDisplay (1).clipped);

    const auto image = shown.meter.createComponentSnapshot (shown.meter.getLocalBounds(), true, 1.0f);
    const auto layout = foleys::LevelMeterLookAndFeel::getLayout (shown.meter.getLocalBounds().toFloat(), 2);
    const auto bar = layout.getBar (0).toNearestInt();
    const auto x = bar.getCentreX();
    // Truncated to a whole row, the same row the hold line is expected on.
    const auto levelY = (int) layout.getY (-6.0f);

    // Each expected colour also appears in the look and feel's colour table; the snapshot is taken
    // at scale 1, so layout coordinates are pixel coordinates.
    EXPECT_EQ (image.getPixelAt (x, bar.getBottom() - 2), juce::Colour (0xff5678cb)) << "the gradient starts low at the bottom";
    EXPECT_EQ (image.getPixelAt (x, levelY - 10), juce::Colour (0xff0c0c0c)) << "above the level the bar is empty";
    EXPECT_NE (image.getPixelAt (x, levelY + 10), juce::Colour (0xff0c0c0c));
    EXPECT_EQ (image.getPixelAt (x, levelY), juce::Colour (0xffffa500)) << "the hold line, in its warning colour at -6 dB";
    // Channel 0 never went above full scale, so its lamp is sampled expecting the empty-bar
    // colour, while channel 1's lamp is expected to be lit.
    EXPECT_EQ (image.getPixelAt (x, (int) layout.getLamp (0).getCentreY()), juce::Colour (0xff0c0c0c));
    EXPECT_EQ (image.getPixelAt (layout.getBar (1).toNearestInt().getCentreX(), (int) layout.getLamp (1).getCentreY()),
               juce::Colour (0xfffa5538));
}

TEST (LevelMeter, ATapPutsTheClipLampsOut)
{
    ShownMeter shown;
    ScopedOnDesktop onDesktop (shown.window);
    // A gain of 1.2 is above full scale on both channels, so both clip flags set.
    shown.source.measureBlock (constantBlock (2, 1.2f));
    shown.meter.refresh();
    ASSERT_TRUE (shown.meter.getChannelDisplay (0).clipped);

    // The tap lands inside the 95 by 450 meter; the checks that follow read both the source's
    // flags and the meter's display with no refresh called in between.
    tap (shown.meter, { 50, 200 });

    EXPECT_FALSE (shown.source.getClipFlag (0));
    EXPECT_FALSE (shown.source.getClipFlag (1));
    EXPECT_FALSE (shown.meter.getChannelDisplay (0).clipped);
}

TEST (LevelMeter, TheHoldLineStaysForTheHoldTimeAndThenFalls)
{
    ShownMeter shown;
    // Taken before the loud block, so every elapsed time measured from it is at least the true
    // time since the block.
    const auto loudAt = juce::Time::getMillisecondCounter();
    shown.source.measureBlock (constantBlock (2, 0.5f));
    shown.meter.refresh();

    // Each refresh ran at some time between `from` and `to`, in ms after the loud block.
    struct Reading
    {
        juce::uint32 from, to;
        float holdDb;
    };

    std::vector<Reading> readings;
    const auto quiet = constantBlock (2, 0.1f);
    const auto since = [loudAt] { return juce::Time::getMillisecondCounter() - loudAt; };

    // Quieter blocks keep coming, as from an audio thread; the meter refreshes as its timer would.
    do
    {
        shown.source.measureBlock (quiet);
        const auto from = since();
        shown.meter.refresh();
        readings.push_back ({ from, since(), shown.meter.getChannelDisplay (0).holdDb });
        pumpFor (20);
    } while (readings.back().from < 1300);

    for (const auto& r : readings)
    {
        // Only readings known to have finished before 480 ms are checked, so a slow refresh cannot
        // be counted inside the hold when it ran after it.
        if (r.to < 480)
            EXPECT_NEAR (r.holdDb, -6.0f, 0.05f) << "at " << r.to << " ms";
    }

    // After the hold it falls: steadily, not in one jump, down towards the quieter level.
    const auto late = readings.back().holdDb;
    EXPECT_LT (late, -6.5f);
    // The floor is the quiet blocks' own level, 0.1 gain or -20 dB, with 0.05 dB slack.
    EXPECT_GE (late, -20.05f);

    // At most as fast as the meter lets it fall (18 dB/s), however late a refresh comes.
    for (size_t i = 1; i < readings.size(); ++i)
    {
        // The widest span the two refreshes could lie apart, from the earlier one's start to the
        // later one's end; e.g. 40 ms allows 18 × 0.04 + 0.25 = 0.97 dB of fall.
        const auto seconds = (float) (readings[i].to - readings[i - 1].from) / 1000.0f;
        // The hold never rises again, within 0.01 dB.
        EXPECT_LE (readings[i].holdDb, readings[i - 1].holdDb + 0.01f);
        EXPECT_LE (readings[i - 1].holdDb - readings[i].holdDb, 18.0f * seconds + 0.25f) << "jumped at " << readings[i].to << " ms";
    }

    // The peak follows the quiet blocks straight away, at -20 dB.
    EXPECT_NEAR (shown.meter.getChannelDisplay (0).peakDb, -20.0f, 0.05f);
}

TEST (LevelMeter, LevelsFallAwayWhenTheAudioStops)
{
    ShownMeter shown;
    shown.source.measureBlock (constantBlock (2, 0.5f));
    shown.meter.refresh();

    // No blocks for more than a second: the frozen readings no longer count.
    ASSERT_TRUE (pumpUntil (
        [&] {
            // Each poll refreshes by hand; the loop succeeds only once the hold has reached
            // minimumDb, within the 20000 limit passed to pumpUntil.
            shown.meter.refresh();
            return shown.meter.getChannelDisplay (0).holdDb <= LevelMeter::minimumDb;
        },
        20000));
    EXPECT_FLOAT_EQ (shown.meter.getChannelDisplay (0).peakDb, LevelMeter::minimumDb);
}

TEST (LevelMeter, ItsTimerRunsOnlyInAWindowAndItRepaintsOnlyOnChange)
{
    ShownMeter shown;
    // feed stands in for the audio thread; shows accepts a peak within 0.05 dB of the given level.
    const auto feed = [&] (float level) { shown.source.measureBlock (constantBlock (2, level)); };
    const auto shows = [&] (float db) { return std::abs (shown.meter.getChannelDisplay (0).peakDb - db) < 0.05f; };

    feed (0.25f);
    // The meter is only in a window that is not on the desktop, and the timer is expected to be
    // stopped.
    EXPECT_FALSE (shown.meter.isTimerRunning()) << "not in a window";

    {
        ScopedOnDesktop onDesktop (shown.window, offScreen);
        EXPECT_TRUE (shown.meter.isTimerRunning());

        // Blocks keep coming at the same level, as from an audio thread; once the meter shows it,
        // nothing asks to be drawn again.
        feed (0.25f);
        ASSERT_TRUE (pumpUntil ([&] {
            // Feeding inside the poll keeps the level fresh while waiting, so the wait ends on a
            // drawn meter showing -12 dB rather than on a level fading out.
            feed (0.25f);
            return shown.meter.paints > 0 && shows (-12.0f);
        }));

        // Counts repaint requests from here on, after the level is already shown.
        const RepaintRequests requests (shown.meter);

        for (int i = 0; i < 10; ++i)
        {
            feed (0.25f);
            pumpFor (50);
        }

        // Ten unchanged blocks over about half a second must not ask for a single repaint.
        EXPECT_EQ (requests.get(), 0);

        // A new level is drawn at a following tick.
        const auto paints = shown.meter.paints;
        // 0.7 gain is about -3.1 dB, the level the next wait looks for.
        feed (0.7f);
        EXPECT_TRUE (pumpUntil ([&] { return shown.meter.paints > paints && shows (-3.1f); }));
        EXPECT_GT (requests.get(), 0);

        shown.meter.setVisible (false);
        // Hiding the meter stops its timer and showing it starts it again, both at once, with no
        // pumping.
        EXPECT_FALSE (shown.meter.isTimerRunning());
        shown.meter.setVisible (true);
        EXPECT_TRUE (shown.meter.isTimerRunning());
    }

    // After the window leaves the desktop the timer stops, polled because it may not happen at
    // once.
    EXPECT_TRUE (pumpUntil ([&] { return ! shown.meter.isTimerRunning(); })) << "out of the window again";

    // Without a source the meter shows no channels.
    shown.meter.setMeterSource (nullptr);
    EXPECT_EQ (shown.meter.getNumChannels(), 0);
}

TEST (LevelMeter, EveryChannelIsDrawnAtBothEditorWidths)
{
    const struct
    {
        int width;
        int channels;
        const char* file;
    } cases[] = { { 95, 2, "velunda-meter-95-2ch.png" }, { 95, 8, "velunda-meter-95-8ch.png" }, { 115, 9, "velunda-meter-115-9ch.png" } };

    for (const auto& c : cases)
    {
        ShownMeter shown;
        // The meter is resized to the case's width after construction, so both editor widths are
        // drawn with the same setup.
        shown.source.resize (c.channels, 0);
        shown.meter.setBounds (0, 0, c.width, 450);

        // Channel k peaks at -3 k dB, so each bar stands at its own height.
        juce::AudioBuffer<float> block (c.channels, 256);

        for (int ch = 0; ch < c.channels; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), juce::Decibels::decibelsToGain (-3.0f * (float) ch - 1.0f), 256);

        shown.source.measureBlock (block);
        shown.meter.refresh();
        ASSERT_EQ (shown.meter.getNumChannels(), c.channels);

        const auto image = shown.meter.createComponentSnapshot (shown.meter.getLocalBounds(), true, 1.0f);
        const auto layout = foleys::LevelMeterLookAndFeel::getLayout (shown.meter.getLocalBounds().toFloat(), c.channels);

        for (int ch = 0; ch < c.channels; ++ch)
        {
            const auto bar = layout.getBar (ch);
            const auto x = (int) bar.getCentreX();
            const auto levelY = layout.getY (-3.0f * (float) ch - 1.0f);
            // 6 px below the level line the bar must be filled, 6 px above it the empty-bar
            // colour; the bar's centre column is truncated to int.
            EXPECT_NE (image.getPixelAt (x, (int) levelY + 6), juce::Colour (0xff0c0c0c)) << c.width << " px, channel " << ch;
            EXPECT_EQ (image.getPixelAt (x, (int) levelY - 6), juce::Colour (0xff0c0c0c)) << c.width << " px, channel " << ch;
        }

        const auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (c.file);
        // JUCE's FileOutputStream writes onto the end of an existing file, so the old image is
        // deleted first so each run leaves one fresh PNG beside the test executable.
        file.deleteFile();
        juce::FileOutputStream stream (file);
        ASSERT_TRUE (stream.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
    }
}
