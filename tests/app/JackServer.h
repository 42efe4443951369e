#pragma once

#include "BackgroundProcess.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** A JACK server of the test's own on the dummy backend (48000 Hz, 256 frames, two capture and two
    playback ports of the client "system"), under a name no other test's running server has. Clients
    reach it through JACK_DEFAULT_SERVER set to getName(). The server is stopped when the object goes.

    JACK runs at most 8 servers on a machine. However many tests run side by side, and however many
    test runs share the machine, no more than `maxServers` of these run at once: each runs in one of
    that many slots (a lock file in the shared memory folder, which the system lets go when the
    process ends), and a server that finds none free waits for one.

    A server takes its slot's name. JACK keeps an entry for every server in a registry of eight
    places, and one that is killed before it can take its entry out leaves it there, until a server
    of the same name starts: servers named after their slots take such an entry over, where servers
    of names of their own would fill the registry for good, and every later run would find "Too many
    servers already active".
*/
class JackServer
{
public:
    /** One of the machine's slots for test servers, held for as long as the object lives. */
    class Slot
    {
    public:
        /** Waits until a slot is free, for up to ten minutes. */
        Slot();
        ~Slot();

        bool isHeld() const { return fd >= 0; }

        /** The name of each server started in the slot. */
        juce::String getServerName() const;

        /** The slot's lock file, which each server in it keeps open: a test process that ends
            before its server has gone leaves the slot taken until the server has gone too, so that
            the next server there never meets one of its name.
        */
        int getLockDescriptor() const { return fd; }

    private:
        int fd = -1;
        int index = -1;

        JUCE_DECLARE_NON_COPYABLE (Slot)
    };

    /** The turn of a test that holds more than one slot at once, taken before its first slot: two
        such tests taking slots side by side could each hold some and wait for the rest for good.
    */
    class ManySlotsTurn
    {
    public:
        ManySlotsTurn();
        ~ManySlotsTurn();

    private:
        int fd = -1;

        JUCE_DECLARE_NON_COPYABLE (ManySlotsTurn)
    };

    /** A server in a slot of its own. */
    JackServer();

    /** A server in a slot the test holds: a client can be pointed at its name before it runs, and a
        server started in the slot after this one has gone has the same name, as when a user starts
        the same server again. The slot must outlive the server.
    */
    explicit JackServer (const Slot& slot);

    ~JackServer();

    const juce::String& getName() const { return name; }

    /** Ends the server as a crash would, before it can take its entry out of JACK's registry. */
    void kill();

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
    void start (const Slot& slot);
    bool isRunning();

    std::unique_ptr<Slot> ownSlot;
    juce::String name;
    juce::TemporaryFile outputFile;
    std::unique_ptr<BackgroundProcess> process;

    JUCE_DECLARE_NON_COPYABLE (JackServer)
};
