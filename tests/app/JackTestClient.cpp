/*
 * Drives a JACK client that plays a test signal into the host's inputs and records the host's
 * outputs. The constructor opens and activates the client with two outputs and two inputs, and
 * connectToHost wires them to the host's ports. start() hands a signal and a recording length to
 * the process callback, which runs on JACK's thread. waitUntilRecorded() and waitForCycles() poll
 * atomic counters that the callback advances. position is written only by start() and the
 * callback, and start() asserts the callback is idle, so the two never write it at once.
 */
#include "JackTestClient.h"

#include "TarsomaProcess.h"

#include <jack/jack.h>

JackTestClient::JackTestClient (const juce::String& serverName)
{
    jack_status_t status {};
    // JackNoStartServer makes the open fail instead of launching a server, JackUseExactName fails
    // rather than renaming a taken name, and JackServerName makes JACK read the server name passed
    // last.
    client = jack_client_open ("tarsoma-test-player", (jack_options_t) (JackNoStartServer | JackServerName | JackUseExactName), &status,
                               serverName.toRawUTF8());

    // On failure client stays null, which isOpen() reports and the other methods check.
    if (client == nullptr)
        return;

    for (int ch = 0; ch < 2; ++ch)
    {
        outputs[ch] =
            jack_port_register (client, ("out_" + juce::String (ch + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        inputs[ch] = jack_port_register (client, ("in_" + juce::String (ch + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }

    // Callbacks are set before jack_activate, since JACK only accepts a process callback on an
    // inactive client.
    jack_set_process_callback (client, process, this);
    jack_set_xrun_callback (client, xrun, this);

    // A failed activation closes the client and nulls it, so the object reads as not open.
    if (jack_activate (client) != 0)
    {
        jack_client_close (client);
        client = nullptr;
    }
}

JackTestClient::~JackTestClient()
{
    if (client != nullptr)
    {
        // Deactivating first stops the process callback before the client, signal and recording go
        // away.
        jack_deactivate (client);
        jack_client_close (client);
    }
}

int JackTestClient::getBufferSize() const
{
    return client != nullptr ? (int) jack_get_buffer_size (client) : 0;
}

bool JackTestClient::connectToHost (const juce::String& hostClientName, int timeoutMs)
{
    if (client == nullptr)
        return false;

    // ch is zero-based, so hostPort ("in", 0) gives "JUCEJack:in_1"; the wait below therefore
    // looks for out_2 and in_2.
    const auto hostPort = [&] (const char* kind, int ch) { return hostClientName + ":" + kind + "_" + juce::String (ch + 1); };

    if (! pollUntil (
            [&] {
                return jack_port_by_name (client, hostPort ("out", 1).toRawUTF8()) != nullptr
                       && jack_port_by_name (client, hostPort ("in", 1).toRawUTF8()) != nullptr;
            },
            timeoutMs))
        return false;

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto hostInput = hostPort ("in", ch);

        // The host wires itself to the server's ports as it opens; its input hears only this client.
        if (auto* names = jack_port_get_all_connections (client, jack_port_by_name (client, hostInput.toRawUTF8())))
        {
            for (auto** source = names; *source != nullptr; ++source)
                jack_disconnect (client, *source, hostInput.toRawUTF8());

            jack_free (names);
        }

        // Any failed connection ends the call with false, leaving earlier channels wired.
        if (jack_connect (client, jack_port_name (outputs[ch]), hostInput.toRawUTF8()) != 0
            || jack_connect (client, hostPort ("out", ch).toRawUTF8(), jack_port_name (inputs[ch])) != 0)
            return false;
    }

    return true;
}

void JackTestClient::start (const juce::AudioBuffer<float>& newSignal, int samplesToRecord)
{
    jassert (! running.load());
    signal.makeCopyOf (newSignal);
    recording.setSize (2, samplesToRecord);
    recording.clear();
    position = 0;
    recorded.store (0);
    // running is stored last, so the callback sees the new signal, recording and position before
    // it acts on them.
    running.store (true);
}

bool JackTestClient::waitUntilRecorded (int timeoutMs) const
{
    return pollUntil ([this] { return recorded.load() >= recording.getNumSamples(); }, timeoutMs);
}

bool JackTestClient::waitForCycles (int numCycles, int timeoutMs) const
{
    const auto target = cycles.load() + numCycles;
    return pollUntil ([this, target] { return cycles.load() >= target; }, timeoutMs);
}

int JackTestClient::process (unsigned int numFrames, void* self)
{
    auto& me = *static_cast<JackTestClient*> (self);
    const auto frames = (int) numFrames;

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* out = static_cast<float*> (jack_port_get_buffer (me.outputs[ch], numFrames));
        const auto* in = static_cast<const float*> (jack_port_get_buffer (me.inputs[ch], numFrames));
        std::fill (out, out + frames, 0.0f);

        if (! me.running.load())
            continue;

        // With a 1000-sample signal at position 896 and 256 frames, toPlay is 104 and the rest
        // stays silent; past the signal's end it clamps to 0.
        const auto toPlay = juce::jlimit (0, frames, me.signal.getNumSamples() - me.position);

        if (toPlay > 0)
            std::copy_n (me.signal.getReadPointer (ch % me.signal.getNumChannels(), me.position), toPlay, out);

        const auto toRecord = juce::jmin (frames, me.recording.getNumSamples() - me.position);
        std::copy_n (in, toRecord, me.recording.getWritePointer (ch, me.position));
    }

    if (me.running.load())
    {
        // position advances even past the signal and never past the recording's length, so
        // toRecord never goes negative.
        me.position = juce::jmin (me.position + frames, me.recording.getNumSamples());

        // The recording is handed over before the flag says it is complete.
        if (me.position >= me.recording.getNumSamples())
            me.running.store (false);

        me.recorded.store (me.position);
    }

    // Counted on every cycle, silent or not.
    me.cycles.fetch_add (1);
    return 0;
}

int JackTestClient::xrun (void* self)
{
    static_cast<JackTestClient*> (self)->xruns.fetch_add (1);
    return 0;
}
