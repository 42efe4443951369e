#include "CustomPluginScanner.h"

#include "ScannerChannel.h"
#include "Superprocess.h"
#include "formats/HostFormats.h"

namespace
{
const juce::String scanModeKey ("pluginScanMode");

/** The slice of each wait, so that a cancelled scan is noticed that soon. */
constexpr std::chrono::milliseconds waitSlice { 50 };

bool scanWasCancelled()
{
    const auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    return job != nullptr && job->shouldExit();
}
} // namespace

CustomPluginScanner::CustomPluginScanner (juce::PropertiesFile* userSettings, const juce::File& workerExecutable, int timeoutMs)
    : settings (userSettings), executable (workerExecutable), pingTimeoutMs (timeoutMs)
{
    if (settings != nullptr)
        settings->addChangeListener (this);

    readScanMode();
}

CustomPluginScanner::~CustomPluginScanner()
{
    if (settings != nullptr)
        settings->removeChangeListener (this);

    coordinator.reset();
}

bool CustomPluginScanner::findPluginTypesFor (juce::AudioPluginFormat& format,
                                              juce::OwnedArray<juce::PluginDescription>& result,
                                              const juce::String& fileOrIdentifier)
{
    // The framework scans on a thread of its pool or on the message thread, and an exception that
    // left this call would end the program; one thrown here fails the request instead.
    try
    {
        if (scanInProcess)
        {
            coordinator.reset();
            findAllTypes (format, result, fileOrIdentifier);
            return true;
        }

        if (scanInWorker (format.getName(), fileOrIdentifier, result))
            return true;
    }
    catch (...)
    {
    }

    coordinator.reset();
    return false;
}

void CustomPluginScanner::scanFinished()
{
    coordinator.reset();
}

int CustomPluginScanner::getWorkerProcessId() const
{
    return coordinator != nullptr ? coordinator->getWorkerProcessId() : 0;
}

void CustomPluginScanner::changeListenerCallback (juce::ChangeBroadcaster*)
{
    readScanMode();
}

void CustomPluginScanner::readScanMode()
{
    if (settings != nullptr)
        scanInProcess = settings->getIntValue (scanModeKey, 0) == 0;
}

bool CustomPluginScanner::scanInWorker (const juce::String& formatName,
                                        const juce::String& fileOrIdentifier,
                                        juce::OwnedArray<juce::PluginDescription>& result)
{
    if (coordinator == nullptr)
        coordinator = std::make_unique<Superprocess> (executable, pingTimeoutMs);

    if (! coordinator->send (ScannerChannel::makeRequest (formatName, fileOrIdentifier)))
        return false;

    // The framework's pings come from a thread of their own in the worker, so they go on while
    // its message thread is stuck in a plug-in; a request unanswered for the ping time-out is
    // therefore taken as a worker that no longer answers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (pingTimeoutMs);

    for (;;)
    {
        if (scanWasCancelled())
            return true;

        if (std::chrono::steady_clock::now() > deadline)
        {
            coordinator->killWorker();
            return false;
        }

        auto outcome = coordinator->waitForOutcome (waitSlice);

        if (! outcome.has_value())
            continue;

        if (outcome->reply != nullptr)
        {
            for (const auto* element : outcome->reply->getChildIterator())
            {
                auto description = std::make_unique<juce::PluginDescription>();

                if (description->loadFromXml (*element))
                    result.add (std::move (description));
            }
        }

        return outcome->outcome == Superprocess::Outcome::reply;
    }
}
