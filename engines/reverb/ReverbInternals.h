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

// The damping (k) of the sections of an 8th-order Butterworth filter: 2 sin ((2s + 1) pi / 16).
inline constexpr float frozenGuardDamping[frozenGuardSections] = { 0.39018064f, 1.1111405f, 1.6629392f,
                                                                   1.9615706f };

// The cut-off of the high-pass in a frozen line of len samples: its 8th-order Butterworth
// response takes 10 log10 (1 + (fc / f)^16) dB at each pass, so that 20 Hz loses 0.5 dB per
// second (fc^16 in proportion to the line's length).
inline float frozenGuardHz (float lenSamples, float sampleRate) noexcept
{
    return 20.0f * std::pow (0.5f / 4.3429448f * lenSamples / sampleRate, 0.0625f);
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
