#include "CDSPResampler.h"

namespace r8b
{

class CDSPResampler::Impl
{
public:
    std::vector<double> output;
};

CDSPResampler::CDSPResampler (double, double, int, double, double, EDSPFilterPhaseResponse)
    : impl (std::make_unique<Impl>())
{
}

CDSPResampler::~CDSPResampler() = default;

int CDSPResampler::process (double*, int, double*& output)
{
    output = impl->output.data();
    return 0;
}

} // namespace r8b
