// The "Available Plugins" window under a display: its "Scan mode" box and the setting behind it,
// its size limits, its place kept across closing and restarting, one window at most, and a scan
// started from its "Options..." menu.

#include "HostAppFixture.h"
#include "app/HostCommandId.h"
#include "app/MainHostWindow.h"
#include "app/PluginHostApp.h"
#include "app/PluginListWindow.h"
#include "ScanTestSupport.h"
#include "scanning/CustomPluginListComponent.h"

namespace
{
// The user settings of the running host's properties.
juce::PropertiesFile& settings()
{
    return *appProperties().getUserSettings();
}

/** Sends a real press and release of the left button at the point, given in the component's
    coordinates, through the window system's peer; a drag when the two points differ.
*/
void mouseGesture (juce::Component& component, juce::Point<int> from, juce::Point<int> to)
{
    auto* peer = component.getPeer();
    // ASSERT_NE returns from this void function at once if the component has no peer.
    ASSERT_NE (peer, nullptr);

    // Peer events use the peer component's coordinates, so points are converted from the given
    // component's.
    const auto inPeer = [&] (juce::Point<int> p) { return peer->getComponent().getLocalPoint (&component, p).toFloat(); };
    const auto time = juce::Time::currentTimeMillis();
    const auto send = [&] (juce::Point<int> p, juce::ModifierKeys buttons, juce::int64 when) {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer (p), buttons,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, when);
    };

    // The gesture hovers, presses, moves to the midpoint and to the end, then releases, each 10 ms
    // apart; from (498, 698) to (98, 98) passes (298, 398).
    send (from, {}, time);
    send (from, juce::ModifierKeys::leftButtonModifier, time + 10);
    send ((from + to) / 2, juce::ModifierKeys::leftButtonModifier, time + 20);
    send (to, juce::ModifierKeys::leftButtonModifier, time + 30);
    send (to, {}, time + 40);
}

// Counts top-level PluginListWindow instances on the desktop.
int countListWindows()
{
    int count = 0;

    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (dynamic_cast<MainHostWindow::PluginListWindow*> (juce::Desktop::getInstance().getComponent (i)) != nullptr)
            ++count;

    return count;
}
} // namespace

class PluginListWindowTest : public HostAppFixture
{
protected:
    MainHostWindow::PluginListWindow& openList()
    {
        // invokeDirectly runs the command synchronously, so the window exists on return.
        EXPECT_TRUE (appCommandManager().invokeDirectly (HostCommandId::editPluginList, false));
        EXPECT_NE (window().pluginListWindow, nullptr);
        return *window().pluginListWindow;
    }

    CustomPluginListComponent& listComponent()
    {
        auto* component = dynamic_cast<CustomPluginListComponent*> (window().pluginListWindow->getContentComponent());
        EXPECT_NE (component, nullptr);
        return *component;
    }

    void restartHost()
    {
        // Destroying the app and starting a new one makes the host read the settings the old one
        // saved.
        app->shutdown();
        app.reset();
        startHost();
    }
};

TEST_F (PluginListWindowTest, AFirstOpeningSelectsInProcessAndStoresZero)
{
    startHost();
    auto& list = openList();

    EXPECT_EQ (list.getName(), "Available Plugins");
    auto& box = listComponent().getScanModeBox();
    ASSERT_EQ (box.getNumItems(), 2);
    EXPECT_EQ (box.getItemText (0), "In-process");
    EXPECT_EQ (box.getItemText (1), "Out-of-process");
    EXPECT_EQ (box.getItemId (0), 1);
    EXPECT_EQ (box.getItemId (1), 2);
    EXPECT_EQ (box.getSelectedItemIndex(), 0);

    // The default mode is written asynchronously, hence the wait.
    EXPECT_TRUE (testing_support::pumpUntil ([] { return settings().getValue ("pluginScanMode") == "0"; }));
}

TEST_F (PluginListWindowTest, TheBoxMirrorsTheOptionsButtonWithItsLabelOnItsLeft)
{
    startHost();
    openList();
    auto& component = listComponent();
    auto& box = component.getScanModeBox();
    const auto& options = component.getOptionsButton();

    // The box is 130 by 24 at the options button's height, with a right margin equal to the
    // button's left one.
    EXPECT_EQ (box.getWidth(), 130);
    EXPECT_EQ (box.getY(), options.getY());
    EXPECT_EQ (box.getHeight(), 24);
    EXPECT_EQ (box.getRight(), component.getWidth() - options.getX());

    // The label is the child just before the box.
    auto* label = dynamic_cast<juce::Label*> (component.getChildComponent (component.getIndexOfChildComponent (&box) - 1));
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getText(), "Scan mode");
    EXPECT_EQ (label->getRight(), box.getX());
    EXPECT_EQ (label->getJustificationType(), juce::Justification::right);
}

TEST_F (PluginListWindowTest, AKeyOnTheBoxChoosesOutOfProcessAndStoresOne)
{
    startHost();
    auto& list = openList();
    auto& box = listComponent().getScanModeBox();
    // Waiting for the first write ensures the "1" below comes from the key.
    ASSERT_TRUE (testing_support::pumpUntil ([] { return settings().getValue ("pluginScanMode") == "0"; }));

    box.grabKeyboardFocus();
    ASSERT_TRUE (box.hasKeyboardFocus (true));
    // The down key on the focused box selects the next item.
    list.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::downKey));

    EXPECT_EQ (box.getText(), "Out-of-process");
    EXPECT_TRUE (testing_support::pumpUntil ([] { return settings().getValue ("pluginScanMode") == "1"; }));
}

