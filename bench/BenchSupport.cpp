/*
 * Helpers the benchmark programs share: seeded decaying noise, writing a buffer as a WAV file,
 * taking the --audio_seconds flag out of argv, and TemporaryHome, which points HOME at a new
 * temporary folder while it lives and deletes that folder when destroyed. The functions share no
 * state.
 */
#include "BenchSupport.h"

#include <cmath>
#include <cstdlib>

namespace BenchSupport
{

juce::AudioBuffer<float> decayingNoise (int channels, int length, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, length);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * 0.1f * std::pow (10.0f, -3.0f * (float) i / (float) length));

    return buffer;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
    stream.release(); // the writer owns it now
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

double audioSecondsFrom (int& argc, char** argv, double defaultSeconds)
{
    auto seconds = defaultSeconds;
    const juce::String flag ("--audio_seconds=");

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);

        if (! arg.startsWith (flag))
            continue;

        // Floors at 0.01 s, so a value that reads as 0 still gives 0.01; a later flag overrides an
        // earlier one.
        seconds = juce::jmax (0.01, arg.substring (flag.length()).getDoubleValue());

        for (int j = i; j + 1 < argc; ++j)
            argv[j] = argv[j + 1];

        --argc;
        // Undoes the loop's increment, so the argument just shifted into slot i is checked too.
        --i;
    }

    return seconds;
}

TemporaryHome::TemporaryHome()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("velunda-bench-home", {}, false))
{
    folder.createDirectory();
    setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
}

TemporaryHome::~TemporaryHome()
{
    folder.deleteRecursively();
}

} // namespace BenchSupport
