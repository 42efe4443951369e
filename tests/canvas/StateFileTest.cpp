// "Save plugin state" and "Load plugin state" through real files picked in the file chooser on
// screen, and the files a user may pick by mistake: empty, random, huge, another plug-in's state.

#include "CanvasFixture.h"

#include "UserPath.h"
#include "app/HostCommandId.h"
#include "app/MainHostWindow.h"
#include "document/PluginGraph.h"

#include <cmath>

namespace
{
// The LV2 URI of the delay plug-in, used to add a delay node whose state is later written to a
// file.
constexpr const char* mdaDelay = "http://drobilla.net/plugins/mda/Delay";

// Searches only the desktop's top-level windows, in desktop order, and returns the first visible
// one of that type that the test accepts; choosers and alerts are found this way.
template <typename ComponentType>
ComponentType* findOnDesktop (const std::function<bool (ComponentType&)>& matches)
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = dynamic_cast<ComponentType*> (desktop.getComponent (i)); c != nullptr && c->isVisible() && matches (*c))
            return c;

    return nullptr;
}

using testing_support::randomBytes;

/** A file of that size that occupies (almost) no disk and no memory: a hole, read back as zeros. */
juce::File sparseFile (const juce::File& file, juce::int64 size)
{
    // Deleting first keeps an earlier, longer file from leaving this one longer than size; the
    // stream then seeks to size - 1 and writes one zero, so 300 << 20 gives exactly 314572800
    // bytes.
    file.deleteFile();
    juce::FileOutputStream out (file);
    out.setPosition (size - 1);
    out.writeByte (0);
    return file;
}
} // namespace

class StateFileTest : public CanvasFixture
{
protected:
    void SetUp() override
    {
        CanvasFixture::SetUp();

        // The chooser check is skipped when the base fixture has already failed fatally.
        if (HasFatalFailure())
            return;

        // The chooser on screen is the framework's own; a native one is out of reach of the pen.
        if (juce::FileChooser::isPlatformDialogAvailable())
            GTEST_SKIP() << "a native file chooser is installed";
    }

    /** Opens the node menu's entry and answers the chooser with the file and the button. */
    void pickFile (NodeID node, const juce::String& entry, const juce::File& file, const juce::String& button)
    {
        chooseFromNodeMenu (node, entry);
        // The chooser's title is the entry's own text, which is how answerChooser finds it.
        answerChooser (entry, file, button);
    }

    /** Answers the chooser of that title, once it shows, with the file and the button. */
    void answerChooser (const juce::String& title, const juce::File& file, const juce::String& button)
    {
        juce::FileChooserDialogBox* dialog = nullptr;
        // The chooser shows only after the entry's work comes round in the event loop, so the loop
        // is pumped until a dialog of that title is found and kept in dialog.
        ASSERT_TRUE (testing_support::pumpUntil ([&] {
            return (dialog = findOnDesktop<juce::FileChooserDialogBox> ([&] (auto& d) { return d.getName() == title; })) != nullptr;
        }));

        auto* browser = findChild<juce::FileBrowserComponent> (*dialog, [] (auto&) { return true; });
        ASSERT_NE (browser, nullptr);
        // The path goes into the file name box, so both an existing file and one not yet written
        // can be picked.
        browser->setFileName (file.getFullPathName());
        clickButtonIn (*dialog, button);
    }

    /** Clicks the button of that text with the pen, once it can be clicked. */
    void clickButtonIn (juce::Component& root, const juce::String& text)
    {
        auto* b = findChild<juce::Button> (root, [&] (auto& candidate) { return candidate.getButtonText() == text; });
        ASSERT_NE (b, nullptr) << "no button " << text;
        // The pen reaches only what is showing and enabled, so the click waits until the button is
        // both.
        ASSERT_TRUE (testing_support::pumpUntil ([b] { return b->isEnabled() && b->isShowing(); }));
        pointer.clickCentre (*b);
    }

