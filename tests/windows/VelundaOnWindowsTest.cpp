// The Windows Velunda.vst3, cross-built from the same sources, loaded by the same small VST3 host
// built for Windows and run under Wine: it must show the parameters of the Linux build, load a
// filter through its saved state and convolve exactly as the Linux build does.

#include "TestSupport.h"
#include "UserPath.h"
#include "WinePrefix.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
const juce::File windowsProducts (VELUNDA_WINDOWS_PRODUCTS);
const juce::File windowsVelunda = windowsProducts.getChildFile ("Velunda.vst3/Contents/x86_64-win/Velunda.vst3");
const juce::File windowsProbe = windowsProducts.getChildFile ("velunda_plugin_probe.exe");
const juce::File linuxProbe (VELUNDA_LINUX_PLUGIN_PROBE);
const juce::File linuxVelunda (VELUNDA_VST3_PATH);

constexpr int probeTimeLimitMs = 240000;

juce::StringArray reportLines (const juce::File& report)
{
    juce::StringArray lines;
    lines.addLines (report.loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

/** The Linux build's component state, as a host saves it, after the named parameter was set. */
juce::MemoryBlock linuxStateWith (juce::AudioPluginInstance& instance, const juce::String& name, float normalised)
{
    for (auto* parameter : instance.getParameters())
        if (parameter != instance.getBypassParameter() && parameter->getName (64) == name)
            parameter->setValueNotifyingHost (normalised);

    // The change reaches the plug-in with the next block.
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    juce::MidiBuffer midi;
    instance.processBlock (silence, midi);
    pumpFor (50);
    return vst3ComponentState (instance);
}

class VelundaOnWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (windowsVelunda.existsAsFile()) << windowsVelunda.getFullPathName();
        ASSERT_TRUE (windowsProbe.existsAsFile()) << windowsProbe.getFullPathName();

        prefix = std::make_unique<WinePrefix>();
        ASSERT_TRUE (prefix->isReady()) << prefix->getBootOutput();
    }

    /** Runs the Linux probe on the Linux build, then the Windows probe on the Windows build under
        Wine, with the same arguments but for the plug-in and the names of what they write.
    */
    void probeBoth (const juce::StringArray& linuxArgs, const juce::StringArray& windowsArgs)
    {
        juce::ChildProcess native;
        juce::StringArray command { linuxProbe.getFullPathName(), linuxVelunda.getFullPathName() };
        command.addArray (linuxArgs);
        ASSERT_TRUE (native.start (command));
        const auto nativeOutput = native.readAllProcessOutput();
        ASSERT_EQ (native.getExitCode(), 0u) << nativeOutput;

        juce::StringArray args { WinePrefix::windowsPath (windowsVelunda) };

        // Paths become Windows paths; options stay as they are.
        for (const auto& arg : windowsArgs)
            args.add (juce::File::isAbsolutePath (arg) ? WinePrefix::windowsPath (juce::File (arg)) : arg);

        const auto result = prefix->run (windowsProbe, args, probeTimeLimitMs);
        ASSERT_TRUE (result.finished) << "the Windows probe did not finish within its time limit\n" << result.output;
        ASSERT_EQ (result.exitCode, 0) << result.output;
    }

    TemporaryFolder folder;
    std::unique_ptr<WinePrefix> prefix;
};
} // namespace

TEST_F (VelundaOnWindows, ShowsTheParametersAndTheEditorOfTheLinuxBuild)
{
    const auto linuxReport = folder.file ("linux.txt");
    const auto windowsReport = folder.file ("windows.txt");
    ASSERT_NO_FATAL_FAILURE (probeBoth ({ linuxReport.getFullPathName() }, { windowsReport.getFullPathName() }));

    const auto lines = reportLines (windowsReport);
    EXPECT_EQ (lines, reportLines (linuxReport));

    int parameters = 0;

    for (const auto& line : lines)
        parameters += line.startsWith ("parameter: ") ? 1 : 0;

    // The plug-in's 35, its own "Bypass" among them, and the wrapper's, which the host takes as
    // the bypass parameter.
    EXPECT_EQ (parameters, 35) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("parameter: FilterIndex")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("bypass: Bypass")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("name: Velunda")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("editor: 692x600")) << lines.joinIntoString ("\n");
}

TEST_F (VelundaOnWindows, AFilterLoadedThroughTheStateConvolvesAsOnLinux)
{
    constexpr double sampleRate = 48000.0;
    const auto filter = folder.file ("room.wav");
    const auto input = folder.file ("input.wav");
    writeWav (filter, decayingResponse (2, 3000, 100, 7), sampleRate);
    writeWav (input, noise (2, 24 * 512, 11), sampleRate);

    const auto linuxReport = folder.file ("linux.txt");
    const auto windowsReport = folder.file ("windows.txt");
    const auto linuxOutput = folder.file ("linux.wav");
    const auto windowsOutput = folder.file ("windows.wav");
    ASSERT_NO_FATAL_FAILURE (
        probeBoth ({ linuxReport.getFullPathName(), filter.getFullPathName(), input.getFullPathName(), linuxOutput.getFullPathName() },
                   { windowsReport.getFullPathName(), filter.getFullPathName(), input.getFullPathName(),
                     windowsOutput.getFullPathName() }));

    // The filter's peak sets the latency on both.
    EXPECT_TRUE (reportLines (linuxReport).contains ("latency: 100")) << reportLines (linuxReport).joinIntoString ("\n");
    EXPECT_TRUE (reportLines (windowsReport).contains ("latency: 100")) << reportLines (windowsReport).joinIntoString ("\n");

    const auto expected = readWav (linuxOutput);
    const auto actual = readWav (windowsOutput);
    ASSERT_EQ (actual.getNumChannels(), 2);
    ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples());

    // The output is the convolution, not the input passed through or silence.
    const auto dry = readWav (input);
    EXPECT_GT (expected.getMagnitude (0, expected.getNumSamples()), 0.01f);

    for (int ch = 0; ch < 2; ++ch)
    {
        float largestDifference = 0.0f;
        float differenceFromDry = 0.0f;

        for (int n = 0; n < actual.getNumSamples(); ++n)
        {
            largestDifference = juce::jmax (largestDifference, std::abs (actual.getSample (ch, n) - expected.getSample (ch, n)));
            differenceFromDry = juce::jmax (differenceFromDry, std::abs (expected.getSample (ch, n) - dry.getSample (ch, n)));
        }

        // Float accuracy: the two builds differ only in how the compilers and FFTW's plans round.
        EXPECT_LT (largestDifference, 2.0e-6f * juce::jmax (1.0f, expected.getMagnitude (ch, 0, expected.getNumSamples())))
            << "channel " << ch;
        EXPECT_GT (differenceFromDry, 0.01f) << "channel " << ch;
    }
}

