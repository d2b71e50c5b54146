// The reverb engine: input filters, colour and the pre-delay lines.

#include "engines/ReverbEngine.h"
#include "engines/reverb/ReverbInternals.h"

#include <limits>

namespace talvex
{
using namespace reverb;

void ReverbEngine::processInput (float inLeft, float inRight, float lowColor, float highColor,
                                 float freeze) noexcept
{
    const float in[2] = { std::isfinite (inLeft) ? inLeft : 0.0f, std::isfinite (inRight) ? inRight : 0.0f };
    for (int c = 0; c < 2; ++c)
    {
        const float x = in[c];
        const float h = x - inputHighPass[c].process (x);
        const float b = inputLowPass[c].process (h);
        const float low = lowShelfSplit[c].process (b);
        const float high = b - highShelfSplit[c].process (b);
        // Each colour adds or removes up to half of its band; a full freeze shuts the input.
        preDelayLines[c].write (
            flushTiny ((b + 0.5f * lowColor * low + 0.5f * highColor * high) * (1.0f - freeze)));
    }
}

void ReverbEngine::processInputChunk (const float* left, const float* right, int count) noexcept
{
#if TALVEX_REVERB_SSE2
    // processInput for both channels at once: they share every coefficient.
    auto pair = [] (float l, float r) { return _mm_setr_ps (l, r, 0.0f, 0.0f); };
    auto broadcast = [] (float x) { return _mm_set1_ps (x); };
    struct Pole
    {
        __m128 pole, gain, state;
    };
    auto load = [&] (const OnePole (&f)[2]) {
        return Pole{ broadcast (f[0].pole), broadcast (f[0].inputGain), pair (f[0].state, f[1].state) };
    };
    auto run = [] (Pole& f, __m128 x)
    {
        f.state = flushTiny4 (_mm_add_ps (_mm_mul_ps (f.pole, f.state), _mm_mul_ps (f.gain, x)));
        return f.state;
    };
    auto store = [] (OnePole (&f)[2], const Pole& v)
    {
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, v.state);
        f[0].state = lanes[0];
        f[1].state = lanes[1];
    };
    Pole highPass = load (inputHighPass), lowPass = load (inputLowPass);
    Pole lowShelf = load (lowShelfSplit), highShelf = load (highShelfSplit);
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 largest = broadcast (std::numeric_limits<float>::max());
    const __m128 half = broadcast (0.5f), one = broadcast (1.0f);
    for (int k = 0; k < count; ++k)
    {
        __m128 x = pair (left[k], right[k]);
        x = _mm_and_ps (x, _mm_cmple_ps (_mm_and_ps (x, magnitude), largest)); // infinite or NaN: 0
        const __m128 h = _mm_sub_ps (x, run (highPass, x));
        const __m128 b = run (lowPass, h);
        const __m128 low = run (lowShelf, b);
        const __m128 high = _mm_sub_ps (b, run (highShelf, b));
        const __m128 colored =
            _mm_add_ps (_mm_add_ps (b, _mm_mul_ps (_mm_mul_ps (half, broadcast (chunk.lowColor[k])), low)),
                        _mm_mul_ps (_mm_mul_ps (half, broadcast (chunk.highColor[k])), high));
        alignas (16) float y[4];
        _mm_store_ps (y, flushTiny4 (_mm_mul_ps (colored, _mm_sub_ps (one, broadcast (chunk.freeze[k])))));
        preDelayLines[0].write (y[0]);
        preDelayLines[1].write (y[1]);
    }
    store (inputHighPass, highPass);
    store (inputLowPass, lowPass);
    store (lowShelfSplit, lowShelf);
    store (highShelfSplit, highShelf);
#else
    for (int k = 0; k < count; ++k)
        processInput (left[k], right[k], chunk.lowColor[k], chunk.highColor[k], chunk.freeze[k]);
#endif
}
} // namespace talvex
