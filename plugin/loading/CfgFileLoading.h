#pragma once

#include "FilterLoadResult.h"
#include "IRSet.h"
#include "LoadBudget.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

/**
    Multichannel filter sets described by ".cfg" text files: the text format, the choice of the
    sibling file made for the host's sample rate, the reading of the impulse-response files and
    their conversion to the host's rate.

    Nothing here touches an engine: every failure comes back as a result with the message to show,
    and the engine reports it.

    The text format, line by line:
    - line 0: sample rate (not used), number of inputs, number of outputs;
    - line 1: one input delay in milliseconds per path;
    - line 2: one output delay in milliseconds per path;
    - then one block of four lines per path: the impulse-response file name, the file's channel
      to take, the input taps and the output taps. An empty line where a block would begin is
      skipped.
    Lines 0 to 2 and the tap lines are split at single spaces, so every space makes a token. A tap
    reads "C.G": channel C with gain 0.G, a bare channel having gain 1.
*/
namespace CfgFileLoading
{

extern const juce::String fileMissingMessage;
extern const juce::String channelMissingMessage;
extern const juce::String noPathsMessage;
extern const juce::String delayTooLongMessage;
extern const juce::String gainOutOfRangeMessage;
extern const juce::String mixedRatesMessage;
extern const juce::String setTooLargeMessage;

/** The longest input or output delay a set may ask for. Each delay line holds all of its delay,
    so a slip of the keyboard must not turn into gigabytes.
*/
constexpr double maximumDelayMs = 60000.0;

/** The tag that names the ".cfg" file made for the given host rate, e.g. "48" for 48000 Hz, or
    "UNSUPPORTED" for a rate that has none.
*/
juce::String rateTagFor (double hostRate);

/** The first file beside the chosen one whose extension is the same, case included, and whose
    name without extension contains the tag; the chosen path itself when there is none.
*/
juce::String findRateSpecificCfg (const juce::String& rateTag, const juce::String& chosenPath, const juce::String& extension);

/** The integer at the start of the text after any blanks, with an optional sign; 0 when there
    are no digits. Values beyond the range of int are held at its ends.
*/
int leadingInteger (const juce::String& text);

/** One "C.G" tap token. An empty token is channel 0 at gain 1. */
ChannelGain parseTap (const juce::String& token);

/** The absolute path that a block's file-name line names: only its last path component counts,
    taken in the given folder. Empty when the line names no file.
*/
juce::String resolveFileName (const juce::String& line, const juce::File& folder);

/** The set that the text describes: counts, delays and paths with their file names resolved in
    the folder, source channels and taps. The responses are left empty.
*/
IRSet parseCfgText (const juce::String& text, const juce::File& folder);

/** Why the parsed set cannot be loaded, or an empty string when it can. Checks the paths in
    order, so the first faulty one decides.
*/
juce::String findProblem (const IRSet& parsedSet);

/** A reader from the first registered format that claims the file by its extension and opens it;
    none when no format does, or the file is not one the budget could read (openAudioFile).
*/
std::unique_ptr<juce::AudioFormatReader>
    createReaderForPath (const juce::File& file, juce::AudioFormatManager& formatManager, LoadBudget& budget);

/** The samples of a whole audio file, as float, with what the file says about itself. */
struct AudioFileContents
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    int numChannels = 0;
};

/** Reads everything the reader holds within the budget; false when the samples cannot be read. */
bool readWholeFile (juce::AudioFormatReader& reader, AudioFileContents& contents, LoadBudget& budget);

/** The bank's resampler settings. */
struct ResamplerSettings
{
    double transitionBandPercent = 2.0;
    double stopBandAttenuationDb = 206.91;
    int phase = 0;
};

/** The response resampled in one pass; no samples when the resampler gives none. */
juce::AudioBuffer<float>
    resampleResponse (const juce::AudioBuffer<float>& ir, double sourceRate, double destinationRate, const ResamplerSettings& settings);

using Resampling = std::function<juce::AudioBuffer<float> (const juce::AudioBuffer<float>&)>;

/** Brings every response of the set from its rate (the set's sampleRate) to the host's.

    Either every path is converted, and scaled by the old rate / hostRate so that it keeps its
    gain, and the set takes the host's rate; or none is, and the set keeps its rate for the
    convolution to adapt: a set never mixes responses at two rates. An empty response is empty at
    any rate.
*/
void matchHostRate (IRSet& set, double hostRate, const Resampling& resample);

/** Reads the ".cfg" file and every response it names, converted to the host's rate, taking the
    text, the responses, their conversion and the installed set's delay lines and paths from the
    budget before each is allocated. On failure the result holds the message to show and the set
    is left as it was.
*/
juce::Result loadCfgSet (const juce::String& cfgPath,
                         juce::AudioFormatManager& formatManager,
                         double hostRate,
                         const ResamplerSettings& settings,
                         LoadBudget& budget,
                         IRSet& result);

/** Loads a ".cfg" filter set: the file made for the host's rate beside the chosen one when there
    is one (findRateSpecificCfg), else the chosen one, read as loadCfgSet reads it within the
    budget of a load into an engine prepared with the process spec.
*/
FilterLoadResult loadCfgFile (const juce::String& path,
                              juce::AudioFormatManager& formatManager,
                              double hostRate,
                              const ResamplerSettings& settings,
                              const juce::dsp::ProcessSpec& engineSpec);

} // namespace CfgFileLoading
