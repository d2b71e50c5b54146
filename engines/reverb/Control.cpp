// The reverb engine: parameter smoothers and the control-rate update every 16 samples.

#include "engines/ReverbEngine.h"
#include "engines/reverb/ReverbInternals.h"

namespace talvex
{
using namespace reverb;

void ReverbEngine::updateTargets() noexcept
{
    const float size = clampOrLow (params.size, 0.0f, 1.0f);
    smoothers[preDelaySmoother].target = clampOrLow (params.preDelayMs, 0.0f, 500.0f) * samplesPerMs;
    if (size != targetKeySize)
    {
        targetKeySize = size;
        sizeFactorTarget = std::exp2 (2.0f * size - 1.0f);
    }
    smoothers[sizeSmoother].target = sizeFactorTarget;
    smoothers[depthSmoother].target = clampOrLow (params.depth, 0.0f, 1.0f);
    const float timeSeconds = clampOrLow (params.timeSeconds, 0.2f, 75.0f);
    if (timeSeconds != targetKeyTime)
    {
        targetKeyTime = timeSeconds;
        logTimeTarget = std::log (timeSeconds);
    }
    smoothers[decaySmoother].target = logTimeTarget;
    smoothers[freezeSmoother].target = params.freeze ? 1.0f : 0.0f;
    smoothers[lowColorSmoother].target = clampOrLow (params.lowColor, -1.0f, 1.0f);
    smoothers[highColorSmoother].target = clampOrLow (params.highColor, -1.0f, 1.0f);
    smoothers[diffusionSmoother].target = clampOrLow (params.diffusion, 0.0f, 1.0f);
    smoothers[modulationSmoother].target = clampOrLow (params.modulation, 0.0f, 1.0f);
}

void ReverbEngine::snapSmoothers() noexcept
{
    updateTargets();
    for (auto& s : smoothers)
        s.snap();
    updateControl();
}

void ReverbEngine::updateFreezeHold (float freeze, float size) noexcept
{
    if (freeze < 0.999f)
    {
        holdCountdown = -1.0f;
        holdGain = 0.0f;
        holdIntegral = 0.0f;
        return;
    }
    const float sr = (float)sampleRate;
    if (holdCountdown < 0.0f)
    {
        // Wait for the last unfrozen input to reach the network, plus 0.6 s.
        holdReference = 0.0f;
        holdCountdown = (size * profile->lateStartMs + 25.0f + profile->swellMs) * samplesPerMs +
                        smoothers[preDelaySmoother].current + 0.6f * sr + 1.0f;
    }
    if (holdCountdown > 0.0f)
    {
        holdCountdown = std::max (holdCountdown - (float)controlInterval, 0.0f);
        holdReference = tailEnergy;
        holdEnergy = tailEnergy;
        return;
    }
    // The hold follows the tail's energy over seconds, not its beating from moment to moment: a
    // gain that rose and fell with that would keep moving energy between the tail's modes, and
    // tilt the tail towards its lowest ones and one channel.
    holdEnergy = flushTiny (holdEnergy + (tailEnergy - holdEnergy) * holdEnergyCoefficient);
    if (holdReference >= 1.0e-12f && holdEnergy >= 1.0e-15f)
    {
        const float r = 0.5f * std::log (holdReference / holdEnergy);
        holdIntegral = std::clamp (holdIntegral + r * 4.0f / sr, -0.5f, 0.05f);
        holdGain = std::clamp (holdIntegral + r, -0.5f, 0.05f);
    }
}

// Held frozen, the tail would turn into its least lossy modes: the cubic reads lose the more the
// higher the frequency (a 2 kHz component at 48 kHz about 6e-5 of its level at every pass, 8 kHz
// over 1 %), and one gain on everything makes up for the highs by raising the lows, until only a
// sub-audio drone is left. So once the hold takes over, the reads cross over within 100 ms into
// allpass reads, which keep every frequency's level, and each line's read passes a high-pass
// that takes out what lies below the audio band: everything under 20 Hz loses 2 dB a second for
// the first 30 s, which clears what the tail held there, and at least 0.5 dB a second from then
// on, while 30 Hz loses about 3 dB an hour, 44 Hz under 0.1 dB, whatever the lines' lengths. The
// matrix spreads each part of the tail over all lines at each pass, so one response, set for the
// lines' mean length, serves them all.
void ReverbEngine::updateFrozenReads (float freeze, float size) noexcept
{
    const float sr = (float)sampleRate;
    const float step = (float)controlInterval / (frozenCrossfadeSeconds * sr);
    if (freeze >= 0.999f && holdCountdown == 0.0f)
        network.frozenBlend = std::min (network.frozenBlend + step, 1.0f);
    else if (network.frozenBlend > 0.0f)
    {
        network.frozenBlend = std::max (network.frozenBlend - step, 0.0f);
        if (network.frozenBlend == 0.0f)
            clearFrozenReads();
    }

    if (network.frozenBlend == 0.0f)
        return;
    // The sections' states pass flushTiny here, which is often enough: 16 samples cannot take a
    // value of 1e-20 down to where floats lose their precision.
    for (auto* states : { &network.guardIc1, &network.guardIc2 })
        for (auto& section : *states)
            for (auto& state : section)
                state = flushTiny (state);

    const bool clearing = (double)frozenUpdates * controlInterval < frozenGuardClearingSeconds * sampleRate;
    frozenUpdates += clearing ? 1 : 0;
    const double dbPerSecond = clearing ? frozenGuardClearingDbPerSecond : frozenGuardDbPerSecond;
    if (size == guardKeySize && dbPerSecond == guardKeyDbPerSecond)
        return;
    guardKeySize = size;
    guardKeyDbPerSecond = dbPerSecond;
    double meanLength = 0.0;
    for (int i = 0; i < numLines; ++i)
        meanLength += (double)(size * network.lineDelay[i] + 1.0f) / numLines;
    const double lossDb = dbPerSecond * meanLength / sampleRate;
    FrozenGuardSection sections[frozenGuardSections];
    designFrozenGuard (sampleRate, -std::expm1 (-lossDb * (std::log (10.0) / 10.0)), sections);
    for (int s = 0; s < frozenGuardSections; ++s)
    {
        network.guardG[s] = sections[s].g;
        network.guardGPlusK[s] = sections[s].gPlusK;
        network.guardA2[s] = sections[s].a2;
        network.guardK[s] = sections[s].k;
        network.guardLowLoss[s] = sections[s].lowLoss;
    }
}

void ReverbEngine::updateControl() noexcept
{
    const float sr = (float)sampleRate;
    const float decay = smoothers[decaySmoother].current;
    const float freeze = smoothers[freezeSmoother].current;
    const float size = smoothers[sizeSmoother].current;
    const float depth = smoothers[depthSmoother].current;
    const float lowColor = smoothers[lowColorSmoother].current;
    const float highColor = smoothers[highColorSmoother].current;
    const float diffusion = smoothers[diffusionSmoother].current;
    const float modulation = smoothers[modulationSmoother].current;

    updateFreezeHold (freeze, size);
    updateFrozenReads (freeze, size);
    // Held fully frozen, no band decays: the band splits rest, and start again from zero.
    const bool damped = !(freeze == 1.0f && network.frozenBlend > 0.0f);
    if (!damped && network.damped)
    {
        std::fill (std::begin (network.lowSplit.state), std::end (network.lowSplit.state), 0.0f);
        std::fill (std::begin (network.highSplit.state), std::end (network.highSplit.state), 0.0f);
    }
    network.damped = damped;

    const float key[numDerivedInputs] = { decay,     freeze,    size,       depth,   lowColor,
                                          highColor, diffusion, modulation, holdGain };
    if (derivedValid && std::equal (std::begin (key), std::end (key), std::begin (derivedKey)))
    {
        renormaliseOscillators();
        return;
    }
    std::copy (std::begin (key), std::end (key), std::begin (derivedKey));
    derivedValid = true;

    const auto& row = *profile;
    const float decaySeconds = std::exp (decay) * row.decayScale;
    const float k = lnOneThousandth / (sr * decaySeconds) * (1.0f - freeze);
    const float lowBand = std::clamp (std::exp2 (lowColor) * row.lowDecay, 0.1f, 4.0f);
    const float highBand = std::clamp (std::exp2 (1.2f * highColor) * row.highDecay, 0.05f, 2.0f);
    const float loopExponent = k + holdGain / sr;
    for (int i = 0; i < numLines; ++i)
    {
        const float len = size * network.lineDelay[i] + 1.0f; // the 1 is the write step
        network.lineGain[i] = std::exp (len * loopExponent);
        // Frozen, k is 0 and both factors e^0.
        network.lowFactor[i] = k == 0.0f ? 1.0f : std::exp (len * k * (1.0f / lowBand - 1.0f));
        network.highFactor[i] = k == 0.0f ? 1.0f : std::exp (len * k * (1.0f / highBand - 1.0f));
    }

    shimmerSend = (1.0f - freeze) * row.shimmer;
    network.feedbackScale = std::sqrt (1.0f - shimmerSend * shimmerSend);

    if (depth != toneKeyDepth)
    {
        toneKeyDepth = depth;
        const float toneHz = limitHz (20000.0f * std::pow (0.2f, depth), 1.0f, sr);
        earlyTone[0].setCutoff (toneHz, sampleRate);
        for (auto* tone : { &earlyTone[1], &lateTone[0], &lateTone[1] })
        {
            tone->pole = earlyTone[0].pole;
            tone->inputGain = earlyTone[0].inputGain;
        }
    }

    allpassGain = std::min (2.0f * row.diffusionScale * diffusion, 0.85f);
    // Depth moves energy from the early to the late part.
    earlyGain = std::exp2 ((0.5f - depth) * 1.6f) * row.erLevel * row.outputLevel;
    lateGain = std::exp2 ((depth - 0.5f) * 0.8f) * row.outputLevel;
    networkInputGain = 0.35f / std::sqrt (0.35f * decaySeconds + 1.0f); // longer decays, quieter input
    network.modDepthSamples =
        std::min (2.0f * samplesPerMs * row.modDepthMs * modulation, 0.45f * minLineDelay * size);

    for (int i = 0; i < numLines; ++i)
    {
        network.lineInputGain[i] = networkInputGain * fdnInputSigns[i];
        network.lineShimmerGain[i] = shimmerSend * shimmerInputSigns[i];
    }

    renormaliseOscillators();
}
} // namespace talvex
