// The control-rate update (every 16 samples) and the parameter smoothers.

#include "engines/delay/DelayInternals.h"

namespace talvex
{
using namespace delay;

// Each call shrinks the remaining distance to the target by the coefficient: with 0.5, a glide
// from 1 to 0 passes 0.5, then 0.25.
float DelayEngine::DelaySmoother::next() noexcept
{
    if (current == target) // settled: the step below would change nothing
        return current;
    const float d = (current - target) * coefficient;
    // Landing exactly on the target within 1e-7 matters: glide and sleepsQuietly test for
    // equality, not nearness.
    current = std::abs (d) < 1.0e-7f ? target : target + d;
    return current;
}

void DelayEngine::updateControl() noexcept
{
    // Reloaded here because sleepQuietly sizes its next run from the countdown straight after this
    // call.
    controlCountdown = controlInterval;

    // The cut-offs glide in octaves, so 10 stands for 1024 Hz and 11 for 2048 Hz.
    const float lowLog2 = lowCutSmoother.next();
    const float highLog2 = highCutSmoother.next();

    // Both channels share the cut-offs; recompute only while a smoother still moves.
    if (lowLog2 != appliedLowCutLog2 || highLog2 != appliedHighCutLog2)
    {
        appliedLowCutLog2 = lowLog2;
        appliedHighCutLog2 = highLog2;
        const float lowHz = std::exp2 (lowLog2);
        const float highHz = std::exp2 (highLog2);
        // Leaves out ic1 and ic2, the filter's running state, which must stay separate for each
        // channel.
        const auto copyCoefficients = [] (StateVariableFilter& to, const StateVariableFilter& from)
        {
            to.g = from.g;
            to.k = from.k;
            to.a1 = from.a1;
            to.a2 = from.a2;
            to.a3 = from.a3;
        };
        channels[0].lowCutFilter.setup (sampleRate, lowHz, cutFilterQ);
        channels[0].highCutFilter.setup (sampleRate, highHz, cutFilterQ);
        copyCoefficients (channels[1].lowCutFilter, channels[0].lowCutFilter);
        copyCoefficients (channels[1].highCutFilter, channels[0].highCutFilter);
    }

    if (profile->usesPitchShifter())
    {
        for (int c = 0; c < 2; ++c)
        {
            auto& ch = channels[c];
            const float m =
                profile->pitchLfoCents > 0.0f ? ch.pitchLfo.next() * profile->pitchLfoCents : 0.0f;
            const float cents = c == 0 ? profile->pitchCentsLeft : profile->pitchCentsRight;
            // 1200 cents double the ratio; 0 cents give 1, where idlePitchHeads moves the heads by
            // nothing.
            ch.pitchRatio = std::exp2 ((cents + m) / 1200.0f);
        }
    }
}
} // namespace talvex
