/*
 * Starts the host in-process for canvas tests and gives them ways in: the editor panel, its boxes,
 * pins and wires, real plug-ins added to the graph, and popup menus chosen through their
 * accessibility handlers. SetUp must run first. It fixes the window size and a stereo 48000 Hz,
 * 512-sample graph, finds or lays a panel, and waits until the canvas matches the graph. Lookups
 * that find nothing throw std::runtime_error naming what they sought. Waiting helpers pump the
 * message loop until their condition holds.
 */
#include "CanvasFixture.h"

#include "app/MainHostWindow.h"
#include "document/PluginGraph.h"
#include "editor/GraphDocumentComponent.h"

namespace
{
// The search is depth-first in child order, and a child is checked before its own children, so the
// first panel found wins.
GraphEditorPanel* findPanel (juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        if (auto* panel = dynamic_cast<GraphEditorPanel*> (child))
            return panel;

        if (auto* panel = findPanel (*child))
            return panel;
    }

    return nullptr;
}

juce::Component* findMenuItemIn (juce::Component& root, const juce::String& text)
{
    for (auto* child : root.getChildren())
    {
        // Items are matched by accessibility role and title as a screen reader sees them. The text
        // must equal the title exactly.
        if (auto* handler = child->getAccessibilityHandler();
            handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem && handler->getTitle() == text)
            return child;

        if (auto* found = findMenuItemIn (*child, text))
            return found;
    }

    return nullptr;
}

juce::Component* findOpenMenuItem (const juce::String& text)
{
    auto& desktop = juce::Desktop::getInstance();

    // Every visible desktop component is searched, not only the main window.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window != nullptr && window->isVisible())
            if (auto* item = findMenuItemIn (*window, text))
                return item;

    return nullptr;
}
} // namespace

void CanvasFixture::SetUp()
{
    HostAppFixture::SetUp();
    startHost();

    // If starting the host failed fatally, there is no window to set up.
    if (HasFatalFailure())
        return;

    window().setBounds (40, 40, 1000, 760);

    // Whatever audio device this machine has or lacks, the graph is set up as a stereo device sets
    // it up, and no device thread renders it meanwhile: the built-in nodes get two channels each.
    window().deviceManager.closeAudioDevice();
    // Setting the play configuration before prepareToPlay means the nodes are prepared for two
    // channels in and out at 48000 Hz with 512-sample blocks.
    audioGraph().setPlayConfigDetails (2, 2, 48000.0, 512);
    audioGraph().prepareToPlay (48000.0, 512);

    auto& content = *window().documentComponent;

    // The document component shows a panel of its own once it has one; until then the test lays
    // one over it.
    editorPanel = findPanel (content);

    if (editorPanel == nullptr)
    {
        // The fixture owns this panel and resets it in TearDown.
        ownPanel = std::make_unique<GraphEditorPanel> (graph());
        content.addAndMakeVisible (*ownPanel);
        ownPanel->setBounds (content.getLocalBounds());
        editorPanel = ownPanel.get();
    }

    // Rebuilding makes the boxes and wires match the graph as it is now, not as it was when the
    // panel was made.
    editorPanel->rebuildComponents();

    // Menus close themselves while the application is not in the foreground.
    window().toFront (true);
    ASSERT_TRUE (testing_support::pumpUntil ([] { return juce::Process::isForegroundProcess(); }));
    waitForCanvasInStep();
}

void CanvasFixture::TearDown()
{
    juce::PopupMenu::dismissAllActiveMenus();

    // audioGraph() reaches through the main window, which is absent if the host never started.
    if (app != nullptr && app->getMainWindow() != nullptr)
        audioGraph().releaseResources();

    // The fixture's panel goes before the host's teardown, while the content component it was
    // added to still exists.
    ownPanel.reset();
    HostAppFixture::TearDown();
}

juce::AudioProcessorGraph& CanvasFixture::audioGraph() const
{
    return graph().graph;
}

juce::PluginDescription CanvasFixture::describe (const juce::String& formatName, const juce::String& fileOrIdentifier) const
{
    for (auto* format : window().formatManager.getFormats())
    {
        if (format->getName() != formatName)
            continue;

        juce::OwnedArray<juce::PluginDescription> types;
        format->findAllTypesForFile (types, fileOrIdentifier);

        // A format must find exactly one type. A file holding two or none falls through to the
        // next format and, at the end, to the throw.
        if (types.size() == 1)
            return *types[0];
    }

    throw std::runtime_error ("no " + formatName.toStdString() + " plug-in at " + fileOrIdentifier.toStdString());
}

