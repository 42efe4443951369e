#include "ConvolutionEngine.h"

#include "PallimoAudioProcessor.h"
#include "loading/CfgFileLoading.h"
#include "loading/FilterFileReading.h"
#include "loading/LoadBudget.h"
#include "resampler/CDSPResampler.h"

#include <cmath>
#include <limits>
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

// The gain with which a normalising convolution would scale the response; the engine uses it for the
// auto-gain only.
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

// The latency is counted in samples at the rate the convolutions run at, which is the process spec's: a
// response stored at another rate is resampled to it.
float latencyOf (const std::vector<IRPath>& paths, double rateRatio)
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

    return (float) juce::roundToInt (largestIndex * rateRatio);
}

// The resampler settings of the engine's bank, with which a ".cfg" set is brought to the host's rate.
CfgFileLoading::ResamplerSettings resamplerSettingsOf (const ConvolutionEngine& engine)
{
    CfgFileLoading::ResamplerSettings settings;

    if (engine.reqTransBandParameter != nullptr)
        settings.transitionBandPercent = engine.reqTransBandParameter->get();

    if (engine.reqAttenParameter != nullptr)
        settings.stopBandAttenuationDb = engine.reqAttenParameter->get();

    if (engine.reqPhaseParameter != nullptr)
        settings.phase = engine.reqPhaseParameter->getIndex();

    return settings;
}

// How many samples at the process spec's rate one sample of the set spans.
double rateRatioOf (const IRSet& set, const juce::dsp::ProcessSpec& spec)
{
    return set.sampleRate > 0.0 ? spec.sampleRate / set.sampleRate : 1.0;
}

/** The response at the process spec's rate: as it is, or converted with linear phase, which keeps
    every sample's timing (sample n lands at n times the ratio of the rates), at the resampler's
    defaults. The level of each sample is kept, not the response's gain per frequency: this is how
    the framework's convolution converted a response, and saved sets are tuned to sound that way.
*/
std::vector<float> responseAtRate (const juce::AudioBuffer<float>& ir, double responseRate, double targetRate)
{
    const auto length = ir.getNumSamples();
    const auto* data = ir.getReadPointer (0);

    if (responseRate <= 0.0 || responseRate == targetRate || length == 0)
        return { data, data + length };

    std::vector<double> input (data, data + length);
    r8b::CDSPResampler resampler (responseRate, targetRate, length);
    double* output = nullptr;
    const auto converted = resampler.process (input.data(), length, output);
    return { output, output + converted };
}
} // namespace

ConvolutionEngine::ConvolutionEngine (PallimoAudioProcessor& ownerIn, int indexIn) : owner (ownerIn), index (indexIn)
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
        requestPending = true;
    }

    dispatchLoads();
}

void ConvolutionEngine::dispatchLoads()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        cancelPendingUpdate();
        runLoads();
    }
    else
    {
        triggerAsyncUpdate();
    }
}

void ConvolutionEngine::handleAsyncUpdate()
{
    // A host may be destroying the owner on its own thread meanwhile: see shutDown().
    const std::scoped_lock lock (dispatchMutex);

    if (! isShutDown)
        runLoads();
}

void ConvolutionEngine::shutDown()
{
    const std::scoped_lock lock (dispatchMutex);
    isShutDown = true;
    cancelPendingUpdate();
}

void ConvolutionEngine::runLoads()
{
    while (const auto next = takeNextLoad())
    {
        const auto installed = loadFile (next->path);
        const juce::ScopedLock sl (pathLock);

        // A failed request leaves the installed set prepared for an older process spec: it is reloaded next.
        if (installed || next->isReload)
            preparationsServed = juce::jmax (preparationsServed, next->preparationsBefore);

        // The waiting file stays in the saved state until its load has ended; an install has
        // already let it go.
        if (next->isDeferred && ! installed && deferredPath == next->path)
            deferredPath.clear();
    }
}

