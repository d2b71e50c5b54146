// The reverb engine: the input diffusers in front of the feedback delay network.

#include "engines/ReverbEngine.h"
#include "engines/reverb/ReverbInternals.h"

namespace talvex
{
using namespace reverb;

void ReverbEngine::diffuseChunk (int count) noexcept
{
    // AllpassStage::process stage by stage across the chunk.
    bool written = false;
    for (int s = 0; s < diffuserStageCount; ++s)
    {
        // AllpassStage::process, with the two lines' positions held in registers.
        float* data[2] = { diffusers[0][s].line.buffer.data(), diffusers[1][s].line.buffer.data() };
        const int mask = diffusers[0][s].line.mask;
        int write[2] = { diffusers[0][s].line.writeIndex, diffusers[1][s].line.writeIndex };
        const int back[2] = { diffusers[0][s].delaySamples - 1, diffusers[1][s].delaySamples - 1 };
        const float g = allpassGain;
        auto step = [&] (int c, int k, float delayed)
        {
            const float v = flushTiny (chunk.diffused[c][k] + g * delayed);
            write[c] = (write[c] + 1) & mask;
            data[c][write[c]] = v;
            written = written || v != 0.0f;
            chunk.diffused[c][k] = delayed - g * v;
        };
        // Until a stage has been written through since its last clear, its older slots read as 0:
        // those are not read at all (after a mode change they are far from anything cached).
        const int stale[2] = { diffuserFresh[0][s].staleSteps(), diffuserFresh[1][s].staleSteps() };
        const int young = std::clamp (std::max (stale[0], stale[1]), 0, count);
        for (int k = 0; k < young; ++k)
            for (int c = 0; c < 2; ++c)
                step (c, k, k >= stale[c] ? data[c][(write[c] - back[c]) & mask] : 0.0f);
        for (int k = young; k < count; ++k)
            for (int c = 0; c < 2; ++c)
                step (c, k, data[c][(write[c] - back[c]) & mask]);
        for (int c = 0; c < 2; ++c)
        {
            diffusers[c][s].line.writeIndex = write[c];
            diffuserFresh[c][s].advance (count);
        }
    }
    diffuserQuiet = quietAfter (diffuserQuiet, written, count);
}
} // namespace talvex
