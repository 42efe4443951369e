#include "BusesLayoutXml.h"

#include "XmlLookup.h"

namespace
{
/** Far more buses than any plug-in has in one direction. An index beyond it is read as a bus the
    plug-in refuses to add, so that a number in a file cannot make the host add buses, or list
    entries, by the billion.
*/
constexpr int maxBusIndex = 255;
} // namespace

std::unique_ptr<juce::XmlElement> writeBusesXml (const juce::AudioProcessor::BusesLayout& layout, bool isInput)
{
    auto xml = std::make_unique<juce::XmlElement> (isInput ? "INPUTS" : "OUTPUTS");
    const auto& sets = isInput ? layout.inputBuses : layout.outputBuses;

    for (int i = 0; i < sets.size(); ++i)
    {
        const auto& set = sets.getReference (i);
        auto* bus = xml->createNewChildElement ("BUS");
        bus->setAttribute ("index", i);
        bus->setAttribute ("layout", set.isDisabled() ? juce::String ("disabled") : set.getSpeakerArrangementAsString());
    }

    return xml;
}

void readBusesXml (juce::AudioProcessor::BusesLayout& layout,
                   juce::AudioProcessor& processor,
                   const juce::XmlElement& layoutXml,
                   bool isInput)
{
    auto& sets = isInput ? layout.inputBuses : layout.outputBuses;
    int maxNumBuses = 0;

    if (const auto* direction = XmlLookup::firstChild (layoutXml, isInput ? "INPUTS" : "OUTPUTS"))
    {
        for (const auto* bus : XmlLookup::children (*direction, "BUS"))
        {
            const auto index = bus->getIntAttribute ("index");

            if (! juce::isPositiveAndNotGreaterThan (index, maxBusIndex))
                return;

            maxNumBuses = juce::jmax (maxNumBuses, index + 1);

            while (processor.getBusCount (isInput) <= index)
                if (! processor.addBus (isInput))
                    return;

            const auto current = processor.getChannelLayoutOfBus (isInput, index);

            while (sets.size() <= index)
                sets.add (current);

            const auto text = bus->getStringAttribute ("layout");

            if (text.isNotEmpty())
                sets.getReference (index) = juce::AudioChannelSet::fromAbbreviatedString (text);
        }
    }

    while (maxNumBuses < sets.size())
    {
        if (! processor.removeBus (isInput))
            break;

        sets.removeLast();
    }
}