std::optional<ConvolutionEngine::PendingLoad> ConvolutionEngine::takeNextLoad()
{
    // Taken with prepare()'s lock, so that loading is never cleared between a prepare setting it
    // and counting itself.
    const juce::ScopedLock changing (changeLock);
    const juce::ScopedLock sl (pathLock);

    PendingLoad next;
    next.preparationsBefore = preparations;
    loadingAtProvisionalRate = preparations == 0;

    if (requestPending)
    {
        // The latest choice, even when a prepare came while an earlier one was loading.
        next.path = requestedPath;
        requestPending = false;
    }
    else if (preparations > 0 && deferredPath.isNotEmpty())
    {
        next.path = deferredPath;
        next.isDeferred = true;
    }
    else if (preparationsServed != preparations && ! filterSetIsEmpty)
    {
        next.path = filterSet.path;
        next.isReload = true;
    }
    else
    {
        preparationsServed = preparations;
        loading.store (false);
        return std::nullopt;
    }

    // The old set falls silent while the new file is read.
    loading.store (true);
    return next;
}

bool ConvolutionEngine::loadFile (const juce::String& path)
{
    // Exactly these three, case included: anything else is not a filter file of ours.
    const auto extension = extensionOf (path);

    if (extension != ".wav" && extension != ".zip" && extension != ".cfg")
        return false;

    // A file that is not there may be on a drive not mounted now, or in a folder since renamed: a
    // slot without a filter keeps it as its file, so that saving keeps it for when it is back. It is
    // kept before the load fails, so that the listeners told of the failure find it.
    if (filterSetIsEmpty && juce::File::isAbsolutePath (path) && ! juce::File (path).exists())
    {
        const juce::ScopedLock sl (pathLock);
        missingPath = path;
    }

    auto loaded = [&] {
        const auto engineSpec = preparedSpec();
        const auto hostRate = owner.getSampleRate();

        if (extension == ".wav")
            return FilterFileReading::loadWavFile (path, owner.formatManager, engineSpec);

        if (extension == ".zip")
            return FilterFileReading::loadZipFile (path, owner.formatManager, hostRate, engineSpec);

        return CfgFileLoading::loadCfgFile (path, owner.formatManager, hostRate, resamplerSettingsOf (*this), engineSpec);
    }();

    // Before the first prepare the rate is only provisional (0, or a wrapper's default): a zip
    // package waits for the host's rate instead of being refused for this one.
    if (loaded.noEntryAtHostRate && loadingAtProvisionalRate)
    {
        const juce::ScopedLock sl (pathLock);
        deferredPath = path;
        return false;
    }

    if (! loaded.hasSet())
    {
        notifyLoadFailed (loaded.failureMessage);
        return false;
    }

    return installFilterSet (std::move (loaded.set), loaded.failureMessage);
}

juce::dsp::ProcessSpec ConvolutionEngine::preparedSpec() const
{
    // prepare() may be changing it on a host thread.
    const juce::ScopedLock changing (changeLock);
    return spec;
}

