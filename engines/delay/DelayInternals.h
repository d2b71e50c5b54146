#pragma once

// Shared by the delay engine's stage files only: constants and small helpers.

#include "engines/DelayEngine.h"
#include "engines/delay/Kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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

/** tan (2 pi turns) for turns in [0, 0.24], from the polynomial sine and cosine. */
inline float tanTurns (float turns) noexcept
{
    return sinTurns (turns) / sinTurns (turns + 0.25f);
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
