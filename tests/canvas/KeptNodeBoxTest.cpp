// The box of a node whose plug-in could not be created here: the plug-in's saved name, no pins,
// the place the file gives it, which a drag does not change, and a menu that deletes it. Ctrl+S
// writes the node back as the file held it.

#include "CanvasFixture.h"

#include "canvas/KeptNodeComponent.h"
#include "document/PluginGraph.h"

namespace
{
/** fomp's reverb, which the framework's LV2 hosting refuses: it requires lv2core#isLive. */
constexpr const char* fompReverb = "http://drobilla.net/plugins/fomp/reverb";
} // namespace

class KeptNodeBoxTest : public CanvasFixture
{
protected:
    using KeptBox = GraphEditorPanel::KeptNodeComponent;

    static constexpr juce::uint32 keptUid = 7;

    /** Opens a graph of one node, fomp's reverb at (0.25, 0.75), and closes the alert that names
        it; returns the file.
    */
    juce::File openGraphWithReverb()
    {
        juce::XmlElement root ("FILTERGRAPH");
        auto* filter = root.createNewChildElement ("FILTER");
        filter->setAttribute ("uid", (int) keptUid);
        filter->setAttribute ("x", 0.25);
        filter->setAttribute ("y", 0.75);
        filter->setAttribute ("useARA", 0);
        filter->addChildElement (describe ("LV2", fompReverb).createXml().release());
        filter->createNewChildElement ("STATE")->addTextElement ("0.");

        const auto file = folder.file ("kept.filtergraph");
        EXPECT_TRUE (root.writeTo (file));
        EXPECT_TRUE (graph().loadFrom (file, false).wasOk());

        juce::AlertWindow* alert = nullptr;
        EXPECT_TRUE (testing_support::pumpUntil ([&alert] { return (alert = findAlert ("Couldn't create plugin")) != nullptr; }));

        if (alert != nullptr)
            clickButton (*alert, "OK");

        EXPECT_TRUE (testing_support::pumpUntil ([this] {
            return findAlert ("Couldn't create plugin") == nullptr && ! graph().hasChangedSinceSaved() && findKeptBox() != nullptr;
        }));
        return file;
    }

    KeptBox* findKeptBox() const { return panel().findKeptNodeBox (NodeID { keptUid }); }
};

TEST_F (KeptNodeBoxTest, ShowsTheSavedNameWithoutPinsWhereTheFileHasItAndSavesItUnchanged)
{
    const auto file = openGraphWithReverb();
    const auto written = file.loadFileAsString();
    auto* box = findKeptBox();
    ASSERT_NE (box, nullptr);

    EXPECT_EQ (box->getName(), "reverb");
    EXPECT_EQ (box->getNumChildComponents(), 0) << "no pins";

    const auto expectedCentre = juce::Point<float> (panel().getWidth() * 0.25f, panel().getHeight() * 0.75f);
    EXPECT_LE (box->getBounds().getCentre().toFloat().getDistanceFrom (expectedCentre), 1.0f);

    // Its element is saved unchanged, so it stays where the file has it.
    const auto place = box->getBounds();
    pointer.drag (*box, box->getLocalBounds().getCentre().toFloat(), panel(), expectedCentre + juce::Point<float> (120.0f, -80.0f));
    ASSERT_TRUE (testing_support::runPostedCalls());
    EXPECT_EQ (findKeptBox()->getBounds(), place);
    EXPECT_FALSE (graph().hasChangedSinceSaved());

    graph().changed();
    pressKey (juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0));
    ASSERT_TRUE (testing_support::pumpUntil ([this] { return ! graph().hasChangedSinceSaved(); }));
    EXPECT_EQ (file.loadFileAsString(), written);
}

TEST_F (KeptNodeBoxTest, ItsMenuDeletesIt)
{
    openGraphWithReverb();
    auto* box = findKeptBox();
    ASSERT_NE (box, nullptr);

    pointer.rightClick (*box, box->getLocalBounds().getCentre().toFloat());
    chooseMenuItem ("Delete this filter");
    waitForMenusClosed();

    EXPECT_TRUE (testing_support::pumpUntil ([this] { return findKeptBox() == nullptr; }));
    EXPECT_TRUE (graph().hasChangedSinceSaved());
    EXPECT_EQ (graph().writeGraphXml()->getNumChildElements(), 0);
}
