#include "engines/Ducker.h"

#include <algorithm>
#include <cmath>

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
    float g = gainReductionDb;

    for (int i = 0; i < numSamples; ++i)
    {
        const float peak = std::max (std::abs (dryLeft[i]), std::abs (dryRight[i]));

        if (peak >= envelope)
        {
            envelope = peak;
        }
        else
        {
            envelope = peak + (envelope - peak) * envReleaseCoef;
            if (std::abs (envelope) < 1.0e-20f)
                envelope = 0.0f;
        }
        if (!std::isfinite (envelope))
            envelope = 0.0f;

        // 1 + level in dBFS / 40: -40 dBFS and below give 0, 0 dBFS and above 1.
        const float level = std::clamp (1.0f + 0.5f * std::log10 (std::max (envelope, 1.0e-9f)), 0.0f, 1.0f);
        const float target = -24.0f * amount * level;
        const float coefficient = g > target ? attackCoef : releaseCoef;
        g = target + (g - target) * coefficient;

        float linear = 1.0f;
        if (g > -1.0e-5f)
            g = 0.0f;
        else
            linear = std::pow (10.0f, g / 20.0f);

        gain = linear;
        wetLeft[i] *= linear;
        wetRight[i] *= linear;
    }

    gainReductionDb = g;
}
} // namespace talvex
