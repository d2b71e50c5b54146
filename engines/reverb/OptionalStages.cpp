// The reverb engine: the optional stages of a mode row: shimmer, spread and lo-fi.

#include "engines/ReverbEngine.h"
#include "engines/reverb/ReverbInternals.h"

namespace talvex
{
using namespace reverb;

void ReverbEngine::processShimmer (float lateL, float lateR) noexcept
{
    shimmerLine.write (shimmerLowPass.processSample ((lateL + lateR) * 0.5f).low);
    shimmerPhase += shimmerPhaseStep;
    if (shimmerPhase >= 1.0f)
        shimmerPhase -= 1.0f;
    const float p2 = shimmerPhase >= 0.5f ? shimmerPhase - 0.5f : shimmerPhase + 0.5f;
    // Each head's delay shrinks by one sample per sample: an octave up.
    const float a = shimmerLine.readLinear ((1.0f - shimmerPhase) * shimmerWindow + 1.0f);
    const float b = shimmerLine.readLinear ((1.0f - p2) * shimmerWindow + 1.0f);
    const float fade = std::abs (2.0f * shimmerPhase - 1.0f);
    const float o = a * (1.0f - fade) + b * fade;
    shimmerOut = flushTiny (o - shimmerHighPass.process (o));
}

void ReverbEngine::processSpread (int count) noexcept
{
    const float g = profile->spreadFeedback;
    const float norm = std::sqrt (1.0f - g * g);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < count; ++k)
        {
            const float delayed = spreadLines[c].read (spreadDelay[c] - 1);
            const float w = flushTiny (g * delayed + chunk.out[c][k]);
            spreadLines[c].write (w);
            chunk.out[c][k] = w * norm;
        }
}

