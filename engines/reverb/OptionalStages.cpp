// The reverb engine: the optional stages of a mode row: shimmer, spread and lo-fi.

#include "engines/ReverbEngine.h"
#include "engines/reverb/ReverbInternals.h"

namespace talvex
{
using namespace reverb;

void ReverbEngine::processShimmer (float lateL, float lateR) noexcept
{
    shimmerLine.write (shimmerLowPass.processSample ((lateL + lateR) * 0.5f).low);
    shimmerPhase += shimmerPhaseStep;
    if (shimmerPhase >= 1.0f)
        shimmerPhase -= 1.0f;
    const float p2 = shimmerPhase >= 0.5f ? shimmerPhase - 0.5f : shimmerPhase + 0.5f;
    // Each head's delay shrinks by one sample per sample: an octave up.
    const float a = shimmerLine.readLinear ((1.0f - shimmerPhase) * shimmerWindow + 1.0f);
    const float b = shimmerLine.readLinear ((1.0f - p2) * shimmerWindow + 1.0f);
    const float fade = std::abs (2.0f * shimmerPhase - 1.0f);
    const float o = a * (1.0f - fade) + b * fade;
    shimmerOut = flushTiny (o - shimmerHighPass.process (o));
}

void ReverbEngine::processSpread (int count) noexcept
{
    const float g = profile->spreadFeedback;
    const float norm = std::sqrt (1.0f - g * g);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < count; ++k)
        {
            const float delayed = spreadLines[c].read (spreadDelay[c] - 1);
            const float w = flushTiny (g * delayed + chunk.out[c][k]);
            spreadLines[c].write (w);
            chunk.out[c][k] = w * norm;
        }
}

void ReverbEngine::processLoFi (int count) noexcept
{
    bool hold[maxChunk];
    for (int k = 0; k < count; ++k)
    {
        // The hold rate wanders between 0.7 and 1.3 times the row's rate.
        loFiPhase += (0.7f + 0.6f * xorshiftUnit (loFiRng)) * loFiRate;
        hold[k] = loFiPhase >= 1.0f;
        if (hold[k])
            loFiPhase -= 1.0f;
    }
    kernels->loFi (loFi, hold, count, chunk.out[0], chunk.out[1]);
}
} // namespace talvex
