#include "CfgFileLoading.h"

#include "FilterFileReading.h"
#include "resampler/CDSPResampler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace CfgFileLoading
{

const juce::String fileMissingMessage { "Failed loading: file does not exist or filename spelled incorrectly - check your .cfg" };
const juce::String channelMissingMessage { "Failed loading: the index to read from does not exist in the audio file - check your .cfg" };
const juce::String noPathsMessage { "Failed loading: no filter paths found - check your .cfg" };
const juce::String delayTooLongMessage { "Failed loading: delay too long - check your .cfg" };
const juce::String gainOutOfRangeMessage { "Failed loading: tap gain out of range - check your .cfg" };
const juce::String mixedRatesMessage { "Failed loading: the audio files differ in sample rate - check your .cfg" };
const juce::String setTooLargeMessage { "Failed loading: filter set too large - check your .cfg" };

namespace
{
struct RateTag
{
    double rate;
    const char* tag;
};

constexpr RateTag rateTags[] {
    { 44100.0, "441" },  { 48000.0, "48" },   { 88200.0, "882" },  { 96000.0, "96" },   { 176400.0, "176" },
    { 192000.0, "192" }, { 352800.0, "352" }, { 384000.0, "384" }, { 705600.0, "705" }, { 768000.0, "768" },
};

// Every space counts: two in a row, or one at either end, make an empty token.
juce::StringArray splitAtSpaces (const juce::String& line)
{
    juce::StringArray tokens;
    tokens.addTokens (line, " ", "\"");
    return tokens;
}

std::vector<double> readDelays (const juce::String& line)
{
    std::vector<double> delays;

    for (const auto& token : splitAtSpaces (line))
        delays.push_back (token.getDoubleValue());

    return delays;
}

std::vector<ChannelGain> readTaps (const juce::String& line)
{
    std::vector<ChannelGain> taps;

    for (const auto& token : splitAtSpaces (line))
        taps.push_back (parseTap (token));

    return taps;
}

bool gainsInRange (const std::vector<ChannelGain>& taps)
{
    return std::all_of (taps.begin(), taps.end(), [] (const ChannelGain& tap) { return tap.gain > 0.0f && tap.gain <= 1.0f; });
}

// A NaN or negative delay acts as none; only a real, overlong one is refused.
bool delayFits (const std::vector<double>& delaysMs, size_t pathIndex)
{
    return pathIndex >= delaysMs.size() || ! (delaysMs[pathIndex] > maximumDelayMs);
}

// Each file is read once however many paths take a channel of it. The set has one sample rate,
// so its files must share one: a response played at another rate than it was made for would be
// stretched in time and shifted in pitch.
juce::Result readResponses (IRSet& set, juce::AudioFormatManager& formatManager, LoadBudget& budget)
{
    std::map<juce::String, AudioFileContents> files;
    const AudioFileContents* last = nullptr;

    for (auto& path : set.paths)
    {
        auto found = files.find (path.fileName);

        if (found == files.end())
        {
            const auto reader = createReaderForPath (juce::File (path.fileName), formatManager, budget);
            AudioFileContents contents;

            if (reader == nullptr || ! readWholeFile (*reader, contents, budget))
                return juce::Result::fail (budget.wasExceeded() ? setTooLargeMessage : FilterFileReading::wavFailedMessage);

            if (last != nullptr && contents.sampleRate != last->sampleRate)
                return juce::Result::fail (mixedRatesMessage);

            found = files.emplace (path.fileName, std::move (contents)).first;
        }

        const auto& contents = found->second;

        if (! juce::isPositiveAndBelow (path.sourceChannel, contents.numChannels))
            return juce::Result::fail (channelMissingMessage);

        const auto length = contents.samples.getNumSamples();

        if (! budget.takeSamples (length))
            return juce::Result::fail (setTooLargeMessage);

        path.ir.setSize (1, length);
        path.ir.copyFrom (0, 0, contents.samples, path.sourceChannel, 0, length);
        last = &contents;
    }

    set.sampleRate = last->sampleRate;
    set.bitsPerSample = last->bitsPerSample;
    set.numChannels = last->numChannels;
    return juce::Result::ok();
}

int longestResponse (const IRSet& set)
{
    auto longest = 0;

    for (const auto& path : set.paths)
        longest = juce::jmax (longest, path.ir.getNumSamples());

    return longest;
}

// The responses at the new rate, all held beside the old ones until the last is converted, and
// the double-precision input and output of the longest one while it is converted.
juce::int64 resamplingSamples (const IRSet& set, double ratio)
{
    const auto atNewRate = [ratio] (int length) { return (juce::int64) std::ceil (length * ratio); };
    juce::int64 total = 0;

    for (const auto& path : set.paths)
        total += atNewRate (path.ir.getNumSamples());

    const auto longest = longestResponse (set);
    return total + 2 * (longest + atNewRate (longest));
}

// The text, its lines and the paths parsed from them take up to about a hundred bytes for each
// byte of a file of short lines.
constexpr juce::int64 bytesPerTextByte = 128;

// The text of a regular file only, and never more of it than the budget could parse: what a file
// gives can differ from the size it reports (a link to a device reports none, then reads without
// end). Anything else reads as no text, and so as a set without paths.
juce::Result readCfgText (const juce::File& cfgFile, LoadBudget& budget, juce::String& text)
{
    if (! FilterFileReading::isRegularFile (cfgFile))
        return juce::Result::ok();

    const auto mostBytes = budget.getRemaining() / bytesPerTextByte;

    if (cfgFile.getSize() > mostBytes)
        return juce::Result::fail (setTooLargeMessage);

    juce::FileInputStream in (cfgFile);

    if (! in.openedOk())
        return juce::Result::ok();

    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, (ssize_t) mostBytes + 1);

    if (! budget.take ((juce::int64) bytes.getSize() * bytesPerTextByte))
        return juce::Result::fail (setTooLargeMessage);

    text = juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
    return juce::Result::ok();
}

juce::Result loadWithinBudget (const juce::File& cfgFile,
                               juce::AudioFormatManager& formatManager,
                               double hostRate,
                               const ResamplerSettings& settings,
                               LoadBudget& budget,
                               IRSet& set)
{
    juce::String text;

    if (const auto read = readCfgText (cfgFile, budget, text); read.failed())
        return read;

    set = parseCfgText (text, cfgFile.getParentDirectory());

    if (const auto problem = findProblem (set); problem.isNotEmpty())
        return juce::Result::fail (problem);

    // Refused before any response is read: each delay line holds all of its delay.
    if (! budget.takePathDelays (set))
        return juce::Result::fail (delayTooLongMessage);

    if (const auto read = readResponses (set, formatManager, budget); read.failed())
        return read;

    const auto fileRate = set.sampleRate;

    if (hostRate > 0.0 && fileRate != hostRate && ! budget.takeSamples (resamplingSamples (set, hostRate / fileRate)))
        return juce::Result::fail (setTooLargeMessage);

    matchHostRate (set, hostRate, [&] (const juce::AudioBuffer<float>& ir) { return resampleResponse (ir, fileRate, hostRate, settings); });

    if (! budget.takeInstalledPaths ((int) set.paths.size(), longestResponse (set), set.sampleRate))
        return juce::Result::fail (setTooLargeMessage);

    return juce::Result::ok();
}
} // namespace

