#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/**
    The column of bank buttons: one image button per filter bank, exactly one of them selected.

    A click sets the "FilterIndex" parameter as a complete host gesture and tells the listeners; a
    change of the parameter made anywhere else is found by a 100 ms poll and only shown.
*/
class RadioButtonPanel : public juce::Component, public juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The user chose the bank with the given index by clicking its button. */
        virtual void bankSelected (int bankIndex) = 0;
    };

    /** The parameter's range must cover 0 to numButtons - 1. */
    RadioButtonPanel (juce::AudioParameterInt& filterIndexParameter, int numButtons);
    ~RadioButtonPanel() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    void resized() override;
    void timerCallback() override;

    /** The click handler of every bank button. */
    void bankButtonClicked (juce::Button& button, int bankIndex);

private:
    juce::AudioParameterInt& filterIndexParameter;
    const int numButtons;

public:
    /** Button i selects bank i; the editor enables the buttons of the banks that hold a filter. */
    juce::OwnedArray<juce::DrawableButton> bankButtons;

private:
    void colourBankTexts (int bankIndex, juce::Colour colour);

    juce::OwnedArray<juce::DrawableText> captionTexts;
    juce::OwnedArray<juce::DrawableText> numberTexts;
    int selectedIndex = 0;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RadioButtonPanel)
};
