// The tests' JACK servers share the machine with each other and with every other test run on it:
// JACK refuses a ninth server, so no more than JackServer::maxServers of the tests' own run at once.

#include "JackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (JackServers, AServerBeyondTheTestsShareWaitsUntilOneOfThemHasGone)
{
    std::vector<std::unique_ptr<JackServer>> servers;

    for (int i = 0; i < JackServer::maxServers; ++i)
    {
        servers.push_back (std::make_unique<JackServer>());
        ASSERT_TRUE (servers.back()->waitUntilReady()) << servers.back()->describeFailure();
    }

    std::atomic<bool> started { false };
    std::unique_ptr<JackServer> oneMore;
    std::thread starter ([&] {
        oneMore = std::make_unique<JackServer>();
        started = true;
    });

    // However long it is given, it does not start while the share is taken.
    std::this_thread::sleep_for (std::chrono::seconds (1));
    EXPECT_FALSE (started.load());

    servers.pop_back();
    starter.join();
    ASSERT_TRUE (started.load());
    EXPECT_TRUE (oneMore->waitUntilReady()) << oneMore->describeFailure();
}
