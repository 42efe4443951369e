#include "PreparingGraph.h"

#include <vector>

namespace
{
/** What a plug-in is prepared for to take its parameter changes when the graph has never played:
    any ordinary set-up does.
*/
constexpr double fallbackSampleRate = 44100.0;
constexpr int fallbackBlockSize = 512;
} // namespace

PreparingGraph::Node::Ptr PreparingGraph::addNode (std::unique_ptr<juce::AudioProcessor> processor, NodeID nodeId, UpdateKind updateKind)
{
    const juce::ScopedLock sl (lock);

    // Prepared before the graph holds it, so the audio thread never meets it unprepared.
    if (processor != nullptr && preparedFor.has_value() && idsTakenAsPrepared.count (nodeId) > 0 && getNodeForId (nodeId) == nullptr)
        prepare (*processor, *preparedFor);

    auto node = juce::AudioProcessorGraph::addNode (std::move (processor), nodeId, updateKind);

    if (node != nullptr)
        idsTakenAsPrepared.erase (node->nodeID);

    return node;
}

PreparingGraph::Node::Ptr PreparingGraph::removeNode (NodeID nodeId, UpdateKind updateKind)
{
    const juce::ScopedLock sl (lock);

    if (auto* node = getNodeForId (nodeId); node != nullptr && preparedFor.has_value())
    {
        release (*node);
        idsTakenAsPrepared.insert (nodeId);
    }

    return juce::AudioProcessorGraph::removeNode (nodeId, updateKind);
}

PreparingGraph::Node::Ptr PreparingGraph::removeNode (Node* node, UpdateKind updateKind)
{
    return node != nullptr ? removeNode (node->nodeID, updateKind) : nullptr;
}

void PreparingGraph::clear (UpdateKind updateKind)
{
    const juce::ScopedLock sl (lock);

    if (preparedFor.has_value())
    {
        for (auto* node : getNodes())
        {
            release (*node);
            idsTakenAsPrepared.insert (node->nodeID);
        }
    }

    juce::AudioProcessorGraph::clear (updateKind);
}

void PreparingGraph::changeBuses (Node& node, const std::function<void()>& change)
{
    const juce::ScopedLock sl (lock);
    const juce::ScopedLock processLock (getCallbackLock());
    auto& processor = *node.getProcessor();

    if (preparedFor.has_value())
        processor.releaseResources();

    change();

    if (preparedFor.has_value())
        prepare (processor, *preparedFor);

    removeIllegalConnections();
}

void PreparingGraph::flushParameterChanges()
{
    const juce::ScopedLock sl (lock);

    if (! preparedFor.has_value())
        for (auto* node : getNodes())
            flushNode (*node);
}

void PreparingGraph::flushParameterChanges (NodeID nodeId)
{
    const juce::ScopedLock sl (lock);

    if (auto* node = getNodeForId (nodeId); node != nullptr && ! preparedFor.has_value())
        flushNode (*node);
}

void PreparingGraph::flushNode (Node& node)
{
    auto& processor = *node.getProcessor();

    // The built-in nodes play only inside the graph's own rendering and have no parameters.
    if (dynamic_cast<AudioGraphIOProcessor*> (&processor) != nullptr || processor.getParameters().isEmpty())
        return;

    const auto& parameters = processor.getParameters();
    std::vector<float> values;

    for (const auto* parameter : parameters)
        values.push_back (parameter->getValue());

    const auto last = lastPreparedFor.value_or (Settings { singlePrecision, fallbackSampleRate, fallbackBlockSize });
    const juce::ScopedLock processLock (processor.getCallbackLock());
    prepare (processor, { singlePrecision, last.sampleRate, last.blockSize });

    // The framework's LV2 hosting makes the plug-in anew as it prepares it, from the state it last
    // processed, so the changes not processed yet are undone; they are given again.
    for (size_t i = 0; i < values.size(); ++i)
        if (parameters[(int) i]->getValue() != values[i])
            parameters[(int) i]->setValue (values[i]);

    juce::AudioBuffer<float> silence (juce::jmax (1, processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()),
                                      last.blockSize);
    silence.clear();
    juce::MidiBuffer midi;
    processor.processBlock (silence, midi);
    processor.releaseResources();
}

bool PreparingGraph::isPrepared() const
{
    const juce::ScopedLock sl (lock);
    return preparedFor.has_value();
}

void PreparingGraph::prepareToPlay (double newSampleRate, int newBlockSize)
{
    const juce::ScopedLock sl (lock);

    // A player without an audio device prepares its processor for 0 Hz when its precision changes;
    // no plug-in can play so, and the player prepares the graph again once a device starts.
    if (newSampleRate <= 0.0 || newBlockSize <= 0)
    {
        releaseResources();
        return;
    }

    const Settings settings { getProcessingPrecision(), newSampleRate, newBlockSize };

    // The framework prepares every node anew for other settings.
    if (preparedFor != settings)
        idsTakenAsPrepared.clear();

    preparedFor = settings;
    lastPreparedFor = settings;
    juce::AudioProcessorGraph::prepareToPlay (newSampleRate, newBlockSize);
}

void PreparingGraph::releaseResources()
{
    const juce::ScopedLock sl (lock);
    preparedFor.reset();
    idsTakenAsPrepared.clear();
    juce::AudioProcessorGraph::releaseResources();
}

void PreparingGraph::prepare (juce::AudioProcessor& processor, const Settings& settings)
{
    // A built-in node knows its channels only from the graph it belongs to.
    if (auto* io = dynamic_cast<AudioGraphIOProcessor*> (&processor))
        io->setParentGraph (this);

    processor.setProcessingPrecision (processor.supportsDoublePrecisionProcessing() ? settings.precision : singlePrecision);
    processor.setRateAndBufferSizeDetails (settings.sampleRate, settings.blockSize);
    processor.prepareToPlay (settings.sampleRate, settings.blockSize);
}

void PreparingGraph::release (Node& node)
{
    auto& processor = *node.getProcessor();
    const juce::ScopedLock sl (processor.getCallbackLock());
    processor.suspendProcessing (true);
    processor.releaseResources();
}
