#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** An "INPUTS" (isInput) or "OUTPUTS" element with one "BUS" per bus of that direction of the
    layout: its "index", and its "layout" as channel abbreviations, or "disabled".
*/
std::unique_ptr<juce::XmlElement> writeBusesXml (const juce::AudioProcessor::BusesLayout& layout, bool isInput);

/** Fills one direction of the layout from a "LAYOUT" element's "INPUTS" (isInput) or "OUTPUTS",
    asking the processor to add the buses the file names and to remove those it does not. A
    processor that refuses to add a bus ends the direction there, and nothing is removed in it.
*/
void readBusesXml (juce::AudioProcessor::BusesLayout& layout,
                   juce::AudioProcessor& processor,
                   const juce::XmlElement& layoutXml,
                   bool isInput);
