#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** What the benchmark programs share: their filter files and their command line. */
namespace BenchSupport
{

/** Noise whose envelope falls by 60 dB over its length, like a room's tail. */
juce::AudioBuffer<float> decayingNoise (int channels, int length, juce::int64 seed);

/** Writes the buffer as a 32-bit float WAV file. */
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate);

/** Takes "--audio_seconds=N" out of the arguments, before the benchmark library sees them. */
double audioSecondsFrom (int& argc, char** argv, double defaultSeconds);

/** Points HOME at a fresh temporary folder for the program's life: the processor writes its log
    file under HOME, and a benchmark must leave nothing in the user's folders.
*/
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();

private:
    const juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (TemporaryHome)
};

} // namespace BenchSupport
