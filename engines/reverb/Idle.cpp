// The reverb engine asleep: silent input and nothing left in it that could reach the output.
//
// A sleeping engine skips the signal path but keeps everything that runs on regardless as if
// it ran: the smoothers, the control updates, the modulators, the shimmer and lo-fi phases, the
// lines' write positions. When input arrives it picks up at that very sample with every line
// cleared (reverb/Clearing.h), which is what its lines, silent as far back as a read can reach,
// would have held. Its output is then the same as that of an engine that never slept.

#include "engines/ReverbEngine.h"
#include "engines/reverb/ReverbInternals.h"

namespace talvex
{
using namespace reverb;

bool ReverbEngine::statesAreZero() const noexcept
{
    bool zero = tailEnergy == 0.0f && network.frozenBlend == 0.0f && shimmerOut == 0.0f &&
                shimmerHighPass.state == 0.0f && shimmerLowPass.ic1 == 0.0f && shimmerLowPass.ic2 == 0.0f;
    for (int c = 0; c < 2; ++c)
    {
        for (const auto* pole : { &input.highPass[c], &input.lowPass[c], &input.lowShelf[c],
                                  &input.highShelf[c], &earlyTone[c], &lateTone[c], &loFi.dcBlocker[c] })
            zero = zero && pole->state == 0.0f;
        for (int s = 0; s < 2; ++s)
            for (const auto* f : { &loFi.pre[c][s], &loFi.post[c][s] })
                zero = zero && f->ic1 == 0.0f && f->ic2 == 0.0f;
        zero = zero && loFi.held[c] == 0.0f;
    }
    for (int i = 0; i < numLines; ++i)
        zero = zero && network.lowSplit.state[i] == 0.0f && network.highSplit.state[i] == 0.0f;
    return zero;
}

bool ReverbEngine::canSleep() const noexcept
{
    // Freeze holds a tail on purpose, a mode change has its fades to run.
    if (!sleepAllowed || params.freeze || fadeDirection != 0 || targetMode() != currentMode ||
        lateClearer.active || preDelayClearer.active)
        return false;
    const bool linesSilent =
        preDelayQuiet >= preDelayReach && networkQuiet >= networkFresh.reach &&
        diffuserQuiet >= diffuserReach() &&
        (profile->shimmer <= 0.0f || shimmerQuiet >= shimmerFresh.reach) &&
        (profile->spreadFeedback <= 0.0f || spreadQuiet >= std::max (spreadDelay[0], spreadDelay[1]));
    return linesSilent && statesAreZero();
}

int ReverbEngine::diffuserReach() const noexcept
{
    int reach = 0;
    for (int s = 0; s < diffuserStageCount; ++s)
        reach = std::max ({ reach, diffusers[0][s].delaySamples, diffusers[1][s].delaySamples });
    return reach;
}

// Held frozen, the input writes zeros into the pre-delay lines; once they, the diffusers and the
// tones hold nothing else wherever a read reaches, the early taps, the swell taps, the tones and
// the diffusers give exact zeros.
bool ReverbEngine::frozenInputSilent() const noexcept
{
    return network.frozenBlend > 0.0f && preDelayQuiet >= preDelayReach && diffuserQuiet >= diffuserReach() &&
           earlyTone[0].state == 0.0f && earlyTone[1].state == 0.0f && lateTone[0].state == 0.0f &&
           lateTone[1].state == 0.0f;
}

void ReverbEngine::skipSilentInput (int count) noexcept
{
    std::fill_n (chunk.early[0], count, 0.0f);
    std::fill_n (chunk.early[1], count, 0.0f);
    std::fill_n (chunk.diffused[0], count, 0.0f);
    std::fill_n (chunk.diffused[1], count, 0.0f);
    for (int s = 0; s < diffuserStageCount; ++s)
        for (auto& channel : diffusers)
            channel[s].line.writeIndex = (channel[s].line.writeIndex + count) & channel[s].line.mask;
    diffuserQuiet = quietAfter (diffuserQuiet, false, count);
    inputSkipped = true;
}

void ReverbEngine::sleepChunk (float* left, float* right, int count) noexcept
{
    auto advance = [count] (DelayLine& line) { line.writeIndex = (line.writeIndex + count) & line.mask; };
    for (auto& line : preDelayLines)
        advance (line);
    for (int s = 0; s < diffuserStageCount; ++s)
        for (auto& channel : diffusers)
            advance (channel[s].line);
    kernels->idleModulators (modulators, count);
    network.writeIndex = (network.writeIndex + count) & network.mask;
    if (profile->shimmer > 0.0f)
    {
        advanceShimmerPhase (count);
        advance (shimmerLine);
    }
    if (profile->spreadFeedback > 0.0f)
        for (auto& line : spreadLines)
            advance (line);
    if (loFiRate > 0.0f)
    {
        bool hold[maxChunk]; // what is held is zero, and stays so
        kernels->loFiClock (loFiPhase, loFiRng, loFiRate, count, hold);
    }
    std::fill_n (left, count, 0.0f);
    std::fill_n (right, count, 0.0f);
}

void ReverbEngine::wake() noexcept
{
    asleep = false;
    for (auto* fresh : { &networkFresh, &preDelayFresh, &shimmerFresh, &spreadFresh[0], &spreadFresh[1] })
        fresh->clear();
    for (auto& channel : diffuserFresh)
        for (auto& fresh : channel)
            fresh.clear();
}
} // namespace talvex
