#pragma once

#include "GraphEditorPanel.h"

#include <memory>

/** The box of a node kept without its plug-in (see KeptNodes): the plug-in's saved name on a faint
    body, with no pins, since the plug-in that would have them could not be created, and the reason
    as its tooltip. It stays where the file placed it, as the node's element is saved unchanged. A
    right click, or a long press on a touch device, opens its menu, which deletes it.
*/
class GraphEditorPanel::KeptNodeComponent : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    KeptNodeComponent (GraphEditorPanel& editor, NodeID nodeId);
    ~KeptNodeComponent() override;

    /** Takes size, name, tooltip and position from the kept node, which must exist. */
    void refresh();

    void showNodeMenu();

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    PluginGraph& document;
    const NodeID nodeId;

private:
    void timerCallback() override;

    /** The body's place, as a plug-in's box has it between its pin rows. */
    juce::Rectangle<int> getBody() const;

    const int pinExtent = 16;
    const juce::Font nameFont { 13.0f, juce::Font::bold };
    std::unique_ptr<juce::PopupMenu> nodeMenu;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeptNodeComponent)
};
