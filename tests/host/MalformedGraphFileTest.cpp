// Graph files that are not what they claim: a refused file leaves the open graph and the document
// as they were, and nothing crashes, hangs or allocates far beyond the file's size.

#include "HostTestSupport.h"
#include "fileformat/GraphFileParser.h"

#include <gtest/gtest.h>

#include <iostream>
#include <regex>

using namespace host_testing;

namespace
{
/** A document with a file of its own, an LV2 plug-in and a connection, to be left untouched. */
class MalformedGraphFile : public testing::Test
{
protected:
    // Builds the state every case must leave alone: three nodes (input, output and the mda delay)
    // and two wires from input straight to output, saved to original.
    void SetUp() override
    {
        document = host.makeGraph();
        prepareStereo (document->graph);
        document->addPluginAt (PluginChoice (host.lv2 (mdaDelayUri)), { 0.25, 0.5 });
        // Adding is asynchronous, so the message loop runs until the delay's node appears.
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return document->graph.getNumNodes() == 3; }));
        const auto input = findNode (document->graph, "Audio Input")->nodeID;
        const auto output = findNode (document->graph, "Audio Output")->nodeID;
        connectStereo (document->graph, input, output);
        runPostedCalls();
        // All flags are off, so no overwrite warning, file chooser or failure message can stop the
        // test to wait for a user.
        ASSERT_TRUE (document->saveAs (original, false, false, false) == juce::FileBasedDocument::savedOk);
        runPostedCalls();
        // The graph XML after saving is the reference that each refused load is compared against,
        // text for text.
        before = document->writeGraphXml()->toString();
    }

    /** Loads the file as the Open command does, and expects it refused with nothing changed. */
    void expectRefused (const juce::File& file, bool existingFile = true)
    {
        // No failure message is shown, so the call returns its Result directly. runPostedCalls
        // then lets anything the load posted run before the checks.
        const auto result = document->loadFrom (file, false, false);
        runPostedCalls();
        EXPECT_TRUE (result.failed());

        // A missing file or a folder fails before any parsing, with another message, so only
        // existing files are checked for the parser's wording.
        if (existingFile)
            EXPECT_TRUE (result.getErrorMessage().contains ("Not a valid graph file")) << result.getErrorMessage();

        // The file name, the saved flag, the node count, the wire count and the full XML text must
        // all match what SetUp left.
        EXPECT_EQ (document->getFile(), original);
        EXPECT_FALSE (document->hasChangedSinceSaved());
        EXPECT_EQ (document->graph.getNumNodes(), 3);
        EXPECT_EQ (document->graph.getConnections().size(), 2u);
        EXPECT_EQ (document->writeGraphXml()->toString(), before);
    }

    /** The saved file's text with one piece replaced. */
    juce::String savedWith (const juce::String& from, const juce::String& to) const
    {
        const auto text = original.loadFileAsString();
        // Fails when the piece is absent, because replaceFirstOccurrenceOf would otherwise return
        // the text unchanged and the case would test nothing.
        EXPECT_TRUE (text.contains (from)) << from;
        return text.replaceFirstOccurrenceOf (from, to);
    }

    HostEnvironment host;
    const juce::File original = host.folder.file ("original.filtergraph");
    std::unique_ptr<PluginGraph> document;
    juce::String before;
};

juce::File writeBytes (const juce::File& file, juce::int64 numBytes, juce::int64 seed)
{
    juce::Random random (seed);
    juce::FileOutputStream out (file);
    // FileOutputStream opens an existing file at its end, so the position is reset and the file
    // truncated to overwrite it rather than append to it.
    out.setPosition (0);
    out.truncate();

    // nextInt (256) gives 0 to 255, and the fixed seed makes the same bytes on every run.
    for (juce::int64 i = 0; i < numBytes; ++i)
        out.writeByte ((char) random.nextInt (256));

    return file;
}
} // namespace

