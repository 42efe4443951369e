#include "AudioDeviceKeeper.h"

namespace
{
/** How soon a device that its server stops is looked at again while that is still under way. */
constexpr int closingCheckIntervalMs = 200;

bool listContains (const juce::StringArray& names, const juce::String& name)
{
    // As the device manager matches a saved name against a type's list.
    for (const auto& candidate : names)
        if (candidate.trim().equalsIgnoreCase (name.trim()))
            return true;

    return false;
}
} // namespace

AudioDeviceKeeper::DeviceChoice AudioDeviceKeeper::DeviceChoice::of (const juce::XmlElement& state)
{
    // Read as the device manager reads it: one name for both directions overrides the two.
    DeviceChoice choice { state.getStringAttribute ("deviceType"), state.getStringAttribute ("audioInputDeviceName"),
                          state.getStringAttribute ("audioOutputDeviceName") };

    if (const auto both = state.getStringAttribute ("audioDeviceName"); both.isNotEmpty())
        choice.input = choice.output = both;

    return choice;
}

bool AudioDeviceKeeper::DeviceChoice::sharesADeviceWith (const DeviceChoice& other) const
{
    return type == other.type && ((input.isNotEmpty() && input == other.input) || (output.isNotEmpty() && output == other.output));
}

bool AudioDeviceKeeper::DeviceChoice::operator== (const DeviceChoice& other) const
{
    return type == other.type && input == other.input && output == other.output;
}

bool AudioDeviceKeeper::Snapshot::operator== (const Snapshot& other) const
{
    return choice == other.choice && device == other.device && playing == other.playing;
}

//==============================================================================
AudioDeviceKeeper::AudioDeviceKeeper (juce::AudioDeviceManager& dm, std::function<void()> onChange)
    : deviceManager (dm), onNoticeChanged (std::move (onChange))
{
    deviceManager.addChangeListener (this);
}

AudioDeviceKeeper::~AudioDeviceKeeper()
{
    deviceManager.removeChangeListener (this);
}

void AudioDeviceKeeper::open (const juce::XmlElement* savedState, int numInputChannelsNeeded, int numOutputChannelsNeeded)
{
    numInputChannels = numInputChannelsNeeded;
    numOutputChannels = numOutputChannelsNeeded;

    // The framework uses only a "DEVICESETUP" element, and opens its default device otherwise.
    kept = savedState != nullptr && savedState->hasTagName ("DEVICESETUP") ? std::make_unique<juce::XmlElement> (*savedState) : nullptr;

    {
        const juce::ScopedValueSetter<bool> opening (updating, true);
        deviceManager.initialise (numInputChannels, numOutputChannels, savedState, true);
    }

    keptWasListed = isKeptDeviceListed();
    lastSeen = takeSnapshot();
    update();
}

std::unique_ptr<juce::XmlElement> AudioDeviceKeeper::createStateXml() const
{
    // Meanwhile the framework's state may name what the user tried in vain, or a device type with
    // no device at all.
    if ((status == Status::notOpened || status == Status::lost) && kept != nullptr)
        return std::make_unique<juce::XmlElement> (*kept);

    return deviceManager.createStateXml();
}

juce::String AudioDeviceKeeper::getNotice() const
{
    if ((status != Status::notOpened && status != Status::lost) || kept == nullptr)
        return {};

    const auto choice = DeviceChoice::of (*kept);
    const auto name = choice.output.isNotEmpty() ? choice.output : choice.input;

    return "The audio device \"" + name + "\" (" + choice.type + ") " + (status == Status::lost ? "was lost." : "could not be opened.");
}

//==============================================================================
void AudioDeviceKeeper::changeListenerCallback (juce::ChangeBroadcaster*)
{
    update();
}

void AudioDeviceKeeper::timerCallback()
{
    stopTimer();
    update();
}

