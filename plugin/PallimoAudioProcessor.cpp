#include "PallimoAudioProcessor.h"

#include "ValueTreeBlobCheck.h"
#include "editor/PallimoAudioProcessorEditor.h"

#include <algorithm>
#include <cmath>

const juce::String filterIndexID { "FilterIndex" };
const juce::String bypassID { "Bypass" };
const juce::String masterTrimID { "MasterTrim" };
const juce::String transitionBandID { "TransitionBand" };
const juce::String stopBandID { "StopBand" };

juce::String makeUseAutoGainID (int slot)
{
    return "UseAutoGain_" + juce::String (slot);
}
juce::String makeGainID (int slot)
{
    return "Gain_" + juce::String (slot);
}
juce::String makeReqTransBandID (int slot)
{
    return "ReqTransBand_" + juce::String (slot);
}
juce::String makeReqAttenID (int slot)
{
    return "ReqAtten_" + juce::String (slot);
}
juce::String makeReqPhaseID (int slot)
{
    return "ReqPhase_" + juce::String (slot);
}

namespace
{
const juce::Identifier parameterTreeType { "PARAMETER" };
const juce::Identifier enginesType { "Engines" };
const juce::Identifier loadedFileProperty { "LoadedFile" };
const juce::Identifier parameterValueProperty { "value" };

/** True for a number of any kind, or text that reads as one, that is finite. */
bool isReadableNumber (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isBool())
        return true;

    if (value.isDouble())
        return std::isfinite ((double) value);

    if (! value.isString())
        return false;

    const auto text = value.toString().trim();
    return text.containsAnyOf ("0123456789") && text.containsOnly ("0123456789+-.eE") && std::isfinite (text.getDoubleValue());
}

/** Gives each parameter child whose value is no number the parameter's current value instead.
    The framework would take NaN as it is, to the host and into the audio path, and text or an
    empty value as 0.
*/
void keepValuesWhereUnreadable (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters)
{
    for (auto child : tree)
    {
        if (! child.hasProperty (parameterValueProperty) || isReadableNumber (child[parameterValueProperty]))
            continue;

        if (auto* parameter = parameters.getParameter (child["id"].toString()))
            child.setProperty (parameterValueProperty, parameter->convertFrom0to1 (parameter->getValue()), nullptr);
        else
            child.removeProperty (parameterValueProperty, nullptr);
    }
}

// No file system takes a longer path than Windows, at 32767 characters: a saved path beyond that
// names no file, now or later.
constexpr int longestPath = 32767;

/** The files a restored tree gives its slots: its "Engines" children matched in sequence, each an
    absolute path that is not a folder. A missing file is given too: it may be on a drive that is
    not mounted, and its slot keeps the path. Slots without one keep whatever filter they hold.
*/
std::array<juce::String, PallimoAudioProcessor::numSlots> filesToRestore (const juce::ValueTree& tree)
{
    std::array<juce::String, PallimoAudioProcessor::numSlots> files;
    auto slot = 0;

    for (const auto& child : tree.getChildWithName (enginesType))
    {
        if (child.getType().toString() != juce::String (slot))
            continue;

        const auto path = child.getProperty (loadedFileProperty).toString();

        if (path.isNotEmpty() && path.length() <= longestPath && juce::File::isAbsolutePath (path))
        {
            const juce::File file (path);

            if (file.getFullPathName().isNotEmpty() && ! file.isDirectory() && slot < PallimoAudioProcessor::numSlots)
                files[(size_t) slot] = file.getFullPathName();
        }

        ++slot;
    }

    return files;
}

template <typename ParameterType>
ParameterType* findParameter (juce::AudioProcessorValueTreeState& tree, const juce::String& id)
{
    return dynamic_cast<ParameterType*> (tree.getParameter (id));
}

std::unique_ptr<juce::AudioParameterFloat> makeFloat (const juce::String& id, float min, float max, float def)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, id, min, max, def);
}
} // namespace

