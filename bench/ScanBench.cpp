// Scanning one set of plug-in files, Velunda.vst3 and 33 of Debian's LV2 plug-ins (11 each from
// x42-plugins, lsp-plugins-lv2 and mda-lv2), in this process (with formats that have scanned
// before, and with new ones) and in a worker copy of the built Tarsoma; and the worker's own
// costs: starting it up to its first answer, and one round trip of a request it answers at once
// (a format it lacks).

#include "formats/InternalPluginFormat.h"
#include "scanning/CustomPluginScanner.h"

#include <benchmark/benchmark.h>

namespace
{
const juce::File tarsoma (TARSOMA_EXECUTABLE);

struct ScanSet
{
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
    juce::StringArray lv2Uris;

    explicit ScanSet (juce::StringArray uris) : lv2Uris (std::move (uris)) {}

    ScanSet()
    {
        const char* prefixes[] { "http://gareus.org/oss/lv2/", "http://lsp-plug.in/plugins/lv2/", "http://drobilla.net/plugins/mda/" };
        const auto all = lv2.searchPathsForPlugins (lv2.getDefaultLocationsToSearch(), true, false);

        for (const auto* prefix : prefixes)
        {
            int taken = 0;

            for (const auto& uri : all)
                if (uri.startsWith (prefix) && taken < 11)
                {
                    lv2Uris.add (uri);
                    ++taken;
                }
        }
    }

    int numFiles() const { return lv2Uris.size() + 1; }

    /** One scan of the whole set, as the framework's list does it: one request per file, then the
        end of the scan.
    */
    void scan (CustomPluginScanner& scanner)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        juce::StringArray failures;

        const auto scanOne = [&] (juce::AudioPluginFormat& format, const juce::String& file) {
            const auto before = found.size();
            const auto succeeded = scanner.findPluginTypesFor (format, found, file);

            if (! succeeded || found.size() != before + 1)
                failures.add (file + (succeeded ? " (no type)" : " (failed)"));
        };

        scanOne (vst3, VELUNDA_VST3_PATH);

        for (const auto& uri : lv2Uris)
            scanOne (lv2, uri);

        scanner.scanFinished();

        if (! failures.isEmpty())
            throw std::runtime_error ("the scan missed " + failures.joinIntoString (", ").toStdString());
    }
};

ScanSet& scanSet()
{
    static ScanSet set;
    return set;
}

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;
    return options;
}

juce::File settingsFile()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tarsoma-scan-bench.settings");
}

void perFile (benchmark::State& state, int files)
{
    state.counters["per_file"] = benchmark::Counter (files, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ScanInProcess (benchmark::State& state)
{
    auto& set = scanSet();
    CustomPluginScanner scanner (nullptr, tarsoma);

    for (auto _ : state)
        set.scan (scanner);

    perFile (state, set.numFiles());
}

void BM_ScanOutOfProcess (benchmark::State& state)
{
    auto& set = scanSet();
    juce::PropertiesFile settings (settingsFile(), settingsOptions());
    settings.setValue ("pluginScanMode", 1);
    CustomPluginScanner scanner (&settings, tarsoma);

    for (auto _ : state)
        set.scan (scanner);

    perFile (state, set.numFiles());
}

/** In process, as a first scan after the host starts: the formats are made anew (the LV2 format
    reads every installed bundle) and no plug-in's data has been read yet.
*/
void BM_ScanInProcessWithNewFormats (benchmark::State& state)
{
    const auto uris = scanSet().lv2Uris;
    CustomPluginScanner scanner (nullptr, tarsoma);

    for (auto _ : state)
    {
        ScanSet fresh (uris);
        fresh.scan (scanner);
    }

    perFile (state, (int) uris.size() + 1);
}

/** Making the LV2 format, which reads every installed bundle: part of the worker's start-up. */
void BM_MakeLv2Format (benchmark::State& state)
{
    for (auto _ : state)
        juce::LV2PluginFormat().searchPathsForPlugins ({}, false, false);
}

/** A scanner that scans in a worker, with a request the worker answers at once: the Internal
    format, which the worker lacks.
*/
struct WorkerScanner
{
    WorkerScanner() { settings.setValue ("pluginScanMode", 1); }

    bool ask() { return scanner.findPluginTypesFor (internal, found, "Audio Input"); }

    juce::PropertiesFile settings { settingsFile(), settingsOptions() };
    CustomPluginScanner scanner { &settings, tarsoma };
    InternalPluginFormat internal;
    juce::OwnedArray<juce::PluginDescription> found;
};

/** Start-up: from no worker to the answer of its first request, and the worker's end. */
void BM_WorkerStartUpAndFirstAnswer (benchmark::State& state)
{
    WorkerScanner worker;

    for (auto _ : state)
    {
        worker.ask();
        worker.scanner.scanFinished();
    }
}

/** One request and its empty reply on a running worker. */
void BM_WorkerRoundTrip (benchmark::State& state)
{
    WorkerScanner worker;
    worker.ask();

    for (auto _ : state)
        worker.ask();

    worker.scanner.scanFinished();
}
} // namespace

BENCHMARK (BM_ScanInProcess)->Unit (benchmark::kMillisecond)->MinTime (3.0)->UseRealTime();
BENCHMARK (BM_ScanInProcessWithNewFormats)->Unit (benchmark::kMillisecond)->MinTime (3.0)->UseRealTime();
BENCHMARK (BM_ScanOutOfProcess)->Unit (benchmark::kMillisecond)->MinTime (3.0)->UseRealTime();
BENCHMARK (BM_MakeLv2Format)->Unit (benchmark::kMillisecond)->MinTime (2.0)->UseRealTime();
BENCHMARK (BM_WorkerStartUpAndFirstAnswer)->Unit (benchmark::kMillisecond)->MinTime (3.0)->UseRealTime();
BENCHMARK (BM_WorkerRoundTrip)->Unit (benchmark::kMicrosecond)->MinTime (2.0)->UseRealTime();

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    settingsFile().deleteFile();
    return 0;
}