// A saved state whose framework trailer records 2^31 - 1 bytes of private data, which the wrapper
// would read outside the state: the Windows build lives through it as the Linux build does, keeps
// the state it had, and then restores a good state exactly.
TEST_F (VelundaOnWindows, ADamagedSavedStateLeavesTheHostRunningAsOnLinux)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, linuxVelunda.getFullPathName());
    ASSERT_FALSE (types.isEmpty()) << linuxVelunda.getFullPathName();

    juce::String error;
    const auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    instance->prepareToPlay (48000.0, 512);

    const auto clean = vst3ComponentState (*instance);
    const auto saved = linuxStateWith (*instance, "Gain_0", 0.625f);
    const auto other = linuxStateWith (*instance, "MasterTrim", 0.25f);
    ASSERT_TRUE (vst3ProcessorState (saved).has_value()) << "the saved state ends in the framework's trailer";
    ASSERT_FALSE (saved == clean || saved == other);

    const auto savedFile = folder.file ("saved.state");
    const auto damagedFile = folder.file ("damaged.state");
    const auto otherFile = folder.file ("other.state");
    ASSERT_TRUE (savedFile.replaceWithData (saved.getData(), saved.getSize()));
    const auto damaged = withTrailerSize (saved, 0x7fffffffu);
    ASSERT_TRUE (damagedFile.replaceWithData (damaged.getData(), damaged.getSize()));
    ASSERT_TRUE (otherFile.replaceWithData (other.getData(), other.getSize()));

    const auto linuxReport = folder.file ("linux.txt");
    const auto windowsReport = folder.file ("windows.txt");
    const juce::StringArray states { "--restore", savedFile.getFullPathName(), damagedFile.getFullPathName(), otherFile.getFullPathName() };
    auto linuxArgs = states;
    linuxArgs.insert (0, linuxReport.getFullPathName());
    auto windowsArgs = states;
    windowsArgs.insert (0, windowsReport.getFullPathName());
    ASSERT_NO_FATAL_FAILURE (probeBoth (linuxArgs, windowsArgs));

    const auto lines = reportLines (windowsReport);
    EXPECT_EQ (lines, reportLines (linuxReport));

    juce::StringArray restored;

    for (const auto& line : lines)
        if (line.startsWith ("restored: "))
            restored.add (line.fromFirstOccurrenceOf ("restored: ", false, false));

    ASSERT_EQ (restored.size(), 3) << lines.joinIntoString ("\n");
    EXPECT_EQ (restored[0], saved.toBase64Encoding()) << "the first good state";
    EXPECT_TRUE (restored[1] == saved.toBase64Encoding() || restored[1] == clean.toBase64Encoding())
        << "after the damaged state the plug-in holds neither its state nor a clean default";
    EXPECT_EQ (restored[2], other.toBase64Encoding()) << "the next good state";
}

//==============================================================================
/** The Windows Velunda given, through its state, a filter under a name of the table that Windows
    can give a file.
*/
class VelundaOnWindowsUserPath : public VelundaOnWindows, public testing::WithParamInterface<UserPath>
{
};

TEST_P (VelundaOnWindowsUserPath, LoadsTheFilterNamedInItsStateAsUnderAnAsciiName)
{
    const auto filter = GetParam().in (folder.get(), ".wav");
    const auto input = folder.file ("input.wav");
    writeWav (filter, decayingResponse (2, 3000, 100, 7), 48000.0);
    writeWav (input, noise (2, 4 * 512, 11), 48000.0);

    const auto linuxReport = folder.file ("linux.txt");
    const auto windowsReport = folder.file ("windows.txt");
    ASSERT_NO_FATAL_FAILURE (probeBoth ({ linuxReport.getFullPathName(), filter.getFullPathName(), input.getFullPathName(),
                                          folder.file ("linux.wav").getFullPathName() },
                                        { windowsReport.getFullPathName(), filter.getFullPathName(), input.getFullPathName(),
                                          folder.file ("windows.wav").getFullPathName() }));

    // The filter's peak sets the latency: it was found and loaded.
    EXPECT_TRUE (reportLines (windowsReport).contains ("latency: 100")) << reportLines (windowsReport).joinIntoString ("\n");
    EXPECT_EQ (reportLines (windowsReport), reportLines (linuxReport));
}

INSTANTIATE_TEST_SUITE_P (UserPaths, VelundaOnWindowsUserPath, testing::ValuesIn (UserPath::windowsTable()), UserPath::testName);
