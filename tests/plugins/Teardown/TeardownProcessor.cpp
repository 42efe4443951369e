/*
 * Builds both teardown behaviours on one processor. For readyRunLoop it gives an editor that
 * leaves a readable pipe registered with the Linux event loop. For latencyOnDelete it keeps a
 * reference to the VST3 component handler, so that its destructor can report a latency change from
 * another thread. A handler is held only after setIComponentHandler receives one, and the
 * destructor releases it.
 */
#include "TeardownProcessor.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow")
#include <pluginterfaces/vst/ivsteditcontroller.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace
{
/** Registers a pipe with data in it with the plug-in's event loop, which the framework's wrapper
    hands on to the host's run loop while the editor is attached.
*/
class ReadyRunLoopEditor : public juce::AudioProcessorEditor
{
public:
    explicit ReadyRunLoopEditor (juce::AudioProcessor& owner) : AudioProcessorEditor (owner)
    {
        setSize (200, 100);

        // If the pipe cannot be made, both descriptors stay -1; the destructor checks for that and
        // skips its clean-up.
        if (pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return;

        const char byte = 1;
        // The callback never reads the byte, so the read end stays ready every time the loop polls
        // it.
        [[maybe_unused]] const auto written = write (fds[1], &byte, 1);
        juce::LinuxEventLoop::registerFdCallback (fds[0], [] (int) {});
    }

    ~ReadyRunLoopEditor() override
    {
        if (fds[0] < 0)
            return;

        // The callback is unregistered before the descriptors close, so the loop is not left
        // watching a closed descriptor.
        juce::LinuxEventLoop::unregisterFdCallback (fds[0]);
        close (fds[0]);
        close (fds[1]);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }

private:
    int fds[2] { -1, -1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReadyRunLoopEditor)
};
} // namespace

TeardownProcessor::TeardownProcessor (const juce::String& pluginName, Behaviour b)
    : TestPluginProcessor (
        pluginName,
        BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo()).withOutput ("Output", juce::AudioChannelSet::stereo())),
      behaviour (b)
{
}

TeardownProcessor::~TeardownProcessor()
{
    if (componentHandler == nullptr)
        return;

    if (behaviour == Behaviour::latencyOnDelete)
    {
        // The host is deleting this instance; the call reaches it from another thread than its own.
        std::thread ([handler = componentHandler] { handler->restartComponent (Steinberg::Vst::kLatencyChanged); }).join();
    }

    componentHandler->release();
}

bool TeardownProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
           && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void TeardownProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

bool TeardownProcessor::hasEditor() const
{
    // Only readyRunLoop has an editor; createEditor returns null for the other behaviour.
    return behaviour == Behaviour::readyRunLoop;
}

juce::AudioProcessorEditor* TeardownProcessor::createEditor()
{
    return hasEditor() ? new ReadyRunLoopEditor (*this) : nullptr;
}

void TeardownProcessor::setIComponentHandler (Steinberg::FUnknown* handler)
{
    // Any previous handler is released before the new one is looked up, so each held reference is
    // released once. Passing null just drops the current handler.
    if (componentHandler != nullptr)
        std::exchange (componentHandler, nullptr)->release();

    void* found = nullptr;

    // A successful queryInterface hands back the interface with a reference added, which the
    // destructor or the next call releases. A handler that lacks IComponentHandler leaves nothing
    // held.
    if (handler != nullptr && handler->queryInterface (Steinberg::Vst::IComponentHandler::iid, &found) == Steinberg::kResultOk)
        componentHandler = static_cast<Steinberg::Vst::IComponentHandler*> (found);
}
