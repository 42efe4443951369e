#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A row of numbered boxes, one per bus, with a "+" box to add a bus and a "-" box to remove one.
    Bus n (from 1) is the column n; the two boxes have the columns addBoxColumnId and
    removeBoxColumnId, so bus numbers stay below them. A row wider than the box scrolls sideways.
*/
class NumberedBoxes : public juce::TableListBox, private juce::TableListBoxModel, private juce::Button::Listener
{
public:
    /** Told of the clicks on the boxes. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void busAddRequested() = 0;
        virtual void busRemoveRequested() = 0;
        virtual void busSelected (int columnId) = 0;
    };

    static constexpr int addBoxColumnId = 128;
    static constexpr int removeBoxColumnId = 129;

    explicit NumberedBoxes (Listener& listener);

    /** Enables or disables the "+" box. */
    void setAddAllowed (bool allowed);

    /** Enables or disables the "-" box. */
    void setRemoveAllowed (bool allowed);

    /** Switches the bus's box on, and the others off, without telling the listener; a box made
        later follows this choice.
    */
    void setSelectedBox (int columnId);

    /** The box of a column, once the row has made it. */
    juce::TextButton* getBox (int columnId) const;

private:
    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    juce::Component*
        refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected, juce::Component* existingComponentToUpdate) override;

    void buttonClicked (juce::Button* button) override;
    void buttonStateChanged (juce::Button* button) override;

    Listener& listener;
    bool addAllowed = false;
    bool removeAllowed = false;
    int selectedColumnId = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NumberedBoxes)
};
