/*
 * Builds a column of image toggle buttons in one radio group, each with a caption and a number
 * laid over it, and keeps the selection in step with an integer parameter. A click writes the
 * bank's index to the parameter inside a gesture and then calls every listener's bankSelected. A
 * 100 ms timer compares the parameter with selectedIndex and, when something else has changed it,
 * moves the toggle and the highlight without any notification. Both paths update selectedIndex,
 * which is what the timer compares against.
 */
#include "RadioButtonPanel.h"

#include "VLXLookAndFeel.h"

#include <VelundaAssets.h>

namespace
{
const juce::Colour selectedTextColour { 0xff88c2f9 };
const juce::Colour unselectedTextColour { 0xffb5b5b5 };
constexpr int bankRadioGroup = 8002;
} // namespace

RadioButtonPanel::RadioButtonPanel (juce::AudioParameterInt& parameter, int buttons)
    : filterIndexParameter (parameter), numButtons (buttons)
{
    const auto font = juce::Font (getLabelFont()).withHeight (14.0f);
    // Taken from the parameter so that the first toggle state and text colours match it; an index
    // outside 0 to numButtons - 1 leaves every button off.
    selectedIndex = filterIndexParameter.get();

    const auto offTile = makeResourceDrawable (VelundaAssets::bank_off_png, VelundaAssets::bank_off_pngSize);
    const auto onTile = makeResourceDrawable (VelundaAssets::bank_on_png, VelundaAssets::bank_on_pngSize);

    for (int i = 0; i < numButtons; ++i)
    {
        auto* button = bankButtons.add (std::make_unique<juce::DrawableButton> (juce::String (i) + " p", juce::DrawableButton::ImageRaw));
        addAndMakeVisible (button);

        // Not drawn in this style; it names the button for accessibility and hosts.
        button->setButtonText ("Filterbank " + juce::String (i + 1));
        button->onClick = [this, button, i] { bankButtonClicked (*button, i); };

        // Set without notification so that building the panel runs no click handler and writes
        // nothing back to the parameter.
        if (i == selectedIndex)
            button->setToggleState (true, juce::dontSendNotification);

        button->setClickingTogglesState (true);
        button->setRadioGroupId (bankRadioGroup);
        // The on tile shows while pressed and while toggled on; the off tile shows otherwise.
        button->setImages (offTile.get(), nullptr, onTile.get(), nullptr, onTile.get(), nullptr, onTile.get(), nullptr);

        auto* caption = captionTexts.add (std::make_unique<juce::DrawableText>());
        caption->setText ("FILTERBANK");
        caption->setColour (unselectedTextColour);
        caption->setFont (font, true);
        addAndMakeVisible (caption);

        auto* number = numberTexts.add (std::make_unique<juce::DrawableText>());
        number->setText (juce::String (i + 1));
        number->setColour (unselectedTextColour);
        number->setFont (font, true);
        number->setFontHeight (22.0f);
        addAndMakeVisible (number);
    }

    // The selected bank's texts are coloured once here, after all its drawables exist.
    colourBankTexts (selectedIndex, selectedTextColour);
    startTimer (100);
}

RadioButtonPanel::~RadioButtonPanel()
{
    // Stopped here because members are destroyed before the Timer base, so a late callback would
    // touch destroyed arrays.
    stopTimer();
}

void RadioButtonPanel::addListener (Listener* listener)
{
    listeners.add (listener);
}

void RadioButtonPanel::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

// OwnedArray's operator[] gives null out of range, so an invalid index changes nothing.
void RadioButtonPanel::colourBankTexts (int bankIndex, juce::Colour colour)
{
    // DrawableText repaints only when its colour really changes.
    if (auto* caption = captionTexts[bankIndex])
        caption->setColour (colour);

    if (auto* number = numberTexts[bankIndex])
        number->setColour (colour);
}

void RadioButtonPanel::bankButtonClicked (juce::Button& button, int bankIndex)
{
    // The button the radio group switches off also arrives here in the off state: only its texts
    // are dimmed, and neither the parameter nor the listeners are touched.
    if (! button.getToggleState())
    {
        colourBankTexts (bankIndex, unselectedTextColour);
        return;
    }

    // Stored before the parameter is written, so the next poll sees no change and does not redo
    // this.
    selectedIndex = bankIndex;
    colourBankTexts (bankIndex, selectedTextColour);

    // With a range of 0 to 3, bank 2 gives 2 / 3, about 0.667.
    const auto value = filterIndexParameter.convertTo0to1 ((float) bankIndex);
    // The begin and end calls make the host see one complete change.
    filterIndexParameter.beginChangeGesture();
    filterIndexParameter.setValueNotifyingHost (value);
    filterIndexParameter.endChangeGesture();

    listeners.call ([bankIndex] (Listener& l) { l.bankSelected (bankIndex); });
}

void RadioButtonPanel::timerCallback()
{
    const auto current = filterIndexParameter.get();

    if (current == selectedIndex)
        return;

    // Dims the old bank and lights the new one.
    colourBankTexts (selectedIndex, unselectedTextColour);
    colourBankTexts (current, selectedTextColour);

    // The radio group switches the previous button off, also without a notification, so no click
    // handler runs and nothing is written back to the parameter.
    if (auto* button = bankButtons[current])
        button->setToggleState (true, juce::dontSendNotification);

    selectedIndex = current;
}

void RadioButtonPanel::resized()
{
    const auto width = getWidth();
    auto top = 0;
    auto remaining = getHeight();

    for (int i = 0; i < numButtons; ++i)
    {
        // Rounding down puts the leftover pixels into the later rows: with a height of 100 and 3
        // buttons, 100 / 3 = 33, then 67 / 2 = 33, then 34 / 1 = 34.
        const auto rowHeight = juce::jmin (remaining, remaining / (numButtons - i));
        const auto bottom = top + rowHeight;

        bankButtons[i]->setBounds (0, top, width, rowHeight);

        // The caption starts 15 px above its row and runs to the row's bottom; jmax keeps the
        // width from going negative.
        const auto captionTop = (float) (top - 15);
        captionTexts[i]->setBoundingBox (
            juce::Rectangle<float> (18.0f, captionTop, (float) (juce::jmax (width, 18) - 18), (float) bottom - captionTop));

        // The number starts 30 px into the row, or at its bottom when the row is shorter than
        // that.
        const auto numberTop = (float) (top + juce::jmin (rowHeight, 30));
        numberTexts[i]->setBoundingBox (
            juce::Rectangle<float> (54.0f, numberTop, (float) (juce::jmax (width, 54) - 54), (float) bottom - numberTop));

        top = bottom;
        remaining -= rowHeight;
    }
}
