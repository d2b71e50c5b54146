// Kernels of the lo-fi stage: the band limits and the quantiser around the sample-and-hold.

#include "engines/reverb/Kernels.h"
#include "engines/reverb/ReverbInternals.h"

namespace talvex::reverb
{
namespace scalar
{
    // Marks the samples at which the sample-and-hold takes a new value. The phase grows by rate,
    // jittered around a factor of 1, and a hold falls where it reaches 1. With a rate of 0.25 and
    // no jitter, the phase runs 0.25, 0.5, 0.75, 1.0, so every fourth sample holds. The phase
    // carries over to the next call.
    void loFiClock (float& phase, std::uint32_t& rng, float rate, int count, bool* hold) noexcept
    {
        for (int k = 0; k < count; ++k)
        {
            phase += (0.7f + 0.6f * xorshiftUnit (rng)) * rate;
            hold[k] = phase >= 1.0f;
            // Takes off 1 and not the whole phase, so the remainder counts towards the next hold
            // and the average rate is kept.
            if (hold[k])
                phase -= 1.0f;
        }
    }

    // Runs each channel in place through DC blocker, pre-filter, sample-and-hold with quantiser,
    // and post-filter. The filters run on every sample, held or not, so their states stay
    // continuous; held keeps its value across calls, so that chunks join up.
    void loFi (LoFiFilters& f, const bool* hold, int count, float* left, float* right) noexcept
    {
        float* out[2] = { left, right };
        // The quantum is a power of two, so multiplying by its inverse divides exactly.
        const float inverseQuantum = f.quantum > 0.0f ? 1.0f / f.quantum : 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < count; ++k)
            {
                const float y = out[c][k];
                // The blocker's one-pole follows the slow part of the signal; subtracting it
                // leaves the rest.
                const float x = lowPassCascade (f.pre[c], y - f.dcBlocker[c].process (y));
                // With a quantum of 0.25, an x of 0.375 scales to 1.5, rounds to 2 and is held as
                // 0.5. A quantum of 0 holds x unrounded.
                if (hold[k])
                    f.held[c] = f.quantum > 0.0f ? roundHalfAway (x * inverseQuantum) * f.quantum : x;
                out[c][k] = lowPassCascade (f.post[c], f.held[c]);
            }
    }
} // namespace scalar

#if TALVEX_SSE2
namespace sse2
{
    // Gives the same holds as the scalar version, and draws one random number per sample in the
    // same order, working in lane 0 only.
    void loFiClock (float& phase, std::uint32_t& rng, float rate, int count, bool* hold) noexcept
    {
        // The wrap as a mask, not a branch: a hold comes every sample or two. Subtracting 0
        // leaves the phase as it is.
        const __m128 one = _mm_set_ss (1.0f);
        __m128 p = _mm_set_ss (phase);
        for (int k = 0; k < count; ++k)
        {
            p = _mm_add_ss (p, _mm_set_ss ((0.7f + 0.6f * xorshiftUnit (rng)) * rate));
            // The comparison sets all bits of lane 0 or none, so the AND below yields 1.0 on a
            // hold and 0.0 otherwise.
            const __m128 wraps = _mm_cmpge_ss (p, one);
            hold[k] = (_mm_movemask_ps (wraps) & 1) != 0;
            p = _mm_sub_ss (p, _mm_and_ps (wraps, one));
        }
        phase = _mm_cvtss_f32 (p);
    }

