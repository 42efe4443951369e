// The built Tarsoma started as a user starts it: a fresh HOME, a command line, a working folder.
// It is watched through its window on the test display, its settings file and its exit code.

#include "TarsomaProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
juce::File writeGraph (const juce::File& file)
{
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FILTERGRAPH/>\n");
    return file;
}

void closeAndExpectCleanExit (TarsomaProcess& host)
{
    host.requestClose();
    EXPECT_EQ (host.waitForExit(), 0) << host.getErrorOutput();
}

juce::String readSetting (const juce::File& home, const juce::String& key)
{
    if (const auto xml = juce::parseXML (TarsomaProcess::settingsFileFor (home)))
        for (const auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == key)
                return value->getFirstChildElement() != nullptr ? value->getFirstChildElement()->toString()
                                                                : value->getStringAttribute ("val");

    return {};
}
} // namespace

TEST (CommandLineTest, TheFirstStartShowsACentredWindowNamedTarsomaAndQuitsCleanly)
{
    testing_support::TemporaryFolder home;
    TarsomaProcess host (home.get());

    ASSERT_TRUE (host.waitForWindow()) << host.getErrorOutput();
    EXPECT_EQ (host.getTitle(), "Tarsoma");

    EXPECT_EQ (host.getScreenBounds(), TarsomaProcess::getDefaultBounds());

    closeAndExpectCleanExit (host);

    // The window's place is written when the window goes.
    EXPECT_TRUE (readSetting (home.get(), "mainWindowPos").endsWith ("600 500")) << readSetting (home.get(), "mainWindowPos");
}

TEST (CommandLineTest, ASecondStartRestoresTheWindowPlaceTheFirstLeft)
{
    testing_support::TemporaryFolder home;
    const auto settings = TarsomaProcess::settingsFileFor (home.get());
    settings.getParentDirectory().createDirectory();
    settings.replaceWithText (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"mainWindowPos\" val=\"40 50 700 600\"/></PROPERTIES>\n");

    {
        TarsomaProcess first (home.get());
        ASSERT_TRUE (first.waitForWindow()) << first.getErrorOutput();
        EXPECT_EQ (first.getScreenBounds(), juce::Rectangle<int> (40, 50, 700, 600));
        closeAndExpectCleanExit (first);
    }

    EXPECT_EQ (readSetting (home.get(), "mainWindowPos"), "40 50 700 600");

    TarsomaProcess second (home.get());
    ASSERT_TRUE (second.waitForWindow()) << second.getErrorOutput();
    EXPECT_EQ (second.getScreenBounds(), juce::Rectangle<int> (40, 50, 700, 600));
    closeAndExpectCleanExit (second);
}

TEST (CommandLineTest, AFolderThenAGraphFileOpensTheGraph)
{
    testing_support::TemporaryFolder home;
    const auto graph = writeGraph (home.file ("live.filtergraph"));

    TarsomaProcess host (home.get(), { home.get().getFullPathName(), graph.getFullPathName() });
    ASSERT_TRUE (host.waitForWindow()) << host.getErrorOutput();
    EXPECT_TRUE (host.waitForTitle ("live.filtergraph - Tarsoma")) << host.getTitle();
    closeAndExpectCleanExit (host);

    EXPECT_EQ (readSetting (home.get(), "recentFilterGraphFiles"), graph.getFullPathName());
}

TEST (CommandLineTest, ARelativeNameResolvesAgainstTheWorkingFolder)
{
    testing_support::TemporaryFolder home;
    const auto work = home.file ("work");
    work.createDirectory();
    writeGraph (work.getChildFile ("relative.filtergraph"));

    TarsomaProcess host (home.get(), { "relative.filtergraph" }, work);
    ASSERT_TRUE (host.waitForWindow()) << host.getErrorOutput();
    EXPECT_TRUE (host.waitForTitle ("relative.filtergraph - Tarsoma")) << host.getTitle();
    closeAndExpectCleanExit (host);
}

