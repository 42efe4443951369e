#include "HeadSizeChoice.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
#if JUCE_DSP_USE_STATIC_FFTW || JUCE_DSP_USE_SHARED_FFTW
constexpr bool slowTransforms = false;
#else
// The framework's own FFT transforms the whole complex spectrum in scalar code, several times
// slower than FFTW.
constexpr bool slowTransforms = true;
#endif

// With slow transforms a tail's extra ones pay for themselves only once the response is much
// longer than a block.
constexpr int uniformUpToBlocks = slowTransforms ? 64 : 16;

// A tail of 8192 transforms 16384 points; beyond that the framework's own FFT takes its scratch
// space from the heap, on the audio thread. Longer heads gain little anyway.
constexpr int largestHead = 8192;

/** True when the tail's two transforms of twice the head's size, about 2 head log2 (2 head)
    butterflies, cost no more than the response's multiply-adds, about one per sample of it, that
    land in the same block.
*/
bool transformsFitTheBurst (int head, int responseLength)
{
    const auto points = 2.0 * head;
    return points * std::log2 (points) <= responseLength;
}
} // namespace

int chooseHeadSize (int responseLength, int maximumBlockSize)
{
    const auto block = juce::nextPowerOfTwo (juce::jmax (1, maximumBlockSize));

    if ((double) responseLength <= uniformUpToBlocks * (double) block)
        return 0;

    // Per sample the head costs about head / block multiply-adds per bin and the tail about
    // length / head: their sum is smallest for a head of sqrt (length * block), rounded up to the
    // power of two that the framework would round it to anyway.
    const auto balanced = std::sqrt ((double) responseLength * block);
    auto head = balanced >= largestHead ? largestHead : juce::nextPowerOfTwo ((int) std::ceil (balanced));

    // The tail does all its work in one block out of every head-size samples. With slow
    // transforms a long head would make that block's transforms costlier than its multiply-adds
    // and the block several times as costly as a uniform one: halve the head until they fit.
    if (slowTransforms)
        while (head > 2 * block && ! transformsFitTheBurst (head, responseLength))
            head /= 2;

    return head;
}