juce::String rateTagFor (double hostRate)
{
    for (const auto& entry : rateTags)
        if (hostRate == entry.rate)
            return entry.tag;

    return "UNSUPPORTED";
}

juce::String findRateSpecificCfg (const juce::String& rateTag, const juce::String& chosenPath, const juce::String& extension)
{
    if (! juce::File::isAbsolutePath (chosenPath))
        return chosenPath;

    const juce::File chosen (chosenPath);

    // In the order the folder lists them: the first fitting sibling wins.
    for (const auto& entry : juce::RangedDirectoryIterator (chosen.getParentDirectory(), false, "*", juce::File::findFiles))
    {
        const auto& file = entry.getFile();

        // A FIFO or a device beside the set is no sibling of it: reading one could wait or never end.
        if (file.getFileExtension() == extension && file.getFileNameWithoutExtension().contains (rateTag)
            && FilterFileReading::isRegularFile (file))
            return file.getFullPathName();
    }

    return chosenPath;
}

int leadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const auto negative = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    // Held just past the int range, so that a long run of digits cannot overflow.
    constexpr auto limit = (juce::int64) std::numeric_limits<int>::max() + 1;
    juce::int64 value = 0;

    for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
        value = juce::jmin (limit, value * 10 + (c - '0'));

    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(),
                               negative ? -value : value);
}

