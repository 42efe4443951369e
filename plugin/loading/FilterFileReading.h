#pragma once

#include "FilterLoadResult.h"
#include "IRSet.h"
#include "LoadBudget.h"

#include <juce_audio_formats/juce_audio_formats.h>

/** Reading impulse responses from audio files, the two-path set made from one, and the loaders of
    ".wav" filters and of ".zip" packages of them.
*/
namespace FilterFileReading
{

extern const juce::String wavFailedMessage;
extern const juce::String multichannelMessage;
extern const juce::String zipFailedMessage;

/** The samples of a whole file: no channels and no samples when it could not be read. */
struct ReadResult
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
};

/** The most channels a file may have: no format counts more than 16 bits' worth. */
constexpr unsigned int maxChannels = 0xffff;

/** True for a regular file, or a link to one: not a folder, a FIFO or a device, on which a reader
    could wait for good or read without end.
*/
bool isRegularFile (const juce::File& file);

/** A stream of the file for a format reader: none when the file is not regular or holds more bytes
    than the budget has left, since its samples, as float, take at least as many. A RIFF WAVE is
    shown with only its format and its samples (MetadataFreeWavStream).
*/
std::unique_ptr<juce::InputStream> openAudioFile (const juce::File& file, LoadBudget& budget);

/** Reads everything the reader holds, as float, when the budget allows for it. */
ReadResult readAllSamples (juce::AudioFormatReader& reader, LoadBudget& budget);

/** Opens the file with any format the manager knows and reads it whole within the budget. */
ReadResult readWavFile (const juce::String& path, juce::AudioFormatManager& formatManager, LoadBudget& budget);

/** The stereo set of a one- or two-channel response: left filters left and right filters right,
    a mono response filtering both. The set's path, its channel count and the paths' file names are
    left for the caller to fill in. A set without paths when the budget does not allow for it.
*/
IRSet makeStereoFilterSet (const juce::AudioBuffer<float>& buffer, double sampleRate, int bitsPerSample, LoadBudget& budget);

/** Loads a WAV filter: the stereo set of the file's one or two channels at the file's own rate,
    within the budget of a load into an engine prepared with the process spec.
*/
FilterLoadResult loadWavFile (const juce::String& path, juce::AudioFormatManager& formatManager, const juce::dsp::ProcessSpec& engineSpec);

/** Loads a zip package of WAV filters: the stereo set of the first entry recorded at the host's
    rate, each entry read within a budget of its own. A package that holds none at that rate says
    so (FilterLoadResult::noEntryAtHostRate).
*/
FilterLoadResult loadZipFile (const juce::String& path,
                              juce::AudioFormatManager& formatManager,
                              double hostRate,
                              const juce::dsp::ProcessSpec& engineSpec);

} // namespace FilterFileReading