bool ConvolutionEngine::installFilterSet (IRSet&& newSet, const juce::String& failureMessage)
{
    // Every engine holding a set is aligned to the plug-in's latency, the longest of them: the lines
    // that this set makes longer are grown first, so that a set with no room for them is refused
    // while the old one still plays.
    const auto setSpec = preparedSpec();
    const auto newLatency = latencyOf (newSet.paths, rateRatioOf (newSet, setSpec));
    auto pluginLatency = newLatency;

    for (const auto& engine : owner.engines)
        if (engine.get() != this)
            pluginLatency = juce::jmax (pluginLatency, engine->getLatency());

    auto fits = reserveDelays (juce::jmax (alignment.load(), pluginLatency - newLatency),
                               juce::jmax (pluginLatency, newLatency + alignment.load()), juce::jmax (1, (int) setSpec.numChannels));

    for (auto& engine : owner.engines)
        if (fits && engine.get() != this && engine->hasFilter())
            fits = engine->reserveDelays (pluginLatency - engine->getLatency(), pluginLatency, engine->dryBuffer.getNumChannels());

    if (! fits)
    {
        notifyLoadFailed (failureMessage);
        return false;
    }

    // The loaders keep what a load reads and holds within its budget, but the convolutions take
    // memory of their own as the set is installed. Should that run out, the
    // half-built paths are cleared away and the failure reported, rather than the host taken down.
    try
    {
        applyFilterSet (std::move (newSet));
    }
    catch (const std::bad_alloc&)
    {
        clearFilter();
        notifyLoadFailed (failureMessage);
        return false;
    }

    notifyFilterLoaded();
    return true;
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
        deferredPath.clear();
        missingPath.clear();
    }

    rebuildPaths();

    const auto newLatency = latencyOf (filterSet.paths, rateRatioOf (filterSet, spec));

    auto smallestNormalisation = 10000.0f;

    for (size_t i = 0; i < filterSet.paths.size(); ++i)
    {
        const auto& path = filterSet.paths[i];

        // A path whose file has gone passes its input through: a unit impulse.
        if (! namesExistingFile (path.fileName))
        {
            const float unitImpulse = 1.0f;
            convolutions.push_back (std::make_unique<PartitionedConvolver> (&unitImpulse, 1, (int) spec.maximumBlockSize));
            continue;
        }

        smallestNormalisation = juce::jmin (smallestNormalisation, normalisationGain (path.ir));

        const auto response = responseAtRate (path.ir, filterSet.sampleRate, spec.sampleRate);
        convolutions.push_back (
            std::make_unique<PartitionedConvolver> (response.data(), (int) response.size(), (int) spec.maximumBlockSize));
    }

    for (size_t i = 0; i < filterSet.paths.size(); ++i)
    {
        const auto inputMs = i < filterSet.inputDelaysMs.size() ? filterSet.inputDelaysMs[i] : 0.0;
        const auto outputMs = i < filterSet.outputDelaysMs.size() ? filterSet.outputDelaysMs[i] : 0.0;
        setPathDelay (*inputDelays[i], inputMs, spec.sampleRate);
        setPathDelay (*outputDelays[i], outputMs, spec.sampleRate);
    }

    // installFilterSet() has sized both lines, so that the audio thread has nothing to allocate.
    dryDelay.setDelay (newLatency + alignment.load());
    dryDelay.reset();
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
    // The convolutions are built from the responses as the set is installed, each once.
    convolutions.clear();
    inputDelays.clear();
    outputDelays.clear();

    const auto numPaths = (int) filterSet.paths.size();

    for (size_t i = 0; i < filterSet.paths.size(); ++i)
    {
        inputDelays.push_back (std::make_unique<DelayLine>());
        outputDelays.push_back (std::make_unique<DelayLine>());
    }

    convolutions.reserve (filterSet.paths.size());

    const auto blockSize = (int) spec.maximumBlockSize;
    workBuffer.setSize (numPaths, blockSize);
    workBuffer.clear();
    // Every channel of the layout has a dry signal, its own input, whether or not the set has a path
    // for it. Only one block of it is ever held.
    const auto dryChannels = juce::jmax (1, (int) spec.numChannels);
    dryBuffer.setSize (dryChannels, blockSize);
    dryBuffer.clear();
    dryDelay.prepare ({ spec.sampleRate, spec.maximumBlockSize, (juce::uint32) dryChannels });

    // Delayed on the output side, the alignment costs a line per channel rather than per path.
    alignmentDelay.prepare ({ spec.sampleRate, spec.maximumBlockSize, (juce::uint32) dryChannels });

    const juce::dsp::ProcessSpec onePath { spec.sampleRate, spec.maximumBlockSize, 1 };

    for (auto& d : inputDelays)
        d->prepare (onePath);

    for (auto& d : outputDelays)
        d->prepare (onePath);

    pathsBlockSize = spec.maximumBlockSize;
}

void ConvolutionEngine::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    {
        const juce::ScopedLock changing (changeLock);
        beginChange();

        spec = newSpec;
        outputBuffer.setSize ((int) spec.numChannels, (int) spec.maximumBlockSize);
        outputBuffer.clear();

        // The dispatcher decides what to reload: a file chosen meanwhile wins over the installed set.
        const juce::ScopedLock sl (pathLock);
        ++preparations;
    }

    dispatchLoads();
}

