// The reverb engine: the optional stages of a mode row: shimmer, spread and lo-fi.

#include "engines/ReverbEngine.h"
#include "engines/reverb/ReverbInternals.h"

namespace talvex
{
using namespace reverb;

void ReverbEngine::advanceShimmerPhase (int count) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        shimmerPhase += shimmerPhaseStep;
        if (shimmerPhase >= 1.0f)
            shimmerPhase -= 1.0f;
    }
}

void ReverbEngine::processShimmer (float lateL, float lateR) noexcept
{
    const float shifted = shimmerLowPass.processSample ((lateL + lateR) * 0.5f).low;
    shimmerLine.write (shifted);
    shimmerFresh.advance (1);
    shimmerQuiet = quietAfter (shimmerQuiet, shifted != 0.0f, 1);
    advanceShimmerPhase (1);
    const float p2 = shimmerPhase >= 0.5f ? shimmerPhase - 0.5f : shimmerPhase + 0.5f;
    // Each head's delay shrinks by one sample per sample: an octave up.
    // DelayLine::readLinear, with the slots older than the last clear as zero until written through.
    const int fresh = shimmerFresh.writtenThrough() ? shimmerFresh.reach : shimmerFresh.count;
    auto read = [&] (float d)
    {
        const int i = (int)d;
        const float f = d - (float)i;
        const float x = i < fresh ? shimmerLine.read (i) : 0.0f;
        const float y = i + 1 < fresh ? shimmerLine.read (i + 1) : 0.0f;
        return x + (y - x) * f;
    };
    const float a = read ((1.0f - shimmerPhase) * shimmerWindow + 1.0f);
    const float b = read ((1.0f - p2) * shimmerWindow + 1.0f);
    const float fade = std::abs (2.0f * shimmerPhase - 1.0f);
    const float o = a * (1.0f - fade) + b * fade;
    shimmerOut = flushTiny (o - shimmerHighPass.process (o));
}

void ReverbEngine::processSpread (int count) noexcept
{
    const float g = profile->spreadFeedback;
    const float norm = std::sqrt (1.0f - g * g);
    bool written = false;
    for (int c = 0; c < 2; ++c)
    {
        const int stale = spreadFresh[c].staleSteps(); // older slots read as 0 after a clear
        for (int k = 0; k < count; ++k)
        {
            const float delayed = k >= stale ? spreadLines[c].read (spreadDelay[c] - 1) : 0.0f;
            const float w = flushTiny (g * delayed + chunk.out[c][k]);
            spreadLines[c].write (w);
            written = written || w != 0.0f;
            chunk.out[c][k] = w * norm;
        }
        spreadFresh[c].advance (count);
    }
    spreadQuiet = quietAfter (spreadQuiet, written, count);
}

void ReverbEngine::processLoFi (int count) noexcept
{
    bool hold[maxChunk];
    kernels->loFiClock (loFiPhase, loFiRng, loFiRate, count, hold);
    kernels->loFi (loFi, hold, count, chunk.out[0], chunk.out[1]);
}
} // namespace talvex
