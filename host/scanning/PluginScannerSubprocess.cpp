#include "PluginScannerSubprocess.h"

#include "ScannerChannel.h"
#include "formats/HostFormats.h"

PluginScannerSubprocess::PluginScannerSubprocess() = default;

PluginScannerSubprocess::~PluginScannerSubprocess()
{
    cancelPendingUpdate();
}

void PluginScannerSubprocess::handleConnectionMade()
{
    // Every start of the host makes this object to try the worker role; the formats (the LV2
    // format reads every installed bundle) are made only once the role is taken.
    const std::scoped_lock guard (lock);
    formats.addDefaultFormats();

    // The LV2 format reads the installed bundles when it is made, but builds the plug-in classes
    // (and so each plug-in's category) only when it is asked for its plug-ins, as the host's list
    // asks before every scan; without this the worker would describe every LV2 plug-in as a
    // plain "Plugin". Asked with no folders, it reads no bundle again.
    for (auto* format : formats.getFormats())
        if (format->getName() == "LV2")
            format->searchPathsForPlugins ({}, false, false);
}

void PluginScannerSubprocess::handleMessageFromCoordinator (const juce::MemoryBlock& received)
{
    const auto whole = requestPieces.receive (received);

    if (! whole.has_value() || whole->isEmpty())
        return;

    const auto& message = *whole;

    const std::scoped_lock guard (lock);

    if (const auto types = scanRequest (message); ! types.isEmpty())
    {
        sendReply (types);
        return;
    }

    queue.push_back (message);
    triggerAsyncUpdate();
}

void PluginScannerSubprocess::handleAsyncUpdate()
{
    for (;;)
    {
        const std::scoped_lock guard (lock);

        if (queue.empty())
            return;

        sendReply (scanRequest (queue.front()));
        queue.pop_front();
    }
}

void PluginScannerSubprocess::handleConnectionLost()
{
    if (onConnectionLost != nullptr)
        onConnectionLost();
}

juce::OwnedArray<juce::PluginDescription> PluginScannerSubprocess::scanRequest (const juce::MemoryBlock& message)
{
    const auto request = ScannerChannel::readRequest (message);

    juce::OwnedArray<juce::PluginDescription> types;
    juce::PluginDescription description;
    description.fileOrIdentifier = request.fileOrIdentifier;

    for (auto* format : formats.getFormats())
    {
        if (format->getName() != request.formatName)
            continue;

        const auto onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();

        if (onMessageThread || format->requiresUnblockedMessageThreadDuringCreation (description))
            findAllTypes (*format, types, request.fileOrIdentifier);

        break;
    }

    return types;
}

void PluginScannerSubprocess::sendReply (const juce::OwnedArray<juce::PluginDescription>& types)
{
    MessagePieces::send (ScannerChannel::makeReply (types), [this] (const auto& piece) { return sendMessageToCoordinator (piece); });
}