TEST (CommandLineTest, WithoutArgumentsTheMostRecentGraphOpens)
{
    testing_support::TemporaryFolder home;
    const auto recent = writeGraph (home.file ("recent.filtergraph"));
    const auto older = writeGraph (home.file ("older.filtergraph"));
    const auto settings = TarsomaProcess::settingsFileFor (home.get());
    settings.getParentDirectory().createDirectory();
    settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"recentFilterGraphFiles\" val=\""
                              + recent.getFullPathName() + "&#10;" + older.getFullPathName() + "\"/></PROPERTIES>\n");

    TarsomaProcess host (home.get());
    ASSERT_TRUE (host.waitForWindow()) << host.getErrorOutput();
    EXPECT_TRUE (host.waitForTitle ("recent.filtergraph - Tarsoma")) << host.getTitle();
    closeAndExpectCleanExit (host);
}

TEST (CommandLineTest, ADeletedMostRecentFileOpensNothingEvenWhenOlderOnesExist)
{
    testing_support::TemporaryFolder home;
    const auto older = writeGraph (home.file ("older.filtergraph"));
    const auto recentList = home.file ("gone.filtergraph").getFullPathName() + "\n" + older.getFullPathName();
    const auto settings = TarsomaProcess::settingsFileFor (home.get());
    settings.getParentDirectory().createDirectory();
    settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"recentFilterGraphFiles\" val=\""
                              + recentList.replace ("\n", "&#10;") + "\"/></PROPERTIES>\n");

    TarsomaProcess host (home.get());
    ASSERT_TRUE (host.waitForWindow()) << host.getErrorOutput();
    EXPECT_EQ (host.getTitle(), "Tarsoma");
    closeAndExpectCleanExit (host);

    // Opening a graph would have put it first in the list.
    EXPECT_EQ (readSetting (home.get(), "recentFilterGraphFiles"), recentList);
}

TEST (CommandLineTest, AGraphFileOpenedIsWrittenToTheSettingsWhileTheHostRuns)
{
    testing_support::TemporaryFolder home;
    const auto graph = writeGraph (home.file ("live.filtergraph"));

    TarsomaProcess host (home.get(), { graph.getFullPathName() });
    ASSERT_TRUE (host.waitForWindow()) << host.getErrorOutput();

    // The recent list changes when the graph opens, and reaches the disk a few seconds later.
    EXPECT_TRUE (waitForFileText (TarsomaProcess::settingsFileFor (home.get()),
                                  [&graph] (const juce::String& text) { return text.contains (graph.getFullPathName()); }));
    EXPECT_TRUE (host.isRunning());
    closeAndExpectCleanExit (host);
}

TEST (CommandLineTest, TheWorkerPrefixWithAPipeNobodyOffersGivesAnOrdinaryHost)
{
    testing_support::TemporaryFolder home;
    TarsomaProcess host (home.get(), { "--tarsoma:nobody_offers_this_pipe_" + juce::Uuid().toString() });

    ASSERT_TRUE (host.waitForWindow()) << host.getErrorOutput();
    EXPECT_EQ (host.getTitle(), "Tarsoma");
    closeAndExpectCleanExit (host);
    EXPECT_TRUE (TarsomaProcess::settingsFileFor (home.get()).existsAsFile());
}

TEST (CommandLineTest, TwoHostsRunSideBySideOnOneSettingsFile)
{
    testing_support::TemporaryFolder home;
    TarsomaProcess first (home.get());
    TarsomaProcess second (home.get());

    ASSERT_TRUE (first.waitForWindow()) << first.getErrorOutput();
    ASSERT_TRUE (second.waitForWindow()) << second.getErrorOutput();
    EXPECT_TRUE (first.isRunning());

    closeAndExpectCleanExit (first);
    closeAndExpectCleanExit (second);
}

//==============================================================================
namespace
{
class Coordinator : public juce::ChildProcessCoordinator
{
};
} // namespace

TEST (CommandLineTest, AWorkerStartedByACoordinatorConnectsAndWritesNoSettings)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto settings = TarsomaProcess::settingsFileFor (home);
    settings.getParentDirectory().deleteRecursively();

    auto coordinator = std::make_unique<Coordinator>();
    ASSERT_TRUE (coordinator->launchWorkerProcess (tarsomaExecutable(), "tarsoma", 20000));

    // Connected: the worker runs without settings until the coordinator ends it.
    coordinator.reset();
    EXPECT_FALSE (settings.getParentDirectory().exists());
}
