// The scanner against real plug-ins: Velunda, the test plug-ins that crash, abort, hang or are slow
// while they are scanned, Debian's LV2 plug-ins and a malformed LV2 bundle, scanned in this
// process and in worker copies of the built Tarsoma. The process table is read to see that no
// worker outlives its scan.

#include "ScanTestSupport.h"
#include "TestSupport.h"
#include "UserPath.h"
#include "formats/InternalPluginFormat.h"
#include "scanning/CustomPluginScanner.h"

#include <gtest/gtest.h>

#include <map>

using namespace scan_testing;

namespace
{
const juce::File tarsoma (TARSOMA_EXECUTABLE);

const juce::StringArray mdaUris { "http://drobilla.net/plugins/mda/Ambience", "http://drobilla.net/plugins/mda/Delay",
                                  "http://drobilla.net/plugins/mda/DX10", "http://drobilla.net/plugins/mda/Limiter" };

std::unique_ptr<CustomPluginScanner> workerScanner (juce::PropertiesFile& settings, const juce::File& executable = tarsoma)
{
    settings.setValue ("pluginScanMode", 1);
    return std::make_unique<CustomPluginScanner> (&settings, executable);
}

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;
    return options;
}

/** A settings file of the test's own, never written. */
struct Settings
{
    testing_support::TemporaryFolder folder;
    juce::PropertiesFile file { folder.file ("test.settings"), settingsOptions() };
};

std::map<juce::String, juce::String> descriptionsByIdentifier (const juce::KnownPluginList& list)
{
    std::map<juce::String, juce::String> result;

    for (const auto& type : list.getTypes())
        result[type.fileOrIdentifier + " " + type.name] = describe (type);

    return result;
}
} // namespace

class OutOfProcessScanTest : public ::testing::Test
{
protected:
    void TearDown() override { EXPECT_TRUE (workerChildren().empty()); }

    Settings settings;
    juce::VST3PluginFormat vst3;
};

TEST_F (OutOfProcessScanTest, GoodPluginsAreFoundAsInProcessAndEachBadOneIsBlacklistedWithANewWorkerAfterIt)
{
    const PluginFolder folder ({ VELUNDA_VST3_PATH, TARSOMA_STATEECHO_VST3_PATH, TARSOMA_SLOWONSCAN_VST3_PATH,
                                 TARSOMA_CRASHONSCAN_VST3_PATH, TARSOMA_ABORTONSCAN_VST3_PATH, TARSOMA_HANGONSCAN_VST3_PATH });
    const juce::StringArray good { folder.bundle ("Velunda").getFullPathName(), folder.bundle ("StateEcho").getFullPathName(),
                                   folder.bundle ("SlowOnScan").getFullPathName() };
    const juce::StringArray bad { folder.bundle ("CrashOnScan").getFullPathName(), folder.bundle ("AbortOnScan").getFullPathName(),
                                  folder.bundle ("HangOnScan").getFullPathName() };

    // The folder's own listing finds all six bundles.
    EXPECT_EQ (vst3.searchPathsForPlugins (juce::FileSearchPath (folder.get().getFullPathName()), true, false).size(), 6);

    ScanOutcome inProcess (std::make_unique<CustomPluginScanner> (nullptr));
    scan (inProcess, vst3, good);
    ASSERT_EQ (inProcess.list.getNumTypes(), 3);

    // Each bad one between good ones, so that every failure is followed by a file to scan.
    ScanOutcome outOfProcess (workerScanner (settings.file));
    scan (outOfProcess, vst3, { good[0], bad[0], good[1], bad[1], good[2], bad[2], good[0] });

    EXPECT_EQ (descriptionsByIdentifier (outOfProcess.list), descriptionsByIdentifier (inProcess.list));

    const auto blacklisted = outOfProcess.list.getBlacklistedFiles();
    EXPECT_EQ (blacklisted.size(), 3) << blacklisted.joinIntoString ("\n");

    for (const auto& file : bad)
        EXPECT_TRUE (blacklisted.contains (file)) << file;

    // After each good file a worker runs; after each bad one none does, and the next good file
    // has a worker of its own.
    const auto& workers = outOfProcess.workerAfterEachFile;
    ASSERT_EQ (workers.size(), 7u);

    for (const auto index : { 0, 2, 4 })
    {
        EXPECT_NE (workers[(size_t) index], 0) << index;
        EXPECT_EQ (workers[(size_t) index + 1], 0) << index;
    }

    EXPECT_NE (workers[0], workers[2]);
    EXPECT_NE (workers[2], workers[4]);

    // The scan finished: its worker has gone from the process table.
    EXPECT_FALSE (processExists (workers[6]));
}

TEST_F (OutOfProcessScanTest, LV2PluginsAreFoundAsInProcessAndAMalformedBundleGivesANamelessTypeInBoth)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto malformed = writeMalformedLv2Bundle (home.getChildFile (".lv2/malformed.lv2"));

    juce::LV2PluginFormat lv2;
    lv2.searchPathsForPlugins (juce::FileSearchPath (home.getChildFile (".lv2").getFullPathName()), true, false);

    auto identifiers = mdaUris;
    identifiers.add (malformed);

    ScanOutcome inProcess (std::make_unique<CustomPluginScanner> (nullptr));
    scan (inProcess, lv2, identifiers);

    ScanOutcome outOfProcess (workerScanner (settings.file));
    scan (outOfProcess, lv2, identifiers);

    // The malformed bundle's manifest names the plug-in, and its data file gives nothing more.
    ASSERT_EQ (outOfProcess.list.getNumTypes(), mdaUris.size() + 1);
    EXPECT_EQ (descriptionsByIdentifier (outOfProcess.list), descriptionsByIdentifier (inProcess.list));

    for (const auto& type : outOfProcess.list.getTypes())
    {
        EXPECT_EQ (type.fileOrIdentifier == malformed, type.name.isEmpty()) << type.fileOrIdentifier;

        if (type.fileOrIdentifier.startsWith ("http://drobilla.net/plugins/mda/"))
            EXPECT_NE (type.category, "Plugin") << type.fileOrIdentifier;
    }

    EXPECT_TRUE (outOfProcess.list.getBlacklistedFiles().isEmpty());
    EXPECT_FALSE (processExists (outOfProcess.workerAfterEachFile.back()));
}

