#pragma once

// Shared by the delay engine's stage files only: constants and small helpers.

#include "engines/DelayEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include "engines/SimdKernels.h"
#define TALVEX_DELAY_SSE2 1
#endif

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

/** line.readCubic (d - j) for j = 0 .. n-1: one delay held over a run whose writes are still to
    come. Where the run does not wrap round the ring it reads plain memory, which vectorises,
    with the same arithmetic as readCubic. */
inline void readCubicRun (const DelayLine& line, float d, float* out, int n) noexcept
{
    const int i = (int)d;
    const float t = d - (float)i;
    const int base = (line.writeIndex - i) & line.mask;
    if (base < 2 || base + n > line.mask)
    {
        for (int j = 0; j < n; ++j)
            out[j] = line.readCubic (d - (float)j);
        return;
    }
    const float* p = line.buffer.data() + base;
    for (int j = 0; j < n; ++j)
    {
        const float yNewer = p[j + 1];
        const float y0 = p[j];
        const float y1 = p[j - 1];
        const float y2 = p[j - 2];
        const float c = (y1 - yNewer) * 0.5f;
        const float v = y0 - y1;
        const float w = c + v;
        const float a = w + v + (y2 - y0) * 0.5f;
        const float bNeg = w + a;
        out[j] = ((a * t - bNeg) * t + c) * t + y0;
    }
}

/** out[j] = line.readCubic (delays[j]) for j = 0 .. n-1. */
inline void readCubicAt (const DelayLine& line, const float* delays, float* out, int n) noexcept
{
    int j = 0;
#if TALVEX_DELAY_SSE2
    // Four reads at a time: the indices and the interpolation in lanes, only the loads one by one.
    const float* buffer = line.buffer.data();
    const __m128i mask = _mm_set1_epi32 (line.mask);
    const __m128i write = _mm_set1_epi32 (line.writeIndex);
    for (; j + 4 <= n; j += 4)
    {
        const __m128 d = _mm_loadu_ps (delays + j);
        const __m128i i = _mm_cvttps_epi32 (d);
        const __m128 t = _mm_sub_ps (d, _mm_cvtepi32_ps (i));
        const __m128i at = _mm_sub_epi32 (write, i);
        alignas (16) int index[4][4];
        for (int k = 0; k < 4; ++k) // delays i - 1, i, i + 1, i + 2
            _mm_store_si128 ((__m128i*)index[k],
                             _mm_and_si128 (_mm_add_epi32 (at, _mm_set1_epi32 (1 - k)), mask));
        const auto gather = [&] (int k) {
            return _mm_setr_ps (buffer[index[k][0]], buffer[index[k][1]], buffer[index[k][2]],
                                buffer[index[k][3]]);
        };
        const __m128 yNewer = gather (0);
        const __m128 y0 = gather (1);
        const __m128 y1 = gather (2);
        const __m128 y2 = gather (3);
        _mm_storeu_ps (out + j, simd::cubicRead (yNewer, y0, y1, y2, t));
    }
#endif
    for (; j < n; ++j)
        out[j] = line.readCubic (delays[j]);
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
