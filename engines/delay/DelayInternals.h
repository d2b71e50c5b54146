#pragma once

// Shared by the delay engine's stage files only: constants and small helpers.

#include "engines/DelayEngine.h"
#include "engines/delay/Kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace talvex::delay
{
inline constexpr float pi = 3.14159265358979f;
inline constexpr float twoPi = 6.28318530717959f;
inline constexpr double piDouble = 3.14159265358979323846;
inline constexpr int controlInterval = 16;
inline constexpr int phaserInterval = 4;
inline constexpr uint32_t scramblerSeed = 0x5C2A9E17u;
inline constexpr float cutFilterQ = 0.7071f;

/** std::floor for |x| < 2^31, without the library call that baseline x86-64 makes for it. */
inline float floorSmall (float x) noexcept
{
    const float t = (float)(int)x;
    return t > x ? t - 1.0f : t;
}

inline float fractionalPart (float x) noexcept
{
    return x - floorSmall (x);
}

/** x - floor (x) for a phase that has just moved by less than a cycle (-1 <= x < 2). */
inline float wrapUnit (float x) noexcept
{
    if (x >= 1.0f)
        return x - 1.0f;
    if (x < 0.0f)
        return x + 1.0f;
    return x;
}

/** n steps of phase = wrapUnit (phase + step), bit for bit, for a phase in [0, 1). While the phase
    stays within one binade every sum rounds to the phase plus the same whole number of ulps, so
    the steps are counted at once; where it could leave the binade (or wrap), or a sum would fall
    on a tie, the steps are taken one by one. */
inline float wrapUnitSteps (float phase, float step, int n) noexcept
{
    // Read off the bits, which is cheaper than the library's frexp for the few steps of a run.
    std::uint32_t bits;
    std::memcpy (&bits, &phase, sizeof (bits));
    const auto exponent = (int)(bits >> 23); // the sign bit is clear below
    if (n > 1 && bits < 0x3f800000u && exponent > 60)
    {
        const std::uint32_t lowBits = bits & 0x7f800000u, inverseBits = (std::uint32_t) (254 - exponent)
                                                                        << 23;
        float low, inverseLow;
        std::memcpy (&low, &lowBits, sizeof (low));
        std::memcpy (&inverseLow, &inverseBits, sizeof (inverseLow));
        const double ulp = (double)low * 0x1p-23;
        const double units = (double)step * (double)inverseLow * 0x1p23; // exact: powers of two
        if (std::abs (units) < 1.0e6)
        {
            double whole = (double)(long long)units;
            whole = whole > units ? whole - 1.0 : whole;
            const double fraction = units - whole;
            if (fraction != 0.5)
            {
                const double perStep = fraction < 0.5 ? whole : whole + 1.0;
                const double end = (double)phase + (double)n * perStep * ulp;
                const double margin = (std::abs (units) + 1.0) * ulp;
                if (std::min ((double)phase, end) - margin >= (double)low &&
                    std::max ((double)phase, end) + margin < 2.0 * (double)low)
                    return (float)end;
            }
        }
    }
    for (int j = 0; j < n; ++j)
        phase = wrapUnit (phase + step);
    return phase;
}

/** tan (2 pi turns) for turns in [0, 0.24], from the polynomial sine and cosine. */
inline float tanTurns (float turns) noexcept
{
    return sinTurns (turns) / sinTurns (turns + 0.25f);
}

/** An input sample as the engine takes it: a non-finite one as 0, the rest within +-64. */
inline float sanitiseSample (float x) noexcept
{
    if (!std::isfinite (x))
        return 0.0f;
    return std::clamp (x, -64.0f, 64.0f);
}

/** The first sample in either channel that the engine takes as other than silence (finite and not
    zero, as its arithmetic sees it), or n. */
inline int firstSoundingSample (const float* left, const float* right, int n) noexcept
{
    const auto sounds = [] (float x)
    {
        const float a = std::abs (x);
        return (a > 0.0f) & (a <= 3.4028235e38f); // false for NaN
    };
    constexpr int stretch = 64; // scanned without branches, which vectorises
    for (int from = 0; from < n; from += stretch)
    {
        const int to = std::min (n, from + stretch);
        int any = 0;
        for (int i = from; i < to; ++i)
            any |= (int)sounds (left[i]) | (int)sounds (right[i]);
        if (any != 0)
            for (int i = from; i < to; ++i)
                if (sounds (left[i]) || sounds (right[i]))
                    return i;
    }
    return n;
}

/** The phaser's sweep at an LFO value s: exponential between its lowest and highest frequency. */
inline float phaserSweepHz (float minHz, float log2Ratio, float s) noexcept
{
    return minHz * std::exp2 ((s + 1.0f) * 0.5f * log2Ratio);
}

/** The allpass coefficient of the phaser's stages at hz: (t - 1) / (t + 1), t = tan (pi f / fs). */
inline float phaserAllpass (float hz, float fs) noexcept
{
    const float t = tanTurns (0.5f * std::min (hz, 0.45f * fs) / fs);
    return (t - 1.0f) / (t + 1.0f);
}

/** Two heads half a cycle apart, each faded out by sin² where its delay jumps back. */
struct HeadPair
{
    float phase;
    float otherPhase;
    float weight;
};

inline HeadPair crossfadedHeads (float phase) noexcept
{
    const float s = sinTurns (0.5f * phase); // sin (pi phase)
    return { phase, phase < 0.5f ? phase + 0.5f : phase - 0.5f, s * s };
}
} // namespace talvex::delay
