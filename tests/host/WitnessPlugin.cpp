/*
 * A test plug-in instance with a stereo input and output, two hosted parameters and a resizable
 * grey editor, which counts in a counter shared by all instances each time one is destroyed while
 * its editor still exists. The constructor registers both parameters through addWitnessParameter
 * and keeps raw pointers to them, while the instance owns them. isBusesLayoutSupported limits each
 * input bus to 8 channels and each output bus to maxOutputChannels, and failAdds makes every
 * request to add a bus fail.
 */
#include "WitnessPlugin.h"

// Static and atomic, so one count covers every WitnessPlugin, whichever thread destroys it.
std::atomic<int> WitnessPlugin::deletedBeforeEditor { 0 };

namespace
{
class WitnessEditor : public juce::AudioProcessorEditor
{
public:
    explicit WitnessEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p)
    {
        setResizable (true, false);
        setResizeLimits (WitnessPlugin::editorMinWidth, WitnessPlugin::editorMinHeight, WitnessPlugin::editorMaxWidth,
                         WitnessPlugin::editorMaxHeight);
        setSize (300, 200);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
};

/** A plain 0..1 parameter, shown with two decimals. */
class WitnessParameter : public juce::AudioPluginInstance::HostedParameter
{
public:
    WitnessParameter (const juce::String& parameterId, const juce::String& parameterName, float initialValue)
        : id (parameterId), name (parameterName), value (initialValue), defaultValue (initialValue)
    {
    }

    juce::String getParameterID() const override { return id; }
    float getValue() const override { return value; }
    void setValue (float newValue) override { value = newValue; }
    float getDefaultValue() const override { return defaultValue; }
    juce::String getName (int maximumLength) const override { return name.substring (0, maximumLength); }
    juce::String getLabel() const override { return {}; }
    // Two decimals, so 0.5 shows as "0.50" and 1 shows as "1.00".
    juce::String getText (float v, int) const override { return juce::String (v, 2); }
    // No clamping to 0..1: "0.25" gives 0.25, and text that is not a number gives 0.
    float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }

private:
    const juce::String id, name;
    // Atomic, so setValue and getValue can run on different threads without a data race.
    std::atomic<float> value;
    const float defaultValue;
};

juce::AudioProcessorParameter*
    addWitnessParameter (juce::AudioPluginInstance& plugin, const juce::String& id, const juce::String& name, float value)
{
    auto parameter = std::make_unique<WitnessParameter> (id, name, value);
    // The pointer is taken before the move, because the unique_ptr is empty afterwards; the
    // plug-in owns the parameter from then on.
    auto* raw = parameter.get();
    plugin.addHostedParameter (std::move (parameter));
    return raw;
}
} // namespace

WitnessPlugin::WitnessPlugin()
    : juce::AudioPluginInstance (
        BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo()).withOutput ("Output", juce::AudioChannelSet::stereo())),
      level (addWitnessParameter (*this, "level", "Level", 0.5f)),
      longNamed (addWitnessParameter (*this, "long", longParameterName, 0.0f))
{
}

WitnessPlugin::~WitnessPlugin()
{
    // An editor still attached at this point means the plug-in is going before its editor.
    if (getActiveEditor() != nullptr)
        ++deletedBeforeEditor;
}

void WitnessPlugin::fillInPluginDescription (juce::PluginDescription& description) const
{
    description.name = getName();
    description.descriptiveName = getName();
    description.pluginFormatName = "Witness";
    description.fileOrIdentifier = "witness";
    description.numInputChannels = getTotalNumInputChannels();
    description.numOutputChannels = getTotalNumOutputChannels();
}

bool WitnessPlugin::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    for (const auto& set : layouts.inputBuses)
        if (set.size() > 8)
            return false;

    for (const auto& set : layouts.outputBuses)
        if (set.size() > maxOutputChannels)
            return false;

    return true;
}

bool WitnessPlugin::canApplyBusCountChange (bool isInput, bool isAdding, BusProperties& properties)
{
    // Only additions are refused; removals still follow the base class's rule.
    if (isAdding && failAdds)
        return false;

    return juce::AudioPluginInstance::canApplyBusCountChange (isInput, isAdding, properties);
}

juce::AudioProcessorEditor* WitnessPlugin::createEditor()
{
    return new WitnessEditor (*this);
}