ChannelGain parseTap (const juce::String& token)
{
    juce::StringArray pieces;
    pieces.addTokens (token, ".", "\"");

    ChannelGain tap;
    tap.channel = leadingInteger (pieces[0]);

    const auto gain = (float) ("0." + pieces[1]).getDoubleValue();
    tap.gain = gain == 0.0f ? 1.0f : gain;
    return tap;
}

juce::String resolveFileName (const juce::String& line, const juce::File& folder)
{
    // Only the name counts, whichever separators the line uses and wherever it points: the
    // files of a set live beside its ".cfg" file.
    const auto trimmed = line.trim();
    const auto lastSeparator = juce::jmax (trimmed.lastIndexOfChar ('\\'), trimmed.lastIndexOfChar ('/'));
    const auto name = trimmed.substring (lastSeparator + 1);

    if (name.isEmpty())
        return {};

    // Joined by hand rather than with getChildFile, which would take a name starting with "~"
    // (or a drive letter) out of the folder.
    return juce::File::addTrailingSeparator (folder.getFullPathName()) + name;
}

IRSet parseCfgText (const juce::String& text, const juce::File& folder)
{
    juce::StringArray lines;
    lines.addLines (text);

    IRSet set;
    const auto header = splitAtSpaces (lines[0]);
    set.numInputs = leadingInteger (header[1]);
    set.numOutputs = leadingInteger (header[2]);
    set.inputDelaysMs = readDelays (lines[1]);
    set.outputDelaysMs = readDelays (lines[2]);

    for (int i = 3; i < lines.size();)
    {
        if (lines[i].isEmpty())
        {
            ++i;
            continue;
        }

        // A block cut short by the end of the file reads its missing lines as empty.
        IRPath path;
        path.fileName = resolveFileName (lines[i], folder);
        path.sourceChannel = leadingInteger (lines[i + 1]);
        path.inputs = readTaps (lines[i + 2]);
        path.outputs = readTaps (lines[i + 3]);
        set.paths.push_back (std::move (path));
        i += 4;
    }

    return set;
}

juce::String findProblem (const IRSet& parsedSet)
{
    if (parsedSet.paths.empty())
        return noPathsMessage;

    for (const auto& path : parsedSet.paths)
        if (path.fileName.isEmpty() || ! FilterFileReading::isRegularFile (juce::File (path.fileName)))
            return fileMissingMessage;

    // "C.G" gives gains in (0, 1]; an exponent in G could give anything up to infinity.
    for (const auto& path : parsedSet.paths)
        if (! gainsInRange (path.inputs) || ! gainsInRange (path.outputs))
            return gainOutOfRangeMessage;

    for (size_t i = 0; i < parsedSet.paths.size(); ++i)
        if (! delayFits (parsedSet.inputDelaysMs, i) || ! delayFits (parsedSet.outputDelaysMs, i))
            return delayTooLongMessage;

    return {};
}

std::unique_ptr<juce::AudioFormatReader>
    createReaderForPath (const juce::File& file, juce::AudioFormatManager& formatManager, LoadBudget& budget)
{
    for (int i = 0; i < formatManager.getNumKnownFormats(); ++i)
    {
        auto* format = formatManager.getKnownFormat (i);

        if (! format->canHandleFile (file))
            continue;

        auto stream = FilterFileReading::openAudioFile (file, budget);

        if (stream == nullptr)
            continue;

        // The format deletes the stream when it cannot read it.
        if (auto* reader = format->createReaderFor (stream.release(), true))
            return std::unique_ptr<juce::AudioFormatReader> (reader);
    }

    return nullptr;
}

