// The bus-layout editor: its panels and size, the layouts it offers with their item ids, bus
// selection, "Enabled", "+" and "-", refused changes, and the processor left playing while it is
// open.

#include "HostTestSupport.h"
#include "WindowTestSupport.h"
#include "WitnessPlugin.h"
#include "windows/IOConfigurationWindow.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace host_testing;
using Kind = PluginWindow::WindowKind;

namespace
{
struct Panel
{
    IOConfigurationWindow::InputOutputConfig* panel = nullptr;
    NumberedBoxes* boxes = nullptr;
    juce::ComboBox* layoutBox = nullptr;
    juce::ToggleButton* enabled = nullptr;
    juce::Label* busName = nullptr;
};

Panel findPanel (IOConfigurationWindow& editor, bool inputs)
{
    Panel found;
    const auto heading = inputs ? "Input Configuration" : "Output Configuration";

    for (auto* child : editor.getChildren())
        if (auto* panel = dynamic_cast<IOConfigurationWindow::InputOutputConfig*> (child))
            if (auto* label = findChild<juce::Label> (*panel, "ioLabel"); label != nullptr && label->getText() == heading)
                found.panel = panel;

    if (found.panel == nullptr)
        return found;

    found.boxes = findChild<NumberedBoxes> (*found.panel, "NumberedBoxes");
    found.layoutBox = findChild<juce::ComboBox> (*found.panel);
    found.enabled = findChild<juce::ToggleButton> (*found.panel, "Enabled");

    // The bus name is the one label without a name of its own.
    for (auto* child : found.panel->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getName().isEmpty())
            found.busName = label;

    return found;
}

IOConfigurationWindow* openEditor (PluginGraph& document, const juce::AudioProcessorGraph::Node::Ptr& node)
{
    auto* window = document.showWindowFor (node, Kind::audioIO);
    return window != nullptr ? dynamic_cast<IOConfigurationWindow*> (editorOf (*window)) : nullptr;
}

/** The layout box's items: id and text. */
std::vector<std::pair<int, juce::String>> offeredLayouts (juce::ComboBox& box)
{
    std::vector<std::pair<int, juce::String>> items;

    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
        items.emplace_back (it.getItem().itemID, it.getItem().text);

    return items;
}

/** Picks the layout box's item with this text as the user does, and lets its action run. */
void chooseLayout (juce::ComboBox& box, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
    {
        if (it.getItem().text == text)
        {
            box.setSelectedId (it.getItem().itemID);
            it.getItem().action();
            return;
        }
    }

    FAIL() << "no layout " << text;
}

/** The id the layout box gives a set: its place among all sets of 1 to 64 channels, counting from 1. */
int enumerationId (const juce::AudioChannelSet& wanted)
{
    int id = 1;

    for (int n = 1; n <= 64; ++n)
        for (const auto& set : juce::AudioChannelSet::channelSetsWithNumberOfChannels (n))
        {
            if (set == wanted)
                return id;

            ++id;
        }

    return -1;
}

/** The row's box of the column once the table has laid it out (it does so when it next updates);
    null if the row has no such column.
*/
juce::TextButton* box (const Panel& panel, int columnId)
{
    if (panel.boxes == nullptr)
        return nullptr;

    const auto& header = panel.boxes->getHeader();
    const auto index = header.getIndexOfColumnId (columnId, true);

    if (index < 0)
        return nullptr;

    const auto text = columnId == NumberedBoxes::addBoxColumnId      ? juce::String ("+")
                      : columnId == NumberedBoxes::removeBoxColumnId ? juce::String ("-")
                                                                     : juce::String (columnId);

    testing_support::pumpUntil ([&] {
        auto* b = panel.boxes->getBox (columnId);
        return b != nullptr && b->isShowing() && b->getButtonText() == text && b->getWidth() > 0
               && b->getX() == header.getColumnPosition (index).getX();
    });
    return panel.boxes->getBox (columnId);
}
} // namespace

