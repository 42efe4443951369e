#pragma once

#include <juce_core/juce_core.h>

#include <fftw3.h>

/**
    A single-precision real FFT of one fixed size, with its own aligned, out-of-place buffers.

    forward() turns the size samples of getInput() into the size / 2 + 1 interleaved complex bins of
    getSpectrum(); inverse() turns getSpectrum() into size samples in getOutput(), overwriting the
    spectrum. Neither scales. Both plans are made in the constructor, so that executing them, on the
    audio thread, allocates nothing: FFTW needs no scratch memory for out-of-place, aligned plans.

    FFTW's planner is not thread-safe: plans are made and destroyed under one process-wide lock.
    Throws std::bad_alloc when a buffer or a plan cannot be made.
*/
class FloatFft
{
public:
    explicit FloatFft (int size);
    ~FloatFft();

    int getSize() const noexcept { return size; }

    float* getInput() noexcept { return input; }
    float* getSpectrum() noexcept { return spectrum; }
    const float* getOutput() const noexcept { return output; }

    void forward() noexcept { fftwf_execute (forwardPlan); }
    void inverse() noexcept { fftwf_execute (inversePlan); }

private:
    const int size;
    float* input = nullptr;
    float* spectrum = nullptr;
    float* output = nullptr;
    fftwf_plan forwardPlan = nullptr, inversePlan = nullptr;

    void release();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FloatFft)
};
