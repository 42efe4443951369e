#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace r8b
{

/**
    The resampler's low-pass filter, as taps at the source rate or a multiple of it.

    Linear phase: a Kaiser-windowed sinc whose transition band runs from the pass-band edge up to the
    stop-band edge, with the window's shape and length chosen for the requested stop-band attenuation.
    Minimum phase: the same magnitude response with its phase made minimal by the real-cepstrum
    (homomorphic) method, so that the filter's energy comes as early as it can and nothing rings before
    a transient.

    The taps are spaced getOversampling() to a source sample: one for linear phase, up to four for
    minimum phase, whose taps must rise from zero more smoothly than the source grid can show. The
    tap at getZeroIndex() sits at time 0: the centre of the linear-phase filter, the first tap of the
    minimum-phase one. The taps sum to 1, so a constant signal keeps its value.
*/
class ResamplingKernel
{
public:
    /** @param stopBandEdge    where the stop band begins, in cycles per source sample (at most 0.5)
        @param transitionWidth the transition band's width, as a fraction of stopBandEdge
        @param attenuationDb   the stop band's attenuation
        @param minimumPhase    true for minimum phase, false for linear phase
        Throws std::bad_alloc when the filter would be too long to build.
    */
    ResamplingKernel (double stopBandEdge, double transitionWidth, double attenuationDb, bool minimumPhase);

    const std::vector<double>& getTaps() const noexcept { return taps; }
    int getZeroIndex() const noexcept { return zeroIndex; }
    int getOversampling() const noexcept { return oversampling; }

    /** The most taps a filter may have: far beyond any real rate pair, but bounding the memory that
        absurd ones would take. */
    static constexpr int maxTaps = 1 << 22;

private:
    std::vector<double> taps;
    int zeroIndex = 0;
    int oversampling = 1;

    static double findDesignAttenuation (double cutoff, double width, double stopBandEdge, double attenuationDb);
    void makeMinimumPhase (double attenuationDb);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResamplingKernel)
};

} // namespace r8b
