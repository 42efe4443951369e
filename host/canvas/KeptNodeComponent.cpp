/*
 * Shows a node kept without its plug-in as a faint box. Each refresh takes the box's size, name,
 * tooltip and centre from the document's kept-node record. A press starts the long-press timer on
 * a touch device, or opens the menu directly on a popup click elsewhere. Moving the press too far
 * cancels the timer, and releasing it schedules menus to close. The menu's one item removes the
 * node from the document; the next rebuild then drops this box.
 */
#include "KeptNodeComponent.h"

#include "LongPress.h"

GraphEditorPanel::KeptNodeComponent::KeptNodeComponent (GraphEditorPanel& editor, NodeID id) : document (editor.document), nodeId (id)
{
    // This size holds only until the first refresh.
    setSize (150, 60);
}

GraphEditorPanel::KeptNodeComponent::~KeptNodeComponent()
{
    // Once destruction begins, no pending long press can open a menu.
    stopTimer();
}

void GraphEditorPanel::KeptNodeComponent::refresh()
{
    const auto* node = document.getKeptNodes().find (nodeId);

    // A box whose kept node has gone is left unchanged; rebuildComponents deletes such boxes.
    if (node == nullptr)
        return;

    // Sized as a plug-in's box without pins is.
    const auto nameWidth = (int) std::ceil (nameFont.getStringWidthFloat (node->name));
    // Width is the name's width, capped at 300, plus 16, and never under 100; a name wider than
    // 300 gets height 100 for two lines. A 120-pixel name gives 136 × 60, and a 400-pixel name
    // gives 316 × 100.
    setSize (juce::jmax (100, juce::jmin (nameWidth, 300) + 16), nameWidth > 300 ? 100 : 60);
    setName (node->name);
    setTooltip (node->reason);
    // The stored position is the box centre as fractions of the parent's size.
    setCentreRelative ((float) node->position.x, (float) node->position.y);
}

juce::Rectangle<int> GraphEditorPanel::KeptNodeComponent::getBody() const
{
    // The body is inset 4 pixels at each side and leaves a pinExtent band at top and bottom,
    // clamped at zero for small boxes.
    return { 4, pinExtent, juce::jmax (0, getWidth() - 8), juce::jmax (0, getHeight() - pinExtent * 2) };
}

void GraphEditorPanel::KeptNodeComponent::paint (juce::Graphics& g)
{
    // Faint, as nothing plays there.
    g.setColour (findColour (juce::TextEditor::backgroundColourId).withMultipliedAlpha (0.4f));
    g.fillRect (getBody());

    g.setColour (findColour (juce::TextEditor::textColourId).withMultipliedAlpha (0.6f));
    g.setFont (nameFont);
    g.drawFittedText (getName(), getBody(), juce::Justification::centred, 2);
}

void GraphEditorPanel::KeptNodeComponent::mouseDown (const juce::MouseEvent& e)
{
    // toFront (true) raises the box and gives it keyboard focus.
    toFront (true);

    if (LongPress::isTouchDevice())
        startTimer (LongPress::menuDelayMs);
    else if (e.mods.isPopupMenu())
        showNodeMenu();
}

void GraphEditorPanel::KeptNodeComponent::mouseDrag (const juce::MouseEvent& e)
{
    // The distance is measured from where this press began, in the box's own coordinates.
    if (LongPress::isTouchDevice() && LongPress::movedTooFar (e.mouseDownPosition, e.position))
        stopTimer();
}

void GraphEditorPanel::KeptNodeComponent::mouseUp (const juce::MouseEvent&)
{
    if (LongPress::isTouchDevice())
    {
        stopTimer();
        LongPress::dismissMenusSoon();
    }
}

void GraphEditorPanel::KeptNodeComponent::timerCallback()
{
    stopTimer();
    showNodeMenu();
}

void GraphEditorPanel::KeptNodeComponent::showNodeMenu()
{
    nodeMenu = std::make_unique<juce::PopupMenu>();

    // The menu may outlive the box: an item chosen after it has gone does nothing.
    nodeMenu->addItem ("Delete this filter", [safeThis = juce::Component::SafePointer<KeptNodeComponent> (this)] {
        if (safeThis != nullptr)
            safeThis->document.removeNode (safeThis->nodeId);
    });

    nodeMenu->showMenuAsync ({});
}