//==============================================================================
PallimoAudioProcessor::PallimoAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, parameterTreeType, createParameterLayout())
{
    formatManager.registerBasicFormats();

    for (int n = 0; n < numSlots; ++n)
    {
        auto& engine = engines[(size_t) n];
        engine = std::make_unique<ConvolutionEngine> (*this, n);
        engine->addListener (this);
        engine->gainParameter = findParameter<juce::AudioParameterFloat> (parameters, makeGainID (n));
        engine->reqPhaseParameter = findParameter<juce::AudioParameterChoice> (parameters, makeReqPhaseID (n));
        engine->reqAttenParameter = findParameter<juce::AudioParameterFloat> (parameters, makeReqAttenID (n));
        engine->reqTransBandParameter = findParameter<juce::AudioParameterFloat> (parameters, makeReqTransBandID (n));
    }

    filterIndex = findParameter<juce::AudioParameterInt> (parameters, filterIndexID);
    bypass = findParameter<juce::AudioParameterBool> (parameters, bypassID);
    masterTrim = findParameter<juce::AudioParameterFloat> (parameters, masterTrimID);
    transitionBand = findParameter<juce::AudioParameterFloat> (parameters, transitionBandID);
    stopBand = findParameter<juce::AudioParameterFloat> (parameters, stopBandID);

    restoreTarget->processor = this;

    logger.reset (juce::FileLogger::createDateStampedLogger ("VLX_Logger", "VLX_log", ".txt", "VLX_Logger"));
}

PallimoAudioProcessor::~PallimoAudioProcessor()
{
    destroying.store (true);

    {
        const std::scoped_lock lock (restoreTarget->mutex);
        restoreTarget->processor = nullptr;
    }

    // A reload that a prepare on a host thread posted may be running on the message thread: it
    // ends before anything it uses goes, and none runs after.
    for (auto& engine : engines)
        engine->shutDown();

    for (auto& engine : engines)
        engine->removeListener (this);

    logger.reset();
}

juce::AudioProcessorValueTreeState::ParameterLayout PallimoAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (int n = 0; n < numSlots; ++n)
    {
        layout.add (
            std::make_unique<juce::AudioParameterBool> (juce::ParameterID { makeUseAutoGainID (n), 1 }, makeUseAutoGainID (n), false));
        layout.add (makeFloat (makeGainID (n), -12.0f, 12.0f, 0.0f));
        layout.add (makeFloat (makeReqTransBandID (n), 0.5f, 45.0f, 2.0f));
        layout.add (makeFloat (makeReqAttenID (n), 49.0f, 218.0f, 206.91f));
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { makeReqPhaseID (n), 1 }, makeReqPhaseID (n),
                                                                  juce::StringArray { "Linear", "Min" }, 0));
    }

    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { filterIndexID, 1 }, filterIndexID, 0, 5, 0));
    layout.add (makeFloat (masterTrimID, -12.0f, 12.0f, 0.0f));
    layout.add (makeFloat (transitionBandID, -12.0f, 12.0f, 0.0f));
    layout.add (makeFloat (stopBandID, -12.0f, 12.0f, 0.0f));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { bypassID, 1 }, bypassID, false));

    return layout;
}

//==============================================================================
void PallimoAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto totalInputs = getTotalNumInputChannels();
    meterSource.resize (juce::jmax (2, totalInputs), (int) (sampleRate * 0.01 / 512.0));

    const auto* mainInput = getBus (true, 0);
    const auto mainInputChannels = mainInput != nullptr ? mainInput->getNumberOfChannels() : 0;
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) juce::jmax (1, maximumExpectedSamplesPerBlock),
                                        (juce::uint32) juce::jmax (2, mainInputChannels) };

    trimGain.prepare (spec);
    hostBypassDelay.prepare (totalInputs);
    preparedBlockSize = (int) spec.maximumBlockSize;

    for (auto& engine : engines)
        engine->prepare (spec);

    log ("AudioProcessor::prepareToPlay sampleRate: " + juce::String (sampleRate, 6));
    log ("AudioProcessor::prepareToPlay samplesPerBlock: " + juce::String (maximumExpectedSamplesPerBlock));
    log ("AudioProcessor::prepareToPlay num inputs: " + juce::String (totalInputs));
    log ("AudioProcessor::prepareToPlay num outputs: " + juce::String (getTotalNumOutputChannels()));
}

