#include "engines/Ducker.h"

#include "engines/DspBlocks.h"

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

    float peakOf (const float* left, const float* right, int i) noexcept
    {
        return std::max (std::abs (left[i]), std::abs (right[i]));
    }

    // "Take the peak if it is higher, else release towards it" is the larger of the two, as the
    // release never falls below the peak; no branch, since on program material the decision flips
    // from sample to sample. peak + (env - peak) c is written env c + peak (1 - c), so the chain
    // from one sample to the next is one step shorter.
    float envelopeStep (float env, float peak, float c, float oneMinusC) noexcept
    {
        return std::max (peak, env * c + peak * oneMinusC);
    }

    // The envelope is >= 0, so one range check catches the tiny (flushed to 0), the infinite and
    // the NaN values together.
    float repaired (float env) noexcept
    {
        return env >= 1.0e-20f && env <= std::numeric_limits<float>::max() ? env : 0.0f;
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
    // The time constants follow the shape alone (and the rate, which prepare takes care of).
    if (const float s = clampUnit (newShape); s != shape)
    {
        shape = s;
        updateCoefficients();
    }
}

void Ducker::updateCoefficients() noexcept
{
    const auto fs = (float)sampleRate;
    attackCoef = std::exp (-1000.0f / ((50.0f - 49.0f * shape) * fs));
    releaseCoef = std::exp (-1000.0f / ((800.0f - 760.0f * shape) * fs));
}

float Ducker::followEnvelopeOnly (float env, const float* dryLeft, const float* dryRight,
                                  int numSamples) const noexcept
{
    // A run of samples maps the envelope before it to the one after it as e -> max (a, b + k e),
    // and two such maps compose into another one. So four runs are summed up side by side, with
    // four independent chains instead of one, and joined in order at the end: the same envelope
    // as sample by sample, up to rounding.
    const float c = envReleaseCoef;
    const float oneMinusC = 1.0f - c;
    constexpr int runs = 4;
    const int runLength = numSamples / runs;

    float a[runs] = {}, b[runs] = {}; // the empty run: e -> max (0, e), which is e for e >= 0
    float k = 1.0f;
    for (int i = 0; i < runLength; ++i)
    {
        for (int r = 0; r < runs; ++r)
        {
            const int at = r * runLength + i;
            const float peak = peakOf (dryLeft, dryRight, at);
            a[r] = envelopeStep (a[r], peak, c, oneMinusC);
            b[r] = b[r] * c + peak * oneMinusC;
        }
        k *= c;
    }
    for (int r = 0; r < runs; ++r)
        env = std::max (a[r], b[r] + k * env);

    for (int i = runs * runLength; i < numSamples; ++i)
        env = envelopeStep (env, peakOf (dryLeft, dryRight, i), c, oneMinusC);
    return env;
}

void Ducker::process (const float* dryLeft, const float* dryRight, float* wetLeft, float* wetRight,
                      int numSamples) noexcept
{
    if (envelope == 0.0f && gainReductionDb == 0.0f && holdsOnlyZeros (dryLeft, dryRight, numSamples))
    {
        // At rest and keyed by silence: a zero key keeps a zero envelope at zero, so the target
        // stays at 0 dB, the reduction with it and the gain at 1. Nothing would change.
        gain = 1.0f;
        return;
    }

    const float c = envReleaseCoef;
    const float oneMinusC = 1.0f - c;
    float env = envelope;

    if (amount <= 0.0f && gainReductionDb == 0.0f)
    {
        // Nothing to duck and nothing left to release: the target stays at 0 dB and the wet pair
        // at unit gain, so only the envelope runs on, repaired once at the end (until then no
        // level is read from it).
        envelope = repaired (followEnvelopeOnly (env, dryLeft, dryRight, numSamples));
        gain = 1.0f;
        return;
    }

    constexpr float decibelsToNepers = 0.11512925f; // ln 10 / 20
    float g = gainReductionDb;
    float linear = gain;

    for (int i = 0; i < numSamples; ++i)
    {
        env = repaired (envelopeStep (env, peakOf (dryLeft, dryRight, i), c, oneMinusC));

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
