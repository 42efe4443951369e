/*
 * Helpers for the scanning tests: reading this process's children from ps and /proc, a temporary
 * folder of bundle links, and a broken LV2 bundle. scan drives the framework's directory scanner
 * on a pool thread while the calling thread pumps messages. It records the installed scanner's
 * worker id after each file, so tests can see when workers start and end.
 */
#include "ScanTestSupport.h"

#include "TestSupport.h"
#include "scanning/CustomPluginScanner.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

namespace scan_testing
{
std::vector<int> workerChildren()
{
    // The process table as ps shows it. An exited child not yet reaped has lost its arguments
    // there, so every child but ps itself counts: this program starts no other.
    juce::ChildProcess ps;
    // --ppid limits the table to this process's direct children, and "pid=,comm=" gives two
    // columns without a header: the id, then the command name.
    EXPECT_TRUE (ps.start (juce::StringArray { "ps", "-o", "pid=,comm=", "--ppid", juce::String ((int) getpid()) }));
    const auto table = ps.readAllProcessOutput();
    ps.waitForProcessToFinish (10000);

    std::vector<int> found;

    // Rows with fewer than two fields, such as an empty last line, are skipped, and ps's own row
    // is dropped by its name.
    for (const auto& line : juce::StringArray::fromLines (table))
        if (const auto fields = juce::StringArray::fromTokens (line.trim(), false); fields.size() >= 2 && fields[1] != "ps")
            found.push_back (fields[0].getIntValue());

    return found;
}

bool processExists (int processId)
{
    // Ids of 0 or below, which ScanOutcome records when no worker ran, count as absent without
    // looking in /proc.
    return processId > 0 && juce::File ("/proc/" + juce::String (processId)).isDirectory();
}

PluginFolder::PluginFolder (const juce::StringArray& bundles)
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tarsoma-scan-", {}, false))
{
    folder.createDirectory();

    for (const auto& path : bundles)
    {
        const juce::File bundleFile (path);
        // Each link keeps the bundle's file name, so bundle ("Velunda") finds the link made from a
        // path ending in Velunda.vst3.
        bundleFile.createSymbolicLink (folder.getChildFile (bundleFile.getFileName()), true);
    }
}

PluginFolder::~PluginFolder()
{
    // Links are not followed, so only the links are deleted and the bundles they point to stay.
    folder.deleteRecursively (false);
}

juce::String writeMalformedLv2Bundle (const juce::File& bundleFolder)
{
    const juce::String uri ("urn:tarsoma:tests:malformed");
    bundleFolder.createDirectory();
    bundleFolder.getChildFile ("manifest.ttl")
        .replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                          "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                          "<"
                          + uri
                          + "> a lv2:Plugin ;\n"
                            "    lv2:binary <malformed.so> ;\n"
                            "    rdfs:seeAlso <malformed.ttl> .\n");
    bundleFolder.getChildFile ("malformed.ttl")
        .replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n<" + uri
                          + "> a lv2:Plugin ;\n    lv2:port [ this is { no turtle\n");
    bundleFolder.getChildFile ("malformed.so").replaceWithText ("no shared library");
    return uri;
}

namespace
{
CustomPluginScanner& install (juce::KnownPluginList& list, std::unique_ptr<CustomPluginScanner> scanner)
{
    // The reference is taken before the move, because afterwards the unique_ptr is empty and the
    // list owns the scanner.
    auto& installed = *scanner;
    list.setCustomScanner (std::move (scanner));
    return installed;
}
} // namespace

ScanOutcome::ScanOutcome (std::unique_ptr<CustomPluginScanner> customScanner) : scanner (install (list, std::move (customScanner))) {}

void scan (ScanOutcome& outcome,
           juce::AudioPluginFormat& format,
           const juce::StringArray& filesOrIdentifiers,
           const juce::File& crashList,
           const std::function<void (int)>& afterEachFile)
{
    std::atomic<bool> done { false };
    juce::ThreadPool pool (1);

    pool.addJob ([&] {
        juce::PluginDirectoryScanner directoryScanner (outcome.list, format, {}, false, crashList);
        // The framework's scanner takes the files from the back.
        juce::StringArray backwards;

        for (const auto& item : filesOrIdentifiers)
            backwards.insert (0, item);

        directoryScanner.setFilesOrIdentifiersToScan (backwards);

        juce::String name;

        for (int i = 0; directoryScanner.scanNextFile (true, name); ++i)
        {
            outcome.workerAfterEachFile.push_back (outcome.scanner.getWorkerProcessId());

            if (afterEachFile)
                afterEachFile (i);
        }

        // scanNextFile returns false once it has scanned the last file, so the loop records an
        // entry for every file but the last, and this entry covers the last one: n files give n
        // entries.
        outcome.workerAfterEachFile.push_back (outcome.scanner.getWorkerProcessId());
        done = true;
    });

    ASSERT_TRUE (testing_support::pumpUntil ([&] { return done.load(); }, 180000));
}

juce::String describe (const juce::PluginDescription& type)
{
    auto xml = type.createXml();
    xml->removeAttribute ("infoUpdateTime");
    return xml->toString (juce::XmlElement::TextFormat().singleLine());
}
} // namespace scan_testing