int PallimoAudioProcessor::selectedSlot() const
{
    return juce::jlimit (0, numSlots - 1, juce::roundToInt (filterIndex->get()));
}

void PallimoAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processHostBlock (buffer, false);
}

void PallimoAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processHostBlock (buffer, true);
}

void PallimoAudioProcessor::processHostBlock (juce::AudioBuffer<float>& buffer, bool hostBypassed)
{
    const juce::ScopedNoDenormals noDenormals;

    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    // The host's bypass line takes in every block's input before the slots' output replaces it, so
    // that a bypass, when the host starts one, plays the input from just before.
    if (! hostBypassed)
        hostBypassDelay.push (buffer, getTotalNumInputChannels());

    // A host block longer than promised is processed in pieces the engines were prepared for.
    const auto chunk = juce::jmax (1, preparedBlockSize);

    for (int start = 0; start < buffer.getNumSamples(); start += chunk)
        processChunk (buffer, start, juce::jmin (chunk, buffer.getNumSamples() - start), hostBypassed);

    // The slots only read the block: bypassed, it still holds the input.
    if (hostBypassed)
        hostBypassDelay.process (buffer, getTotalNumInputChannels());

    meterSource.measureBlock (buffer);
}

void PallimoAudioProcessor::processChunk (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, bool hostBypassed)
{
    const auto selected = selectedSlot();
    const auto bypassed = bypass->get();

    auto block = juce::dsp::AudioBlock<float> (buffer).getSubBlock ((size_t) startSample, (size_t) numSamples);

    // While the host bypasses, the slots go on convolving unheard, so that they carry on seamlessly
    // when it ends the bypass.
    if (hostBypassed)
    {
        for (auto& engine : engines)
            engine->process (block, true);

        return;
    }

    for (int j = 0; j < numSlots; ++j)
        engines[(size_t) j]->process (block, j == selected ? bypassed : true);

    buffer.clear (startSample, numSamples);

    const auto& engine = *engines[(size_t) selected];
    const auto& output = engine.getOutputBuffer();
    const auto copyLength = juce::jmin (numSamples, output.getNumSamples());

    for (int ch = 0; ch < juce::jmin (buffer.getNumChannels(), output.getNumChannels()); ++ch)
        buffer.copyFrom (ch, startSample, output, ch, 0, copyLength);

    if (! bypassed)
    {
        const auto makeUp = juce::Decibels::decibelsToGain (engine.getAutoGainDb());
        buffer.applyGain (startSample, numSamples, 1.0f / makeUp + 1.0f);

        if (engine.gainParameter != nullptr)
            buffer.applyGain (startSample, numSamples, juce::Decibels::decibelsToGain (engine.gainParameter->get()));
    }

    trimGain.setGainDecibels (masterTrim->get());
    trimGain.process (juce::dsp::ProcessContextReplacing<float> (block));
}

//==============================================================================
void PallimoAudioProcessor::filterLoaded (const IRSet&)
{
    updateLatency();
}

void PallimoAudioProcessor::filterLoadFailed (const juce::String&)
{
    updateLatency();
}

void PallimoAudioProcessor::filterCleared (int slot)
{
    updateLatency();

    if (selectedSlot() != slot || destroying.load())
        return;

    auto next = 0;

    for (int n = 0; n < numSlots; ++n)
        if (engines[(size_t) n]->hasFilter())
        {
            next = n;
            break;
        }

    filterIndex->beginChangeGesture();
    filterIndex->setValueNotifyingHost (filterIndex->convertTo0to1 ((float) next));
    filterIndex->endChangeGesture();
}

