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
    // release towards it" is the larger of the two. Being >= 0, one range check catches the tiny
    // (flushed to 0), the infinite and the NaN results together. No branch: on program material
    // the decision flips from sample to sample.
    auto followEnvelope = [this] (float peak) noexcept
    {
        const float next = std::max (peak, peak + (envelope - peak) * envReleaseCoef);
        envelope = next >= 1.0e-20f && next <= std::numeric_limits<float>::max() ? next : 0.0f;
    };

    if (amount <= 0.0f && gainReductionDb == 0.0f)
    {
        // Nothing to duck and nothing left to release: the target stays at 0 dB and the wet pair
        // at unit gain, so only the envelope needs to run on.
        for (int i = 0; i < numSamples; ++i)
            followEnvelope (std::max (std::abs (dryLeft[i]), std::abs (dryRight[i])));
        gain = 1.0f;
        return;
    }

    constexpr float decibelsToNepers = 0.11512925f; // ln 10 / 20
    float g = gainReductionDb;

    for (int i = 0; i < numSamples; ++i)
    {
        followEnvelope (std::max (std::abs (dryLeft[i]), std::abs (dryRight[i])));

        // 1 + level in dBFS / 40: -40 dBFS and below give 0, 0 dBFS and above 1.
        const float level = std::clamp (1.0f + 0.5f * std::log10 (std::max (envelope, 1.0e-9f)), 0.0f, 1.0f);
        const float target = -24.0f * amount * level;
        const float coefficient = g > target ? attackCoef : releaseCoef;
        g = target + (g - target) * coefficient;
        g = g > -1.0e-5f ? 0.0f : g;

        const float linear = g == 0.0f ? 1.0f : std::exp (g * decibelsToNepers);
        gain = linear;
        wetLeft[i] *= linear;
        wetRight[i] *= linear;
    }

    gainReductionDb = g;
}
} // namespace talvex