    void clickAlertButton (const juce::String& title, const juce::String& button)
    {
        juce::AlertWindow* alert = nullptr;
        // The alert comes up after the click is handled; it is found by its title.
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return (alert = findAlert (title)) != nullptr; }));
        clickButtonIn (*alert, button);
    }

    void waitForChoosersClosed()
    {
        // No modal component left means every chooser and alert has closed.
        ASSERT_TRUE (testing_support::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
        // Calls posted by the choice then run, so its work is done before the test checks files or
        // state.
        ASSERT_TRUE (testing_support::runPostedCalls());
    }

    // The node must still be in the graph.
    juce::AudioProcessor& processorOf (NodeID node) const { return *audioGraph().getNodeForId (node)->getProcessor(); }

    /** A StateEcho node whose plug-in holds these bytes. */
    NodeID addEchoHolding (const juce::MemoryBlock& bytes)
    {
        const auto echo = addVst3 (TARSOMA_STATEECHO_VST3_PATH, { 0.5, 0.5 });
        testing_support::setVst3ComponentState (processorOf (echo), bytes);
        return echo;
    }

    /** The bytes the StateEcho node's plug-in holds. */
    std::optional<juce::MemoryBlock> bytesHeldBy (NodeID echo) const
    {
        // Reads the component state and takes from it the bytes the plug-in itself keeps, the same
        // form addEchoHolding set.
        return testing_support::vst3ProcessorState (testing_support::vst3ComponentState (processorOf (echo)));
    }

    /** Renders a block of noise through the graph, Audio Input to the node to Audio Output, as
        the player does; true when what comes out is finite.
    */
    bool nodeStillPlays (NodeID node)
    {
        const auto input = builtInNode ("Audio Input");
        const auto output = builtInNode ("Audio Output");

        // Both channels run input to node and node to output, so the node sits in the signal path.
        for (int channel = 0; channel < 2; ++channel)
        {
            audioGraph().addConnection ({ { input, channel }, { node, channel } });
            audioGraph().addConnection ({ { node, channel }, { output, channel } });
        }

        // No device plays the graph in these tests: it is rendered here, as the player would.
        audioGraph().prepareToPlay (48000.0, 512);

        // Two channels of 512 samples, the block size prepareToPlay was given.
        auto buffer = testing_support::noise (2, 512, 7);
        juce::MidiBuffer midi;

        // The same buffer goes through eight times, each block's output the next block's input, so
        // a broken state has several blocks to show itself.
        for (int block = 0; block < 8; ++block)
            audioGraph().processBlock (buffer, midi);

        // A single NaN or infinite sample in either channel fails the check.
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (channel, i)))
                    return false;

        return true;
    }
};

TEST_F (StateFileTest, BothChoosersListTheFilesOfTheFolder)
{
    // A folder of earlier states, one of which the user means to replace or load.
    const auto states = folder.file ("states");
    // The subfolder must be listed along with the files.
    ASSERT_TRUE (states.getChildFile ("older").createDirectory().wasOk());
    juce::StringArray expected { "older" };

    // Names with several extensions and one with a space; each must be listed.
    for (const auto* name : { "a.state", "b.state", "delay.bin", "echo", "long name.state", "room.fxp", "x.state", "y.state", "z.txt" })
    {
        ASSERT_TRUE (states.getChildFile (name).replaceWithText (name));
        expected.add (name);
    }

    // Sorted like the listing below, so the order on disk does not matter.
    expected.sort (true);
    const auto echo = addVst3 (TARSOMA_STATEECHO_VST3_PATH, { 0.5, 0.5 });

    for (const auto* entry : { "Save plugin state", "Load plugin state" })
    {
        SCOPED_TRACE (entry);
        chooseFromNodeMenu (echo, entry);

        juce::FileChooserDialogBox* dialog = nullptr;
        ASSERT_TRUE (testing_support::pumpUntil ([&] {
            return (dialog = findOnDesktop<juce::FileChooserDialogBox> ([&] (auto& d) { return d.getName() == entry; })) != nullptr;
        }));

        auto* browser = findChild<juce::FileBrowserComponent> (*dialog, [] (auto&) { return true; });
        ASSERT_NE (browser, nullptr);

        // Where the path box above the list takes the user.
        browser->setRoot (states);

        auto* shown = browser->getDisplayComponent();
        ASSERT_NE (shown, nullptr);
        auto& contents = shown->directoryContentsList;
        // The directory is read in the background; the loop is pumped until the list shows this
        // folder and has finished loading.
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return contents.getDirectory() == states && ! contents.isStillLoading(); }));

        juce::StringArray listed;

        for (int i = 0; i < contents.getNumFiles(); ++i)
            listed.add (contents.getFile (i).getFileName());

        listed.sort (true);
        EXPECT_EQ (listed.joinIntoString (", "), expected.joinIntoString (", "));

        // The display is a ListBox, whose row count must also match the files.
        auto* rows = dynamic_cast<juce::ListBox*> (shown);
        ASSERT_NE (rows, nullptr);
        EXPECT_EQ (rows->getModel()->getNumRows(), expected.size());

        // Cancel, then wait for every modal to close before the next entry opens its chooser.
        clickButtonIn (*dialog, "Cancel");
        waitForChoosersClosed();
    }
}

