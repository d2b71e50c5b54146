// The reverb engine: the input diffusers in front of the feedback delay network.

#include "engines/ReverbEngine.h"
#include "engines/reverb/ReverbInternals.h"

namespace talvex
{
using namespace reverb;

void ReverbEngine::diffuseChunk (int count) noexcept
{
    // AllpassStage::process stage by stage across the chunk.
    for (int s = 0; s < diffuserStageCount; ++s)
    {
        // AllpassStage::process, with the two lines' positions held in registers.
        float* data[2] = { diffusers[0][s].line.buffer.data(), diffusers[1][s].line.buffer.data() };
        const int mask = diffusers[0][s].line.mask;
        int write[2] = { diffusers[0][s].line.writeIndex, diffusers[1][s].line.writeIndex };
        const int back[2] = { diffusers[0][s].delaySamples - 1, diffusers[1][s].delaySamples - 1 };
        // Until a stage has been written through since its last clear, its older slots read as 0.
        const int stale[2] = { diffuserFresh[0][s].staleSteps(), diffuserFresh[1][s].staleSteps() };
        const float g = allpassGain;
        for (int k = 0; k < count; ++k)
            for (int c = 0; c < 2; ++c)
            {
                const float delayed = k >= stale[c] ? data[c][(write[c] - back[c]) & mask] : 0.0f;
                const float v = flushTiny (chunk.diffused[c][k] + g * delayed);
                write[c] = (write[c] + 1) & mask;
                data[c][write[c]] = v;
                chunk.diffused[c][k] = delayed - g * v;
            }
        for (int c = 0; c < 2; ++c)
        {
            diffusers[c][s].line.writeIndex = write[c];
            diffuserFresh[c][s].advance (count);
        }
    }
}
} // namespace talvex
