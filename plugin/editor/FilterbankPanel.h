#pragma once

#include "FilterBankSlider.h"

#include "ConvolutionEngine.h"

class PallimoAudioProcessor;

/**
    The editor's strip for one filter bank: pick a filter file, clear the bank, put its gain back to
    0 dB, and see what the bank holds (path, sample rate, channels, bit depth and taps).

    It listens to its own bank's engine; a failed load shows the engine's message in red in place
    of the file name for 10 seconds. A bank without a filter that keeps a missing file (named by a
    restored state, on a drive not mounted) shows that file's path, and can be cleared of it.
*/
class FilterbankPanel : public juce::Component, public ConvolutionEngine::Listener
{
public:
    FilterbankPanel (PallimoAudioProcessor& processor, int bankIndex);
    ~FilterbankPanel() override;

    void resized() override;

    void filterLoaded (const IRSet& filterSet) override;
    void filterLoadFailed (const juce::String& message) override;
    void filterCleared (int bankIndex) override;

private:
    bool hasValidBank() const noexcept;
    ConvolutionEngine& getEngine() const;

    void browse();
    void clear();
    void resetGain();
    void showEmptyFileLabel();
    /** Shows the missing file that the bank, holding no filter, keeps as its file. */
    void showMissingFile (const juce::String& path);
    void setFilterInfo (const juce::String& path, double sampleRate, int taps, int channels, int bitDepth);
    std::unique_ptr<juce::FileChooser> createFileChooser() const;

    void showFailureNotice (const juce::String& message, int notice);
    void endFailureNotice (int notice);
    void dismissFailureNotice();

    PallimoAudioProcessor& processor;
    FilterBankSlider gainSlider;
    const int bankIndex;

    juce::Label fileLabel;
    juce::Label sampleRateCaption;
    juce::Label channelsCaption;
    juce::Label bitDepthCaption;
    juce::Label tapsCaption;
    juce::Label sampleRateValue;
    juce::Label channelsValue;
    juce::Label bitDepthValue;
    juce::Label tapsValue;
    juce::Label gainUnitLabel;
    juce::TextButton makeUpGainButton;
    juce::DrawableButton browseButton;
    juce::DrawableButton clearFilterButton;
    std::unique_ptr<juce::FileChooser> fileChooser;

    // A failure notice covers the file label; what it covers is put back when the last of
    // overlapping notices ends, unless a load or clear has since shown the bank's new state.
    juce::String textUnderNotice;
    juce::Colour colourUnderNotice;
    bool noticeShown = false;
    int latestNotice = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterbankPanel)
};
