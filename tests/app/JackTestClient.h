#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

struct _jack_client;
struct _jack_port;

/** A client of the test's JACK server that stands in for the sound card around the host: its two
    outputs feed the host's inputs in place of the server's capture ports, and its two inputs
    record the host's outputs. Once started it plays the signal from its first sample and records,
    in the same cycles, as many samples as asked; before and after, it plays silence. Once a
    recording is complete it can start again. It also counts the server's xruns from the moment it
    connects.
*/
class JackTestClient
{
public:
    /** Opens the client on the named server; isOpen() says whether that worked. */
    explicit JackTestClient (const juce::String& serverName);
    ~JackTestClient();

    bool isOpen() const noexcept { return client != nullptr; }

    /** Waits until the host's client has its ports, then wires them to this client alone. */
    bool connectToHost (const juce::String& hostClientName = "JUCEJack", int timeoutMs = 30000);

    /** Plays the signal and records the given number of samples per channel, from the next cycle;
        any earlier recording must be complete.
    */
    void start (const juce::AudioBuffer<float>& signal, int samplesToRecord);

    /** Waits until the recording is complete; false if it was not in time. */
    bool waitUntilRecorded (int timeoutMs = 120000) const;

    /** How many samples per channel the current recording holds so far. */
    int getRecordedSamples() const noexcept { return recorded.load(); }

    /** What the host gave back; complete once waitUntilRecorded() has returned true. */
    const juce::AudioBuffer<float>& getRecording() const noexcept { return recording; }

    /** Waits until the server has run this many more cycles. */
    bool waitForCycles (int numCycles, int timeoutMs = 60000) const;

    /** The server's xruns since the client connected. */
    int getXrunCount() const noexcept { return xruns.load(); }

    /** The number of cycles run since the client was activated. */
    juce::int64 getCycleCount() const noexcept { return cycles.load(); }

    int getBufferSize() const;

private:
    static int process (unsigned int numFrames, void* self);
    static int xrun (void* self);

    _jack_client* client = nullptr;
    _jack_port* outputs[2] {};
    _jack_port* inputs[2] {};

    juce::AudioBuffer<float> signal, recording;
    std::atomic<bool> running { false };
    std::atomic<int> recorded { 0 };
    std::atomic<int> xruns { 0 };
    std::atomic<juce::int64> cycles { 0 };
    int position = 0;

    JUCE_DECLARE_NON_COPYABLE (JackTestClient)
};