void ConvolutionEngine::clearFilter()
{
    const juce::ScopedLock changing (changeLock);
    beginChange();

    // An empty engine processes nothing: the convolutions' memory goes at once.
    convolutions.clear();

    {
        const juce::ScopedLock sl (pathLock);
        filterSet = IRSet();
        filterSetIsEmpty = true;
        deferredPath.clear();
        missingPath.clear();
    }

    latency.store (0.0f);
    alignment.store (0.0f);

    listeners.call ([this] (Listener& l) { l.filterCleared (index); });

    loading.store (false);
}

bool ConvolutionEngine::setAlignmentDelay (float samples)
{
    // An engine without a set has its lines sized when one is installed.
    if (hasFilter() && ! reserveDelays (samples, latency.load() + samples, dryBuffer.getNumChannels()))
        return false;

    alignment.store (samples);
    return true;
}

bool ConvolutionEngine::reserveDelays (float alignmentSamples, float drySamples, int numChannels)
{
    const auto alignmentGrows = alignmentSamples > (float) alignmentDelay.getMaximumDelayInSamples();
    const auto dryGrows = drySamples > (float) dryDelay.getMaximumDelayInSamples();

    if (! alignmentGrows && ! dryGrows)
        return true;

    const auto rate = preparedSpec().sampleRate;
    const auto channels = juce::jmax (1, numChannels);

    // Grown aside, so that a failure leaves the lines in use as they were.
    const auto grow = [&] (bool grows, float samples, DelayLine& grown) {
        if (! grows)
            return true;

        const auto length = (juce::int64) std::ceil (samples);

        if (length > std::numeric_limits<int>::max() || length * channels > LoadBudget::totalBytes / (juce::int64) sizeof (float))
            return false;

        try
        {
            grown.setMaximumDelayInSamples ((int) length);
            grown.prepare ({ rate, 1, (juce::uint32) channels });
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }

        return true;
    };

    DelayLine grownAlignment, grownDry;

    if (! grow (alignmentGrows, alignmentSamples, grownAlignment) || ! grow (dryGrows, drySamples, grownDry))
        return false;

    // The swap happens while the audio thread skips the engine for a block, and never in
    // process(). Its own flag leaves a load, clear or prepare in progress, and their lock, alone;
    // only this thread ever resizes the alignment and dry lines.
    realigning.store (true);

    while (busy.load())
        std::this_thread::yield();

    if (alignmentGrows)
        alignmentDelay = std::move (grownAlignment);

    if (dryGrows)
        dryDelay = std::move (grownDry);

    realigning.store (false);
    return true;
}

bool ConvolutionEngine::hasFilter() const
{
    return ! filterSetIsEmpty;
}

juce::String ConvolutionEngine::getLoadedFile() const
{
    const juce::ScopedLock sl (pathLock);

    if (deferredPath.isNotEmpty())
        return deferredPath;

    return filterSetIsEmpty ? missingPath : filterSet.path;
}

juce::String ConvolutionEngine::getMissingFile() const
{
    const juce::ScopedLock sl (pathLock);
    return missingPath;
}

void ConvolutionEngine::followDelay (DelayLine& line, float samples)
{
    if (line.getDelay() == samples)
        return;

    // Both lines are sized on the message thread (at install, and in setAlignmentDelay), so a new
    // delay never needs more storage here.
    jassert (samples <= (float) line.getMaximumDelayInSamples());
    line.setDelay (samples);
    line.reset();
}

