/*
 * Allocates three zeroed FFTW buffers and makes a forward and an inverse plan over them. release()
 * frees plans and buffers alike, both when construction fails and in the destructor.
 */
#include "FloatFft.h"

#include <mutex>
#include <new>

namespace
{
// A function-local static, so the one lock exists before any FloatFft first needs it.
std::mutex& getPlannerLock()
{
    static std::mutex lock;
    return lock;
}

float* allocateZeroed (size_t count)
{
    auto* data = fftwf_alloc_real (count);

    if (data != nullptr)
        std::fill (data, data + count, 0.0f);

    return data;
}
} // namespace

FloatFft::FloatFft (int fftSize) : size (fftSize)
{
    jassert (size >= 2 && juce::isPowerOfTwo (size));

    input = allocateZeroed ((size_t) size);
    // Holds size / 2 + 1 complex bins of two floats each, so size 8 needs 10 floats.
    spectrum = allocateZeroed ((size_t) size + 2);
    output = allocateZeroed ((size_t) size);

    if (input != nullptr && spectrum != nullptr && output != nullptr)
    {
        // Estimated plans cost no trial runs, so that installing a long response stays quick.
        const std::lock_guard<std::mutex> guard (getPlannerLock());
        auto* bins = reinterpret_cast<fftwf_complex*> (spectrum);
        forwardPlan = fftwf_plan_dft_r2c_1d (size, input, bins, FFTW_ESTIMATE);
        inversePlan = fftwf_plan_dft_c2r_1d (size, bins, output, FFTW_ESTIMATE);
    }

    if (forwardPlan == nullptr || inversePlan == nullptr)
    {
        // The destructor does not run after the constructor throws, so whatever was made is freed
        // here.
        release();
        throw std::bad_alloc();
    }
}

FloatFft::~FloatFft()
{
    release();
}

void FloatFft::release()
{
    {
        const std::lock_guard<std::mutex> guard (getPlannerLock());

        for (auto* plan : { forwardPlan, inversePlan })
            if (plan != nullptr)
                fftwf_destroy_plan (plan);
    }

    forwardPlan = inversePlan = nullptr;

    for (auto* data : { input, spectrum, output })
        fftwf_free (data);

    input = spectrum = output = nullptr;
}
