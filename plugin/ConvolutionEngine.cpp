#include "ConvolutionEngine.h"

#include "FilterFileReading.h"
#include "HeadSizeChoice.h"
#include "PallimoAudioProcessor.h"

#include <cmath>
#include <thread>

namespace
{
juce::String extensionOf (const juce::String& path)
{
    const auto dot = path.lastIndexOfChar ('.');
    const auto separator = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    return dot > separator ? path.substring (dot) : juce::String();
}

bool namesExistingFile (const juce::String& fileName)
{
    return fileName.isNotEmpty() && juce::File::isAbsolutePath (fileName) && juce::File (fileName).existsAsFile();
}

// The gain with which the framework's convolution would normalise the response.
float normalisationGain (const juce::AudioBuffer<float>& ir)
{
    auto energy = 0.0f;

    for (int ch = 0; ch < ir.getNumChannels(); ++ch)
    {
        auto sum = 0.0f;
        const auto* data = ir.getReadPointer (ch);

        for (int i = 0; i < ir.getNumSamples(); ++i)
            sum += data[i] * data[i];

        energy = juce::jmax (energy, sum);
    }

    return energy < 1e-8f ? 1.0f : 0.125f / std::sqrt (energy);
}

float autoGainFor (float smallestNormalisation)
{
    const auto m = juce::jmin (smallestNormalisation, 1.0f);

    if (! (m > 0.0f))
        return 24.0f;

    return juce::jmin (24.0f, juce::jmin (100.0f, -20.0f * std::log10 (m)));
}

float latencyOf (const std::vector<IRPath>& paths)
{
    auto largest = 0.0f;
    auto largestIndex = 0;

    for (const auto& p : paths)
        for (int ch = 0; ch < p.ir.getNumChannels(); ++ch)
        {
            const auto* data = p.ir.getReadPointer (ch);

            for (int i = 0; i < p.ir.getNumSamples(); ++i)
                if (std::abs (data[i]) > largest)
                {
                    largest = std::abs (data[i]);
                    largestIndex = i;
                }
        }

    return (float) largestIndex;
}
} // namespace

ConvolutionEngine::ConvolutionEngine (PallimoAudioProcessor& ownerIn, int indexIn)
    : owner (ownerIn), index (indexIn)
{
    outputBuffer.setSize ((int) spec.numChannels, (int) spec.maximumBlockSize);
    outputBuffer.clear();
}

ConvolutionEngine::~ConvolutionEngine()
{
    cancelPendingUpdate();
}

void ConvolutionEngine::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void ConvolutionEngine::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void ConvolutionEngine::setFile (const juce::String& path)
{
    {
        const juce::ScopedLock sl (pathLock);
        requestedPath = path;
    }

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        cancelPendingUpdate();
        handleAsyncUpdate();
    }
    else
    {
        triggerAsyncUpdate();
    }
}

void ConvolutionEngine::handleAsyncUpdate()
{
    loading.store (true);

    juce::String path;
    {
        const juce::ScopedLock sl (pathLock);
        path = requestedPath;
    }

    // Exactly these three, case included: anything else is not a filter file of ours.
    const auto extension = extensionOf (path);

    if (extension == ".wav")
        loadWavFile (path);
    else if (extension == ".zip")
        loadZipFile (path);

    loading.store (false);
}

bool ConvolutionEngine::loadWavFile (const juce::String& path)
{
    const auto read = FilterFileReading::readWavFile (path, owner.formatManager);

    if (read.buffer.getNumSamples() == 0 || read.buffer.getNumChannels() == 0)
    {
        notifyLoadFailed (FilterFileReading::wavFailedMessage);
        return false;
    }

    if (read.buffer.getNumChannels() > 2)
    {
        notifyLoadFailed (FilterFileReading::multichannelMessage);
        return false;
    }

    auto set = FilterFileReading::makeStereoFilterSet (read.buffer, read.sampleRate, read.bitsPerSample);
    set.path = path;
    set.numChannels = read.buffer.getNumChannels();

    for (auto& p : set.paths)
        p.fileName = path;

    applyFilterSet (std::move (set));
    notifyFilterLoaded();
    return true;
}