void AudioDeviceKeeper::update()
{
    // Choosing a default MIDI output sends a change message at once, also while the keeper
    // itself opens a set-up; the outer pass looks at the outcome.
    if (updating)
        return;

    const juce::ScopedValueSetter<bool> busy (updating, true);
    auto now = takeSnapshot();

    // A JACK server that stops closes the device on its own thread and marks it closed last: until
    // then that thread still uses it, and the device must be left alone.
    if (status == Status::playing && now.device != nullptr && ! now.playing && now.device->isOpen())
    {
        startTimer (closingCheckIntervalMs);
        return;
    }

    const auto noticeBefore = getNotice();

    if (kept != nullptr && (status == Status::notOpened || status == Status::lost))
    {
        const auto keptChoice = DeviceChoice::of (*kept);

        if (now.choice.type == keptChoice.type)
        {
            // Something other than the keeper changed the device: the user chose in the audio
            // settings, or the device stopped. The JACK type lists a server's ports only when asked.
            const auto changedElsewhere = ! (now == lastSeen);

            if (changedElsewhere)
                if (auto* type = deviceManager.getCurrentDeviceTypeObject())
                    type->scanForDevices();

            // Asked for: the device chosen again, or a choice that left nothing playing; back: a
            // type that reports its devices lists it again while nothing else changed. Another
            // device the user chose and hears stays.
            const auto listed = isKeptDeviceListed();
            const auto askedFor = changedElsewhere && (! now.playing || now.choice.sharesADeviceWith (keptChoice));
            const auto cameBack = ! changedElsewhere && ! keptWasListed;

            if (listed && (askedFor || cameBack))
            {
                reopenKeptSetUp();
                now = takeSnapshot();
            }

            keptWasListed = listed;
        }
    }

    // What the user chose and hears becomes the set-up to keep; a default device the framework
    // fell back to does not, since its state still names the set-up it could not open.
    if (auto chosen = deviceManager.createStateXml(); now.playing && chosen != nullptr && DeviceChoice::of (*chosen) == now.choice)
        kept = std::move (chosen);

    if (kept == nullptr || ! DeviceChoice::of (*kept).namesADevice())
    {
        status = Status::nothingKept;
    }
    else if (now.playing && now.choice == DeviceChoice::of (*kept))
    {
        status = Status::playing;
        keptHasPlayed = true;
    }
    else
    {
        status = keptHasPlayed ? Status::lost : Status::notOpened;

        // Let go of a device that its server has shut down, so that the audio settings show no
        // device and choosing it again is a choice they act on.
        if (status == Status::lost && now.device != nullptr && ! now.device->isOpen())
        {
            deviceManager.closeAudioDevice();

            // Closing sends no change message of its own, which the audio settings need.
            deviceManager.sendChangeMessage();
        }
    }

    lastSeen = takeSnapshot();

    if (getNotice() != noticeBefore && onNoticeChanged != nullptr)
        onNoticeChanged();
}

AudioDeviceKeeper::Snapshot AudioDeviceKeeper::takeSnapshot() const
{
    Snapshot snapshot;
    snapshot.device = deviceManager.getCurrentAudioDevice();
    snapshot.choice.type = deviceManager.getCurrentAudioDeviceType();

    // Once the device is closed the manager's set-up still names it.
    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        const auto setup = deviceManager.getAudioDeviceSetup();
        snapshot.choice.input = setup.inputDeviceName;
        snapshot.choice.output = setup.outputDeviceName;
        snapshot.playing = device->isOpen() && device->isPlaying();
    }

    return snapshot;
}

bool AudioDeviceKeeper::isKeptDeviceListed() const
{
    if (kept == nullptr)
        return false;

    const auto choice = DeviceChoice::of (*kept);

    for (auto* type : deviceManager.getAvailableDeviceTypes())
        if (type->getTypeName() == choice.type)
            return choice.namesADevice() && (choice.input.isEmpty() || listContains (type->getDeviceNames (true), choice.input))
                   && (choice.output.isEmpty() || listContains (type->getDeviceNames (false), choice.output));

    return false;
}

void AudioDeviceKeeper::reopenKeptSetUp()
{
    // The manager would take the same set-up on a device that no longer plays for no change.
    if (auto* device = deviceManager.getCurrentAudioDevice(); device != nullptr && ! device->isPlaying())
        deviceManager.closeAudioDevice();

    // As at start, so that the set-up opens exactly as it was saved; no default device instead.
    // A copy, since the manager reads it while it sends change messages.
    const auto state = std::make_unique<juce::XmlElement> (*kept);
    deviceManager.initialise (numInputChannels, numOutputChannels, state.get(), false);
}
