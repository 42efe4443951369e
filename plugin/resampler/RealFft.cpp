#include "RealFft.h"

#include <mutex>
#include <new>

namespace r8b
{

static std::mutex& getPlannerLock()
{
    static std::mutex lock;
    return lock;
}

RealFft::RealFft (int fftSize) : size (fftSize)
{
    jassert (size > 0);

    // In place, the spectrum's size / 2 + 1 complex bins need two values more than an even size.
    buffer = fftw_alloc_real (2 * (size_t) getNumBins());

    if (buffer == nullptr)
        throw std::bad_alloc();
}

RealFft::~RealFft()
{
    {
        const std::lock_guard<std::mutex> guard (getPlannerLock());

        for (auto* plan : { forwardPlan, inversePlan })
            if (plan != nullptr)
                fftw_destroy_plan (plan);
    }

    fftw_free (buffer);
}

void RealFft::performForward()
{
    if (forwardPlan == nullptr)
    {
        // Estimated plans cost no trial runs; for transforms made afresh for every resampling,
        // measuring plans would cost more than it saves.
        const std::lock_guard<std::mutex> guard (getPlannerLock());
        forwardPlan = fftw_plan_dft_r2c_1d (size, buffer, reinterpret_cast<fftw_complex*> (buffer), FFTW_ESTIMATE);

        if (forwardPlan == nullptr)
            throw std::bad_alloc();
    }

    fftw_execute (forwardPlan);
}

void RealFft::performInverse()
{
    if (inversePlan == nullptr)
    {
        const std::lock_guard<std::mutex> guard (getPlannerLock());
        inversePlan = fftw_plan_dft_c2r_1d (size, reinterpret_cast<fftw_complex*> (buffer), buffer, FFTW_ESTIMATE);

        if (inversePlan == nullptr)
            throw std::bad_alloc();
    }

    fftw_execute (inversePlan);
}

} // namespace r8b
