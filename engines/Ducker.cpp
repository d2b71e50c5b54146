#include "engines/Ducker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace talvex
{
namespace
{
    float clampUnit (float value) noexcept
    {
        return value >= 0.0f ? std::min (value, 1.0f) : 0.0f;
    }
} // namespace

void Ducker::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    envReleaseCoef = std::exp (-50.0f / (float)sampleRate);
    amount = clampUnit (amount);
    shape = clampUnit (shape);
    updateCoefficients();
    envelope = 0.0f;
    gainReductionDb = 0.0f;
    gain = 1.0f;
}

void Ducker::reset() noexcept
{
    gain = 1.0f;
    envelope = 0.0f;
    gainReductionDb = 0.0f;
}

void Ducker::setParameters (float newAmount, float newShape) noexcept
{
    amount = clampUnit (newAmount);
    shape = clampUnit (newShape);
    updateCoefficients();
}

void Ducker::updateCoefficients() noexcept
{
    const auto fs = (float)sampleRate;
    attackCoef = std::exp (-1000.0f / ((50.0f - 49.0f * shape) * fs));
    releaseCoef = std::exp (-1000.0f / ((800.0f - 760.0f * shape) * fs));
}

void Ducker::process (const float* dryLeft, const float* dryRight, float* wetLeft, float* wetRight,
                      int numSamples) noexcept
{
    // The envelope never falls below the new peak, so "take the peak if it is higher, else
    // release towards it" is the larger of the two; no branch, as on program material the
    // decision flips from sample to sample. Being >= 0, one range check catches the tiny (flushed
    // to 0), the infinite and the NaN results together.
    // peak + (env - peak) c, rearranged as env c + peak (1 - c) so that the chain from one
    // sample to the next is one step shorter.
    const float c = envReleaseCoef;
    const float oneMinusC = 1.0f - c;
    auto nextEnvelope = [c, oneMinusC] (float env, const float* l, const float* r, int i) noexcept
    {
        const float peak = std::max (std::abs (l[i]), std::abs (r[i]));
        return std::max (peak, env * c + peak * oneMinusC);
    };
    auto repaired = [] (float env) noexcept
    { return env >= 1.0e-20f && env <= std::numeric_limits<float>::max() ? env : 0.0f; };

    float env = envelope;

    if (amount <= 0.0f && gainReductionDb == 0.0f)
    {
        // Nothing to duck and nothing left to release: the target stays at 0 dB and the wet pair
        // at unit gain, so only the envelope runs on, repaired once at the end (until then no
        // level is read from it).
        for (int i = 0; i < numSamples; ++i)
            env = nextEnvelope (env, dryLeft, dryRight, i);
        envelope = repaired (env);
        gain = 1.0f;
        return;
    }

    constexpr float decibelsToNepers = 0.11512925f; // ln 10 / 20
    float g = gainReductionDb;
    float linear = gain;

    for (int i = 0; i < numSamples; ++i)
    {
        env = repaired (nextEnvelope (env, dryLeft, dryRight, i));

        // 1 + level in dBFS / 40: -40 dBFS and below give 0, 0 dBFS and above 1.
        const float level = std::clamp (1.0f + 0.5f * std::log10 (std::max (env, 1.0e-9f)), 0.0f, 1.0f);
        const float target = -24.0f * amount * level;
        const float coefficient = g > target ? attackCoef : releaseCoef;
        g = target + (g - target) * coefficient;
        g = g > -1.0e-5f ? 0.0f : g;

        linear = g == 0.0f ? 1.0f : std::exp (g * decibelsToNepers);
        wetLeft[i] *= linear;
        wetRight[i] *= linear;
    }

    envelope = env;
    gain = linear;
    gainReductionDb = g;
}
} // namespace talvex
