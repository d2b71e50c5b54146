// Kernels of the input stage: the input filters and the colour shelves of both channels.

#include "engines/reverb/Kernels.h"
#include "engines/reverb/ReverbInternals.h"

#include <limits>

namespace talvex::reverb
{
namespace scalar
{
    // Runs sample by sample with all filter state kept in f, so a stretch of input gives the same
    // result as one call or as several shorter ones, as long as they come in order. A full freeze
    // only zeroes the output factor; the filters go on following the input.
    void filterInput (InputFilters& f, const float* left, const float* right, const float* lowColor,
                      const float* highColor, const float* freeze, int count, float* outLeft,
                      float* outRight) noexcept
    {
        const float* in[2] = { left, right };
        float* out[2] = { outLeft, outRight };
        for (int k = 0; k < count; ++k)
            for (int c = 0; c < 2; ++c)
            {
                // Checked ahead of the first pole because the filters are recursive: one NaN in a
                // state would feed back into every later sample.
                const float x = std::isfinite (in[c][k]) ? in[c][k] : 0.0f;
                const float h = x - f.highPass[c].process (x);
                const float b = f.lowPass[c].process (h);
                const float low = f.lowShelf[c].process (b);
                const float high = b - f.highShelf[c].process (b);
                // Each colour adds or removes up to half of its band; a full freeze shuts the input.
                out[c][k] = flushTiny ((b + 0.5f * lowColor[k] * low + 0.5f * highColor[k] * high) *
                                       (1.0f - freeze[k]));
            }
    }
} // namespace scalar

#if TALVEX_SSE2
namespace sse2
{
    // Has to repeat the scalar path's operations in the same order to give identical output. The
    // pole states live in registers during the loop, and f holds the old ones until the stores at
    // the end.
    void filterInput (InputFilters& f, const float* left, const float* right, const float* lowColor,
                      const float* highColor, const float* freeze, int count, float* outLeft,
                      float* outRight) noexcept
    {
        // Both channels at once, in lanes 0 and 1.
        auto pair = [] (float l, float r) { return _mm_setr_ps (l, r, 0.0f, 0.0f); };
        auto broadcast = [] (float x) { return _mm_set1_ps (x); };
        struct Pole
        {
            __m128 pole, gain, state;
        };
        // Lanes 2 and 3 get zero coefficients and zero state, so they stay at zero throughout.
        auto load = [&] (const OnePole (&p)[2])
        {
            return Pole{ pair (p[0].pole, p[1].pole), pair (p[0].inputGain, p[1].inputGain),
                         pair (p[0].state, p[1].state) };
        };
        auto run = [] (Pole& p, __m128 x)
        {
            p.state = flushTiny4 (_mm_add_ps (_mm_mul_ps (p.pole, p.state), _mm_mul_ps (p.gain, x)));
            return p.state;
        };
        // Only the states go back, since the loop leaves the coefficients as they were.
        auto store = [] (OnePole (&p)[2], const Pole& v)
        {
            alignas (16) float lanes[4];
            _mm_store_ps (lanes, v.state);
            p[0].state = lanes[0];
            p[1].state = lanes[1];
        };
        Pole highPass = load (f.highPass), lowPass = load (f.lowPass);
        Pole lowShelf = load (f.lowShelf), highShelf = load (f.highShelf);
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const __m128 largest = broadcast (std::numeric_limits<float>::max());
        const __m128 half = broadcast (0.5f), one = broadcast (1.0f);
        for (int k = 0; k < count; ++k)
        {
            __m128 x = pair (left[k], right[k]);
            // With the sign bit masked off, one comparison catches both infinities, and a
            // comparison with NaN is false. So -2 passes with its sign, while minus infinity and
            // NaN are masked to 0.
            x = _mm_and_ps (x, _mm_cmple_ps (_mm_and_ps (x, magnitude), largest)); // infinite or NaN: 0
            const __m128 h = _mm_sub_ps (x, run (highPass, x));
            const __m128 b = run (lowPass, h);
            const __m128 low = run (lowShelf, b);
            const __m128 high = _mm_sub_ps (b, run (highShelf, b));
            // Grouped as the scalar expression evaluates, (b + low part) + high part; float
            // addition is not associative, so another grouping could change the last bits.
            const __m128 colored =
                _mm_add_ps (_mm_add_ps (b, _mm_mul_ps (_mm_mul_ps (half, broadcast (lowColor[k])), low)),
                            _mm_mul_ps (_mm_mul_ps (half, broadcast (highColor[k])), high));
            // The aligned store needs a 16-byte boundary, and going through y keeps the two unused
            // lanes out of the output arrays.
            alignas (16) float y[4];
            _mm_store_ps (y, flushTiny4 (_mm_mul_ps (colored, _mm_sub_ps (one, broadcast (freeze[k])))));
            outLeft[k] = y[0];
            outRight[k] = y[1];
        }
        store (f.highPass, highPass);
        store (f.lowPass, lowPass);
        store (f.lowShelf, lowShelf);
        store (f.highShelf, highShelf);
    }
} // namespace sse2
#endif
} // namespace talvex::reverb