bool ConvolutionEngine::loadZipFile (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return false;

    juce::FileInputStream stream { juce::File (path) };

    if (! stream.openedOk())
        return false;

    return loadZipStream (stream, path);
}

bool ConvolutionEngine::loadZipStream (juce::InputStream& stream, const juce::String& zipPath)
{
    juce::ZipFile zip (stream);
    const auto hostRate = owner.getSampleRate();

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);

        if (entry == nullptr || entry->filename.contains ("__MACOSX") || ! entry->filename.contains ("wav"))
            continue;

        std::unique_ptr<juce::InputStream> entryStream (zip.createStreamForEntry (i));

        if (entryStream == nullptr)
            continue;

        std::unique_ptr<juce::AudioFormatReader> reader (owner.formatManager.createReaderFor (std::move (entryStream)));

        if (reader == nullptr || reader->sampleRate != hostRate)
            continue;

        // The first entry at the host's rate decides, whether it loads or not.
        const auto read = FilterFileReading::readAllSamples (*reader);
        reader.reset();

        const auto channels = read.buffer.getNumChannels();

        if (read.buffer.getNumSamples() < 1 || channels < 1 || channels > 2)
        {
            notifyLoadFailed (FilterFileReading::multichannelMessage);
            return false;
        }

        auto set = FilterFileReading::makeStereoFilterSet (read.buffer, read.sampleRate, read.bitsPerSample);
        set.path = zipPath;
        set.numChannels = channels;

        for (auto& p : set.paths)
            p.fileName = zipPath;

        applyFilterSet (std::move (set));
        notifyFilterLoaded();
        return true;
    }

    notifyLoadFailed (FilterFileReading::zipFailedMessage);
    return false;
}

void ConvolutionEngine::beginChange()
{
    loading.store (true);

    while (busy.load())
        std::this_thread::yield();
}

void ConvolutionEngine::applyFilterSet (IRSet&& newSet)
{
    jassert (! newSet.paths.empty());

    const juce::ScopedLock changing (changeLock);
    beginChange();

    {
        const juce::ScopedLock sl (pathLock);
        filterSet = std::move (newSet);
        filterSetIsEmpty = filterSet.isEmpty();
    }

    rebuildPaths();

    const auto newLatency = latencyOf (filterSet.paths);

    auto smallestNormalisation = 10000.0f;

    for (size_t i = 0; i < filterSet.paths.size(); ++i)
    {
        const auto& path = filterSet.paths[i];

        // A path whose file has gone keeps the unit impulse of its freshly prepared convolution.
        if (! namesExistingFile (path.fileName))
            continue;

        smallestNormalisation = juce::jmin (smallestNormalisation, normalisationGain (path.ir));

        auto& convolution = *convolutions[i];
        convolution.loadImpulseResponse (juce::AudioBuffer<float> (path.ir),
                                         filterSet.sampleRate,
                                         juce::dsp::Convolution::Stereo::no,
                                         juce::dsp::Convolution::Trim::no,
                                         juce::dsp::Convolution::Normalise::no);
        convolution.prepare ({ spec.sampleRate, spec.maximumBlockSize, 1 });
    }

    for (size_t i = 0; i < filterSet.paths.size(); ++i)
    {
        const auto inputMs = i < filterSet.inputDelaysMs.size() ? filterSet.inputDelaysMs[i] : 0.0;
        const auto outputMs = i < filterSet.outputDelaysMs.size() ? filterSet.outputDelaysMs[i] : 0.0;
        setPathDelay (*inputDelays[i], inputMs, spec.sampleRate);
        setPathDelay (*outputDelays[i], outputMs, spec.sampleRate);
    }

    // Size the latency line now, so that the audio thread has nothing to allocate for it.
    latencyDelay.setMaximumDelayInSamples ((int) newLatency);
    latencyDelay.setDelay (newLatency);
    latencyDelay.reset();
    alignmentDelay.reset();

    latency.store (newLatency);
    autoGain.store (autoGainFor (smallestNormalisation));

    loading.store (false);
}

