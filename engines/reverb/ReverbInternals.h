#pragma once

// Shared by the reverb engine's stage and kernel files only: small helpers.

#include "engines/DspBlocks.h"
#include "engines/reverb/Kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if TALVEX_SSE2
#include "engines/SimdKernels.h"
#endif

namespace talvex::reverb
{
inline constexpr float pi = 3.14159265358979f;
inline constexpr float lnOneThousandth = -6.9077554f;

// Clamps with NaN going to the lower bound, which std::clamp would pass through.
inline float clampOrLow (float v, float lo, float hi) noexcept
{
    return v >= lo ? (v <= hi ? v : hi) : lo;
}

// A frequency kept between a floor and just below Nyquist.
inline float limitHz (float hz, float floorHz, float sampleRate) noexcept
{
    const float ceiling = 0.49f * sampleRate;
    return hz > ceiling ? ceiling : std::max (hz, floorHz);
}

inline void setLowPassSections (StateVariableFilter (&sections)[2], float g) noexcept
{
    const float k[2] = { 1.8477458f, 0.76534516f };
    for (int s = 0; s < 2; ++s)
    {
        auto& f = sections[s];
        f.g = g;
        f.k = k[s];
        f.a1 = 1.0f / (1.0f + g * (g + f.k));
        f.a2 = g * f.a1;
        f.a3 = g * f.a2;
    }
}

inline float lowPassCascade (StateVariableFilter (&sections)[2], float x) noexcept
{
    return sections[1].processSample (sections[0].processSample (x).low).low;
}

inline void clearStates (StateVariableFilter& f) noexcept
{
    f.ic1 = f.ic2 = 0.0f;
}

// The frozen reads take over from the cubic ones, and give way to them again, in 100 ms.
inline constexpr float frozenCrossfadeSeconds = 0.1f;

// The frozen allpass reads keep their delay beyond the slot they start from within 0.1 .. 1.1
// samples (coefficient -0.05 .. 0.82): where a read moves on to the next slot, the two
// neighbouring allpasses then differ little in phase even at high frequencies (at 8 kHz and a
// rate of 48 kHz by 2 degrees, against 10 with 0.5 .. 1.5), so the state that one hands to the
// other costs the tail next to nothing of its highs.
inline constexpr float allpassLowestDelay = 0.1f;

// What the frozen reads' high-pass takes off everything below 20 Hz, at least, per second: more
// while it clears what was there when the hold began (60 dB in the first 30 s), then less, which
// spares 30 Hz (3 dB an hour instead of 13).
inline constexpr double frozenGuardClearingDbPerSecond = 2.0;
inline constexpr double frozenGuardClearingSeconds = 30.0;
inline constexpr double frozenGuardDbPerSecond = 0.5;

// The frozen reads' high-pass: a 4th-order inverse Chebyshev response with its stopband edge at
// 20 Hz. Every pass takes at least the share lossPerPass of the energy of everything below the
// edge, and above it the loss falls with the square of a Chebyshev polynomial: by 2.2 times the
// edge (44 Hz) to lossPerPass / 22000. Sections in the order of Kernels.h (NetworkState).
struct FrozenGuardSection
{
    float g, gPlusK, a2, k, lowLoss;
};

inline void designFrozenGuard (double sampleRate, double lossPerPass,
                               FrozenGuardSection (&sections)[frozenGuardSections]) noexcept
{
    constexpr int order = 2 * frozenGuardSections;
    constexpr double edgeHz = 20.0, piDouble = 3.14159265358979323846;
    // The low-pass prototype's poles are the reciprocals of a Chebyshev filter's with ripple
    // epsilon, its zeros at 1 / cos theta; the high-pass takes s to edge / s, so that each
    // section's poles sit at edge |p| with damping 2 sigma / |p| and its zeros at edge cos theta.
    const double epsilon = std::sqrt (1.0 / std::clamp (lossPerPass, 1.0e-9, 0.5) - 1.0);
    const double a = std::asinh (1.0 / epsilon) / order;
    const double edge = std::tan (piDouble * std::min (edgeHz, 0.25 * sampleRate) / sampleRate);
    for (int s = 0; s < frozenGuardSections; ++s)
    {
        const double theta = (2 * s + 1) * piDouble / (2 * order);
        const double sigma = std::sinh (a) * std::sin (theta), omega = std::cosh (a) * std::cos (theta);
        const double magnitude = std::hypot (sigma, omega);
        const double g = edge * magnitude, k = 2.0 * sigma / magnitude;
        const double zeroRatio = std::cos (theta) / magnitude; // zero over pole frequency
        sections[s] = { (float)g, (float)(g + k), (float)(g / (1.0 + g * (g + k))), (float)k,
                        (float)((1.0 - zeroRatio) * (1.0 + zeroRatio)) };
    }
}

inline int powerOfTwoAtLeast (int required) noexcept
{
    int size = 1;
    while (size < required)
        size *= 2;
    return size;
}

// Input that reaches the reverb: the input stage takes a non-finite sample as silence.
inline bool audible (float x) noexcept
{
    return x != 0.0f && std::isfinite (x);
}

// The first sample pair with audible input, or n.
inline int firstAudible (const float* left, const float* right, int n) noexcept
{
    // Mostly a block of zeros, which one scan of all the bits together tells.
    if (holdsOnlyZeros (left, right, n))
        return n;
    int i = 0;
    while (i < n && !audible (left[i]) && !audible (right[i]))
        ++i;
    return i;
}

// A count of silent samples after a chunk of count samples, of which some were written
// something other than zero or not.
inline int quietAfter (int quiet, bool written, int count) noexcept
{
    constexpr int longest = 1 << 30;
    return written ? 0 : (quiet < longest - count ? quiet + count : longest);
}

inline constexpr int lineStagger = 80; // floats: five cache lines
inline constexpr int lineGuard = 2;    // guard floats before each network line

// std::round without the library call and without branches: to the nearest whole number,
// halves away from zero (exact below 2^31; the quantiser never sees more).
inline float roundHalfAway (float x) noexcept
{
    const float limited = x >= -1.0e9f ? (x <= 1.0e9f ? x : 1.0e9f) : -1.0e9f; // NaN too
    const float whole = (float)(int)limited;
    const float rest = limited - whole;
    return whole + (rest >= 0.5f ? 1.0f : 0.0f) - (rest <= -0.5f ? 1.0f : 0.0f);
}

#if TALVEX_SSE2
// flushTiny on four values.
inline __m128 flushTiny4 (__m128 x) noexcept
{
    const __m128 magnitude = _mm_and_ps (x, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
    return _mm_and_ps (x, _mm_cmpge_ps (magnitude, _mm_set1_ps (1.0e-20f)));
}

inline float horizontalSum (__m128 x) noexcept
{
    const __m128 pairs = _mm_add_ps (x, _mm_shuffle_ps (x, x, _MM_SHUFFLE (2, 3, 0, 1)));
    return _mm_cvtss_f32 (_mm_add_ss (pairs, _mm_movehl_ps (pairs, pairs)));
}
#endif
} // namespace talvex::reverb
