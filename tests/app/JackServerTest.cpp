// The tests' JACK servers share the machine with each other and with every other test run on it:
// JACK refuses a ninth server, so no more than JackServer::maxServers of the tests' own run at once.

#include "JackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (JackServers, AServerBeyondTheTestsShareWaitsUntilOneOfThemHasGone)
{
    const JackServer::ManySlotsTurn turn;
    std::vector<std::unique_ptr<JackServer>> servers;

    for (int i = 0; i < JackServer::maxServers; ++i)
    {
        servers.push_back (std::make_unique<JackServer>());
        ASSERT_TRUE (servers.back()->waitUntilReady()) << servers.back()->describeFailure();
    }

    // The server is made, and kept, on a thread that lives as long as it does: a server ends with
    // the thread that started it.
    std::atomic<bool> started { false }, ready { false }, done { false };
    juce::String failure;
    std::thread starter ([&] {
        JackServer oneMore;
        started = true;

        if (! oneMore.waitUntilReady())
            failure = oneMore.describeFailure();

        ready = true;

        while (! done)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    });

    // However long it is given, it does not start while the share is taken.
    std::this_thread::sleep_for (std::chrono::seconds (1));
    EXPECT_FALSE (started.load());

    servers.pop_back();

    while (! ready)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    done = true;
    starter.join();
    EXPECT_TRUE (failure.isEmpty()) << failure;
}

// A server killed before it could take its entry out of JACK's registry leaves it there until a
// server of its name starts. Under names of their own, the six killed here would leave two of the
// registry's eight places, and the third of the next six would be refused. The last round ends
// cleanly, so that the registry is left as it was.
TEST (JackServers, ServersKilledBeforeTheyCouldEndCleanlyLeaveNoPlaceTakenForTheNext)
{
    const JackServer::ManySlotsTurn turn;

    for (int round = 0; round < 3; ++round)
    {
        std::vector<std::unique_ptr<JackServer>> servers;

        for (int i = 0; i < JackServer::maxServers; ++i)
        {
            servers.push_back (std::make_unique<JackServer>());
            ASSERT_TRUE (servers.back()->waitUntilReady())
                << "round " << round << ", server " << i << ": " << servers.back()->describeFailure();
        }

        if (round < 2)
            for (auto& server : servers)
                server->kill();
    }
}
