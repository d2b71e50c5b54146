#pragma once

// SSE2 kernels shared by both engines. x86-64 always has SSE2; elsewhere the engines use their
// plain code paths, which give the same results.
#include "engines/KernelChoice.h"

#if TALVEX_SSE2
#include <emmintrin.h>

namespace talvex::simd
{
/** Four cubic interpolated reads at once, with the same operations in the same order as the
    scalar read: newer is the sample one newer than the read point, y0 the one at it, y1 and y2
    one and two older, t the fraction between y0 and y1. */
inline __m128 cubicRead (__m128 newer, __m128 y0, __m128 y1, __m128 y2, __m128 t) noexcept
{
    const __m128 half = _mm_set1_ps (0.5f);
    const __m128 c = _mm_mul_ps (_mm_sub_ps (y1, newer), half);
    const __m128 v = _mm_sub_ps (y0, y1);
    const __m128 w = _mm_add_ps (c, v);
    const __m128 a = _mm_add_ps (_mm_add_ps (w, v), _mm_mul_ps (_mm_sub_ps (y2, y0), half));
    const __m128 bNeg = _mm_add_ps (w, a);
    return _mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_sub_ps (_mm_mul_ps (a, t), bNeg), t), c), t),
                       y0);
}
} // namespace talvex::simd
#endif
