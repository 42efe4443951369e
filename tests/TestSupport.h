#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

namespace testing_support
{

/** The text of a ".cfg" set of four paths, one per channel of one file: left to left, left to
    right, right to left and right to right. The delays are the text of its lines 1 and 2.
*/
juce::String trueStereoCfg (const juce::String& irFileName, const juce::String& inputDelays, const juce::String& outputDelays);

/** A fresh folder under the temporary folder, deleted with the object. */
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();

    const juce::File& get() const noexcept { return folder; }
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};

/** Writes the buffer as a WAV file: 32-bit float unless another bit depth is given. */
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bitsPerSample = 32);

/** Writes a zip holding the given files under the given entry names. */
void writeZip (const juce::File& zip, const juce::StringArray& entryNames, const juce::Array<juce::File>& files);

/** A buffer of uniformly distributed noise in [-1, 1), from the given seed. */
juce::AudioBuffer<float> noise (int numChannels, int numSamples, juce::int64 seed);

/** Decaying noise with one clear peak on channel 0 at the given index, so the latency is that index. */
juce::AudioBuffer<float> decayingResponse (int numChannels, int length, int peakIndex, juce::int64 seed);

/** A one-channel buffer with a single sample of the given value at the given index. */
juce::AudioBuffer<float> impulse (int numSamples, int index, float value = 1.0f);

/** Runs the message loop until the condition holds or the timeout passes; true if it held. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000);

/** Runs the message loop for the given time, so that posted calls and timers run. */
void pumpFor (int milliseconds);

/** Runs the message loop until every call posted so far has run; false if that took too long. */
bool runPostedCalls();

/** The linear convolution of one channel of the input with one channel of the response, in
    double precision, truncated to the input's length: what an exact convolver outputs.
*/
std::vector<double>
    convolveDirect (const juce::AudioBuffer<float>& input, int inputChannel, const juce::AudioBuffer<float>& response, int responseChannel);

} // namespace testing_support
