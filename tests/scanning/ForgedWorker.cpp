// A scanning worker that answers each request with a reply chosen by the request's identifier, so
// that the host's side of the channel can be given the replies a broken worker could send. It is
// started by the host's scanner exactly as the real worker is, over the framework's channel.
//
// Identifiers: "list:N" N valid descriptions; "second-invalid" three children, the second of
// which is no description; "not-xml"; "garbage" (bytes that are no UTF-8); "enormous" (valid XML
// larger than any reply the host parses); "exit" (ends without replying); "die-mid-reply" (the
// framework's message header announces a reply of which only a part is written, then the process
// ends).
//
// While it replies it sends the framework's ping from a thread of its own, a hundred thousand
// times a second instead of once, and its pipe to the host holds a quarter of what it holds by
// default, as if the host read slowly: a reply that the pipe takes in more than one write then
// has pings between its parts unless each of its writes is whole.

#include "scanning/MessagePieces.h"
#include "scanning/ScannerChannel.h"

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace
{
juce::MemoryBlock listOf (int count)
{
    juce::OwnedArray<juce::PluginDescription> types;

    for (int i = 0; i < count; ++i)
    {
        auto* type = types.add (new juce::PluginDescription());
        type->name = "Forged " + juce::String (i);
        type->pluginFormatName = "VST3";
        type->fileOrIdentifier = "/forged/" + juce::String (i) + ".vst3";
        type->uniqueId = i + 1;
    }

    return ScannerChannel::makeReply (types);
}

juce::String text (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int) block.getSize());
}

/** Sends the framework's ping message to the host every ten microseconds while it exists, as the
    framework's ping thread does once a second. Far fewer than the host reads in that time, so
    that the pipe never fills with them.
*/
class PingStorm : private juce::Thread
{
public:
    /** Returns once the first ping is out. */
    explicit PingStorm (juce::ChildProcessWorker& w) : juce::Thread ("ping storm"), worker (w)
    {
        startThread();
        started.wait (10000);
    }

    ~PingStorm() override { stopThread (10000); }

private:
    void run() override
    {
        // The framework's own ping message.
        const juce::MemoryBlock ping ("__ipc_p_", 8);

        for (auto next = std::chrono::steady_clock::now(); ! threadShouldExit() && worker.sendMessageToCoordinator (ping);)
        {
            started.signal();
            next += std::chrono::microseconds (10);

            while (std::chrono::steady_clock::now() < next)
                std::this_thread::yield();
        }
    }

    juce::ChildProcessWorker& worker;
    juce::WaitableEvent started;
};

class ForgedWorker : public juce::ChildProcessWorker
{
public:
    explicit ForgedWorker (juce::String pipe) : pipeName (std::move (pipe)) {}

    void handleMessageFromCoordinator (const juce::MemoryBlock& message) override
    {
        const auto id = ScannerChannel::readRequest (message).fileOrIdentifier;

        if (id == "exit")
            std::_Exit (0);

        if (id == "die-mid-reply")
            dieMidReply();

        const auto reply = replyFor (id);

        if (reply.isEmpty())
            return;

        // Sent as the real worker sends its replies.
        const PingStorm storm (*this);
        MessagePieces::send (reply, [this] (const auto& piece) { return sendMessageToCoordinator (piece); });
    }

    void handleConnectionLost() override { juce::MessageManager::getInstance()->stopDispatchLoop(); }

    /** Makes the pipe to the host hold 16 kB. */
    void shrinkPipe() const
    {
        const auto fd = open (pipeToHost().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        [[maybe_unused]] const auto size = fcntl (fd, F_SETPIPE_SZ, 16384);
        close (fd);
    }

private:
    static juce::MemoryBlock replyFor (const juce::String& id)
    {
        if (id.startsWith ("list:"))
            return listOf (id.fromFirstOccurrenceOf (":", false, false).getIntValue());

        if (id == "second-invalid")
            return secondInvalid();

        if (id == "not-xml")
            return { "this is no XML", 14 };

        if (id == "garbage")
            return garbage();

        if (id == "enormous")
            return enormous();

        return {};
    }

    static juce::MemoryBlock secondInvalid()
    {
        auto xml = juce::parseXML (text (listOf (3)));
        xml->getChildElement (1)->setTagName ("NOT_A_PLUGIN");
        const auto reply = xml->toString();
        return { reply.toRawUTF8(), reply.getNumBytesAsUTF8() };
    }

    static juce::MemoryBlock garbage()
    {
        juce::MemoryBlock bytes (4096);
        juce::Random random (42);

        for (size_t i = 0; i < bytes.getSize(); ++i)
            bytes[i] = (char) (0x80 | random.nextInt (0x80));

        return bytes;
    }

    static juce::MemoryBlock enormous()
    {
        juce::MemoryOutputStream stream;
        stream << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LIST>";

        const juce::String filler ("<!-- " + juce::String::repeatedString ("x", 1000) + " -->\n");

        while (stream.getDataSize() <= ScannerChannel::maximumReplySize)
            stream << filler;

        stream << "</LIST>";
        return stream.getMemoryBlock();
    }

    // The worker's end of the framework's pipe on this platform.
    juce::String pipeToHost() const { return "/tmp/" + pipeName + "_in"; }

    // The framework's framing: a magic number and the message size, then the message.
    void dieMidReply() const
    {
        const auto fd = open (pipeToHost().toRawUTF8(), O_WRONLY);
        const juce::uint32 header[] = { 0x712baf04, 100000 };
        const char part[100] = {};
        [[maybe_unused]] const auto written = write (fd, header, sizeof (header)) + write (fd, part, sizeof (part));
        std::_Exit (0);
    }

    const juce::String pipeName;
};
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    const auto commandLine = juce::StringArray (argv + 1, argc - 1).joinIntoString (" ");
    ForgedWorker worker (commandLine.fromFirstOccurrenceOf (":", false, false).upToFirstOccurrenceOf (" ", false, false));

    if (! worker.initialiseFromCommandLine (commandLine, "tarsoma"))
        return 1;

    worker.shrinkPipe();

    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}
