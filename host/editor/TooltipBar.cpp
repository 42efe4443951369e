/*
 * Polls the component under the main mouse every 100 ms. It repaints only when that component's
 * tooltip text changes and draws the text in bold at 70% of the strip height.
 */
#include "TooltipBar.h"

GraphDocumentComponent::TooltipBar::TooltipBar()
{
    startTimer (100);
}

void GraphDocumentComponent::TooltipBar::paint (juce::Graphics& g)
{
    g.setFont (juce::Font ((float) getHeight() * 0.7f, juce::Font::bold));
    g.setColour (juce::Colour (0xff000000));
    g.drawFittedText (tipText, 10, 0, getWidth() - 12, getHeight(), juce::Justification::centredLeft, 1);
}

void GraphDocumentComponent::TooltipBar::timerCallback()
{
    juce::String newTip;

    // The tip stays empty when nothing is under the mouse, when that component has no tooltip,
    // when a button is held, or when a modal component blocks it.
    if (auto* underMouse = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse())
        if (auto* client = dynamic_cast<juce::TooltipClient*> (underMouse))
            if (! (underMouse->isMouseButtonDown() || underMouse->isCurrentlyBlockedByAnotherModalComponent()))
                newTip = client->getTooltip();

    // Repaints only on a change, not on every tick.
    if (newTip != tipText)
    {
        tipText = newTip;
        repaint();
    }
}
