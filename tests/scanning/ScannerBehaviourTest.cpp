// How the scanner follows "pluginScanMode" during a scan, cancels a scan with a request
// outstanding, and copes with replies a broken worker could send; and the crash list that catches
// a plug-in that brings an in-process scan down.

#include "ScanTestSupport.h"
#include "TestSupport.h"
#include "formats/InternalPluginFormat.h"
#include "scanning/CustomPluginScanner.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

using namespace scan_testing;

namespace
{
const juce::File tarsoma (TARSOMA_EXECUTABLE);
const juce::File forgedWorker (TARSOMA_FORGED_WORKER);

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    // A negative delay keeps the properties file from saving itself, so the test folder is written
    // to only when a test asks.
    options.millisecondsBeforeSaving = -1;
    return options;
}

class ScannerTest : public ::testing::Test
{
protected:
    // Exited but unreaped children count too, so each worker a test starts must be ended and
    // reaped by the end of the test.
    void TearDown() override { EXPECT_TRUE (workerChildren().empty()); }

    /** Sets the mode as the list window does, and lets the change message reach the scanner. */
    void setScanMode (const juce::var& mode)
    {
        settings.setValue ("pluginScanMode", mode);
        ASSERT_TRUE (testing_support::runPostedCalls());
    }

    testing_support::TemporaryFolder folder;
    juce::PropertiesFile settings { folder.file ("test.settings"), settingsOptions() };
    juce::VST3PluginFormat vst3;
};
} // namespace

TEST_F (ScannerTest, AModeChangeDuringAScanTakesEffectAtTheNextRequest)
{
    const juce::StringArray files { VELUNDA_VST3_PATH, TARSOMA_STATEECHO_VST3_PATH, TARSOMA_BUSFUSSY_VST3_PATH,
                                    TARSOMA_SLOWONSCAN_VST3_PATH };
    // No mode is set yet, and an unset mode scans in process, so the first file is scanned in this
    // process.
    ScanOutcome outcome (std::make_unique<CustomPluginScanner> (&settings, tarsoma));

    // The change is made on the message thread between two files, as the list window makes it.
    std::atomic<int> filesDone { 0 };
    std::atomic<int> modeChanges { 0 };
    ScanOutcome* target = &outcome;

    juce::ThreadPool pool (1);
    std::atomic<bool> done { false };

    pool.addJob ([&] {
        juce::PluginDirectoryScanner directoryScanner (target->list, vst3, {}, false, {});
        juce::StringArray backwards;

        for (const auto& file : files)
            backwards.insert (0, file);

        directoryScanner.setFilesOrIdentifiersToScan (backwards);

        juce::String name;

        // After each file the job waits until the message thread has made one mode change per
        // finished file. With filesDone = 1, it waits until modeChanges reaches 1, so the second
        // file is scanned under the mode set after the first.
        for (;;)
        {
            // The entry is pushed before the check, so the last file gets one too: four files give
            // four entries.
            const auto more = directoryScanner.scanNextFile (true, name);
            target->workerAfterEachFile.push_back (target->scanner.getWorkerProcessId());
            ++filesDone;

            if (! more)
                break;

            while (modeChanges.load() < filesDone.load())
                juce::Thread::yield();
        }

        done = true;
    });

    // After file 1 the mode becomes 1 (worker), after file 2 it becomes 0 (in process, ending that
    // worker), and after file 3 it becomes 1 again (a new worker). No change follows the fourth
    // file.
    const juce::var modes[] { 1, 0, 1 };

    for (int i = 0; i < 3; ++i)
    {
        // Waits for file i + 1 to finish before making change i, running the message loop
        // meanwhile so that posted calls can run.
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return filesDone.load() > i; }, 60000));
        setScanMode (modes[i]);
        ++modeChanges;
    }

    ASSERT_TRUE (testing_support::pumpUntil ([&] { return done.load(); }, 60000));

    // In process, then in a worker, then in process again (the worker ended at that request),
    // then in a new worker.
    const auto& workers = outcome.workerAfterEachFile;
    ASSERT_EQ (workers.size(), 4u);
    EXPECT_EQ (workers[0], 0);
    EXPECT_NE (workers[1], 0);
    EXPECT_EQ (workers[2], 0);
    // The first worker is already gone here, so mode 0 ended it during the scan, not only when the
    // scan ended.
    EXPECT_FALSE (processExists (workers[1]));
    EXPECT_NE (workers[3], 0);
    EXPECT_EQ (outcome.list.getNumTypes(), 4);
    EXPECT_TRUE (outcome.list.getBlacklistedFiles().isEmpty());
}

TEST_F (ScannerTest, EveryModeButZeroScansInAWorker)
{
    // In these cases the string "0" acts like the integer 0, while 2, -1 and "7" all pick a
    // worker.
    const std::pair<juce::var, bool> cases[] { { 0, true }, { 1, false }, { 2, false }, { -1, false }, { "7", false }, { "0", true } };
    CustomPluginScanner scanner (&settings, tarsoma);
    EXPECT_TRUE (scanner.scansInProcess());

    for (const auto& [mode, inProcess] : cases)
    {
        setScanMode (mode);
        EXPECT_EQ (scanner.scansInProcess(), inProcess) << mode.toString();
    }
}