void ConvolutionEngine::setPathDelay (DelayLine& line, double delayMs, double sampleRate)
{
    auto samples = (float) (delayMs * sampleRate / 1000.0);

    if (! std::isfinite (samples) || samples < 0.0f)
        samples = 0.0f;

    line.setMaximumDelayInSamples ((int) std::ceil (samples));
    line.setDelay (juce::jlimit (0.0f, (float) line.getMaximumDelayInSamples(), samples));
    line.reset();
}

void ConvolutionEngine::rebuildPaths()
{
    convolutions.clear();
    inputDelays.clear();
    outputDelays.clear();

    const auto numPaths = (int) filterSet.paths.size();
    const auto rateRatio = filterSet.sampleRate > 0.0 ? spec.sampleRate / filterSet.sampleRate : 1.0;

    for (const auto& p : filterSet.paths)
    {
        const auto lengthAtSpecRate = (int) std::ceil (p.ir.getNumSamples() * rateRatio);
        const auto headSize = chooseHeadSize (lengthAtSpecRate, (int) spec.maximumBlockSize);

        convolutions.push_back (headSize > 0
                                    ? std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::NonUniform { headSize },
                                                                                convolutionQueue)
                                    : std::make_unique<juce::dsp::Convolution> (convolutionQueue));
        inputDelays.push_back (std::make_unique<DelayLine>());
        outputDelays.push_back (std::make_unique<DelayLine>());
    }

    const auto blockSize = (int) spec.maximumBlockSize;
    workBuffer.setSize (numPaths, blockSize);
    workBuffer.clear();
    dryBuffer.setSize (numPaths, juce::jmax (blockSize, (int) (2.0 * spec.sampleRate)));
    dryBuffer.clear();

    const juce::dsp::ProcessSpec allPaths { spec.sampleRate, spec.maximumBlockSize, (juce::uint32) juce::jmax (1, numPaths) };
    latencyDelay.prepare (allPaths);
    alignmentDelay.prepare (allPaths);

    const juce::dsp::ProcessSpec onePath { spec.sampleRate, spec.maximumBlockSize, 1 };

    for (auto& c : convolutions)
        c->prepare (onePath);

    for (auto& d : inputDelays)
        d->prepare (onePath);

    for (auto& d : outputDelays)
        d->prepare (onePath);

    pathsBlockSize = spec.maximumBlockSize;
}

void ConvolutionEngine::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    juce::String reloadPath;

    {
        const juce::ScopedLock changing (changeLock);
        beginChange();

        spec = newSpec;
        outputBuffer.setSize ((int) spec.numChannels, (int) spec.maximumBlockSize);
        outputBuffer.clear();

        if (filterSetIsEmpty)
            return;

        reloadPath = filterSet.path;
    }

    setFile (reloadPath);
}

void ConvolutionEngine::clearFilter()
{
    const juce::ScopedLock changing (changeLock);
    beginChange();

    // Before the first prepare-to-play the host rate is still unknown; the spec's rate stands in.
    const auto rate = owner.getSampleRate() > 0.0 ? owner.getSampleRate() : spec.sampleRate;

    for (auto& c : convolutions)
    {
        c->loadImpulseResponse (juce::AudioBuffer<float>(), rate,
                                juce::dsp::Convolution::Stereo::no,
                                juce::dsp::Convolution::Trim::no,
                                juce::dsp::Convolution::Normalise::no);
        c->prepare ({ spec.sampleRate, spec.maximumBlockSize, 1 });
    }

    {
        const juce::ScopedLock sl (pathLock);
        filterSet = IRSet();
        filterSetIsEmpty = true;
    }

    latency.store (0.0f);
    alignment.store (0.0f);

    listeners.call ([this] (Listener& l) { l.filterCleared (index); });

    loading.store (false);
}

bool ConvolutionEngine::hasFilter() const
{
    return ! filterSetIsEmpty;
}

juce::String ConvolutionEngine::getLoadedFile() const
{
    const juce::ScopedLock sl (pathLock);
    return filterSet.path;
}