TEST (BusLayoutEditor, OnVelundaOffersOnlyWholeSetsAndKeepsTheMainInputEqualToTheMainOutput)
{
    HostEnvironment host;
    auto document = host.makeGraph();
    const auto node = addAndWait (*document, host.velunda());
    ASSERT_NE (node, nullptr);
    auto* processor = node->getProcessor();

    auto* editor = openEditor (*document, node);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 400);
    EXPECT_EQ (editor->getHeight(), 360);
    EXPECT_EQ (findChild<juce::Label> (*editor, "title")->getText(), "Velunda");
    EXPECT_FALSE (processor->isSuspended());

    const auto inputs = findPanel (*editor, true);
    const auto outputs = findPanel (*editor, false);
    ASSERT_TRUE (inputs.layoutBox != nullptr && outputs.layoutBox != nullptr);
    EXPECT_EQ (inputs.busName->getText(), processor->getBus (true, 0)->getName());

    const auto offered = offeredLayouts (*inputs.layoutBox);
    const auto isOffered = [&offered] (const juce::AudioChannelSet& set) {
        return std::any_of (offered.begin(), offered.end(),
                            [&set] (const auto& item) { return item.first == enumerationId (set) && item.second == set.getDescription(); });
    };

    // Ids count every enumerated set, offered or not; the current layout is the selected item.
    EXPECT_TRUE (isOffered (juce::AudioChannelSet::stereo()));
    EXPECT_TRUE (isOffered (juce::AudioChannelSet::create5point1()));
    EXPECT_EQ (inputs.layoutBox->getSelectedId(), enumerationId (juce::AudioChannelSet::stereo()));
    EXPECT_EQ (inputs.layoutBox->getText(), juce::AudioChannelSet::stereo().getDescription());

    // Choosing 5.1 for the input takes the output along; the output panel shows it at once.
    chooseLayout (*inputs.layoutBox, juce::AudioChannelSet::create5point1().getDescription());
    EXPECT_EQ (processor->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::create5point1());
    EXPECT_EQ (processor->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::create5point1());
    EXPECT_EQ (outputs.layoutBox->getSelectedId(), enumerationId (juce::AudioChannelSet::create5point1()));

    EXPECT_TRUE (inputs.enabled->getToggleState());

    // Its buses are fixed: "+" and "-" are disabled.
    ASSERT_NE (box (inputs, NumberedBoxes::addBoxColumnId), nullptr);
    EXPECT_FALSE (box (inputs, NumberedBoxes::addBoxColumnId)->isEnabled());
    EXPECT_FALSE (box (inputs, NumberedBoxes::removeBoxColumnId)->isEnabled());

    // Without a main window the change is made on the processor alone, which plays on.
    EXPECT_FALSE (processor->isSuspended());
}

TEST (BusLayoutEditor, OnTheMultiBusPluginSelectsBusesAndTogglesEnabled)
{
    HostEnvironment host;
    auto document = host.makeGraph();
    const auto node = addAndWait (*document, host.vst3 (TARSOMA_BUSFUSSY_VST3_PATH));
    ASSERT_NE (node, nullptr);
    auto* processor = node->getProcessor();

    auto* editor = openEditor (*document, node);
    ASSERT_NE (editor, nullptr);
    const auto inputs = findPanel (*editor, true);
    ASSERT_NE (inputs.boxes, nullptr);

    // One box per bus, then "+" and "-", all in one row; the first bus is shown.
    ASSERT_NE (box (inputs, 1), nullptr);
    ASSERT_NE (box (inputs, 2), nullptr);
    EXPECT_EQ (box (inputs, 3), nullptr);
    EXPECT_EQ (box (inputs, 1)->getButtonText(), "1");
    EXPECT_EQ (box (inputs, NumberedBoxes::addBoxColumnId)->getButtonText(), "+");
    EXPECT_EQ (box (inputs, NumberedBoxes::removeBoxColumnId)->getButtonText(), "-");
    EXPECT_TRUE (box (inputs, 1)->getToggleState());
    EXPECT_EQ (inputs.busName->getText(), "Input");

    // BusFussy never adds or removes a bus: clicking "-" changes nothing.
    click (*box (inputs, NumberedBoxes::removeBoxColumnId));
    EXPECT_EQ (processor->getBusCount (true), 2);

    click (*box (inputs, 2));
    EXPECT_TRUE (box (inputs, 2)->getToggleState());
    EXPECT_FALSE (box (inputs, 1)->getToggleState());
    EXPECT_EQ (inputs.busName->getText(), "Sidechain");
    EXPECT_EQ (inputs.layoutBox->getText(), juce::AudioChannelSet::mono().getDescription());

    const auto offered = offeredLayouts (*inputs.layoutBox);
    EXPECT_TRUE (std::any_of (offered.begin(), offered.end(),
                              [] (const auto& item) { return item.second == juce::AudioChannelSet::stereo().getDescription(); }));

    // Switching "Enabled" off disables the bus; a layout chosen meanwhile does not enable it, and
    // switching back on gives it that layout.
    ASSERT_TRUE (inputs.enabled->isEnabled());
    click (*inputs.enabled);
    EXPECT_FALSE (processor->getBus (true, 1)->isEnabled());
    EXPECT_FALSE (inputs.enabled->getToggleState());

    chooseLayout (*inputs.layoutBox, juce::AudioChannelSet::stereo().getDescription());
    EXPECT_FALSE (processor->getBus (true, 1)->isEnabled());

    click (*inputs.enabled);
    EXPECT_TRUE (processor->getBus (true, 1)->isEnabled());
    EXPECT_EQ (processor->getBus (true, 1)->getCurrentLayout(), juce::AudioChannelSet::stereo());

    // Clicking the box of the bus already shown changes nothing.
    click (*box (inputs, 2));
    EXPECT_EQ (inputs.busName->getText(), "Sidechain");
}

