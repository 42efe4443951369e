#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

/** A JACK server of the test's own on the dummy backend (48000 Hz, 256 frames, two capture and two
    playback ports of the client "system"), under a name no other test process uses. Clients reach
    it through JACK_DEFAULT_SERVER set to getName(). The server is stopped when the object goes.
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

    /** What the server wrote so far. */
    juce::String getOutput() const;

private:
    bool isRunning();

    juce::String name;
    juce::TemporaryFile outputFile;
    pid_t pid = -1;
    bool exited = false;

    JUCE_DECLARE_NON_COPYABLE (JackServer)
};
