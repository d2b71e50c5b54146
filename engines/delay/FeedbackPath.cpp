// The feedback path: input clean-up, feedback gain and the cross-feed of ping-pong.

#include "engines/delay/DelayInternals.h"

namespace talvex
{
using namespace delay;

void DelayEngine::crossFeed (const float* left, const float* right, const float (&fbRead)[2][maxChunk],
                             const float* feedback, const float* pingPong, float (&lineIn)[2][maxChunk],
                             int length) noexcept
{
    for (int j = 0; j < length; ++j)
    {
        const float inL = sanitiseSample (left[j]);
        const float inR = sanitiseSample (right[j]);
        const float fbL = fbRead[0][j] * feedback[j];
        const float fbR = fbRead[1][j] * feedback[j];
        // At full ping-pong the left line takes the mono input and the right echo, the right
        // line only the left echo.
        const float straightL = inL + fbL;
        const float pongL = (inL + inR) * 0.5f + fbR;
        lineIn[0][j] = straightL + (pongL - straightL) * pingPong[j];
        const float straightR = inR + fbR;
        lineIn[1][j] = straightR + (fbL - straightR) * pingPong[j];
    }
}

} // namespace talvex
