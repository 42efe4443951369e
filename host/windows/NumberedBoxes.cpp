/*
 * A one-row table whose cells are text buttons: numbered bus boxes that form one radio group,
 * coloured per bus, then a "+" and a "-" box. The table is its own model; refreshComponentForCell
 * makes or updates each box from the stored add and remove permissions and selected column, so a
 * box made later follows those settings. Clicks reach the Listener: "+" and "-" through
 * buttonClicked, a bus choice through buttonStateChanged, both telling the boxes apart by their
 * text.
 */
#include "NumberedBoxes.h"

namespace
{
constexpr int boxRowHeight = 40;
// Placeholder columns until the owner rebuilds them for its buses.
constexpr int initialColumns = 16;
constexpr int busBoxWidth = 40;
constexpr int minimumColumnWidth = 30;
constexpr int busRadioGroup = 1;
const juce::String addText ("+");
const juce::String removeText ("-");

/** Green with its hue turned a fifth of the way round per bus, so that neighbours differ. */
juce::Colour busColour (int columnId)
{
    // Column 1 turns the hue by 0.2 and column 5 by 1.0, a full turn back to green, so colours
    // repeat every five buses.
    return juce::Colour (0xff008000).withRotatedHue ((float) columnId / 5.0f);
}
} // namespace

NumberedBoxes::NumberedBoxes (Listener& l) : juce::TableListBox ("NumberedBoxes"), listener (l)
{
    setModel (this);

    for (int i = 1; i <= initialColumns; ++i)
        getHeader().addColumn (juce::String (i), i, busBoxWidth, minimumColumnWidth, -1);

    // A zero header height hides the header; the numbers show as button text.
    setHeaderHeight (0);
    setRowHeight (boxRowHeight);
    getHorizontalScrollBar().setAutoHide (false);
}

void NumberedBoxes::setAddAllowed (bool allowed)
{
    if (allowed == addAllowed)
        return;

    addAllowed = allowed;

    // A box not yet made picks the stored flag up when refreshComponentForCell makes it.
    if (auto* box = getBox (addBoxColumnId))
        box->setEnabled (allowed);
}

void NumberedBoxes::setRemoveAllowed (bool allowed)
{
    if (allowed == removeAllowed)
        return;

    removeAllowed = allowed;

    if (auto* box = getBox (removeBoxColumnId))
        box->setEnabled (allowed);
}

void NumberedBoxes::setSelectedBox (int columnId)
{
    selectedColumnId = columnId;

    // Switching this box on with the radio group switches the others off.
    if (auto* box = getBox (columnId))
        box->setToggleState (true, juce::dontSendNotification);
}

juce::TextButton* NumberedBoxes::getBox (int columnId) const
{
    // Looks only at row 0; null while that column has no box.
    return dynamic_cast<juce::TextButton*> (getCellComponent (columnId, 0));
}

int NumberedBoxes::getNumRows()
{
    // Every box sits in the single row 0.
    return 1;
}

void NumberedBoxes::paintRowBackground (juce::Graphics& g, int, int, int, bool)
{
    g.fillAll (juce::Colours::grey);
}

void NumberedBoxes::paintCell (juce::Graphics&, int, int, int, int, bool) {}

juce::Component* NumberedBoxes::refreshComponentForCell (int, int columnId, bool, juce::Component* existing)
{
    // An existing TextButton is reused; anything else is replaced.
    auto* box = dynamic_cast<juce::TextButton*> (existing);

    if (box == nullptr)
    {
        // The table owns the returned box and deletes the one it replaces; deleting null does
        // nothing.
        delete existing;
        box = new juce::TextButton();

        // A box with keyboard focus brings the framework down when the table deletes it, so the
        // boxes never take the focus.
        box->setWantsKeyboardFocus (false);
        box->setMouseClickGrabsKeyboardFocus (false);
    }

    // The text also identifies the box to buttonClicked and buttonStateChanged.
    box->setButtonText (columnId == addBoxColumnId ? addText : columnId == removeBoxColumnId ? removeText : juce::String (columnId));
    box->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight | juce::Button::ConnectedOnTop
                            | juce::Button::ConnectedOnBottom);

    if (columnId == addBoxColumnId)
    {
        box->setEnabled (addAllowed);
    }
    else if (columnId == removeBoxColumnId)
    {
        box->setEnabled (removeAllowed);
    }
    else
    {
        const auto colour = busColour (columnId);
        // One radio group across the bus boxes keeps a single bus selected.
        box->setRadioGroupId (busRadioGroup, juce::dontSendNotification);
        box->setClickingTogglesState (true);
        box->setToggleState (columnId == selectedColumnId, juce::dontSendNotification);
        box->setColour (juce::TextButton::buttonColourId, colour);
        // The "on" colour doubles the brightness, capped at 1.
        box->setColour (juce::TextButton::buttonOnColourId, colour.withBrightness (juce::jmin (1.0f, colour.getBrightness() * 2.0f)));
    }

    // Adding a listener twice is harmless: the framework keeps each listener once.
    box->addListener (this);
    return box;
}

void NumberedBoxes::buttonClicked (juce::Button* button)
{
    // Bus boxes fall through here; their choice arrives through buttonStateChanged.
    if (button->getButtonText() == addText)
        listener.busAddRequested();
    else if (button->getButtonText() == removeText)
        listener.busRemoveRequested();
}

void NumberedBoxes::buttonStateChanged (juce::Button* button)
{
    const auto text = button->getButtonText();

    // Pressing box "3" switches it on and reports busSelected(3); the box that the radio group
    // switches off also arrives here, but its toggle is off.
    if (text != addText && text != removeText && button->getToggleState())
        listener.busSelected (text.getIntValue());
}
