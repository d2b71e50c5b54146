#pragma once

// Lane-wise forms of the delay's scalar helpers, for its SSE2 kernels: each gives exactly what the
// scalar helper gives in every lane.

#include "engines/SimdKernels.h"

namespace talvex::delay::simd
{
/** flushTiny in every lane. */
inline __m128 flushTiny4 (__m128 x) noexcept
{
    const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), x);
    return _mm_and_ps (x, _mm_cmpge_ps (magnitude, _mm_set1_ps (1.0e-20f)));
}

/** sinTurns in every lane. */
inline __m128 sinTurns4 (__m128 turns) noexcept
{
    const __m128 half = _mm_set1_ps (0.5f);
    const __m128 y = _mm_sub_ps (half, turns);
    // std::min (a, b) is _mm_min_ps (b, a), ties and all.
    const __m128 x = _mm_max_ps (_mm_sub_ps (_mm_set1_ps (-0.5f), y), _mm_min_ps (_mm_sub_ps (half, y), y));
    const __m128 x2 = _mm_mul_ps (x, x);
    const auto term = [&] (float c, __m128 inner)
    { return _mm_add_ps (_mm_set1_ps (c), _mm_mul_ps (x2, inner)); };
    const __m128 p = term (
        6.28318530717959f,
        term (-41.3417022403997f,
              term (81.6052492760750f,
                    term (-76.7058597530613f, term (42.0586939448976f, _mm_set1_ps (-15.0946425768229f))))));
    return _mm_mul_ps (x, p);
}
} // namespace talvex::delay::simd