TEST_F (StateFileTest, ALoadedStateFileGivesThePluginExactlyTheSavedBytes)
{
    const auto saved = randomBytes (10000, 1);
    const auto echo = addEchoHolding (saved);

    const auto file = folder.file ("echo.state");
    pickFile (echo, "Save plugin state", file, "Save");
    waitForChoosersClosed();

    // Written raw: exactly what the plug-in's instance gives as its state.
    juce::MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));
    juce::MemoryBlock state;
    // What the file must hold is the instance's own getStateInformation output, byte for byte.
    processorOf (echo).getStateInformation (state);
    EXPECT_EQ (written, state);

    // Different bytes, so only a real load brings the saved ones back.
    testing_support::setVst3ComponentState (processorOf (echo), randomBytes (500, 2));
    pickFile (echo, "Load plugin state", file, "Open");
    waitForChoosersClosed();

    EXPECT_EQ (bytesHeldBy (echo), saved);
}

TEST_F (StateFileTest, SavingOverAFileAsksFirst)
{
    const auto echo = addVst3 (TARSOMA_STATEECHO_VST3_PATH, { 0.5, 0.5 });
    const auto file = folder.file ("existing.state");
    ASSERT_TRUE (file.replaceWithText ("keep me"));

    // Declined, then the chooser cancelled: the file is as it was.
    pickFile (echo, "Save plugin state", file, "Save");
    // Saving over an existing file asks first; Cancel declines.
    clickAlertButton ("File already exists", "Cancel");
    // The chooser stays open after declining; the alert must be gone before the next search, which
    // takes any chooser.
    ASSERT_TRUE (testing_support::pumpUntil ([] { return findAlert ("File already exists") == nullptr; }));
    auto* dialog = findOnDesktop<juce::FileChooserDialogBox> ([] (auto&) { return true; });
    ASSERT_NE (dialog, nullptr);
    clickButtonIn (*dialog, "Cancel");
    waitForChoosersClosed();
    EXPECT_EQ (file.loadFileAsString(), "keep me");

    // Confirmed: the state replaces it.
    pickFile (echo, "Save plugin state", file, "Save");
    // Confirming lets the save go ahead over the old file.
    clickAlertButton ("File already exists", "Overwrite");
    waitForChoosersClosed();

    juce::MemoryBlock state, written;
    processorOf (echo).getStateInformation (state);
    ASSERT_TRUE (file.loadFileAsData (written));
    EXPECT_EQ (written, state);
}

TEST_F (StateFileTest, AnEmptyStateRemovesTheChosenFile)
{
    // The built-in nodes keep no state.
    const auto input = builtInNode ("Audio Input");
    juce::MemoryBlock state;
    processorOf (input).getStateInformation (state);
    // Zero bytes of state, which this test rests on.
    ASSERT_EQ (state.getSize(), 0u);

    const auto file = folder.file ("input.state");
    ASSERT_TRUE (file.replaceWithText ("old"));
    // The file exists, so the overwrite alert comes even with nothing to write.
    pickFile (input, "Save plugin state", file, "Save");
    clickAlertButton ("File already exists", "Overwrite");
    waitForChoosersClosed();

    // An empty state removes the chosen file rather than leaving an empty one.
    EXPECT_FALSE (file.exists());
}

