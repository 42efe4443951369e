#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** One tap of a path's input or output mix. */
struct ChannelGain
{
    int channel = 0;
    float gain = 1.0f;

    bool operator== (const ChannelGain& other) const noexcept { return channel == other.channel && gain == other.gain; }
    bool operator!= (const ChannelGain& other) const noexcept { return ! operator== (other); }
};

/** One convolution path: an impulse response with the taps that feed it and that it feeds. */
struct IRPath
{
    juce::String fileName;
    int sourceChannel = 0;
    std::vector<ChannelGain> inputs;
    std::vector<ChannelGain> outputs;
    juce::AudioBuffer<float> ir;

    bool operator== (const IRPath& other) const;
    bool operator!= (const IRPath& other) const { return ! operator== (other); }
};

/** A filter set: every path of one slot, with the per-path delays. */
struct IRSet
{
    juce::String path;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    int numInputs = 0;
    int numOutputs = 0;
    int numChannels = 0;
    std::vector<double> inputDelaysMs;
    std::vector<double> outputDelaysMs;
    std::vector<IRPath> paths;

    /** The file name and bit depth are not compared: two sets are equal when they sound the same. */
    bool operator== (const IRSet& other) const;
    bool operator!= (const IRSet& other) const { return ! operator== (other); }

    bool isEmpty() const { return *this == IRSet {}; }
};