CanvasFixture::NodeID CanvasFixture::addPlugin (const juce::PluginDescription& description, juce::Point<double> position)
{
    auto instance = graph().createInstanceNow (PluginChoice (description));

    if (instance == nullptr)
        throw std::runtime_error ("cannot create " + description.name.toStdString());

    // All buses are enabled before the node joins the graph, so its channel count is settled when
    // the box is built.
    instance->enableAllBuses();
    const auto node = audioGraph().addNode (std::move (instance));
    // The position is relative: a fraction of the panel's width and height.
    graph().setNodePosition (node->nodeID, position);

    // The box comes through the document's change message, as for any edit.
    EXPECT_TRUE (testing_support::pumpUntil ([this, id = node->nodeID] { return panel().findNodeBox (id) != nullptr; }));
    return node->nodeID;
}

CanvasFixture::NodeID CanvasFixture::builtInNode (const juce::String& name) const
{
    // The first node whose processor name matches exactly is returned.
    for (const auto* node : audioGraph().getNodes())
        if (node->getProcessor()->getName() == name)
            return node->nodeID;

    throw std::runtime_error ("no node " + name.toStdString());
}

CanvasFixture::Box& CanvasFixture::box (NodeID node) const
{
    if (auto* b = panel().findNodeBox (node))
        return *b;

    throw std::runtime_error ("no box for node " + std::to_string (node.uid));
}

CanvasFixture::Pin& CanvasFixture::pin (NodeID node, int channel, bool isInput) const
{
    for (auto* p : box (node).pinList)
        if (p->endpoint.channelIndex == channel && p->inputSide == isInput)
            return *p;

    throw std::runtime_error ("no pin " + std::to_string (channel));
}

juce::Array<CanvasFixture::Wire*> CanvasFixture::restingWires() const
{
    juce::Array<Wire*> result;

    for (auto* child : panel().getChildren())
        if (auto* wire = dynamic_cast<Wire*> (child); wire != nullptr && wire != panel().getDraggedWire())
            result.add (wire);

    return result;
}

void CanvasFixture::waitForCanvasInStep() const
{
    const auto inStep = [this] {
        const auto& g = audioGraph();
        int boxes = 0;

        for (auto* child : panel().getChildren())
            if (dynamic_cast<Box*> (child) != nullptr)
                ++boxes;

        // The counts catch extra boxes or wires, which the per-item checks below cannot see.
        if (boxes != g.getNumNodes() || restingWires().size() != (int) g.getConnections().size())
            return false;

        for (const auto* node : g.getNodes())
            if (panel().findNodeBox (node->nodeID) == nullptr)
                return false;

        for (const auto& connection : g.getConnections())
            if (panel().findWire (connection) == nullptr)
                return false;

        return true;
    };

    ASSERT_TRUE (testing_support::pumpUntil (inStep));
}

juce::Point<float> CanvasFixture::pointOnWire (const Wire& wire, float t) const
{
    const auto [p1, p2] = wire.getEnds();
    // The curve is a cubic Bezier whose control points keep each end's x and sit a third and
    // two-thirds of the way down. For ends (0,0) and (0,300) at t 0.5: controls (0,99) and
    // (0,198), giving y = 37.125 + 74.25 + 37.5 = 148.875.
    const juce::Point<float> c1 (p1.x, p1.y + 0.33f * (p2.y - p1.y));
    const juce::Point<float> c2 (p2.x, p1.y + 0.66f * (p2.y - p1.y));
    const auto u = 1.0f - t;
    return p1 * (u * u * u) + c1 * (3.0f * u * u * t) + c2 * (3.0f * u * t * t) + p2 * (t * t * t);
}

juce::Component* CanvasFixture::waitForMenuItem (const juce::String& text) const
{
    juce::Component* item = nullptr;
    // Each poll stores its search result in item, so after a timeout item is null.
    EXPECT_TRUE (testing_support::pumpUntil ([&item, &text] { return (item = findOpenMenuItem (text)) != nullptr; }))
        << "no menu item " << text;
    return item;
}

void CanvasFixture::chooseMenuItem (const juce::String& text) const
{
    auto* item = waitForMenuItem (text);
    ASSERT_NE (item, nullptr);
    // The item was found through its accessibility handler, so the handler exists. Invoking press
    // is how a screen reader chooses the item.
    ASSERT_TRUE (item->getAccessibilityHandler()->getActions().invoke (juce::AccessibilityActionType::press));
}

void CanvasFixture::waitForMenusClosed() const
{
    // A chosen item's action runs from a call the closing menu posts.
    ASSERT_TRUE (testing_support::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
    ASSERT_TRUE (testing_support::runPostedCalls());
}

void CanvasFixture::chooseFromNodeMenu (NodeID node, const juce::String& entry)
{
    auto& b = box (node);
    // The right click lands at the centre of the box's body, away from its pins.
    pointer.rightClick (b, b.getLocalBounds().getCentre().toFloat());
    chooseMenuItem (entry);
    waitForMenusClosed();
}

juce::Colour CanvasFixture::pixelAt (juce::Component& component, juce::Point<int> position)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    {
        // The Graphics is scoped so that painting has finished with the image before a pixel is
        // read.
        juce::Graphics g (image);
        component.paintEntireComponent (g, false);
    }
    return image.getPixelAt (position.x, position.y);
}
