#include "TestSupport.h"

#include <cmath>

namespace testing_support
{

TemporaryFolder::TemporaryFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("velunda-test-" + juce::Uuid().toString(), {}, false))
{
    folder.createDirectory();
}

TemporaryFolder::~TemporaryFolder()
{
    folder.deleteRecursively();
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bitsPerSample)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    jassert (stream->openedOk());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bitsPerSample, {}, 0));
    jassert (writer != nullptr);
    stream.release(); // the writer owns it now

    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

void writeZip (const juce::File& zip, const juce::StringArray& entryNames, const juce::Array<juce::File>& files)
{
    juce::ZipFile::Builder builder;

    for (int i = 0; i < files.size(); ++i)
        builder.addFile (files[i], 9, entryNames[i]);

    zip.deleteFile();
    juce::FileOutputStream out (zip);
    builder.writeToStream (out, nullptr);
}

juce::AudioBuffer<float> noise (int numChannels, int numSamples, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    return buffer;
}

juce::AudioBuffer<float> decayingResponse (int numChannels, int length, int peakIndex, juce::int64 seed)
{
    auto ir = noise (numChannels, length, seed);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < length; ++i)
            ir.setSample (ch, i, ir.getSample (ch, i) * 0.05f * std::exp (-4.0f * (float) i / (float) length));

    ir.setSample (0, peakIndex, 0.9f);
    return ir;
}

juce::AudioBuffer<float> impulse (int numSamples, int index, float value)
{
    juce::AudioBuffer<float> buffer (1, numSamples);
    buffer.clear();
    buffer.setSample (0, index, value);
    return buffer;
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void pumpFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

std::vector<double>
    convolveDirect (const juce::AudioBuffer<float>& input, int inputChannel, const juce::AudioBuffer<float>& response, int responseChannel)
{
    const auto numSamples = input.getNumSamples();
    const auto* x = input.getReadPointer (inputChannel);
    const auto* h = response.getReadPointer (responseChannel);
    std::vector<double> y ((size_t) numSamples, 0.0);

    for (int k = 0; k < response.getNumSamples(); ++k)
    {
        const auto tap = (double) h[k];

        if (tap != 0.0)
            for (int n = k; n < numSamples; ++n)
                y[(size_t) n] += tap * (double) x[n - k];
    }

    return y;
}

juce::MemoryBlock vst3ComponentState (juce::AudioProcessor& hostedInstance)
{
    juce::MemoryBlock hostState;
    hostedInstance.getStateInformation (hostState);

    juce::MemoryBlock state;

    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (const auto* component = xml->getChildByName ("IComponent"))
            state.fromBase64Encoding (component->getAllSubText());

    return state;
}

void setVst3ComponentState (juce::AudioProcessor& hostedInstance, const juce::MemoryBlock& state)
{
    juce::XmlElement xml ("VST3PluginState");
    xml.createNewChildElement ("IComponent")->addTextElement (state.toBase64Encoding());

    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (xml, hostState);
    hostedInstance.setStateInformation (hostState.getData(), (int) hostState.getSize());
}

std::optional<juce::MemoryBlock> vst3ProcessorState (const juce::MemoryBlock& componentState)
{
    const juce::String magic ("JUCEPrivateData");
    const auto magicSize = (size_t) magic.getNumBytesAsUTF8();
    const auto fixedSize = magicSize + 2 * sizeof (juce::int64);
    const auto* bytes = static_cast<const char*> (componentState.getData());
    const auto size = componentState.getSize();

    if (size < fixedSize || juce::String (bytes + size - magicSize, magicSize) != magic)
        return {};

    const auto privateSize = (juce::uint64) juce::ByteOrder::littleEndianInt64 (bytes + size - magicSize - sizeof (juce::int64));

    if (privateSize > size - fixedSize)
        return {};

    const auto processorSize = size - fixedSize - (size_t) privateSize;

    if (juce::ByteOrder::littleEndianInt64 (bytes + processorSize) != 0)
        return {};

    return juce::MemoryBlock (bytes, processorSize);
}

} // namespace testing_support