TEST_F (OutOfProcessScanTest, LV2NamesAndMakersKeepTheirCharactersInProcessInTheWorkerAndInTheSavedList)
{
    // Debian's swh-lv2 and eq10q, whose LV2 data (UTF-8, as all LV2 data) names them so.
    const juce::String muLaw ("http://plugin.org.uk/swh-plugins/ulaw");
    const juce::String compressor ("http://eq10q.sourceforge.net/compressor");
    const auto muLawName = juce::String::fromUTF8 ("\xce\xbc-Law Compressor");
    const auto compressorMaker = juce::String::fromUTF8 ("Pere R\xc3\xa0"
                                                         "fols Soler");

    juce::LV2PluginFormat lv2;
    ScanOutcome inProcess (std::make_unique<CustomPluginScanner> (nullptr));
    scan (inProcess, lv2, { muLaw, compressor });

    ScanOutcome outOfProcess (workerScanner (settings.file));
    scan (outOfProcess, lv2, { muLaw, compressor });

    for (auto* outcome : { &inProcess, &outOfProcess })
    {
        // The host keeps its list under "pluginList" in its settings file, and reads it back at
        // the next start.
        const auto file = settings.folder.file (juce::String (outcome == &inProcess ? "in" : "out") + ".settings");
        {
            juce::PropertiesFile saved (file, settingsOptions());
            saved.setValue ("pluginList", outcome->list.createXml().get());
            ASSERT_TRUE (saved.save());
        }

        const juce::PropertiesFile reloaded (file, settingsOptions());
        const auto xml = reloaded.getXmlValue ("pluginList");
        ASSERT_NE (xml, nullptr);
        juce::KnownPluginList list;
        list.recreateFromXml (*xml);

        for (const auto* known : { &outcome->list, &list })
        {
            ASSERT_EQ (known->getNumTypes(), 2);

            for (const auto& type : known->getTypes())
            {
                if (type.fileOrIdentifier == muLaw)
                {
                    EXPECT_EQ (type.name, muLawName);
                    EXPECT_EQ (type.descriptiveName, muLawName);
                    EXPECT_EQ (type.manufacturerName, "Steve Harris");
                }
                else
                {
                    EXPECT_EQ (type.fileOrIdentifier, compressor);
                    EXPECT_EQ (type.name, "CS10QM");
                    EXPECT_EQ (type.manufacturerName, compressorMaker);
                }
            }
        }
    }

    EXPECT_EQ (descriptionsByIdentifier (outOfProcess.list), descriptionsByIdentifier (inProcess.list));
}

//==============================================================================
/** A plug-in bundle in a folder that a user named (the bundle keeps its name, which a VST3 bundle
    shares with the library inside it).
*/
class ScanOfUserPath : public OutOfProcessScanTest, public testing::WithParamInterface<testing_support::UserPath>
{
};

TEST_P (ScanOfUserPath, FindsThePluginInProcessAndInTheWorkerAndItLoads)
{
    const testing_support::TemporaryFolder folder;
    const auto bundle = GetParam().in (folder.get(), {}).getChildFile ("Velunda.vst3");
    ASSERT_TRUE (juce::File (VELUNDA_VST3_PATH).copyDirectoryTo (bundle));
    // Given as a folder: the framework's text form of a search path splits at ";" and trims.
    juce::FileSearchPath searchPath;
    searchPath.add (bundle.getParentDirectory());
    EXPECT_EQ (vst3.searchPathsForPlugins (searchPath, true, false), juce::StringArray (bundle.getFullPathName()));

    ScanOutcome inProcess (std::make_unique<CustomPluginScanner> (nullptr));
    scan (inProcess, vst3, { bundle.getFullPathName() });
    ASSERT_EQ (inProcess.list.getNumTypes(), 1) << inProcess.list.getBlacklistedFiles().joinIntoString ("\n");
    EXPECT_EQ (inProcess.list.getTypes()[0].fileOrIdentifier, bundle.getFullPathName());

    ScanOutcome outOfProcess (workerScanner (settings.file));
    scan (outOfProcess, vst3, { bundle.getFullPathName() });
    EXPECT_EQ (descriptionsByIdentifier (outOfProcess.list), descriptionsByIdentifier (inProcess.list))
        << outOfProcess.list.getBlacklistedFiles().joinIntoString ("\n");

    juce::String error;
    EXPECT_NE (vst3.createInstanceFromDescription (inProcess.list.getTypes()[0], 48000.0, 512, error), nullptr) << error;
}

INSTANTIATE_TEST_SUITE_P (UserPaths,
                          ScanOfUserPath,
                          testing::ValuesIn (testing_support::UserPath::table()),
                          testing_support::UserPath::testName);
