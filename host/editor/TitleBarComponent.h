#pragma once

#include "GraphDocumentComponent.h"

/** The touch layout's title bar: a burger button that opens the "Settings" panel, the title,
    and a button that opens the "Plugins" panel.
*/
class GraphDocumentComponent::TitleBarComponent : public juce::Component, private juce::Button::Listener
{
public:
    explicit TitleBarComponent (GraphDocumentComponent& host);
    ~TitleBarComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Three rounded bars, and three small cubes, drawn in the buttons. */
    static juce::Path makeBurgerIcon();
    static juce::Path makePluginIcon();

private:
    void buttonClicked (juce::Button* button) override;

    GraphDocumentComponent& hostComponent;
    juce::Label titleLabel { "titleLabel", "Plugin Host" };
    juce::ShapeButton burgerButton { "burgerButton", juce::Colour (0xffd3d3d3), juce::Colour (0xffd3d3d3), juce::Colour (0xffffffff) };
    juce::ShapeButton pluginButton { "pluginButton", juce::Colour (0xffd3d3d3), juce::Colour (0xffd3d3d3), juce::Colour (0xffffffff) };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TitleBarComponent)
};