TEST (BusLayoutEditor, AddsAndRemovesBusesAndFlipsARefusedToggleBack)
{
    HostEnvironment host;
    auto document = host.makeGraph();
    auto witness = std::make_unique<WitnessPlugin>();
    auto* plugin = witness.get();
    const auto node = addInstance (*document, std::move (witness));

    auto* editor = openEditor (*document, node);
    ASSERT_NE (editor, nullptr);
    const auto inputs = findPanel (*editor, true);
    const auto outputs = findPanel (*editor, false);
    ASSERT_TRUE (inputs.boxes != nullptr && outputs.boxes != nullptr);

    ASSERT_TRUE (box (inputs, NumberedBoxes::addBoxColumnId)->isEnabled());
    click (*box (inputs, NumberedBoxes::addBoxColumnId));
    ASSERT_EQ (plugin->getBusCount (true), 2);
    ASSERT_NE (box (inputs, 2), nullptr);
    // The new bus is not selected.
    EXPECT_TRUE (box (inputs, 1)->getToggleState());
    EXPECT_FALSE (box (inputs, 2)->getToggleState());

    click (*box (inputs, 2));
    EXPECT_EQ (inputs.busName->getText(), plugin->getBus (true, 1)->getName());

    // Removing the selected last bus shows the one before it; the last bus is never removed.
    click (*box (inputs, NumberedBoxes::removeBoxColumnId));
    EXPECT_EQ (plugin->getBusCount (true), 1);
    EXPECT_EQ (box (inputs, 2), nullptr);
    EXPECT_EQ (inputs.busName->getText(), "Input");
    click (*box (inputs, NumberedBoxes::removeBoxColumnId));
    EXPECT_EQ (plugin->getBusCount (true), 1);

    // An add that the plug-in turns down leaves the row as it was.
    plugin->failAdds = true;
    click (*box (outputs, NumberedBoxes::addBoxColumnId));
    EXPECT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (box (outputs, 2), nullptr);

    // A bus that may not be enabled again flips its toggle back.
    click (*outputs.enabled);
    ASSERT_FALSE (plugin->getBus (false, 0)->isEnabled());
    plugin->maxOutputChannels = 1;
    click (*outputs.enabled);
    EXPECT_FALSE (plugin->getBus (false, 0)->isEnabled());
    EXPECT_FALSE (outputs.enabled->getToggleState());
}

TEST (BusLayoutEditor, ScrollsTheRowSidewaysForEightBuses)
{
    HostEnvironment host;
    auto document = host.makeGraph();
    auto witness = std::make_unique<WitnessPlugin>();
    auto* plugin = witness.get();

    for (int i = 1; i < 8; ++i)
        ASSERT_TRUE (plugin->addBus (true));

    const auto node = addInstance (*document, std::move (witness));
    auto* editor = openEditor (*document, node);
    ASSERT_NE (editor, nullptr);
    const auto inputs = findPanel (*editor, true);
    ASSERT_NE (inputs.boxes, nullptr);

    EXPECT_EQ (inputs.boxes->getHeader().getNumColumns (true), 10);
    EXPECT_TRUE (inputs.boxes->getHorizontalScrollBar().isVisible());
    EXPECT_GT (inputs.boxes->getHeader().getTotalWidth(), inputs.boxes->getWidth());
}