void ConvolutionEngine::followDelay (DelayLine& line, float samples)
{
    if (line.getDelay() == samples)
        return;

    // Grows the line's storage only when the delay exceeds it; every other change is free.
    if (samples > (float) line.getMaximumDelayInSamples())
        line.setMaximumDelayInSamples ((int) samples);

    line.setDelay (samples);
    line.reset();
}

void ConvolutionEngine::process (const juce::dsp::AudioBlock<float>& block, bool dry)
{
    busy.store (true);

    const auto numSamples = (int) block.getNumSamples();

    // A set whose reload for a new spec failed keeps paths prepared for the old block size.
    if (loading.load() || filterSetIsEmpty || numSamples > (int) pathsBlockSize || numSamples > outputBuffer.getNumSamples())
    {
        outputBuffer.clear();
        busy.store (false);
        return;
    }

    const auto numPaths = (int) filterSet.paths.size();
    const auto blockChannels = (int) block.getNumChannels();
    const auto outputChannels = outputBuffer.getNumChannels();

    workBuffer.clear();
    dryBuffer.clear (0, numSamples);

    followDelay (latencyDelay, latency.load());
    followDelay (alignmentDelay, alignment.load());

    for (int i = 0; i < numPaths; ++i)
    {
        const auto& taps = filterSet.paths[(size_t) i].inputs;
        auto& inputDelay = *inputDelays[(size_t) i];
        auto* work = workBuffer.getWritePointer (i);

        for (int j = 0; j < numSamples; ++j)
        {
            auto s = 0.0f;

            for (const auto& tap : taps)
                if (juce::isPositiveAndBelow (tap.channel, blockChannels))
                    s += tap.gain * block.getSample (tap.channel, j);

            inputDelay.pushSample (0, s);
            alignmentDelay.pushSample (i, inputDelay.popSample (0));
            work[j] = alignmentDelay.popSample (i);
        }
    }

    const auto dryChannels = juce::jmin (blockChannels, numPaths);

    for (int i = 0; i < dryChannels; ++i)
    {
        const auto* work = workBuffer.getReadPointer (i);
        auto* dryData = dryBuffer.getWritePointer (i);

        for (int j = 0; j < numSamples; ++j)
        {
            latencyDelay.pushSample (i, work[j]);
            dryData[j] = latencyDelay.popSample (i);
        }
    }

    for (int k = 0; k < numPaths; ++k)
    {
        juce::dsp::AudioBlock<float> pathBlock (workBuffer.getArrayOfWritePointers() + k, 1, (size_t) numSamples);
        convolutions[(size_t) k]->process (juce::dsp::ProcessContextReplacing<float> (pathBlock));
    }

    outputBuffer.clear();

    if (! dry && ! owner.isNonRealtime())
    {
        for (int j = 0; j < numPaths; ++j)
        {
            const auto& taps = filterSet.paths[(size_t) j].outputs;
            auto& outputDelay = *outputDelays[(size_t) j];
            const auto* work = workBuffer.getReadPointer (j);

            for (int k = 0; k < numSamples; ++k)
            {
                outputDelay.pushSample (0, work[k]);
                const auto y = outputDelay.popSample (0);

                for (const auto& tap : taps)
                    if (juce::isPositiveAndBelow (tap.channel, outputChannels))
                        outputBuffer.addSample (tap.channel, k, y * tap.gain);
            }
        }
    }
    else
    {
        const auto channels = juce::jmin (dryChannels, outputChannels);

        for (int i = 0; i < channels; ++i)
        {
            auto& outputDelay = *outputDelays[(size_t) i];
            const auto* dryData = dryBuffer.getReadPointer (i);
            auto* out = outputBuffer.getWritePointer (i);

            for (int k = 0; k < numSamples; ++k)
            {
                outputDelay.pushSample (0, dryData[k]);
                out[k] = outputDelay.popSample (0);
            }
        }
    }

    busy.store (false);
}

void ConvolutionEngine::notifyFilterLoaded()
{
    listeners.call ([this] (Listener& l) { l.filterLoaded (filterSet); });
}

void ConvolutionEngine::notifyLoadFailed (const juce::String& message)
{
    listeners.call ([&message] (Listener& l) { l.filterLoadFailed (message); });
}
