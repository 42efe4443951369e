// The built Tarsoma started on graphs whose paths a user named (on the command line, as the most
// recent file) and with such a home folder: each name of the table works as an ASCII name does.

#include "TarsomaProcess.h"
#include "TestSupport.h"
#include "UserPath.h"

#include <gtest/gtest.h>

using testing_support::UserPath;

namespace
{
juce::File writeGraph (const juce::File& file)
{
    // An empty FILTERGRAPH document is enough for the host to open. The file comes back so that a
    // test can write it and name it in one step.
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FILTERGRAPH/>\n");
    return file;
}

juce::String titleFor (const juce::File& graph)
{
    return graph.getFileName() + " - Tarsoma";
}

void writeSettings (const juce::File& home, const juce::String& recentFiles)
{
    // The settings have the form the host keeps them in: a PROPERTIES root holding one VALUE named
    // recentFilterGraphFiles.
    juce::XmlElement root ("PROPERTIES");
    auto* value = root.createNewChildElement ("VALUE");
    value->setAttribute ("name", "recentFilterGraphFiles");
    value->setAttribute ("val", recentFiles);

    const auto settings = TarsomaProcess::settingsFileFor (home);
    // Under a fresh home the settings folder does not exist yet, and writeTo cannot create the
    // file without it.
    settings.getParentDirectory().createDirectory();
    // A failed ASSERT here only leaves this helper. The test stops only because its caller wraps
    // the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE (root.writeTo (settings));
}

void closeAndExpectCleanExit (TarsomaProcess& host)
{
    host.requestClose();
    EXPECT_EQ (host.waitForExit(), 0) << host.getErrorOutput();
}

juce::StringArray recentFilesIn (const juce::File& home)
{
    if (const auto xml = juce::parseXMLIfTagMatches (TarsomaProcess::settingsFileFor (home), "PROPERTIES"))
        for (const auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == "recentFilterGraphFiles")
                return juce::StringArray::fromLines (value->getStringAttribute ("val"));

    // The list is empty when the settings file is missing, its root is not PROPERTIES, or it has
    // no recent-files value.
    return {};
}
} // namespace

class TarsomaOnUserPath : public testing::TestWithParam<UserPath>
{
protected:
    testing_support::TemporaryFolder home;
};

TEST_P (TarsomaOnUserPath, OpensTheGraphNamedOnTheCommandLineAndKeepsItAsRecent)
{
    const auto graph = writeGraph (GetParam().in (home.get(), ".filtergraph"));

    TarsomaProcess host (home.get(), { graph.getFullPathName() });
    ASSERT_TRUE (host.waitForWindow()) << host.getErrorOutput();
    EXPECT_TRUE (host.waitForTitle (titleFor (graph))) << host.getTitle() << "\n" << host.getErrorOutput();
    closeAndExpectCleanExit (host);

    EXPECT_EQ (recentFilesIn (home.get()), juce::StringArray (graph.getFullPathName()));
}

TEST_P (TarsomaOnUserPath, ReopensTheMostRecentGraphAtEveryStart)
{
    const auto graph = writeGraph (GetParam().in (home.get(), ".filtergraph"));
    ASSERT_NO_FATAL_FAILURE (writeSettings (home.get(), graph.getFullPathName()));

    // Two starts: the first reads the settings this test wrote, and the second reads them as the
    // first start left them on exit.
    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE ("start " + std::to_string (start + 1));
        TarsomaProcess host (home.get());
        ASSERT_TRUE (host.waitForWindow()) << host.getErrorOutput();
        EXPECT_TRUE (host.waitForTitle (titleFor (graph))) << host.getTitle() << "\n" << host.getErrorOutput();
        closeAndExpectCleanExit (host);
    }
}

TEST_P (TarsomaOnUserPath, StartsAgainAndAgainWithAHomeFolderOfThatName)
{
    // An empty extension makes the table's name the folder itself, not a file in it.
    const auto namedHome = GetParam().in (home.get(), {});
    ASSERT_TRUE (namedHome.createDirectory());
    const auto graph = writeGraph (namedHome.getChildFile ("in home.filtergraph"));

    // The first start writes the settings file that every later start reads.
    for (int start = 0; start < 3; ++start)
    {
        SCOPED_TRACE ("start " + std::to_string (start + 1));
        // Only the first start names the graph on the command line. Later starts can reach it only
        // through the settings that the first start wrote.
        TarsomaProcess host (namedHome, start == 0 ? juce::StringArray (graph.getFullPathName()) : juce::StringArray());
        ASSERT_TRUE (host.waitForWindow()) << host.getErrorOutput();
        EXPECT_TRUE (host.waitForTitle (titleFor (graph))) << host.getTitle() << "\n" << host.getErrorOutput();
        closeAndExpectCleanExit (host);
        // The file is checked after each exit, so a start that lost or failed to rewrite it shows
        // at that start.
        ASSERT_TRUE (TarsomaProcess::settingsFileFor (namedHome).existsAsFile());
    }
}

INSTANTIATE_TEST_SUITE_P (UserPaths, TarsomaOnUserPath, testing::ValuesIn (UserPath::table()), UserPath::testName);
