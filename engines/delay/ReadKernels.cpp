// Kernels of the main lines' cubic reads, plain and shortly after a clear.

#include "engines/delay/Kernels.h"

#if TALVEX_SSE2
#include "engines/SimdKernels.h"
#endif

namespace talvex::delay
{
namespace
{
    /** Where a held run of n reads at whole delay i sits in memory without wrapping round the
        ring: the index of the first read's sample, or -1 where it would wrap. */
    int unwrappedRunBase (const DelayLine& line, int i, int n) noexcept
    {
        const int base = (line.writeIndex - i) & line.mask;
        return (base < 2 || base + n > line.mask) ? -1 : base;
    }

    bool writtenThrough (const DelayLine& line, int fresh) noexcept
    {
        return fresh > line.mask;
    }
} // namespace

namespace scalar
{
    void readCubicRun (const DelayLine& line, float d, float* out, int n, int fresh) noexcept
    {
        const int i = (int)d;
        const float t = d - (float)i;
        const int base = unwrappedRunBase (line, i, n);
        if (base < 0 || !writtenThrough (line, fresh))
        {
            for (int j = 0; j < n; ++j)
                out[j] = readCubicFresh (line, d - (float)j, fresh);
            return;
        }
        // The run as plain memory, with the arithmetic of readCubic.
        const float* p = line.buffer.data() + base;
        for (int j = 0; j < n; ++j)
            out[j] = DelayLine::hermite (p[j + 1], p[j], p[j - 1], p[j - 2], t);
    }

    void readCubicAt (const DelayLine& line, const float* delays, float* out, int n, int fresh) noexcept
    {
        for (int j = 0; j < n; ++j)
            out[j] = readCubicFresh (line, delays[j], fresh);
    }
} // namespace scalar

#if TALVEX_SSE2
namespace sse2
{
    void readCubicAt (const DelayLine& line, const float* delays, float* out, int n, int fresh) noexcept
    {
        // Four reads at a time: the indices, the interpolation and the fresh mask in lanes, only the
        // loads one by one.
        int j = 0;
        const float* buffer = line.buffer.data();
        const __m128i mask = _mm_set1_epi32 (line.mask);
        const __m128i write = _mm_set1_epi32 (line.writeIndex);
        const __m128i freshCount = _mm_set1_epi32 (fresh);
        const bool masked = !writtenThrough (line, fresh);
        for (; j + 4 <= n; j += 4)
        {
            const __m128 d = _mm_loadu_ps (delays + j);
            const __m128i i = _mm_cvttps_epi32 (d);
            const __m128 t = _mm_sub_ps (d, _mm_cvtepi32_ps (i));
            const __m128i at = _mm_sub_epi32 (write, i);
            alignas (16) int index[4][4];
            __m128 keep[4];
            for (int k = 0; k < 4; ++k) // delays i - 1, i, i + 1, i + 2
            {
                __m128i slot = _mm_and_si128 (_mm_add_epi32 (at, _mm_set1_epi32 (1 - k)), mask);
                if (masked)
                {
                    // A slot older than the clear loads the newest one instead, which is in the
                    // cache, and is then zeroed: the old tail is never fetched from memory.
                    const __m128i age = _mm_and_si128 (_mm_add_epi32 (i, _mm_set1_epi32 (k - 1)), mask);
                    const __m128i written = _mm_cmplt_epi32 (age, freshCount);
                    slot = _mm_or_si128 (_mm_and_si128 (written, slot), _mm_andnot_si128 (written, write));
                    keep[k] = _mm_castsi128_ps (written);
                }
                _mm_store_si128 ((__m128i*)index[k], slot);
            }
            const auto gather = [&] (int k)
            {
                const __m128 y = _mm_setr_ps (buffer[index[k][0]], buffer[index[k][1]], buffer[index[k][2]],
                                              buffer[index[k][3]]);
                return masked ? _mm_and_ps (y, keep[k]) : y;
            };
            _mm_storeu_ps (out + j, simd::cubicRead (gather (0), gather (1), gather (2), gather (3), t));
        }
        for (; j < n; ++j)
            out[j] = readCubicFresh (line, delays[j], fresh);
    }

    void readCubicRun (const DelayLine& line, float d, float* out, int n, int fresh) noexcept
    {
        const int i = (int)d;
        const int base = unwrappedRunBase (line, i, n);
        if (base < 0 || !writtenThrough (line, fresh))
        {
            float delays[maxChunk];
            for (int j = 0; j < n; ++j)
                delays[j] = d - (float)j;
            readCubicAt (line, delays, out, n, fresh);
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
} // namespace sse2
#endif
} // namespace talvex::delay