TEST_F (ScannerTest, ACancelledScanEndsWithoutResultsWhileTheWorkerHangsAndTheWorkerGoesWithTheScan)
{
    settings.setValue ("pluginScanMode", 1);
    CustomPluginScanner scanner (&settings, tarsoma);

    juce::OwnedArray<juce::PluginDescription> found;
    std::atomic<int> result { -1 };
    std::atomic<bool> started { false };

    juce::ThreadPool pool (1);
    pool.addJob ([&] {
        started = true;
        // result stays -1 until the call returns, so the later check for 1 shows that the
        // cancelled call did return, and returned true.
        result = scanner.findPluginTypesFor (vst3, found, TARSOMA_HANGONSCAN_VST3_PATH) ? 1 : 0;
    });

    // The request is out once the worker runs; the plug-in it scans never returns.
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return started.load() && scanner.getWorkerProcessId() != 0; }));
    const auto worker = scanner.getWorkerProcessId();

    // With interruption on, the pool tells its thread to stop and waits up to 60000 ms. The
    // scanner's call must then return true with no types, as the next two checks require.
    EXPECT_TRUE (pool.removeAllJobs (true, 60000));
    EXPECT_EQ (result.load(), 1);
    EXPECT_TRUE (found.isEmpty());

    // The worker survives the cancelled request; scanFinished is what ends it here.
    scanner.scanFinished();
    EXPECT_FALSE (processExists (worker));
}

TEST_F (ScannerTest, TheWorkerServesTheWholeScanAndGoesWithTheScanner)
{
    settings.setValue ("pluginScanMode", 1);
    auto scanner = std::make_unique<CustomPluginScanner> (&settings, tarsoma);

    juce::OwnedArray<juce::PluginDescription> found;
    EXPECT_TRUE (scanner->findPluginTypesFor (vst3, found, VELUNDA_VST3_PATH));
    const auto worker = scanner->getWorkerProcessId();
    EXPECT_NE (worker, 0);
    // The first request starts the worker, which is then this process's only child.
    EXPECT_EQ (workerChildren(), std::vector<int> { worker });

    EXPECT_TRUE (scanner->findPluginTypesFor (vst3, found, TARSOMA_STATEECHO_VST3_PATH));
    // The second request is answered by the same worker, and found is not cleared between calls,
    // so it holds 1 + 1 = 2 types.
    EXPECT_EQ (scanner->getWorkerProcessId(), worker);
    EXPECT_EQ (found.size(), 2);

    // The host quitting deletes the known list and its scanner.
    scanner.reset();
    EXPECT_FALSE (processExists (worker));
}

TEST_F (ScannerTest, AFormatTheWorkerLacksGivesNoTypesAndNoBlacklisting)
{
    InternalPluginFormat internal;
    ScanOutcome outcome (std::make_unique<CustomPluginScanner> (&settings, tarsoma));
    // The mode is set after the outcome is built, so the scanner learns of it through the posted
    // change message.
    setScanMode (1);

    scan (outcome, internal, { "Audio Input" });

    // Without the format, the worker gives no types, and the file is not treated as a failed
    // request, since nothing is blacklisted.
    EXPECT_EQ (outcome.list.getNumTypes(), 0);
    EXPECT_TRUE (outcome.list.getBlacklistedFiles().isEmpty());
}

//==============================================================================
struct ForgedReplyCase
{
    // Sent as the request's fileOrIdentifier; it picks the forged reply.
    const char* identifier;
    // The value findPluginTypesFor is expected to return for this identifier.
    bool returns;
    int typesFound;
};

class ForgedReplyTest : public ScannerTest, public ::testing::WithParamInterface<ForgedReplyCase>
{
};

TEST_P (ForgedReplyTest, TheHostTakesWhatIsValidAndSurvives)
{
    const auto& param = GetParam();
    settings.setValue ("pluginScanMode", 1);
    CustomPluginScanner scanner (&settings, forgedWorker);

    const auto request = [&] (const juce::String& identifier, juce::OwnedArray<juce::PluginDescription>& found) {
        std::atomic<int> result { -1 };
        juce::ThreadPool pool (1);
        // Each request runs on its own pool thread while this thread runs the message loop until
        // the result is set.
        pool.addJob ([&] { result = scanner.findPluginTypesFor (vst3, found, identifier) ? 1 : 0; });
        EXPECT_TRUE (testing_support::pumpUntil ([&] { return result.load() >= 0; }, 60000)) << identifier;
        return result.load() == 1;
    };

    juce::OwnedArray<juce::PluginDescription> found;
    EXPECT_EQ (request (param.identifier, found), param.returns);
    EXPECT_EQ (found.size(), param.typesFound);

    for (int i = 0; i < found.size(); ++i)
        EXPECT_EQ (found[i]->fileOrIdentifier, "/forged/" + juce::String (i == 1 && param.typesFound == 2 ? 2 : i) + ".vst3");

    // A failed request ends its worker; either way the next request is answered.
    const auto worker = scanner.getWorkerProcessId();
    // A failed request leaves the scanner without a worker (id 0), while a successful one keeps it
    // running.
    EXPECT_EQ (worker == 0, ! param.returns);

    juce::OwnedArray<juce::PluginDescription> next;
    // The follow-up must succeed whether the scanner reuses its worker or has to start a new one.
    EXPECT_TRUE (request ("list:1", next));
    EXPECT_EQ (next.size(), 1);

    if (param.returns)
    {
        EXPECT_EQ (scanner.getWorkerProcessId(), worker);
    }

    // Ends the worker so that TearDown finds no children left.
    scanner.scanFinished();
}