void ReverbEngine::processLoFi (int count) noexcept
{
    bool hold[maxChunk];
    for (int k = 0; k < count; ++k)
    {
        // The hold rate wanders between 0.7 and 1.3 times the row's rate.
        loFiPhase += (0.7f + 0.6f * xorshiftUnit (loFiRng)) * loFiRate;
        hold[k] = loFiPhase >= 1.0f;
        if (hold[k])
            loFiPhase -= 1.0f;
    }
    // The quantum is a power of two, so multiplying by its inverse divides exactly.
    const float inverseQuantum = loFiQuantum > 0.0f ? 1.0f / loFiQuantum : 0.0f;
#if TALVEX_REVERB_SSE2
    // Left and right share every coefficient. Lanes 0 and 1 run the pre-filter at sample k, lanes
    // 2 and 3 the post-filter one sample behind, so that one vector does two sections' work; the
    // first and last pass of a chunk keep the lanes that have no sample.
    auto broadcast = [] (float x) { return _mm_set1_ps (x); };
    struct Section
    {
        __m128 a1, a2, a3, ic1, ic2;
    };
    auto load = [] (const StateVariableFilter (&pre)[2][2], const StateVariableFilter (&post)[2][2], int s)
    {
        const auto& p = pre[0][s];
        const auto& q = post[0][s];
        return Section{ _mm_setr_ps (p.a1, p.a1, q.a1, q.a1), _mm_setr_ps (p.a2, p.a2, q.a2, q.a2),
                        _mm_setr_ps (p.a3, p.a3, q.a3, q.a3),
                        _mm_setr_ps (pre[0][s].ic1, pre[1][s].ic1, post[0][s].ic1, post[1][s].ic1),
                        _mm_setr_ps (pre[0][s].ic2, pre[1][s].ic2, post[0][s].ic2, post[1][s].ic2) };
    };
    auto store =
        [] (StateVariableFilter (&pre)[2][2], StateVariableFilter (&post)[2][2], int s, const Section& v)
    {
        alignas (16) float ic1[4], ic2[4];
        _mm_store_ps (ic1, v.ic1);
        _mm_store_ps (ic2, v.ic2);
        pre[0][s].ic1 = ic1[0];
        pre[1][s].ic1 = ic1[1];
        post[0][s].ic1 = ic1[2];
        post[1][s].ic1 = ic1[3];
        pre[0][s].ic2 = ic2[0];
        pre[1][s].ic2 = ic2[1];
        post[0][s].ic2 = ic2[2];
        post[1][s].ic2 = ic2[3];
    };
    auto lowPass = [] (Section& f, __m128 x)
    {
        const __m128 two = _mm_set1_ps (2.0f);
        const __m128 d = _mm_sub_ps (x, f.ic2);
        const __m128 bandOut = _mm_add_ps (_mm_mul_ps (f.a1, f.ic1), _mm_mul_ps (f.a2, d));
        const __m128 lowOut = _mm_add_ps (_mm_add_ps (f.ic2, _mm_mul_ps (f.a2, f.ic1)), _mm_mul_ps (f.a3, d));
        f.ic1 = flushTiny4 (_mm_sub_ps (_mm_mul_ps (two, bandOut), f.ic1));
        f.ic2 = flushTiny4 (_mm_sub_ps (_mm_mul_ps (two, lowOut), f.ic2));
        return lowOut;
    };
    auto keep = [] (Section& f, const Section& old, __m128 lanes)
    {
        f.ic1 = _mm_or_ps (_mm_and_ps (lanes, old.ic1), _mm_andnot_ps (lanes, f.ic1));
        f.ic2 = _mm_or_ps (_mm_and_ps (lanes, old.ic2), _mm_andnot_ps (lanes, f.ic2));
    };
    Section first = load (loFiPreFilter, loFiPostFilter, 0), second = load (loFiPreFilter, loFiPostFilter, 1);
    const __m128 dcPole = broadcast (dcBlocker[0].pole), dcGain = broadcast (dcBlocker[0].inputGain);
    __m128 dcState = _mm_setr_ps (dcBlocker[0].state, dcBlocker[1].state, 0.0f, 0.0f);
    __m128 held = _mm_setr_ps (loFiHeld[0], loFiHeld[1], 0.0f, 0.0f);
    const __m128 quantum = broadcast (loFiQuantum), inverse = broadcast (inverseQuantum);
    const __m128 one = broadcast (1.0f), halfUp = broadcast (0.5f), halfDown = broadcast (-0.5f);
    const __m128 postLanes = _mm_castsi128_ps (_mm_setr_epi32 (0, 0, -1, -1));
    const __m128 preLanes = _mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, 0));
    const bool quantise = loFiQuantum > 0.0f;
    for (int k = 0; k <= count; ++k)
    {
        __m128 input = _mm_setzero_ps();
        if (k < count)
        {
            const __m128 y = _mm_setr_ps (chunk.out[0][k], chunk.out[1][k], 0.0f, 0.0f);
            dcState = flushTiny4 (_mm_add_ps (_mm_mul_ps (dcPole, dcState), _mm_mul_ps (dcGain, y)));
            input = _mm_sub_ps (y, dcState);
        }
        const Section firstBefore = first, secondBefore = second;
        const __m128 outSecond = lowPass (second, lowPass (first, _mm_movelh_ps (input, held)));
        if (k == 0 || k == count)
        {
            const __m128 lanes = k == count ? preLanes : postLanes;
            const __m128 both = k == 0 && k == count ? _mm_or_ps (preLanes, postLanes) : lanes;
            keep (first, firstBefore, both);
            keep (second, secondBefore, both);
        }
        if (k > 0)
        {
            alignas (16) float out[4];
            _mm_store_ps (out, outSecond);
            chunk.out[0][k - 1] = out[2];
            chunk.out[1][k - 1] = out[3];
        }
        if (k < count && hold[k])
        {
            if (quantise)
            {
                // To the nearest multiple, halves away from zero.
                const __m128 scaled = _mm_min_ps (
                    _mm_max_ps (_mm_mul_ps (outSecond, inverse), broadcast (-1.0e9f)), broadcast (1.0e9f));
                const __m128 whole = _mm_cvtepi32_ps (_mm_cvttps_epi32 (scaled));
                const __m128 rest = _mm_sub_ps (scaled, whole);
                const __m128 rounded =
                    _mm_sub_ps (_mm_add_ps (whole, _mm_and_ps (_mm_cmpge_ps (rest, halfUp), one)),
                                _mm_and_ps (_mm_cmple_ps (rest, halfDown), one));
                held = _mm_mul_ps (rounded, quantum);
            }
            else
                held = outSecond;
        }
    }
    store (loFiPreFilter, loFiPostFilter, 0, first);
    store (loFiPreFilter, loFiPostFilter, 1, second);
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, dcState);
    dcBlocker[0].state = lanes[0];
    dcBlocker[1].state = lanes[1];
    _mm_store_ps (lanes, held);
    loFiHeld[0] = lanes[0];
    loFiHeld[1] = lanes[1];
#else
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < count; ++k)
        {
            const float y = chunk.out[c][k];
            const float x = lowPassCascade (loFiPreFilter[c], y - dcBlocker[c].process (y));
            if (hold[k])
                loFiHeld[c] = loFiQuantum > 0.0f ? roundHalfAway (x * inverseQuantum) * loFiQuantum : x;
            chunk.out[c][k] = lowPassCascade (loFiPostFilter[c], loFiHeld[c]);
        }
#endif
}
} // namespace talvex