void PallimoAudioProcessor::updateLatency()
{
    auto longest = 0.0f;

    for (const auto& engine : engines)
        longest = juce::jmax (longest, engine->getLatency());

    for (auto& engine : engines)
        engine->setAlignmentDelay ((float) (int) (longest - engine->getLatency()));

    latency.store (longest);
    hostBypassDelay.setDelay ((int) longest);

    if ((int) longest != getLatencySamples() && ! destroying.load())
        setLatencySamples ((int) longest);

    log ("FIR filter latency in samples: " + juce::String (longest, 6));
}

void PallimoAudioProcessor::log (const juce::String& message)
{
    if (logger != nullptr)
        logger->logMessage (message);
}

juce::File PallimoAudioProcessor::getLogFile() const
{
    return logger != nullptr ? logger->getLogFile() : juce::File();
}

//==============================================================================
juce::AudioProcessorEditor* PallimoAudioProcessor::createEditor()
{
    return new PallimoAudioProcessorEditor (*this);
}

//==============================================================================
void PallimoAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();

    juce::ValueTree enginesTree (enginesType);

    for (int n = 0; n < numSlots; ++n)
    {
        juce::String file;
        {
            const juce::ScopedLock sl (pendingFilesLock);
            file = pendingFiles[(size_t) n].path;
        }

        if (file.isEmpty())
            file = engines[(size_t) n]->getLoadedFile();

        juce::ValueTree slot { juce::Identifier (juce::String (n)) };
        slot.setProperty (loadedFileProperty, file, nullptr);
        enginesTree.appendChild (slot, nullptr);
    }

    // A restored tree may have brought any number of them along.
    for (auto old = state.getChildWithName (enginesType); old.isValid(); old = state.getChildWithName (enginesType))
        state.removeChild (old, nullptr);

    state.appendChild (enginesTree, nullptr);

    juce::MemoryOutputStream stream (destData, true);
    state.writeToStream (stream);
}

void PallimoAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0 || ! ValueTreeBlobCheck (data, (size_t) sizeInBytes).holdsCompleteTree())
        return;

    juce::MemoryInputStream stream (data, (size_t) sizeInBytes, false);
    auto tree = juce::ValueTree::readFromStream (stream);

    // Another plug-in's state would become ours wholesale, root type and all.
    if (! tree.hasType (parameterTreeType))
        return;

    keepValuesWhereUnreadable (tree, parameters);
    const auto files = filesToRestore (tree);

    // Hosts and validators read the parameters, or save, right after a restore and before the
    // message loop runs: the restored values and files count from here on. The parameter tree
    // takes a new state on any thread.
    parameters.replaceState (tree);

    if (std::all_of (files.begin(), files.end(), [] (const juce::String& f) { return f.isEmpty(); }))
        return;

    juce::uint32 restore = 0;
    {
        const juce::ScopedLock sl (pendingFilesLock);
        restore = ++numRestores;

        for (size_t n = 0; n < files.size(); ++n)
            if (files[n].isNotEmpty())
                pendingFiles[n] = { files[n], restore };
    }

    // The loads run on the message thread, like every filter load, after this returns.
    juce::MessageManager::callAsync ([target = restoreTarget, files, restore] {
        const std::scoped_lock lock (target->mutex);

        if (target->processor != nullptr)
            target->processor->restoreEngineFiles (files, restore);
    });
}

void PallimoAudioProcessor::restoreEngineFiles (const SlotFiles& files, juce::uint32 restore)
{
    for (size_t n = 0; n < files.size(); ++n)
    {
        // The destructor waits for this restore: the slots left are not worth loading any more.
        if (destroying.load())
            return;

        if (files[n].isEmpty())
            continue;

        // A file missing now fails as any load does, and an empty slot keeps its path.
        engines[n]->setFile (files[n]);

        // From now on the slot itself says what it holds, unless a later restore has named a file.
        const juce::ScopedLock sl (pendingFilesLock);

        if (pendingFiles[n].restore == restore)
            pendingFiles[n] = {};
    }
}

//==============================================================================
bool PallimoAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    if (input.isDiscreteLayout() || output.isDiscreteLayout())
        return false;

    return input == output && input.size() > 0;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PallimoAudioProcessor();
}