// A reply that cannot be read counts as a failed request, as a lost connection does: the file is
// blacklisted and the next one gets a new worker.
INSTANTIATE_TEST_SUITE_P (Replies,
                          ForgedReplyTest,
                          testing::Values (ForgedReplyCase { "list:0", true, 0 },
                                           ForgedReplyCase { "list:1", true, 1 },
                                           ForgedReplyCase { "list:5000", true, 5000 },
                                           ForgedReplyCase { "second-invalid", true, 2 },
                                           ForgedReplyCase { "not-xml", false, 0 },
                                           ForgedReplyCase { "garbage", false, 0 },
                                           ForgedReplyCase { "enormous", false, 0 },
                                           ForgedReplyCase { "exit", false, 0 },
                                           ForgedReplyCase { "die-mid-reply", false, 0 }),
                          [] (const auto& info) {
                              // Test names may hold only letters, digits and underscores, so
                              // "list:5000" becomes "list_5000" and "die-mid-reply" becomes
                              // "die_mid_reply".
                              return juce::String (info.param.identifier).replaceCharacters (":-", "__").toStdString();
                          });

TEST_F (ScannerTest, AnExceptionThatAPluginThrowsWhileScannedInProcessFailsOnlyItsFile)
{
    ScanOutcome outcome (std::make_unique<CustomPluginScanner> (nullptr));
    // The throwing plug-in sits between two good ones, so the scan has to go on past it for two
    // types to be found.
    scan (outcome, vst3, { TARSOMA_STATEECHO_VST3_PATH, TARSOMA_THROWONSCAN_VST3_PATH, VELUNDA_VST3_PATH });

    EXPECT_EQ (outcome.list.getNumTypes(), 2);
    EXPECT_EQ (outcome.list.getBlacklistedFiles(), juce::StringArray (TARSOMA_THROWONSCAN_VST3_PATH));
}

//==============================================================================
TEST_F (ScannerTest, APluginThatBringsAnInProcessScanDownIsBlacklistedThroughTheCrashListAtTheNextScan)
{
    const auto crashList = folder.file ("RecentlyCrashedPluginsList");
    const auto knownList = folder.file ("known.xml");
    const juce::String crashing (TARSOMA_CRASHONSCAN_VST3_PATH);

    const auto runScan = [&] {
        juce::ChildProcess process;
        // The arguments are the crash list, the known list and three files. Stream flags of 0
        // capture neither of the child's output streams.
        EXPECT_TRUE (process.start (juce::StringArray { TARSOMA_SCAN_IN_PROCESS, crashList.getFullPathName(), knownList.getFullPathName(),
                                                        VELUNDA_VST3_PATH, crashing, TARSOMA_STATEECHO_VST3_PATH },
                                    0));
        EXPECT_TRUE (process.waitForProcessToFinish (120000));
        // getExitCode returns an unsigned value, hence the 0u it is compared with below.
        return process.getExitCode();
    };

    // The scan goes from the last file to the first: StateEcho, then the crashing one.
    runScan();
    // The first run dies on the crashing plug-in before it writes the known list, and the crash
    // list is left naming that file.
    EXPECT_FALSE (knownList.existsAsFile());
    EXPECT_EQ (juce::StringArray::fromLines (crashList.loadFileAsString().trim()), juce::StringArray (crashing));

    // On the second run the crash list names the file, so it is blacklisted instead of loaded, and
    // the run completes, writes its list and exits with 0.
    EXPECT_EQ (runScan(), 0u);
    const auto xml = juce::parseXML (knownList);
    ASSERT_NE (xml, nullptr);

    juce::KnownPluginList list;
    list.recreateFromXml (*xml);
    EXPECT_EQ (list.getBlacklistedFiles(), juce::StringArray (crashing));
    // Velunda and StateEcho give the two types.
    EXPECT_EQ (list.getNumTypes(), 2);
    // After the second run the crash list is empty, and the file is recorded only in the known
    // list's blacklist.
    EXPECT_EQ (crashList.loadFileAsString().trim(), juce::String());
}
