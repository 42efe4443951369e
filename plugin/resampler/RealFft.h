#pragma once

#include <juce_core/juce_core.h>

#include <fftw3.h>

#include <complex>

namespace r8b
{

/**
    A real-data FFT of a fixed size that transforms one buffer in place, aligned for FFTW's SIMD code.

    getReal() holds size values in the time domain, getSpectrum() the size / 2 + 1 bins of the
    frequency domain, in the same memory: performForward() turns the one into the other, and
    performInverse() back, overwriting what it transforms. Neither scales its result.

    Each direction is planned when first used (FFTW's estimating planner leaves the buffer alone),
    so a transform used one way only never plans the other. FFTW's planner is not thread-safe, so
    plans are made and destroyed under one process-wide lock; executing a plan needs no lock.
    Throws std::bad_alloc when the buffer or a plan cannot be made.
*/
class RealFft
{
public:
    explicit RealFft (int size);
    ~RealFft();

    int getSize() const noexcept { return size; }
    int getNumBins() const noexcept { return size / 2 + 1; }

    double* getReal() noexcept { return buffer; }
    std::complex<double>* getSpectrum() noexcept { return reinterpret_cast<std::complex<double>*> (buffer); }

    void performForward();
    void performInverse();

private:
    int size;
    double* buffer = nullptr;
    fftw_plan forwardPlan = nullptr, inversePlan = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RealFft)
};

} // namespace r8b
