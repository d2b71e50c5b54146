// The modulators: sine LFOs and the random drift of the read delay.

#include "engines/delay/DelayInternals.h"

namespace talvex
{
using namespace delay;

// The value is taken before the phase moves, so the first call gives the sine at the start phase.
float delay::Lfo::next() noexcept
{
    const float value = sinTurns (phase);
    phase += increment;
    // One subtraction brings the phase back below 1 only while the increment stays under a whole
    // turn.
    if (phase >= 1.0f)
        phase -= 1.0f;
    return value;
}

void DelayEngine::modulationMs (float (&m)[2][maxChunk], int n) noexcept
{
    const auto& row = *profile;
    auto& chL = channels[0];
    auto& chR = channels[1];
    // The sources are pointers, so the kernel advances the channels' own LFO and drift states.
    const ModulationSources sources{ { &chL.wowLfo, &chR.wowLfo },
                                     { &chL.flutterLfo, &chR.flutterLfo },
                                     { &chL.drift, &chR.drift },
                                     row.wowMs,
                                     row.flutterMs,
                                     row.driftMs };
    kernels->modulation (sources, m, n);
}
} // namespace talvex
