// Kernels of the early-reflection and swell taps on the pre-delay lines.

#include "engines/reverb/Kernels.h"
#include "engines/reverb/ReverbInternals.h"

namespace talvex::reverb
{
namespace scalar
{
    void sumTaps (const TapRuns& taps, int count, float* out) noexcept
    {
        for (int k = 0; k < count; ++k)
        {
            float sum = 0.0f;
            for (int j = 0; j < taps.count; ++j)
            {
                const float a = taps.run[j][k];
                const float b = taps.run[j][k - 1];
                sum += taps.gain[j] * (a + (b - a) * taps.fraction[j]);
            }
            out[k] = sum;
        }
    }
} // namespace scalar

#if TALVEX_SSE2
namespace sse2
{
    void sumTaps (const TapRuns& taps, int count, float* out) noexcept
    {
        // Four samples at a time, every tap summed in a register. Whole vectors may run past the
        // count; those lanes are computed but not stored.
        for (int k = 0; k < count; k += 4)
        {
            __m128 sum = _mm_setzero_ps();
            for (int j = 0; j < taps.count; ++j)
            {
                const __m128 a = _mm_loadu_ps (taps.run[j] + k);
                const __m128 b = _mm_loadu_ps (taps.run[j] + k - 1);
                const __m128 lerp =
                    _mm_add_ps (a, _mm_mul_ps (_mm_sub_ps (b, a), _mm_set1_ps (taps.fraction[j])));
                sum = _mm_add_ps (sum, _mm_mul_ps (_mm_set1_ps (taps.gain[j]), lerp));
            }
            if (k + 4 <= count)
                _mm_storeu_ps (out + k, sum);
            else
            {
                alignas (16) float lanes[4];
                _mm_store_ps (lanes, sum);
                for (int l = 0; k + l < count; ++l)
                    out[k + l] = lanes[l];
            }
        }
    }
} // namespace sse2
#endif
} // namespace talvex::reverb