TEST_F (StateFileTest, ACancelledChooserWritesAndLoadsNothing)
{
    const auto bytes = randomBytes (300, 3);
    const auto echo = addEchoHolding (bytes);

    const auto file = folder.file ("never.state");
    pickFile (echo, "Save plugin state", file, "Cancel");
    waitForChoosersClosed();
    // Cancelling wrote nothing.
    EXPECT_FALSE (file.exists());

    const auto other = folder.file ("other.state");
    // Three bytes a load would have handed the plug-in, had the chooser not been cancelled.
    ASSERT_TRUE (other.replaceWithData ("abc", 3));
    pickFile (echo, "Load plugin state", other, "Cancel");
    waitForChoosersClosed();
    EXPECT_EQ (bytesHeldBy (echo), bytes);
}

TEST_F (StateFileTest, BadStateFilesLeaveEveryPluginRunning)
{
    const auto velunda = addVst3 (VELUNDA_VST3_PATH, { 0.25, 0.5 });
    const auto delay = addLv2 (mdaDelay, { 0.5, 0.5 });
    const auto echo = addVst3 (TARSOMA_STATEECHO_VST3_PATH, { 0.75, 0.5 });

    // Writes the node's state to a file as it is, so that another plug-in can be handed it.
    const auto writeStateOf = [this] (NodeID node, const juce::String& name) {
        juce::MemoryBlock state;
        processorOf (node).getStateInformation (state);
        const auto file = folder.file (name);
        file.replaceWithData (state.getData(), state.getSize());
        return file;
    };

    const auto empty = folder.file ("empty.state");
    ASSERT_TRUE (empty.create().wasOk());
    const auto random = folder.file ("random.state");
    const auto noise = randomBytes (65536, 4);
    ASSERT_TRUE (random.replaceWithData (noise.getData(), noise.getSize()));
    // Cast to int64 before the shift: 300 << 20 is 314572800 bytes, read back as zeros.
    const auto huge = sparseFile (folder.file ("huge.state"), (juce::int64) 300 << 20);
    const auto velundaState = writeStateOf (velunda, "velunda.state");
    const auto delayState = writeStateOf (delay, "delay.state");

    struct Case
    {
        NodeID node;
        juce::File file;
    };

    // Each of the three plug-ins gets the empty, random and huge files and another plug-in's
    // state: twelve cases.
    const Case cases[] {
        { velunda, empty }, { velunda, random },     { velunda, huge }, { velunda, delayState }, { delay, empty }, { delay, random },
        { delay, huge },    { delay, velundaState }, { echo, empty },   { echo, random },        { echo, huge },   { echo, velundaState },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (processorOf (c.node).getName() + " given " + c.file.getFileName());
        pickFile (c.node, "Load plugin state", c.file, "Open");
        // waitForChoosersClosed fails while an alert is open, so none of these files may raise
        // one.
        waitForChoosersClosed();
        // After each load the node still renders finite audio.
        EXPECT_TRUE (nodeStillPlays (c.node));
    }
}

TEST_F (StateFileTest, AFileTooLargeForAnyStateIsRefusedWithAMessage)
{
    const auto bytes = randomBytes (100, 5);
    const auto echo = addEchoHolding (bytes);

    // The cast matters: 3 << 30 is 3221225472, past int's range. Unlike the 300 MiB file above,
    // this one is refused with an alert.
    const auto huge = sparseFile (folder.file ("enormous.state"), (juce::int64) 3 << 30);
    pickFile (echo, "Load plugin state", huge, "Open");
    clickAlertButton ("Couldn't load plugin state", "OK");
    waitForChoosersClosed();

    // The refusal leaves the plug-in's bytes as they were, and it still plays.
    EXPECT_EQ (bytesHeldBy (echo), bytes);
    EXPECT_TRUE (nodeStillPlays (echo));
}

