/*
 * Builds the desktop window that shows one editor of one graph node. createEditorForKind picks the
 * editor for a window kind, and the window takes ownership of it, fits itself around it and
 * restores its position from the node's properties, writing each move and its open state back
 * there. DecoratorConstrainer lets the editor's own size limits govern the whole window: it strips
 * the title bar, content border and native frame, asks the editor's constrainer, then adds them
 * back. formatSuffix supplies the format tag in the title.
 */
#include "PluginWindow.h"

#include "IOConfigurationWindow.h"
#include "PluginDebugWindow.h"
#include "ProgramAudioProcessorEditor.h"
#include "formats/Lv2UiLibraries.h"
#include "formats/NodeDescription.h"

namespace
{
// This is the size before any editor is added; a kind with no editor, such as araHost, keeps it.
constexpr int emptyWidth = 400;
constexpr int emptyHeight = 300;
// With no remembered place, x and y are each drawn from 0 to 499.
constexpr int randomPositionRange = 500;

int rememberedOrRandom (const juce::NamedValueSet& properties, const juce::Identifier& name)
{
    if (const auto* value = properties.getVarPointer (name))
        return (int) *value;

    return juce::Random::getSystemRandom().nextInt (randomPositionRange);
}

bool isLv2 (const juce::AudioProcessor& processor)
{
    const auto* plugin = dynamic_cast<const juce::AudioPluginInstance*> (&processor);
    // True only for a plug-in instance whose format name is LV2's.
    return plugin != nullptr && NodeDescription::formatNameOf (*plugin) == juce::LV2PluginFormat::getFormatName();
}
} // namespace

juce::String formatSuffix (const juce::AudioProcessor* processor)
{
    if (const auto* plugin = dynamic_cast<const juce::AudioPluginInstance*> (processor))
    {
        const auto formatName = NodeDescription::formatNameOf (*plugin);

        // An empty format name gives no suffix at all rather than " ()".
        if (formatName.isNotEmpty())
            return " (" + formatName + ")";
    }

    return {};
}

std::unique_ptr<juce::AudioProcessorEditor>
    createEditorForKind (juce::AudioProcessorGraph::Node& node, WindowKind kind, BusLayoutOwner& busLayoutOwner)
{
    auto& processor = *node.getProcessor();

    switch (kind)
    {
        case WindowKind::normal:
            if (processor.hasEditor())
            {
                // Returns the processor's active editor, making one if there is none. The window
                // then owns it through the unique_ptr.
                auto* editor = processor.createEditorIfNeeded();

                // This runs whenever an LV2 plug-in's editor is asked for, even if none came back.
                if (isLv2 (processor))
                    keepLv2UiLibrariesLoaded();

                if (editor != nullptr)
                    return std::unique_ptr<juce::AudioProcessorEditor> (editor);
            }

            // This fallback also covers an editor that hasAudioProcessor said exists but did not
            // make. The generic case never recurses, so the recursion ends here.
            return createEditorForKind (node, WindowKind::generic, busLayoutOwner);

        case WindowKind::generic:
        {
            auto editor = std::make_unique<juce::GenericAudioProcessorEditor> (processor);
            // The generic editor may be resized between 200 x 300 and 1000 x 10000.
            editor->setResizeLimits (200, 300, 1000, 10000);
            return editor;
        }

        case WindowKind::programs:
            return std::make_unique<PluginWindow::ProgramAudioProcessorEditor> (processor);

        case WindowKind::audioIO:
            return std::make_unique<IOConfigurationWindow> (node, busLayoutOwner);

        case WindowKind::debug:
            return std::make_unique<PluginDebugWindow> (processor);

        // araHost has no editor, so its window stays empty at the starting size.
        case WindowKind::araHost:
            break;
    }

    return {};
}

//==============================================================================
PluginWindow::PluginWindow (juce::AudioProcessorGraph::Node::Ptr n,
                            WindowKind k,
                            juce::OwnedArray<PluginWindow>& list,
                            BusLayoutOwner& busLayoutOwner)
    : juce::DocumentWindow (NodeDescription::nameOf (*n->getProcessor()) + formatSuffix (n->getProcessor()),
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      node (std::move (n)),
      kind (k),
      windowList (list)
{
    setSize (emptyWidth, emptyHeight);

    auto editor = createEditorForKind (*node, kind, busLayoutOwner);

    // The border is settled first, so that the window fits around the editor's own size.
    setResizable (editor != nullptr && editor->isResizable(), false);

    if (editor != nullptr)
        setContentOwned (editor.release(), true);

    // The constrainer is installed only after the content, so its first checks find the editor.
    setConstrainer (&constrainer);

    // Places are kept per kind, so a node's normal and generic windows each reopen where they last
    // were.
    const auto x = rememberedOrRandom (node->properties, lastXPropertyName (kind));
    const auto y = rememberedOrRandom (node->properties, lastYPropertyName (kind));
    setTopLeftPosition (x, y);

    // Only closeButtonPressed sets this back to false; a window deleted any other way leaves it
    // true.
    node->properties.set (openPropertyName (kind), true);
    setVisible (true);
}

PluginWindow::~PluginWindow()
{
    // The editor goes first: the plug-in that made it must still exist while it is deleted.
    clearContentComponent();
}

void PluginWindow::moved()
{
    // Every move is written at once, so the node always holds the latest place.
    node->properties.set (lastXPropertyName (kind), getX());
    node->properties.set (lastYPropertyName (kind), getY());
}

void PluginWindow::closeButtonPressed()
{
    node->properties.set (openPropertyName (kind), false);
    // removeObject deletes this window, so nothing may touch its members after this call.
    windowList.removeObject (this);
}

//==============================================================================
PluginWindow::DecoratorConstrainer::DecoratorConstrainer (juce::DocumentWindow& w) : window (w) {}

void PluginWindow::DecoratorConstrainer::checkBounds (juce::Rectangle<int>& bounds,
                                                      const juce::Rectangle<int>& previousBounds,
                                                      const juce::Rectangle<int>& limits,
                                                      bool isStretchingTop,
                                                      bool isStretchingLeft,
                                                      bool isStretchingBottom,
                                                      bool isStretchingRight)
{
    // With no editor, or an editor without a constrainer, the asked-for bounds stand unchanged.
    auto* wrapped = getWrappedConstrainer();

    if (wrapped == nullptr)
        return;

    const auto border = getAdditionalBorder();
    // For example, with a 30-pixel title bar and frame on top and 8 pixels on each other side, a
    // 516 x 338 window is checked as 500 x 300 content. The result then gets the same border back.
    auto contentBounds = border.subtractedFrom (bounds);
    wrapped->checkBounds (contentBounds, border.subtractedFrom (previousBounds), limits, isStretchingTop, isStretchingLeft,
                          isStretchingBottom, isStretchingRight);
    bounds = border.addedTo (contentBounds);
}

juce::ComponentBoundsConstrainer* PluginWindow::DecoratorConstrainer::getWrappedConstrainer() const
{
    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (window.getContentComponent()))
        return editor->getConstrainer();

    return nullptr;
}

juce::BorderSize<int> PluginWindow::DecoratorConstrainer::getAdditionalBorder() const
{
    const auto contentBorder = window.getContentComponentBorder();

    // The native frame is added only when the window has a peer that reports one; otherwise only
    // the content border counts.
    if (const auto* peer = window.getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            return { frame->getTop() + contentBorder.getTop(), frame->getLeft() + contentBorder.getLeft(),
                     frame->getBottom() + contentBorder.getBottom(), frame->getRight() + contentBorder.getRight() };

    return contentBorder;
}