bool readWholeFile (juce::AudioFormatReader& reader, AudioFileContents& contents, LoadBudget& budget)
{
    auto read = FilterFileReading::readAllSamples (reader, budget);

    // A file without a usable rate cannot be brought to the host's.
    if (read.buffer.getNumChannels() == 0 || ! (read.sampleRate > 0.0) || ! std::isfinite (read.sampleRate))
        return false;

    contents.samples = std::move (read.buffer);
    contents.sampleRate = read.sampleRate;
    contents.bitsPerSample = read.bitsPerSample;
    contents.numChannels = contents.samples.getNumChannels();
    return true;
}

juce::AudioBuffer<float>
    resampleResponse (const juce::AudioBuffer<float>& ir, double sourceRate, double destinationRate, const ResamplerSettings& settings)
{
    const auto length = ir.getNumSamples();
    const auto* samples = ir.getReadPointer (0);
    std::vector<double> input (samples, samples + length);

    r8b::CDSPResampler resampler (sourceRate, destinationRate, length, settings.transitionBandPercent, settings.stopBandAttenuationDb,
                                  static_cast<r8b::EDSPFilterPhaseResponse> (settings.phase));

    // One call, unflushed: the response is exactly what the resampler gives for the whole input.
    double* output = nullptr;
    const auto produced = juce::jmax (0, resampler.process (input.data(), length, output));

    juce::AudioBuffer<float> result (1, produced);

    for (int i = 0; i < produced; ++i)
        result.setSample (0, i, (float) output[i]);

    return result;
}

void matchHostRate (IRSet& set, double hostRate, const Resampling& resample)
{
    const auto fileRate = set.sampleRate;

    // Before the host names its rate there is nothing to convert to; preparing reloads the set.
    if (! (hostRate > 0.0) || fileRate == hostRate)
        return;

    std::vector<juce::AudioBuffer<float>> converted;
    converted.reserve (set.paths.size());

    for (const auto& path : set.paths)
    {
        if (path.ir.getNumSamples() == 0)
        {
            converted.push_back (path.ir);
            continue;
        }

        auto response = resample (path.ir);

        if (response.getNumSamples() == 0)
            return;

        converted.push_back (std::move (response));
    }

    // Resampling to a higher rate puts more samples under the same response: scaling by the rate
    // ratio keeps its gain.
    const auto gain = (float) (fileRate / hostRate);
    const auto scale = ! juce::approximatelyEqual (gain, 1.0f);

    for (size_t i = 0; i < set.paths.size(); ++i)
    {
        auto& ir = set.paths[i].ir;
        ir = std::move (converted[i]);

        if (scale)
            ir.applyGain (gain);
    }

    set.sampleRate = hostRate;
}

juce::Result loadCfgSet (const juce::String& cfgPath,
                         juce::AudioFormatManager& formatManager,
                         double hostRate,
                         const ResamplerSettings& settings,
                         LoadBudget& budget,
                         IRSet& result)
{
    // A path that is not absolute names nothing we could read.
    if (! juce::File::isAbsolutePath (cfgPath))
        return juce::Result::fail (noPathsMessage);

    IRSet set;

    try
    {
        if (const auto loaded = loadWithinBudget (juce::File (cfgPath), formatManager, hostRate, settings, budget, set); loaded.failed())
            return loaded;
    }
    catch (const std::bad_alloc&)
    {
        return juce::Result::fail (setTooLargeMessage);
    }

    set.path = cfgPath;
    result = std::move (set);
    return juce::Result::ok();
}

FilterLoadResult loadCfgFile (const juce::String& path,
                              juce::AudioFormatManager& formatManager,
                              double hostRate,
                              const ResamplerSettings& settings,
                              const juce::dsp::ProcessSpec& engineSpec)
{
    const auto extension = juce::File::createFileWithoutCheckingPath (path).getFileExtension();
    const auto cfgPath = findRateSpecificCfg (rateTagFor (hostRate), path, extension);

    FilterLoadResult result;
    LoadBudget budget (engineSpec);
    const auto loaded = loadCfgSet (cfgPath, formatManager, hostRate, settings, budget, result.set);
    result.failureMessage = loaded.failed() ? loaded.getErrorMessage() : setTooLargeMessage;
    return result;
}

} // namespace CfgFileLoading