TEST_F (MalformedGraphFile, IsRefusedAndChangesNothing)
{
    // 400000 opening tags nest far deeper than any graph does. One case leaves them all open; the
    // other closes each of them.
    const auto deep = juce::String::repeatedString ("<FILTER>", 400000);
    const auto text = original.loadFileAsString();

    struct Case
    {
        const char* name;
        juce::String text;
    };

    // In each state replacement, the number before the dot is the byte count the state claims and
    // the rest is its base-64 data, as JUCE's MemoryBlock encoding writes it. The saved file holds
    // an empty state, "0.", for these claims to replace. The "truncated" case cuts inside the
    // first state tag: indexOf gives the position of "<STATE>", and five more characters keep only
    // "<STAT".
    const Case cases[] = {
        { "empty", "" },
        { "not XML", "this is not a graph\n" },
        { "the wrong root", "<?xml version=\"1.0\"?>\r\n<KNOWNPLUGINS/>\r\n" },
        { "truncated mid-element", text.substring (0, text.indexOf ("<STATE>") + 5) },
        { "deeply nested", "<FILTERGRAPH>" + deep },
        { "deeply nested and closed", "<FILTERGRAPH>" + deep + juce::String::repeatedString ("</FILTER>", 400000) + "</FILTERGRAPH>" },
        { "a state claiming gigabytes", savedWith ("<STATE>0.</STATE>", "<STATE>2000000000.AAAAAAAA</STATE>") },
        { "a state claiming a negative size", savedWith ("<STATE>0.</STATE>", "<STATE>-1.AAAA</STATE>") },
        { "a state of non-base-64 characters", savedWith ("<STATE>0.</STATE>", "<STATE>6.!!!!~~~~{{{{</STATE>") },
        { "an entity bomb", "<!DOCTYPE g [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
                            "<FILTERGRAPH><STATE>&d;&d;&d;&d;&d;&d;&d;&d;</STATE></FILTERGRAPH>" },
        { "an external entity", "<!DOCTYPE g SYSTEM \"/etc/passwd\"><FILTERGRAPH>&x;</FILTERGRAPH>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case is written over the same file and must be refused with nothing changed.
        expectRefused (writeFile (host.folder.file ("bad.filtergraph"), c.text));
    }

    SCOPED_TRACE ("binary garbage and a missing file");
    // One MiB of random bytes.
    expectRefused (writeBytes (host.folder.file ("garbage.filtergraph"), 1 << 20, 5));
    expectRefused (host.folder.file ("missing.filtergraph"), false);
    // The temporary folder itself: a path that exists but is not a file.
    expectRefused (host.folder.get(), false);
}

TEST_F (MalformedGraphFile, AStateClaimingGigabytesAllocatesNothingOfTheSort)
{
    // The claim is about 2 GB, yet the peak may grow by less than 64 MiB (64 << 20 bytes).
    const auto peakBefore = peakResidentBytes();
    expectRefused (
        writeFile (host.folder.file ("huge-claim.filtergraph"), savedWith ("<STATE>0.</STATE>", "<STATE>2147483000.AAAAAAAA</STATE>")));
    EXPECT_LT (peakResidentBytes() - peakBefore, (juce::int64) 64 << 20);
}

TEST_F (MalformedGraphFile, AFileUpToTheLimitCostsAFewTimesItsSizeAndOneBeyondIsRefusedUnread)
{
    // A well-formed file whose built-in input node carries a huge state, which it ignores: the
    // saved text with the state's characters in place of its "@".
    const auto parts = juce::StringArray::fromTokens (savedWith ("<STATE>0.</STATE>", "<STATE>@</STATE>"), "@", {});
    const auto writeWithStateOf = [&] (const juce::File& file, juce::int64 fileBytes) {
        // The twelve bytes are the eleven zero-padded digits and the dot, so the file comes out at
        // exactly fileBytes. Every 4 base-64 characters decode to 3 bytes, so a state of 4096
        // characters claims 3072 bytes.
        const auto stateChars = fileBytes - (juce::int64) (parts[0].getNumBytesAsUTF8() + parts[1].getNumBytesAsUTF8() + 12);
        juce::FileOutputStream out (file);
        out.truncate();
        out << parts[0] << juce::String (stateChars * 6 / 8).paddedLeft ('0', 11) << ".";

        // 4096 characters of valid base-64. The last write is cut to what remains, so exactly
        // stateChars characters are written in all.
        const juce::String chunk = juce::String::repeatedString ("Abc+", 1 << 10);

        for (juce::int64 written = 0; written < stateChars; written += chunk.length())
            out << chunk.substring (0, (int) juce::jmin ((juce::int64) chunk.length(), stateChars - written));

        out << parts[1];
        return file;
    };

    // One byte beyond the limit is refused before a byte is read, with a message that says why.
    const auto beyond = writeWithStateOf (host.folder.file ("bigger.filtergraph"), GraphFileParser::maxFileBytes + 1);
    // The size must be exact so that the limit is tested at its edge.
    ASSERT_EQ (beyond.getSize(), GraphFileParser::maxFileBytes + 1);
    const auto result = document->loadFrom (beyond, false, false);
    EXPECT_EQ (result.getErrorMessage(), "Not a valid graph file: it is larger than 32 MB, which no graph reaches");
    // Loading it again through expectRefused also checks that nothing changed.
    expectRefused (beyond);

    const auto within = writeWithStateOf (host.folder.file ("big.filtergraph"), GraphFileParser::maxFileBytes);
    ASSERT_EQ (within.getSize(), GraphFileParser::maxFileBytes);

    const auto peakBefore = peakResidentBytes();
    ASSERT_TRUE (document->loadFrom (within, false, false).wasOk());
    // The largest accepted file may raise peak memory by less than six times its size; the figure
    // is printed for reference.
    const auto extra = peakResidentBytes() - peakBefore;

    EXPECT_EQ (document->graph.getNumNodes(), 3);
    EXPECT_LT (extra, 6 * within.getSize()) << extra;
    std::cout << "file " << within.getSize() << " bytes, peak memory grew by " << extra << " bytes\n";
}

TEST_F (MalformedGraphFile, HugeAndNegativeNumbersLoadWithoutHarm)
{
    // Values past 64 bits, the 32-bit limits and -1, each written in turn into every uid, channel
    // and index attribute.
    const char* numbers[] = { "99999999999999999999", "-2147483648", "-1", "4294967295", "2147483647" };

    for (const auto* number : numbers)
    {
        SCOPED_TRACE (number);
        auto text = original.loadFileAsString();

        for (const auto* attribute : { "uid", "srcFilter", "srcChannel", "dstFilter", "dstChannel", "index" })
        {
            // regex_replace replaces every match, so all occurrences of the attribute in the file
            // get the number.
            const std::regex value (juce::String (" " + juce::String (attribute) + "=\"[-0-9]*\"").toStdString());
            text = std::regex_replace (text.toStdString(), value, (" " + juce::String (attribute) + "=\"" + number + "\"").toStdString());
        }

        // The same number also goes into three attributes added after each useARA="0" that ends an
        // element.
        text = text.replace ("useARA=\"0\">", juce::String ("useARA=\"0\" uiLastX_Normal=\"") + number + "\" uiLastY_Normal=\"" + number
                                                  + "\" uiopen_Normal=\"" + number + "\">");

        ASSERT_TRUE (document->loadFrom (writeFile (host.folder.file ("numbers.filtergraph"), text), false, false).wasOk());

        // The graph stays usable: a plug-in added now gets a node of its own.
        const auto nodes = document->graph.getNumNodes();
        // A plug-in added after the load must still get a node of its own, whatever ids the file
        // claimed.
        document->addPluginAt (PluginChoice (host.lv2 (mdaDelayUri)), { 0.5, 0.5 });
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return document->graph.getNumNodes() == nodes + 1; }));
    }
}

TEST_F (MalformedGraphFile, APluginThatIsGoneIsSkippedAndTheRestLoads)
{
    const auto delay = host.lv2 (mdaDelayUri);
    // The identifier becomes an address that cannot resolve, and the uniqueId, which the saved
    // file writes in hex, becomes 1, so nothing can match the delay.
    const auto text = savedWith ("file=\"" + delay.fileOrIdentifier + "\"", "file=\"http://example.invalid/gone\"")
                          .replace ("uniqueId=\"" + juce::String::toHexString (delay.uniqueId) + "\"", "uniqueId=\"1\"");

    ASSERT_TRUE (document->loadFrom (writeFile (host.folder.file ("gone.filtergraph"), text), false, false).wasOk());
    // Only the delay is lost. Input and output remain with their two wires, which never involved
    // the delay.
    EXPECT_EQ (document->graph.getNumNodes(), 2);
    EXPECT_EQ (document->graph.getConnections().size(), 2u);
}
