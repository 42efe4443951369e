#pragma once

#include "GraphDocumentComponent.h"

/** A strip that shows the tooltip of whatever the mouse is over, instead of a tooltip window:
    it looks ten times a second and is empty while a mouse button is held.
*/
class GraphDocumentComponent::TooltipBar : public juce::Component, private juce::Timer
{
public:
    TooltipBar();

    /** The text shown. */
    const juce::String& getTipText() const noexcept { return tipText; }

    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override;

    juce::String tipText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TooltipBar)
};
