// Loads a VST3 plug-in as a host does and reports what it finds. Built for both platforms from this
// one source, so that the Windows build run under Wine and the Linux build are checked alike.
//
//     PluginProbe <plug-in.vst3> <report.txt> [<filter.wav> <input.wav> <output.wav>]
//     PluginProbe <plug-in.vst3> <report.txt> --restore <component state>...
//
// The report names every parameter (one "parameter: <name>" line each, the wrapper's bypass as
// "bypass: <name>"), the editor's size and the latency. Given a filter, the probe puts it into the
// first slot through the plug-in's saved state, as a host restoring a session does, waits for the
// reported latency to follow, renders the input in host blocks and writes the output as a 32-bit
// float WAV. Given component states (files of the bytes a plug-in's component saves), it hands
// each in turn to the component, as a host restoring a session does, and reports the state the
// component then saves ("restored: <the framework's base 64>"). The exit code is 0 only when
// every step worked; otherwise standard error says which failed.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <iostream>

#if JUCE_WINDOWS
 #define NOMINMAX
 #include <windows.h>
 #include <shellapi.h>
#endif

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

int fail (const juce::String& message)
{
    std::cerr << message << std::endl;
    return 1;
}

/** The plug-in's own component state inside the host's saved state. */
juce::MemoryBlock componentBytes (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);

    juce::MemoryBlock component;

    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (const auto* element = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (element->getAllSubText());

    return component;
}

void setComponentBytes (juce::AudioPluginInstance& instance, const juce::MemoryBlock& component)
{
    juce::XmlElement xml ("VST3PluginState");
    xml.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());

    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (xml, hostState);
    instance.setStateInformation (hostState.getData(), (int) hostState.getSize());
}

/** The component state of a JUCE plug-in: a value tree first. */
juce::ValueTree componentState (juce::AudioPluginInstance& instance)
{
    const auto component = componentBytes (instance);
    return juce::ValueTree::readFromData (component.getData(), component.getSize());
}

void setComponentState (juce::AudioPluginInstance& instance, const juce::ValueTree& state)
{
    juce::MemoryOutputStream component;
    state.writeToStream (component);
    setComponentBytes (instance, component.getMemoryBlock());
}

void render (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;

    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                        juce::jmin (blockSize, buffer.getNumSamples() - start));
        instance.processBlock (block, midi);
    }
}

/** Renders silence and runs the message loop until the latency differs from the given one. */
bool waitForLatencyOtherThan (juce::AudioPluginInstance& instance, int latency)
{
    juce::AudioBuffer<float> silence (2, blockSize);

    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        silence.clear();
        render (instance, silence);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        if (instance.getLatencySamples() != latency)
            return true;
    }

    return false;
}

std::optional<juce::AudioBuffer<float>> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), sampleRate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

int probe (const juce::StringArray& args)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, args[0]);

    if (types.isEmpty())
        return fail ("No plug-in found in " + args[0]);

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);

    if (instance == nullptr)
        return fail ("The plug-in could not be created: " + error);

    instance->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);

    juce::StringArray report;
    report.add ("name: " + types[0]->name);

    for (auto* parameter : instance->getParameters())
        report.add ((parameter == instance->getBypassParameter() ? "bypass: " : "parameter: ") + parameter->getName (64));

    {
        // The editor goes before its instance: hosts crash when a plug-in's editor outlives it.
        const std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());

        if (editor == nullptr)
            return fail ("The plug-in made no editor");

        report.add ("editor: " + juce::String (editor->getWidth()) + "x" + juce::String (editor->getHeight()));
    }

    if (args[2] == "--restore")
    {
        for (int i = 3; i < args.size(); ++i)
        {
            juce::MemoryBlock state;

            if (! juce::File (args[i]).loadFileAsData (state))
                return fail ("Unreadable state " + args[i]);

            setComponentBytes (*instance, state);
            report.add ("restored: " + componentBytes (*instance).toBase64Encoding());
        }
    }
    else if (args.size() == 5)
    {
        const auto input = readWav (juce::File (args[3]));

        if (! input.has_value())
            return fail ("Unreadable input " + args[3]);

        auto state = componentState (*instance);
        auto slots = state.getChildWithName ("Engines");

        if (slots.getNumChildren() == 0)
            return fail ("The saved state has no slots");

        const auto latencyBefore = instance->getLatencySamples();
        slots.getChild (0).setProperty ("LoadedFile", juce::File (args[2]).getFullPathName(), nullptr);
        setComponentState (*instance, state);

        if (! waitForLatencyOtherThan (*instance, latencyBefore))
            return fail ("The latency never followed the filter");

        auto output = *input;
        render (*instance, output);

        if (! writeWav (juce::File (args[4]), output))
            return fail ("Could not write " + args[4]);
    }

    report.add ("latency: " + juce::String (instance->getLatencySamples()));
    instance->releaseResources();
    instance.reset();

    if (! juce::File (args[1]).replaceWithText (report.joinIntoString ("\n") + "\n"))
        return fail ("Could not write " + args[1]);

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;

#if JUCE_WINDOWS
    // Windows gives main() its arguments in the ANSI code page, which cannot hold every name: the
    // wide command line holds them whole.
    juce::ignoreUnused (argc, argv);
    int count = 0;

    if (auto** wide = CommandLineToArgvW (GetCommandLineW(), &count))
    {
        for (int i = 1; i < count; ++i)
            args.add (juce::String (wide[i]));

        LocalFree (wide);
    }
#else
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
#endif

    const auto restores = args.size() > 3 && args[2] == "--restore";

    if (args.size() != 2 && args.size() != 5 && ! restores)
        return fail ("usage: PluginProbe <plug-in.vst3> <report.txt> [<filter.wav> <input.wav> <output.wav>]\n"
                     "       PluginProbe <plug-in.vst3> <report.txt> --restore <component state>...");

    const juce::ScopedJuceInitialiser_GUI framework;
    return probe (args);
}