TEST_F (PluginListWindowTest, AStoredModeIsShownAndAModeThatIsNoItemShowsNothingAndIsKept)
{
    // Each stored value pairs with the index shown; 7 and -1 match no item, so none is selected.
    const std::pair<const char*, int> cases[] { { "1", 1 }, { "0", 0 }, { "7", -1 }, { "-1", -1 } };

    startHost();

    for (const auto& [stored, shown] : cases)
    {
        settings().setValue ("pluginScanMode", stored);
        openList();
        EXPECT_EQ (listComponent().getScanModeBox().getSelectedItemIndex(), shown) << stored;

        // Running the posted calls gives any write a chance, so an unchanged value proves it is
        // kept.
        ASSERT_TRUE (testing_support::runPostedCalls());
        EXPECT_EQ (settings().getValue ("pluginScanMode"), stored);

        window().pluginListWindow->closeButtonPressed();
        EXPECT_EQ (window().pluginListWindow, nullptr);
    }
}

TEST_F (PluginListWindowTest, DraggingTheBorderStaysWithinTheSizeLimits)
{
    startHost();
    auto& list = openList();
    list.setBounds (100, 100, 500, 700);

    // The corner point lies 2 pixels inside the bottom-right resize border.
    const auto corner = [&list] { return juce::Point<int> (list.getWidth() - 2, list.getHeight() - 2); };

    // Dragging 400 and 600 in would give 100 by 100, which the limits raise to 300 by 400.
    mouseGesture (list, corner(), corner() - juce::Point<int> (400, 600));
    EXPECT_EQ (list.getWidth(), 300);
    EXPECT_EQ (list.getHeight(), 400);

    // Dragging 900 and 1400 out exceeds the maximum, which caps the window at 800 by 1500.
    mouseGesture (list, corner(), corner() + juce::Point<int> (900, 1400));
    EXPECT_EQ (list.getWidth(), 800);
    EXPECT_EQ (list.getHeight(), 1500);
}

TEST_F (PluginListWindowTest, TheWindowComesBackWhereItWasAfterClosingAndAfterARestart)
{
    startHost();
    // A window with no stored place opens at (60, 60).
    EXPECT_EQ (openList().getPosition(), juce::Point<int> (60, 60));

    const juce::Rectangle<int> place (130, 90, 420, 640);
    window().pluginListWindow->setBounds (place);

    // Closed with its own close button.
    auto* close = window().pluginListWindow->getCloseButton();
    ASSERT_NE (close, nullptr);
    // Press and release at the same point make a click.
    mouseGesture (*close, close->getLocalBounds().getCentre(), close->getLocalBounds().getCentre());
    ASSERT_EQ (window().pluginListWindow, nullptr);

    EXPECT_EQ (openList().getBounds(), place);

    restartHost();
    // After a restart the place comes back from the saved settings.
    EXPECT_EQ (openList().getBounds(), place);
}

TEST_F (PluginListWindowTest, TheCommandWhileTheWindowIsOpenBringsTheSameWindowForward)
{
    startHost();
    auto* first = &openList();
    // The second command brings the open window forward instead of making another.
    auto* second = &openList();

    EXPECT_EQ (first, second);
    EXPECT_EQ (countListWindows(), 1);
}

TEST_F (PluginListWindowTest, AScanStartedFromTheOptionsMenuFillsTheList)
{
    const scan_testing::PluginFolder folder ({ TARSOMA_STATEECHO_VST3_PATH, TARSOMA_BUSFUSSY_VST3_PATH });

    startHost();
    // The stored last path makes the folder chooser offer the folder holding the test plug-ins.
    settings().setValue ("lastPluginScanPath_VST3", folder.get().getFullPathName());
    openList();
    auto& component = listComponent();

    const auto menu = component.createOptionsMenu();
    std::function<void()> scanVst3;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == "Scan for new or updated VST3 plug-ins")
            scanVst3 = it.getItem().action;

    ASSERT_TRUE (scanVst3 != nullptr);
    scanVst3();

    juce::AlertWindow* chooser = nullptr;
    // The folder chooser is an alert; "Scan" accepts the offered path.
    ASSERT_TRUE (testing_support::pumpUntil ([&chooser] { return (chooser = findAlert ("Select folders to scan...")) != nullptr; }));
    clickButton (*chooser, "Scan");

    const auto known = [this] {
        juce::StringArray names;

        for (const auto& type : window().knownPlugins.getTypes())
            names.add (type.name);

        return names;
    };

    ASSERT_TRUE (testing_support::pumpUntil (
        [&] { return ! component.isScanning() && known().contains ("StateEcho") && known().contains ("BusFussy"); }, 60000))
        << known().joinIntoString (", ");
    // The table shows one row per known type.
    EXPECT_EQ (component.getTableListBox().getNumRows(), window().knownPlugins.getNumTypes());
}
