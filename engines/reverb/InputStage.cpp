// The reverb engine: input filters, colour and the pre-delay lines.

#include "engines/ReverbEngine.h"
#include "engines/reverb/ReverbInternals.h"

namespace talvex
{
using namespace reverb;

// Uses the chunk kernel with a count of 1, each argument serving as an array of one, so both
// routes share the same filter states.
void ReverbEngine::processInput (float inLeft, float inRight, float lowColor, float highColor,
                                 float freeze) noexcept
{
    float y[2];
    kernels->filterInput (input, &inLeft, &inRight, &lowColor, &highColor, &freeze, 1, &y[0], &y[1]);
    preDelayLines[0].write (y[0]);
    preDelayLines[1].write (y[1]);
    preDelayFresh.advance (1);
    // One quiet count covers both lines, so sound in either channel counts.
    preDelayQuiet = quietAfter (preDelayQuiet, y[0] != 0.0f || y[1] != 0.0f, 1);
}

void ReverbEngine::processInputChunk (const float* left, const float* right, int count) noexcept
{
    kernels->filterInput (input, left, right, chunk.lowColor, chunk.highColor, chunk.freeze, count,
                          chunk.preDelayIn[0], chunk.preDelayIn[1]);
    bool written = false;
    for (int c = 0; c < 2; ++c)
    {
        auto& line = preDelayLines[c];
        for (int k = 0; k < count; ++k)
        {
            line.write (chunk.preDelayIn[c][k]);
            written = written || chunk.preDelayIn[c][k] != 0.0f;
        }
    }
    preDelayQuiet = quietAfter (preDelayQuiet, written, count);
    // Taken before the advance because the tap reads count from the chunk's first sample. With 100
    // fresh samples, a tap 103 back reads zero for samples 0 to 2 and real input from sample 3;
    // the advanced count would let it read slots from before the clear.
    chunkPreDelayFresh = preDelayFresh.count;
    preDelayFresh.advance (count);
}
} // namespace talvex
