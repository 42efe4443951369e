#pragma once

#include "BackgroundProcess.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** A JACK server of the test's own on the dummy backend (48000 Hz, 256 frames, two capture and two
    playback ports of the client "system"), under a name no other test process uses. Clients reach
    it through JACK_DEFAULT_SERVER set to getName(). The server is stopped when the object goes.

    JACK runs at most 8 servers on a machine. However many tests run side by side, and however many
    test runs share the machine, no more than `maxServers` of these run at once: each holds one of
    that many slots (a lock file in the shared memory folder, which the system lets go when the
    process ends) for as long as it lives, and a server that finds none free waits for one.
*/
class JackServer
{
public:
    JackServer();

    /** A server under the name of one that has gone, as a user starts the same server again. */
    explicit JackServer (const juce::String& nameOfAServerGone);

    ~JackServer();

    const juce::String& getName() const { return name; }

    /** The name the next server made in this process will have: a client pointed at it before it
        runs finds it once it has started.
    */
    static juce::String getNextName();

    /** Waits until the server accepts clients; false if it did not in time or ended. */
    bool waitUntilReady (int timeoutMs = 60000);

    /** Every audio port of the server's graph. */
    juce::StringArray getPorts() const;

    /** Every connection of the server's graph as "source port -> destination port", sorted. */
    juce::StringArray getConnections() const;

    /** A connection of an output port to an input port to be made, or broken. */
    struct PortChange
    {
        juce::String source, destination;
        bool connected;
    };

    /** Makes the changes one after the other, with nothing in between, through one client of the
        test's own, as a patchbay does; the first one the server refuses, if any.
    */
    std::optional<PortChange> changeConnections (const std::vector<PortChange>& changes) const;

    /** What the server wrote so far. */
    juce::String getOutput() const;

    /** Why the server did not start, for a test's failure: what it wrote, led by a plain sentence
        when JACK refused it because too many servers were running on the machine.
    */
    juce::String describeFailure() const;

    /** Test servers that may run at once on the machine; JACK allows 8, and the rest are left to
        servers that are not the tests' own.
    */
    static constexpr int maxServers = 6;

private:
    bool isRunning();

    int slotFd = -1;
    juce::String name;
    juce::TemporaryFile outputFile;
    std::unique_ptr<BackgroundProcess> process;

    JUCE_DECLARE_NON_COPYABLE (JackServer)
};
