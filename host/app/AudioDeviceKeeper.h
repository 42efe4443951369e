#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

/** Keeps the audio device set-up the user chose while its device does not play, says so, and
    opens that whole set-up again once the user chooses its device again.

    The device manager opens its default device when the saved set-up cannot be opened, and a JACK
    server that goes away leaves its device closed; either way the framework tells nobody, and its
    JACK type reports neither the server's going nor its return as a change of the device list. The
    keeper holds the set-up that last played (at first the saved one). While its device does not
    play there is a notice for the main window. When the user then picks that device, or that
    device's type again, in the audio settings (or a device type that reports its devices lists it
    again), the kept set-up is opened as it was saved: the same inputs, outputs, rate and buffer
    size, so the graph's wires to the device come back with its channels.
*/
class AudioDeviceKeeper : private juce::ChangeListener, private juce::Timer
{
public:
    /** The function is called on the message thread whenever the notice changes. */
    AudioDeviceKeeper (juce::AudioDeviceManager& deviceManager, std::function<void()> onNoticeChanged);
    ~AudioDeviceKeeper() override;

    /** Opens the saved set-up, or the framework's default device when there is none or it cannot
        be opened, and keeps the saved one.
    */
    void open (const juce::XmlElement* savedState, int numInputChannelsNeeded, int numOutputChannelsNeeded);

    /** The set-up to save: the kept one while it waits for its device, else the device manager's. */
    std::unique_ptr<juce::XmlElement> createStateXml() const;

    /** One line for the main window while the kept set-up's device does not play; else empty. */
    juce::String getNotice() const;

private:
    /** A device type and the names of its input and output devices; empty names for none. */
    struct DeviceChoice
    {
        juce::String type, input, output;

        static DeviceChoice of (const juce::XmlElement& state);
        bool namesADevice() const { return input.isNotEmpty() || output.isNotEmpty(); }
        bool sharesADeviceWith (const DeviceChoice& other) const;
        bool operator== (const DeviceChoice& other) const;
    };

    /** What a change message may have changed: a choice of the user, or the device stopping. */
    struct Snapshot
    {
        DeviceChoice choice;
        juce::AudioIODevice* device = nullptr;
        bool playing = false;

        bool operator== (const Snapshot& other) const;
    };

    enum class Status
    {
        nothingKept,
        playing,
        notOpened,
        lost
    };

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    /** Works out the status anew, after reopening the kept set-up if the user asked for it. */
    void update();

    Snapshot takeSnapshot() const;
    bool isKeptDeviceListed() const;
    void reopenKeptSetUp();

    juce::AudioDeviceManager& deviceManager;
    std::function<void()> onNoticeChanged;
    std::unique_ptr<juce::XmlElement> kept;
    int numInputChannels = 0, numOutputChannels = 0;
    Status status = Status::nothingKept;
    bool keptHasPlayed = false;
    bool keptWasListed = false;
    bool updating = false;
    Snapshot lastSeen;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioDeviceKeeper)
};