void ConvolutionEngine::process (const juce::dsp::AudioBlock<float>& block, bool dry)
{
    busy.store (true);

    const auto numSamples = (int) block.getNumSamples();

    // A set whose reload for a new process spec failed keeps paths prepared for the old block size.
    if (loading.load() || realigning.load() || filterSetIsEmpty || numSamples > (int) pathsBlockSize
        || numSamples > outputBuffer.getNumSamples())
    {
        outputBuffer.clear();
        busy.store (false);
        return;
    }

    const auto numPaths = (int) filterSet.paths.size();
    const auto blockChannels = (int) block.getNumChannels();
    const auto outputChannels = outputBuffer.getNumChannels();

    workBuffer.clear();

    followDelay (dryDelay, latency.load() + alignment.load());
    followDelay (alignmentDelay, alignment.load());

    // A line at zero delay passes its input straight through, and every change of a line's delay
    // resets it, so lines at zero delay are skipped: the output is the same, sample for sample.
    const auto aligned = alignmentDelay.getDelay() > 0.0f;
    const auto dryDelayed = dryDelay.getDelay() > 0.0f;

    for (int i = 0; i < numPaths; ++i)
    {
        const auto& taps = filterSet.paths[(size_t) i].inputs;
        auto& inputDelay = *inputDelays[(size_t) i];
        const auto inputDelayed = inputDelay.getDelay() > 0.0f;
        auto* work = workBuffer.getWritePointer (i);

        for (const auto& tap : taps)
            if (juce::isPositiveAndBelow (tap.channel, blockChannels))
                juce::FloatVectorOperations::addWithMultiply (work, block.getChannelPointer ((size_t) tap.channel), tap.gain, numSamples);

        if (inputDelayed)
            for (int j = 0; j < numSamples; ++j)
            {
                inputDelay.pushSample (0, work[j]);
                work[j] = inputDelay.popSample (0);
            }
    }

    // The dry signal is each channel's own input, as late as the convolved signal of a response
    // peaking at the latency; a path's input may be another channel's, as in a true-stereo set.
    const auto dryChannels = juce::jmin (blockChannels, dryBuffer.getNumChannels());

    for (int i = 0; i < dryChannels; ++i)
    {
        const auto* input = block.getChannelPointer ((size_t) i);
        auto* dryData = dryBuffer.getWritePointer (i);

        if (! dryDelayed)
        {
            juce::FloatVectorOperations::copy (dryData, input, numSamples);
            continue;
        }

        for (int j = 0; j < numSamples; ++j)
        {
            dryDelay.pushSample (i, input[j]);
            dryData[j] = dryDelay.popSample (i);
        }
    }

    for (int k = 0; k < numPaths; ++k)
        convolutions[(size_t) k]->process (workBuffer.getWritePointer (k), numSamples);

    outputBuffer.clear();

    // The paths run on while the dry signal is heard, so that the wet one resumes in time.
    const auto wet = ! dry && ! owner.isNonRealtime();

    for (int j = 0; j < numPaths; ++j)
    {
        auto& outputDelay = *outputDelays[(size_t) j];
        auto* work = workBuffer.getWritePointer (j);

        if (outputDelay.getDelay() > 0.0f)
            for (int k = 0; k < numSamples; ++k)
            {
                outputDelay.pushSample (0, work[k]);
                work[k] = outputDelay.popSample (0);
            }

        for (const auto& tap : filterSet.paths[(size_t) j].outputs)
            if (juce::isPositiveAndBelow (tap.channel, outputChannels))
                juce::FloatVectorOperations::addWithMultiply (outputBuffer.getWritePointer (tap.channel), work, tap.gain, numSamples);
    }

    // The alignment line has a channel per channel of the dry signal: as many as the layout has.
    if (aligned)
        for (int i = 0; i < juce::jmin (outputChannels, dryBuffer.getNumChannels()); ++i)
        {
            auto* data = outputBuffer.getWritePointer (i);

            for (int k = 0; k < numSamples; ++k)
            {
                alignmentDelay.pushSample (i, data[k]);
                data[k] = alignmentDelay.popSample (i);
            }
        }

    if (! wet)
    {
        outputBuffer.clear();

        for (int i = 0; i < juce::jmin (dryChannels, outputChannels); ++i)
            juce::FloatVectorOperations::copy (outputBuffer.getWritePointer (i), dryBuffer.getReadPointer (i), numSamples);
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
