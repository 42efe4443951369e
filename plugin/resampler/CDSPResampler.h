#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace r8b
{

/** Phase response of the resampler's filter. */
enum EDSPFilterPhaseResponse
{
    fprLinearPhase = 0,
    fprMinPhase = 1
};

/**
    A sample-rate converter for whole impulse responses.

    One process() call takes the whole signal and returns the whole resampled signal, band-limited
    below the lower of the two Nyquist frequencies with the requested transition band and stop-band
    attenuation. With linear phase the output keeps the input's timing: a peak at input sample n
    lands at n * destination rate / source rate.
*/
class CDSPResampler
{
public:
    /** @param sourceRate            the input's sample rate in Hz
        @param destinationRate       the output's sample rate in Hz
        @param maxInputLength        the largest number of samples one process() call is given
        @param transitionBandPercent the transition band's width, in percent of the lower Nyquist band
        @param stopBandAttenuationDb the stop band's attenuation in dB
        @param phase                 fprLinearPhase (0) or fprMinPhase (1)
    */
    CDSPResampler (double sourceRate,
                   double destinationRate,
                   int maxInputLength,
                   double transitionBandPercent = 2.0,
                   double stopBandAttenuationDb = 206.91,
                   EDSPFilterPhaseResponse phase = fprLinearPhase);

    ~CDSPResampler();

    /** Resamples the given samples and points output at the result, which stays valid until the
        next call or the resampler's destruction. Returns the number of output samples.
    */
    int process (double* input, int length, double*& output);

private:
    class Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CDSPResampler)
};

} // namespace r8b
