/*
 * Helpers for the editor tests: they find a single component in a tree by label text or by name,
 * read what a DrawableButton currently shows, build a prepared processor and load filter files
 * written to disk, log the parameter notifications a host would receive, hold a component on the
 * desktop, count repaint requests and send pen taps and drags through a window. HostLog,
 * ScopedOnDesktop and RepaintRequests each change their target in the constructor and undo it in
 * the destructor, so each must be destroyed before that target.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

namespace editor_testing
{

// When no label or several labels match, this records a non-fatal failure and returns null, so the
// test keeps running and callers must check the pointer.
juce::Label* findLabel (juce::Component& root, const juce::String& text)
{
    const auto found = findAll<juce::Label> (root, [&] (juce::Label& l) { return l.getText() == text; });

    if (found.size() != 1)
    {
        ADD_FAILURE() << found.size() << " labels reading \"" << text << "\"";
        return nullptr;
    }

    return found.front();
}

// Only the component's own flag is returned; whether its children take clicks is read and then
// ignored.
bool takesClicks (const juce::Component& component)
{
    auto self = false, children = false;
    component.getInterceptsMouseClicks (self, children);
    return self;
}

// The first visible DrawableImage child counts as the image the button shows.
static juce::DrawableImage* drawnChild (juce::DrawableButton& button)
{
    for (auto* child : button.getChildren())
        if (auto* image = dynamic_cast<juce::DrawableImage*> (child))
            if (image->isVisible())
                return image;

    return nullptr;
}

juce::Image drawnImage (juce::DrawableButton& button)
{
    auto* child = drawnChild (button);
    // When no image is visible, this returns a null Image rather than failing.
    return child != nullptr ? child->getImage() : juce::Image();
}

float drawnOpacity (juce::DrawableButton& button)
{
    auto* child = drawnChild (button);
    // When no image is visible this gives 0, the same as a fully transparent image.
    return child != nullptr ? child->getAlpha() : 0.0f;
}

juce::Component* findNamed (juce::Component& root, const juce::String& name)
{
    const auto found = findAll<juce::Component> (root, [&] (juce::Component& c) { return c.getName() == name; });

    if (found.size() != 1)
    {
        ADD_FAILURE() << found.size() << " components named \"" << name << "\"";
        return nullptr;
    }

    return found.front();
}

std::unique_ptr<PallimoAudioProcessor> makeProcessor (const juce::AudioChannelSet& layout)
{
    auto processor = std::make_unique<PallimoAudioProcessor>();

    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (layout);
    buses.outputBuses.add (layout);
    // A refused layout is reported by its description, but the processor is still prepared and
    // returned.
    EXPECT_TRUE (processor->setBusesLayout (buses)) << layout.getDescription();

    processor->prepareToPlay (testRate, testBlock);
    return processor;
}

juce::File writeStereoFilter (const juce::File& file, int length, int peakIndex)
{
    juce::AudioBuffer<float> response (2, length);
    response.clear();

    for (int ch = 0; ch < 2; ++ch)
    {
        response.setSample (ch, peakIndex, 0.8f);
        // Both channels get 0.8 at peakIndex and 0.2 five samples later, clamped to the last
        // sample; for example, length 128 with a peak at 124 puts the 0.2 at 127.
        response.setSample (ch, juce::jmin (length - 1, peakIndex + 5), 0.2f);
    }

    testing_support::writeWav (file, response, testRate);
    return file;
}

juce::File writeFourPathCfg (const juce::File& folder)
{
    // All four paths share this one 128-sample file, whose peak is at sample 4.
    writeStereoFilter (folder.getChildFile ("xfeed.wav"), 128, 4);

    // Header: rate, inputs, outputs; then the input and the output delays; then one block of
    // four lines per path: file, source channel, inputs, outputs.
    juce::String text ("48000 2 2\n0 0 0 0\n0 0 0 0\n");

    // Each path adds the file name and then its own three lines, which gives four blocks.
    for (const auto* block : { "0\n0\n0\n", "1\n0\n1.5\n", "1\n1\n0.5\n", "0\n1\n1\n" })
        text << "xfeed.wav\n" << block;

    const auto cfg = folder.getChildFile ("xfeed.cfg");
    // Writes plain 8-bit text with no header bytes and leaves the \n line breaks unconverted.
    EXPECT_TRUE (cfg.replaceWithText (text, false, false, nullptr));
    return cfg;
}

void loadFilter (PallimoAudioProcessor& processor, int bank, const juce::File& file)
{
    // bank indexes engines directly, so it must be a valid bank.
    auto& engine = *processor.engines[(size_t) bank];
    engine.setFile (file.getFullPathName());
    // Loading runs asynchronously, so the message loop is pumped until a filter is present and no
    // load is still running.
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return engine.hasFilter() && ! engine.isLoading(); }))
        << "bank " << bank << " did not load " << file.getFullPathName();
}

juce::File writeBrokenWav (const juce::File& file)
{
    // This content cannot be parsed as audio.
    EXPECT_TRUE (file.replaceWithText ("this is no audio", false, false, nullptr));
    return file;
}

//==============================================================================
HostLog::HostLog (PallimoAudioProcessor& p) : processor (p)
{
    processor.addListener (this);
}

HostLog::~HostLog()
{
    processor.removeListener (this);
}

juce::String HostLog::idOf (int index) const
{
    // A parameter with an ID is logged by that ID; any other is logged as "#" plus its index, for
    // example "#3".
    if (auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]))
        return withID->paramID;

    return "#" + juce::String (index);
}

void HostLog::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    // The value is logged with three decimals, as in "value <id> 0.500".
    events.add ("value " + idOf (index) + " " + juce::String (value, 3));
}

void HostLog::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    events.add ("begin " + idOf (index));
}

void HostLog::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    events.add ("end " + idOf (index));
}

juce::StringArray HostLog::eventsFor (const juce::String& parameterID) const
{
    juce::StringArray result;

    for (const auto& e : events)
    {
        auto tokens = juce::StringArray::fromTokens (e, " ", {});

        // The events are split on spaces and the ID token is dropped, so "value <id> 0.250"
        // becomes "value 0.250", the form fullGesture builds.
        if (tokens.size() >= 2 && tokens[1] == parameterID)
        {
            tokens.remove (1);
            result.add (tokens.joinIntoString (" "));
        }
    }

    return result;
}

juce::StringArray fullGesture (float normalisedValue)
{
    // The sequence a single complete gesture that ends at normalisedValue produces in eventsFor.
    return { "begin", "value " + juce::String (normalisedValue, 3), "end" };
}

//==============================================================================
ScopedOnDesktop::ScopedOnDesktop (juce::Component& c, juce::Point<int> position) : component (&c)
{
    c.setTopLeftPosition (position);
    c.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    c.setVisible (true);
    // Pumping gives the new window time to appear before the test uses it.
    testing_support::pumpFor (50);
}

ScopedOnDesktop::~ScopedOnDesktop()
{
    if (component != nullptr)
        component->removeFromDesktop();
}

// Every repaint of a component or of its children passes through the component's cached image,
// which the framework uses only to paint a component inside its parent: this one paints it as if
// there were none.
class RepaintRequests::Counter : public juce::CachedComponentImage
{
public:
    Counter (juce::Component& c, int& n) : component (c), count (n) {}

    // Paints the component and its children directly, caching nothing.
    void paint (juce::Graphics& g) override { component.paintEntireComponent (g, false); }

    bool invalidateAll() override
    {
        // Each request counts as one, whether it covers the whole component or a rectangle.
        ++count;
        return true;
    }

    bool invalidate (const juce::Rectangle<int>&) override
    {
        ++count;
        return true;
    }

    void releaseResources() override {}

private:
    juce::Component& component;
    int& count;
};

RepaintRequests::RepaintRequests (juce::Component& c) : component (&c)
{
    // An existing cached image is reported as a failure and then replaced anyway.
    EXPECT_EQ (c.getCachedComponentImage(), nullptr) << "the component caches its image itself";
    // The component owns the Counter and deletes it when the image is replaced.
    c.setCachedComponentImage (new Counter (c, count));

    // Installing it repaints the component once.
    count = 0;
}

RepaintRequests::~RepaintRequests()
{
    // Clearing the image deletes the Counter.
    if (component != nullptr)
        component->setCachedComponentImage (nullptr);
}

/** Pen events at points of the component, 10 ms apart, delivered through its window. */
static void sendPen (juce::Component& component, std::initializer_list<std::pair<juce::Point<int>, juce::ModifierKeys>> events)
{
    auto* peer = component.getPeer();
    // ASSERT_NE returns from this function early when the component has no window.
    ASSERT_NE (peer, nullptr) << "the component is not on the desktop";

    auto time = juce::Time::currentTimeMillis();

    for (const auto& [localPosition, buttons] : events)
    {
        // handleMouseEvent expects positions in the coordinates of the window's component, so each
        // local point is converted first.
        const auto position = peer->getComponent().getLocalPoint (&component, localPosition).toFloat();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::pen, position, buttons, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, time);
        time += 10;
    }
}

// The framework makes the pen's input source on its first event and drops that event, so a hover
// comes first.
void tap (juce::Component& component, juce::Point<int> localPosition)
{
    const auto down = juce::ModifierKeys::leftButtonModifier;
    // The sequence is hover, press and release, all at one point.
    sendPen (component, { { localPosition, {} }, { localPosition, down }, { localPosition, {} } });
}

void drag (juce::Component& component, juce::Point<int> from, juce::Point<int> to)
{
    const auto down = juce::ModifierKeys::leftButtonModifier;
    // The midpoint step makes a move with the button held between the press and the release.
    sendPen (component, { { from, {} }, { from, down }, { (from + to) / 2, down }, { to, down }, { to, {} } });
}

} // namespace editor_testing