    // Does the work of the scalar version for both channels in count + 1 passes. For a count of 3,
    // pass 0 filters only input sample 0, passes 1 and 2 filter input sample k and finish output
    // sample k - 1, and pass 3 only finishes output sample 2.
    void loFi (LoFiFilters& f, const bool* hold, int count, float* left, float* right) noexcept
    {
        float* out[2] = { left, right };
        // The quantum is a power of two, so multiplying by its inverse divides exactly.
        const float inverseQuantum = f.quantum > 0.0f ? 1.0f / f.quantum : 0.0f;
        // Lanes 0 and 1 run the pre-filter at sample k, lanes
        // 2 and 3 the post-filter one sample behind, so that one vector does two sections' work; the
        // first and last pass of a chunk keep the lanes that have no sample.
        auto broadcast = [] (float x) { return _mm_set1_ps (x); };
        // One filter section across four lanes: pre left, pre right, post left, post right.
        struct Section
        {
            __m128 a1, a2, a3, ic1, ic2;
        };
        auto load =
            [] (const StateVariableFilter (&pre)[2][2], const StateVariableFilter (&post)[2][2], int s)
        {
            return Section{ _mm_setr_ps (pre[0][s].a1, pre[1][s].a1, post[0][s].a1, post[1][s].a1),
                            _mm_setr_ps (pre[0][s].a2, pre[1][s].a2, post[0][s].a2, post[1][s].a2),
                            _mm_setr_ps (pre[0][s].a3, pre[1][s].a3, post[0][s].a3, post[1][s].a3),
                            _mm_setr_ps (pre[0][s].ic1, pre[1][s].ic1, post[0][s].ic1, post[1][s].ic1),
                            _mm_setr_ps (pre[0][s].ic2, pre[1][s].ic2, post[0][s].ic2, post[1][s].ic2) };
        };
        // Writes back the two states alone; the coefficients aren't changed by the kernel.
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
        // One step of a state-variable section: both outputs come from the old states, and each
        // state then becomes twice its output minus its old value. The low output must therefore
        // be computed before ic1 is overwritten.
        auto lowPass = [] (Section& section, __m128 x)
        {
            const __m128 two = _mm_set1_ps (2.0f);
            const __m128 d = _mm_sub_ps (x, section.ic2);
            const __m128 bandOut =
                _mm_add_ps (_mm_mul_ps (section.a1, section.ic1), _mm_mul_ps (section.a2, d));
            const __m128 lowOut = _mm_add_ps (_mm_add_ps (section.ic2, _mm_mul_ps (section.a2, section.ic1)),
                                              _mm_mul_ps (section.a3, d));
            section.ic1 = flushTiny4 (_mm_sub_ps (_mm_mul_ps (two, bandOut), section.ic1));
            section.ic2 = flushTiny4 (_mm_sub_ps (_mm_mul_ps (two, lowOut), section.ic2));
            return lowOut;
        };
        // Lanes whose mask bits are set go back to their old state; the others keep the new one.
        auto keep = [] (Section& section, const Section& old, __m128 lanes)
        {
            section.ic1 = _mm_or_ps (_mm_and_ps (lanes, old.ic1), _mm_andnot_ps (lanes, section.ic1));
            section.ic2 = _mm_or_ps (_mm_and_ps (lanes, old.ic2), _mm_andnot_ps (lanes, section.ic2));
        };
        Section first = load (f.pre, f.post, 0), second = load (f.pre, f.post, 1);
        // Zeros in lanes 2 and 3 keep the DC blocker out of the post-filter lanes.
        const __m128 dcPole = _mm_setr_ps (f.dcBlocker[0].pole, f.dcBlocker[1].pole, 0.0f, 0.0f);
        const __m128 dcGain = _mm_setr_ps (f.dcBlocker[0].inputGain, f.dcBlocker[1].inputGain, 0.0f, 0.0f);
        __m128 dcState = _mm_setr_ps (f.dcBlocker[0].state, f.dcBlocker[1].state, 0.0f, 0.0f);
        __m128 held = _mm_setr_ps (f.held[0], f.held[1], 0.0f, 0.0f);
        const __m128 quantum = broadcast (f.quantum), inverse = broadcast (inverseQuantum);
        const __m128 one = broadcast (1.0f), halfUp = broadcast (0.5f), halfDown = broadcast (-0.5f);
        const __m128 postLanes = _mm_castsi128_ps (_mm_setr_epi32 (0, 0, -1, -1));
        const __m128 preLanes = _mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, 0));
        const bool quantise = f.quantum > 0.0f;
        for (int k = 0; k <= count; ++k)
        {
            __m128 input = _mm_setzero_ps();
            if (k < count)
            {
                const __m128 y = _mm_setr_ps (out[0][k], out[1][k], 0.0f, 0.0f);
                dcState = flushTiny4 (_mm_add_ps (_mm_mul_ps (dcPole, dcState), _mm_mul_ps (dcGain, y)));
                input = _mm_sub_ps (y, dcState);
            }
            const Section firstBefore = first, secondBefore = second;
            // movelh puts the input into lanes 0 and 1 and the held pair into lanes 2 and 3. Here
            // held still has the value from the end of pass k - 1, which is what the post-filter
            // needs for sample k - 1.
            const __m128 outSecond = lowPass (second, lowPass (first, _mm_movelh_ps (input, held)));
            if (k == 0 || k == count)
            {
                // The first pass has no earlier sample to finish and the last has no new input, so
                // the states of those lanes are restored. With a count of 0 the single pass is
                // both, and all four lanes are restored.
                const __m128 lanes = k == count ? preLanes : postLanes;
                const __m128 both = k == 0 && k == count ? _mm_or_ps (preLanes, postLanes) : lanes;
                keep (first, firstBefore, both);
                keep (second, secondBefore, both);
            }
            // Writing sample k - 1 after sample k has been read makes the in-place work possible:
            // no input is overwritten before its use.
            if (k > 0)
            {
                alignas (16) float lanes[4];
                _mm_store_ps (lanes, outSecond);
                out[0][k - 1] = lanes[2];
                out[1][k - 1] = lanes[3];
            }
            // Comes after the filters because it samples their output: lanes 0 and 1 of outSecond
            // are the pre-filtered sample k. Lanes 2 and 3 also land in held, but movelh reads
            // only its lower two.
            if (k < count && hold[k])
            {
                if (quantise)
                {
                    // To the nearest multiple, halves away from zero.
                    const __m128 scaled =
                        _mm_min_ps (_mm_max_ps (_mm_mul_ps (outSecond, inverse), broadcast (-1.0e9f)),
                                    broadcast (1.0e9f));
                    // Truncates towards zero. The clamp to a billion either way keeps the value
                    // within the range of a 32-bit integer, beyond which the conversion gives no
                    // usable result.
                    const __m128 whole = _mm_cvtepi32_ps (_mm_cvttps_epi32 (scaled));
                    const __m128 rest = _mm_sub_ps (scaled, whole);
                    // For -1.5, whole is -1 and rest is -0.5, so 1 is taken off and the result is
                    // -2. For 1.4 the rest of 0.4 is below one half and the result stays 1.
                    const __m128 rounded =
                        _mm_sub_ps (_mm_add_ps (whole, _mm_and_ps (_mm_cmpge_ps (rest, halfUp), one)),
                                    _mm_and_ps (_mm_cmple_ps (rest, halfDown), one));
                    held = _mm_mul_ps (rounded, quantum);
                }
                else
                    held = outSecond;
            }
        }
        store (f.pre, f.post, 0, first);
        store (f.pre, f.post, 1, second);
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, dcState);
        f.dcBlocker[0].state = lanes[0];
        f.dcBlocker[1].state = lanes[1];
        _mm_store_ps (lanes, held);
        f.held[0] = lanes[0];
        f.held[1] = lanes[1];
    }
} // namespace sse2
#endif
} // namespace talvex::reverb