TEST_F (StateFileTest, AFileThatIsNoRegularFileIsRefusedUnreadWithAMessage)
{
    const auto bytes = randomBytes (100, 6);
    const auto echo = addEchoHolding (bytes);

    for (const auto kind : { testing_support::HostileFile::Kind::fifo, testing_support::HostileFile::Kind::linkToDevZero })
    {
        // The FIFO lets a reader go at once, so that a host that opens it does not hang for good.
        const testing_support::HostileFile hostile (kind, folder.file ("device.state"));
        // The path the hostile file was made at.
        pickFile (echo, "Load plugin state", folder.file ("device.state"), "Open");
        clickAlertButton ("Couldn't load plugin state", "OK");
        waitForChoosersClosed();

        // Refused by its kind before it was ever opened.
        EXPECT_FALSE (hostile.wasOpened());
        EXPECT_EQ (bytesHeldBy (echo), bytes);
    }
}

TEST_F (StateFileTest, ANodeRemovedWhileItsStateFileIsPickedTakesTheChooserWithIt)
{
    const auto echo = addVst3 (TARSOMA_STATEECHO_VST3_PATH, { 0.5, 0.5 });

    chooseFromNodeMenu (echo, "Load plugin state");
    // Any chooser on screen is enough; it is the one the entry opened.
    ASSERT_TRUE (
        testing_support::pumpUntil ([] { return findOnDesktop<juce::FileChooserDialogBox> ([] (auto&) { return true; }) != nullptr; }));

    // The node goes while the chooser is open; its box, and the box's chooser, go with it.
    audioGraph().removeNode (echo);
    // The canvas step removes the box, which takes its chooser with it.
    waitForCanvasInStep();
    waitForChoosersClosed();

    EXPECT_EQ (findOnDesktop<juce::FileChooserDialogBox> ([] (auto&) { return true; }), nullptr);
    EXPECT_EQ (audioGraph().getNodeForId (echo), nullptr);
}

//==============================================================================
/** The files of the choosers under a name a user gave them. */
class StateFileNamedByUser : public StateFileTest, public testing::WithParamInterface<testing_support::UserPath>
{
};

TEST_P (StateFileNamedByUser, SavesAndLoadsThePluginStateAsUnderAnAsciiName)
{
    const auto saved = randomBytes (10000, 3);
    const auto echo = addEchoHolding (saved);
    // A file in the test folder under the table row's name, with the extension given.
    const auto file = GetParam().in (folder.get(), ".state");

    pickFile (echo, "Save plugin state", file, "Save");
    waitForChoosersClosed();
    ASSERT_TRUE (file.existsAsFile());

    // Other bytes first, so only a real load brings the saved ones back.
    testing_support::setVst3ComponentState (processorOf (echo), randomBytes (500, 4));
    pickFile (echo, "Load plugin state", file, "Open");
    waitForChoosersClosed();
    EXPECT_EQ (bytesHeldBy (echo), saved);
}

TEST_P (StateFileNamedByUser, SaveAsWritesTheGraphThatOpensAgain)
{
    const auto echo = addEchoHolding (randomBytes (1000, 5));
    const auto file = GetParam().in (folder.get(), ".filtergraph");

    // true invokes the command asynchronously, so the chooser shows later and answerChooser pumps
    // until it does.
    appCommandManager().invokeDirectly (HostCommandId::saveGraphAs, true);
    answerChooser ("Save a graph", file, "Save");
    waitForChoosersClosed();
    ASSERT_TRUE (file.existsAsFile());
    // Save As makes the written file the graph's own.
    EXPECT_EQ (graph().getFile(), file);

    ASSERT_TRUE (graph().loadFrom (file, false).wasOk());
    // The node comes back under the same id; the loop is pumped until it does.
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return audioGraph().getNodeForId (echo) != nullptr; }));
    EXPECT_EQ (audioGraph().getNumNodes(), 3);
}

// One instance of each test per row of the UserPath table, named by testName.
INSTANTIATE_TEST_SUITE_P (UserPaths,
                          StateFileNamedByUser,
                          testing::ValuesIn (testing_support::UserPath::table()),
                          testing_support::UserPath::testName);
