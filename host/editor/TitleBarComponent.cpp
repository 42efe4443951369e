/*
 * Builds the title bar: two shape buttons whose icons are paths built at construction, with a
 * label between them, on a darkened background colour. resized lays the buttons out in fixed side
 * columns and gives the label the middle. Clicks go to the host's openSidePanel, with true for the
 * burger button and false for the other. The destructor removes the listeners the constructor
 * added.
 */
#include "TitleBarComponent.h"

namespace
{
constexpr int buttonColumnWidth = 40;
constexpr int buttonSize = 20;

// Draws one closed outline through the corners in order; begin() is dereferenced before any check,
// so every call here passes four corners.
void addQuad (juce::Path& path, std::initializer_list<juce::Point<float>> corners)
{
    auto corner = corners.begin();
    path.startNewSubPath (*corner);

    while (++corner != corners.end())
        path.lineTo (*corner);

    path.closeSubPath();
}

void placeCentred (juce::Component& button, juce::Rectangle<int> column)
{
    // For example, a 40 by 30 column gives the 20 by 20 button a top-left corner 10 in and 5 down.
    button.setBounds (column.withSizeKeepingCentre (buttonSize, buttonSize));
}
} // namespace

juce::Path GraphDocumentComponent::TitleBarComponent::makeBurgerIcon()
{
    juce::Path path;

    // Three bars, each 4 high, start 8 apart at y 6, 14 and 22.
    for (const auto top : { 6.0f, 14.0f, 22.0f })
        path.addRoundedRectangle (2.0f, top, 28.0f, 4.0f, 2.0f);

    return path;
}

juce::Path GraphDocumentComponent::TitleBarComponent::makePluginIcon()
{
    juce::Path path;

    // The same three quads are drawn once per offset; at() shifts every corner by the current
    // offset.
    for (const auto offset : { juce::Point<float> (0.0f, 0.0f), juce::Point<float> (-6.0f, 10.0f), juce::Point<float> (6.0f, 10.0f) })
    {
        const auto at = [offset] (float x, float y) { return juce::Point<float> (x, y) + offset; };
        addQuad (path, { at (6.96f, 2.33f), at (11.0f, 0.0f), at (15.04f, 2.33f), at (11.0f, 4.66f) });
        addQuad (path, { at (6.0f, 4.0f), at (10.04f, 6.33f), at (10.04f, 10.99f), at (6.0f, 8.66f) });
        addQuad (path, { at (16.0f, 4.0f), at (16.0f, 8.66f), at (11.96f, 10.99f), at (11.96f, 6.33f) });
    }

    return path;
}

GraphDocumentComponent::TitleBarComponent::TitleBarComponent (GraphDocumentComponent& host) : hostComponent (host)
{
    // The shapes keep their proportions; resized sets the final size later.
    burgerButton.setShape (makeBurgerIcon(), true, true, false);
    pluginButton.setShape (makePluginIcon(), true, true, false);

    burgerButton.addListener (this);
    pluginButton.addListener (this);
    addAndMakeVisible (burgerButton);
    addAndMakeVisible (pluginButton);

    titleLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (titleLabel);

    // Marked opaque because paint fills all of its bounds.
    setOpaque (true);
}

GraphDocumentComponent::TitleBarComponent::~TitleBarComponent()
{
    burgerButton.removeListener (this);
    pluginButton.removeListener (this);
}

void GraphDocumentComponent::TitleBarComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId).darker());
}

void GraphDocumentComponent::TitleBarComponent::resized()
{
    auto area = getLocalBounds();

    // The left column is taken first, then the right, so the label gets the remaining middle.
    placeCentred (burgerButton, area.removeFromLeft (buttonColumnWidth));
    placeCentred (pluginButton, area.removeFromRight (buttonColumnWidth));

    // The font height is half the bar height: a 48-pixel bar gives 24.
    titleLabel.setFont (juce::Font ((float) getHeight() * 0.5f, juce::Font::plain));
    titleLabel.setBounds (area);
}

void GraphDocumentComponent::TitleBarComponent::buttonClicked (juce::Button* button)
{
    hostComponent.openSidePanel (button == &burgerButton);
}
