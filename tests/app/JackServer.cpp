#include "JackServer.h"

#include <jack/jack.h>

#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace
{
/** A client of the named server, for as long as the object lives; null if none could be opened.
    It never starts a server of its own.
*/
class JackClient
{
public:
    explicit JackClient (const juce::String& serverName)
    {
        jack_status_t status {};
        client = jack_client_open ("tarsoma-test-probe", (jack_options_t) (JackNoStartServer | JackServerName | JackUseExactName), &status,
                                   serverName.toRawUTF8());
    }

    ~JackClient()
    {
        if (client != nullptr)
            jack_client_close (client);
    }

    jack_client_t* get() const { return client; }

private:
    jack_client_t* client = nullptr;

    JUCE_DECLARE_NON_COPYABLE (JackClient)
};

/** The folder of the slots' lock files: beside JACK's own registry of servers, in the shared memory
    folder, so that the slots are shared exactly as widely as JACK's count of servers is (a chroot
    that binds /dev/shm shares both).
*/
juce::File slotFolder()
{
    return juce::File ("/dev/shm/tarsoma-test-jack-slots");
}
} // namespace

JackServer::ManySlotsTurn::ManySlotsTurn()
{
    slotFolder().createDirectory();
    fd = open (slotFolder().getChildFile ("many-slots-turn").getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);

    if (fd >= 0)
        flock (fd, LOCK_EX);
}

JackServer::ManySlotsTurn::~ManySlotsTurn()
{
    if (fd >= 0)
        close (fd);
}

JackServer::Slot::Slot()
{
    slotFolder().createDirectory();
    const auto end = juce::Time::getMillisecondCounterHiRes() + 10 * 60 * 1000;

    do
    {
        for (int slot = 0; slot < maxServers; ++slot)
        {
            const auto path = slotFolder().getChildFile ("slot-" + juce::String (slot)).getFullPathName();
            const auto lockFd = open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);

            if (lockFd < 0)
                continue;

            if (flock (lockFd, LOCK_EX | LOCK_NB) == 0)
            {
                fd = lockFd;
                index = slot;
                return;
            }

            close (lockFd);
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    } while (juce::Time::getMillisecondCounterHiRes() < end);
}

JackServer::Slot::~Slot()
{
    if (fd >= 0)
        close (fd);
}

juce::String JackServer::Slot::getServerName() const
{
    return "tarsoma-test-slot-" + juce::String (index);
}

JackServer::JackServer() : ownSlot (std::make_unique<Slot>()), name (ownSlot->getServerName()), outputFile (".txt")
{
    start (*ownSlot);
}

JackServer::JackServer (const Slot& slot) : name (slot.getServerName()), outputFile (".txt")
{
    start (slot);
}

void JackServer::start (const Slot& slot)
{
    if (! slot.isHeld())
    {
        outputFile.getFile().replaceWithText ("No test JACK server slot came free in ten minutes: " + juce::String (maxServers)
                                              + " servers of other tests kept running.\n");
        return;
    }

    // A client has 20 s to answer the server, not half a second: on a loaded machine the host's
    // device scan was refused ("Cannot connect to client name = JuceJackDummy") and it never played.
    const std::vector<std::string> args { "jackd", "--no-realtime", "--timeout", "20000", "--name", name.toStdString(),
                                          "-d",    "dummy",         "-r",        "48000", "-p",     "256" };
    // The dummy backend needs no sound card, so no other program's card is reserved.
    process = std::make_unique<BackgroundProcess> (args, outputFile.getFile(),
                                                   BackgroundProcess::Environment { { "JACK_NO_AUDIO_RESERVATION", "1" } },
                                                   slot.getLockDescriptor());
}

JackServer::~JackServer()
{
    // The slot goes only once the server has, so the next one never makes JACK count too many.
    process.reset();
    ownSlot.reset();
}

void JackServer::kill()
{
    if (process != nullptr)
        process->kill();
}

bool JackServer::isRunning()
{
    return process != nullptr && process->isRunning();
}

bool JackServer::waitUntilReady (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (isRunning() && juce::Time::getMillisecondCounterHiRes() < end)
    {
        if (JackClient (name).get() != nullptr)
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    return false;
}

juce::StringArray JackServer::getPorts() const
{
    juce::StringArray ports;
    const JackClient client (name);

    if (client.get() == nullptr)
        return ports;

    if (auto* names = jack_get_ports (client.get(), nullptr, JACK_DEFAULT_AUDIO_TYPE, 0))
    {
        for (auto** port = names; *port != nullptr; ++port)
            ports.add (*port);

        jack_free (names);
    }

    return ports;
}

juce::StringArray JackServer::getConnections() const
{
    juce::StringArray connections;
    const JackClient client (name);

    if (client.get() == nullptr)
        return connections;

    if (auto* outputs = jack_get_ports (client.get(), nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput))
    {
        for (auto** source = outputs; *source != nullptr; ++source)
        {
            if (auto* destinations = jack_port_get_all_connections (client.get(), jack_port_by_name (client.get(), *source)))
            {
                for (auto** destination = destinations; *destination != nullptr; ++destination)
                    connections.add (juce::String (*source) + " -> " + *destination);

                jack_free (destinations);
            }
        }

        jack_free (outputs);
    }

    connections.sort (false);
    return connections;
}

std::optional<JackServer::PortChange> JackServer::changeConnections (const std::vector<PortChange>& changes) const
{
    // One client for all of them, so that no client's coming and going comes between them. While
    // other tests' servers run beside this one, the server now and then refuses a client for a
    // moment (JACK reports a server error); the client is asked for again.
    std::unique_ptr<JackClient> client;
    const auto end = juce::Time::getMillisecondCounterHiRes() + 30000;

    while ((client = std::make_unique<JackClient> (name))->get() == nullptr && juce::Time::getMillisecondCounterHiRes() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));

    for (const auto& change : changes)
    {
        if (client->get() == nullptr)
            return change;

        const auto* source = change.source.toRawUTF8();
        const auto* destination = change.destination.toRawUTF8();

        const auto error =
            change.connected ? jack_connect (client->get(), source, destination) : jack_disconnect (client->get(), source, destination);

        if (error != 0)
            return change;
    }

    return {};
}

juce::String JackServer::getOutput() const
{
    return outputFile.getFile().loadFileAsString();
}

juce::String JackServer::describeFailure() const
{
    const auto output = getOutput();

    if (output.startsWith ("No test JACK server slot"))
        return output;

    if (output.contains ("Too many servers already active"))
        return "JACK refused to start the test's server: too many JACK servers are already running on this machine "
               "(JACK allows 8; the tests run at most "
               + juce::String (maxServers) + " of their own, so other programs hold the rest). jackd said:\n" + output;

    return "The test's JACK server did not start (scripts/install-deps.sh installs jackd2). jackd said:\n" + output;
}
