// Kernels of the main lines' cubic reads.

#include "engines/delay/Kernels.h"

#if TALVEX_DELAY_SSE2
#include "engines/SimdKernels.h"
#endif

namespace talvex::delay
{
namespace
{
    /** Where a held run of n reads at delay d sits in memory without wrapping round the ring:
        the index of the first read's sample, or -1 where it would wrap. */
    int unwrappedRunBase (const DelayLine& line, int i, int n) noexcept
    {
        const int base = (line.writeIndex - i) & line.mask;
        return (base < 2 || base + n > line.mask) ? -1 : base;
    }
} // namespace

namespace scalar
{
    void readCubicRun (const DelayLine& line, float d, float* out, int n) noexcept
    {
        const int i = (int)d;
        const float t = d - (float)i;
        const int base = unwrappedRunBase (line, i, n);
        if (base < 0)
        {
            for (int j = 0; j < n; ++j)
                out[j] = line.readCubic (d - (float)j);
            return;
        }
        // The run as plain memory, with the arithmetic of readCubic.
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

    void readCubicAt (const DelayLine& line, const float* delays, float* out, int n) noexcept
    {
        for (int j = 0; j < n; ++j)
            out[j] = line.readCubic (delays[j]);
    }
} // namespace scalar

#if TALVEX_DELAY_SSE2
namespace sse2
{
    void readCubicRun (const DelayLine& line, float d, float* out, int n) noexcept
    {
        const int i = (int)d;
        const int base = unwrappedRunBase (line, i, n);
        if (base < 0)
        {
            scalar::readCubicRun (line, d, out, n);
            return;
        }
        const __m128 t = _mm_set1_ps (d - (float)i);
        const float* p = line.buffer.data() + base;
        int j = 0;
        for (; j + 4 <= n; j += 4)
            _mm_storeu_ps (out + j, simd::cubicRead (_mm_loadu_ps (p + j + 1), _mm_loadu_ps (p + j),
                                                     _mm_loadu_ps (p + j - 1), _mm_loadu_ps (p + j - 2), t));
        for (; j < n; ++j)
            out[j] = line.readCubic (d - (float)j);
    }

    void readCubicAt (const DelayLine& line, const float* delays, float* out, int n) noexcept
    {
        // Four reads at a time: the indices and the interpolation in lanes, only the loads one by one.
        int j = 0;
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
            _mm_storeu_ps (out + j, simd::cubicRead (gather (0), gather (1), gather (2), gather (3), t));
        }
        for (; j < n; ++j)
            out[j] = line.readCubic (delays[j]);
    }
} // namespace sse2
#endif
} // namespace talvex::delay
