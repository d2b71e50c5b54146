// Kernels of the feedback delay network: the 16 cubic reads and the damping, matrix and writes.

#include "engines/ReverbEngine.h"
#include "engines/reverb/Kernels.h"
#include "engines/reverb/ReverbInternals.h"

namespace talvex
{
// Fast Walsh-Hadamard transform, in place: four butterfly passes of eight pairs do the work of a
// 16 by 16 matrix of plus and minus ones. With the final scaling the matrix is orthonormal, so the
// sum of squares is unchanged: a lone 1 in v[0] becomes sixteen values of 0.25, and 16 * 0.0625 is
// 1 again.
void hadamard16 (float* v) noexcept
{
    // h is the distance between partners and doubles each pass; i jumps over both halves of a
    // block. For h = 4 the pairs are 0-4 to 3-7, then 8-12 to 11-15.
    for (int h = 1; h < 16; h *= 2)
        for (int i = 0; i < 16; i += 2 * h)
            for (int j = i; j < i + h; ++j)
            {
                // Both inputs are copied first because the two results overwrite the slots they
                // came from.
                const float a = v[j];
                const float b = v[j + h];
                v[j] = a + b;
                v[j + h] = a - b;
            }
    // 0.25 is 1 / sqrt (16). Without it each trip round the feedback loop would multiply the level
    // by four.
    for (int i = 0; i < 16; ++i)
        v[i] *= 0.25f;
}
} // namespace talvex

namespace talvex::reverb
{
namespace
{
    // Copies of the ring's ends beside each line, written when the write position passes them.
    void writeGuards (NetworkState& n) noexcept
    {
        // Expects the sample at writeIndex to be stored already, since that slot is what gets
        // copied.
        const int w = n.writeIndex;
        // Three positions go on: 0, mask - 1 and mask. In a ring of 8 slots these are 0, 6 and 7.
        if (w != 0 && w < n.mask - 1)
            return;
        const int size = n.mask + 1;
        // With size 8, slot 0 is copied to 8, slot 6 to -2 and slot 7 to -1. Each lineData pointer
        // therefore needs two valid floats before it and one after the ring. The vector reads rely
        // on these copies because they load four consecutive floats without wrapping.
        const int guard = w == 0 ? size : w - size; // after the end, or one of the two before the start
        for (int i = 0; i < numLines; ++i)
            n.lineData[i][guard] = n.lineData[i][w];
    }

    // Last step of the scalar feedLines: clamps the sixteen new samples to -64 .. 64 and stores
    // one per line. Returns true if at least one stored value is not zero, which tells the caller
    // whether the lines took in any signal.
    bool limitAndWrite (NetworkState& n, const float* w) noexcept
    {
        // The position moves before the write, so between calls writeIndex names the newest
        // sample, not the next free slot.
        n.writeIndex = (n.writeIndex + 1) & n.mask;
        bool written = false;
        for (int i = 0; i < numLines; ++i)
        {
            const float x = w[i] < -64.0f ? -64.0f : (w[i] > 64.0f ? 64.0f : w[i]); // NaN stays NaN, then 0
            n.lineData[i][n.writeIndex] = flushTiny (x);
            // Tests the stored value rather than the input, so a sample that was flushed to zero
            // counts as silence.
            written = written || n.lineData[i][n.writeIndex] != 0.0f;
        }
        writeGuards (n);
        return written;
    }
} // namespace

namespace scalar
{
    namespace
    {
        // What one fractional read needs: y0 lies at the whole part of the delay, newer one sample
        // later in time, y1 and y2 one and two samples earlier. t is the way from y0 towards y1,
        // from 0 up to but not including 1.
        struct Neighbours
        {
            float newer, y0, y1, y2, t;
        };

        // The four slots around each line's read and its fraction. With Fresh, a slot that is not
        // younger than fresh samples reads as zero.
        template <bool Fresh>
        void neighbours (const NetworkState& n, float size, const float* modulation, int writeIndex,
                         int fresh, Neighbours* out) noexcept
        {
            // Delays are in samples. The size factor scales a line's base delay, and the
            // modulation is added afterwards, so its depth does not grow with size.
            float delay[numLines];
            for (int i = 0; i < numLines; ++i)
                delay[i] = size * n.lineDelay[i];
            // Only the first numModulators lines are modulated; the remaining ones keep a steady
            // delay.
            for (int i = 0; i < numModulators; ++i)
                delay[i] += modulation[i] * n.modDepthSamples;

            for (int i = 0; i < numLines; ++i)
            {
                // The cast truncates, which equals rounding down as long as the delay is not
                // negative: 100.25 gives whole = 100 and t = 0.25.
                const int whole = (int)delay[i];
                const float* data = n.lineData[i];
                // The mask wraps positions before the start, so mask + 1 must be a power of two.
                // With mask 7, writeIndex 3 and whole 5, -2 & 7 gives slot 6.
                const int index = (writeIndex - whole) & n.mask;
                // A line whose newest slot read predates the clear is not read at all.
                const bool stale = Fresh && whole - 1 >= fresh;
                // A slot's age is whole + offset samples. With fresh = 100 and whole = 99, offsets
                // -1 and 0 (ages 98 and 99) are kept, while offsets 1 and 2 read as zero.
                auto at = [&] (int offset)
                {
                    if (stale)
                        return 0.0f;
                    const float x = data[(index - offset) & n.mask];
                    return !Fresh || whole + offset < fresh ? x : 0.0f;
                };
                out[i] = { at (-1), at (0), at (1), at (2), delay[i] - (float)whole };
            }
        }

        // Catmull-Rom interpolation in Horner form. t = 0 gives y0 and t = 1 would give y1, so the
        // curve joins up when the delay crosses a whole sample. On a ramp 0, 1, 2, 3 the cubic and
        // square terms cancel and the result is 1 + t.
        float cubic (const Neighbours& s) noexcept
        {
            // c is the slope at y0, taken from the neighbours on either side of it.
            const float c = (s.y1 - s.newer) * 0.5f;
            const float v = s.y0 - s.y1;
            const float w = c + v;
            const float a = w + v + (s.y2 - s.y0) * 0.5f;
            const float bNeg = w + a;
            return ((a * s.t - bNeg) * s.t + c) * s.t + s.y0;
        }

        // Four partial sums per side, added pairwise: the vector paths' order.
        void signedSums (const NetworkState& n, const float* y, float& sumL, float& sumR) noexcept
        {
            // Partial sum k gathers lines k, k + 4, k + 8 and k + 12, just as lane k of a vector
            // accumulator does. Float addition depends on order, so a plain running sum could
            // differ in the last bits.
            float partL[4] = {}, partR[4] = {};
            for (int i = 0; i < numLines; i += 4)
                for (int k = 0; k < 4; ++k)
                {
                    partL[k] += y[i + k] * n.outputSignsLeft[i + k];
                    partR[k] += y[i + k] * n.outputSignsRight[i + k];
                }
            sumL = (partL[0] + partL[1]) + (partL[2] + partL[3]);
            sumR = (partR[0] + partR[1]) + (partR[2] + partR[3]);
        }

        // Leaves the network state untouched: it fills y with the sixteen line outputs and mixes
        // them to left and right by the output signs. feedLines later takes the same y.
        template <bool Fresh>
        void readLines (const NetworkState& n, float size, const float* modulation, int writeIndex, int fresh,
                        float* y, float& sumL, float& sumR) noexcept
        {
            Neighbours s[numLines];
            neighbours<Fresh> (n, size, modulation, writeIndex, fresh, s);
            for (int i = 0; i < numLines; ++i)
                y[i] = cubic (s[i]);
            signedSums (n, y, sumL, sumR);
        }

        // Replaces the cubic read by a first-order allpass, which delays by a fraction without
        // changing the level of any frequency, and then runs the guard filters. It updates
        // allpassState and the guard states, so it must run exactly once per sample, in order.
        template <bool Fresh>
        void readFrozenLines (NetworkState& n, float size, const float* modulation, int writeIndex, int fresh,
                              float* y, float& sumL, float& sumR) noexcept
        {
            Neighbours s[numLines];
            neighbours<Fresh> (n, size, modulation, writeIndex, fresh, s);
            for (int i = 0; i < numLines; ++i)
            {
                // The allpass starts from the slot at or one newer than the read, so that its delay
                // beyond that slot stays within allpassLowestDelay .. allpassLowestDelay + 1.
                const bool newerBase = s[i].t < allpassLowestDelay;
                const float base = newerBase ? s[i].newer : s[i].y0;
                const float older = newerBase ? s[i].y0 : s[i].y1;
                const float beyond = newerBase ? s[i].t + 1.0f : s[i].t;
                // Standard coefficient for a first-order allpass with a delay of beyond samples.
                // If t is 0 and the newer base is used, beyond is 1, the coefficient is 0 and the
                // result is exactly y0.
                const float coefficient = (1.0f - beyond) / (1.0f + beyond);
                // Uses the previous output held in allpassState, so the new value may be stored
                // only after this line.
                const float allpass = flushTiny (older + coefficient * (base - n.allpassState[i]));
                n.allpassState[i] = allpass;

                float x = allpass;
                // The sections run in series, each filtering the x left by the one before.
                for (int section = 0; section < frozenGuardSections; ++section)
                {
                    float& ic1 = n.guardIc1[section][i];
                    float& ic2 = n.guardIc2[section][i];
                    // One step of a trapezoidal state-variable filter. band and low must both come
                    // from the old ic1 and ic2, which are replaced only afterwards.
                    const float band = ic1 + n.guardA2[section] * ((x - ic2) - n.guardGPlusK[section] * ic1);
                    const float low = ic2 + n.guardG[section] * band;
                    ic1 = (band + band) - ic1;
                    ic2 = (low + low) - ic2;
                    // For a constant input band settles at 0 and low at x, so a section passes x *
                    // (1 - guardLowLoss): a loss of 0.01 leaves 0.99 of it.
                    x = (x - n.guardK[section] * band) - n.guardLowLoss[section] * low;
                }
                // Crossfades from the plain cubic read to the filtered one: with plain 1, x 2 and
                // a blend of 0.25 the output is 1.25. The allpass and guards above run at any
                // blend, so their states are already up to date when the fade ends.
                if (n.frozenBlend < 1.0f)
                {
                    const float plain = cubic (s[i]);
                    x = plain + n.frozenBlend * (x - plain);
                }
                y[i] = x;
            }
            signedSums (n, y, sumL, sumR);
        }
    } // namespace

    void readLines (const NetworkState& n, float size, const float* modulation, int writeIndex, float* y,
                    float& sumL, float& sumR) noexcept
    {
        // The 0 for fresh is ignored, because the false instantiation makes no age test.
        readLines<false> (n, size, modulation, writeIndex, 0, y, sumL, sumR);
    }

    void readFreshLines (const NetworkState& n, float size, const float* modulation, int writeIndex,
                         int fresh, float* y, float& sumL, float& sumR) noexcept
    {
        readLines<true> (n, size, modulation, writeIndex, fresh, y, sumL, sumR);
    }

    void readFrozenLines (NetworkState& n, float size, const float* modulation, int writeIndex, int fresh,
                          float* y, float& sumL, float& sumR) noexcept
    {
        // Once fresh exceeds mask, every slot in the ring has been written since the clear, and
        // the age tests can be dropped.
        if (fresh <= n.mask)
            readFrozenLines<true> (n, size, modulation, writeIndex, fresh, y, sumL, sumR);
        else
            readFrozenLines<false> (n, size, modulation, writeIndex, fresh, y, sumL, sumR);
    }

    // Second half of a network step: gain and damping, the mixing matrix, then the new input,
    // written one sample further on. It advances n.writeIndex itself, whereas the read functions
    // take the position as an argument.
    bool feedLines (NetworkState& n, const float* y, const float* diffused, float shimmerOut) noexcept
    {
        float v[numLines];
        // Without damping the split filters are skipped and their states stay as they were.
        if (!n.damped)
            for (int i = 0; i < numLines; ++i)
                v[i] = n.lineGain[i] * y[i];
        else
            for (int i = 0; i < numLines; ++i)
            {
                // Two one-pole low-passes cut y into three bands: lo, hi - lo and y - hi. With
                // both factors at 1 these add up to y again. With y = 1, lo = 0.2, hi = 0.7 and
                // both factors 0.5, the sum is 0.1 + 0.5 + 0.15 = 0.75 before the line gain.
                const float lo =
                    flushTiny (n.lowSplit.pole[i] * n.lowSplit.state[i] + n.lowSplit.inputGain[i] * y[i]);
                const float hi =
                    flushTiny (n.highSplit.pole[i] * n.highSplit.state[i] + n.highSplit.inputGain[i] * y[i]);
                n.lowSplit.state[i] = lo;
                n.highSplit.state[i] = hi;
                v[i] = n.lineGain[i] * (n.lowFactor[i] * lo + (hi - lo) + n.highFactor[i] * (y[i] - hi));
            }

        if (n.hadamard)
            hadamard16 (v);
        else
        {
            // Householder reflection I - (2/16) 11^T; the sum in the vector paths' order.
            float part[4];
            for (int k = 0; k < 4; ++k)
                part[k] = (v[k] + v[k + 4]) + (v[k + 8] + v[k + 12]);
            // Sixteen ones sum to 16, so reflected is 2 and each line becomes -1: the energy is
            // kept, as with the Hadamard matrix.
            const float reflected = 0.125f * ((part[0] + part[1]) + (part[2] + part[3]));
            for (auto& x : v)
                x -= reflected;
        }

        float w[numLines];
        // Even lines take diffused[0] and odd lines diffused[1]. feedbackScale touches only the
        // recirculating part, so it does not alter the level of new input.
        for (int i = 0; i < numLines; ++i)
            w[i] = v[i] * n.feedbackScale + diffused[i & 1] * n.lineInputGain[i] +
                   shimmerOut * n.lineShimmerGain[i];
        return limitAndWrite (n, w);
    }
} // namespace scalar

#if TALVEX_SSE2
namespace sse2
{
    namespace
    {
        // The scalar struct turned sideways: each vector holds one kind of neighbour for four
        // lines.
        struct Neighbours
        {
            __m128 newer, y0, y1, y2, t;
        };

        // The four slots around the reads of lines first .. first + 3 and their fractions. With
        // Fresh, a slot that is not younger than fresh samples reads as zero.
        template <bool Fresh>
        Neighbours neighbours (const NetworkState& n, int first, __m128 size, const float* modulation,
                               __m128i writeV, int fresh) noexcept
        {
            const __m128i maskV = _mm_set1_epi32 (n.mask);
            // lineDelay is loaded with an aligned load and needs 16-byte alignment, as do the
            // other per-line arrays read by _mm_load_ps. modulation and y may have any alignment.
            __m128 delay = _mm_mul_ps (size, _mm_load_ps (n.lineDelay + first));
            // Modulation is added to four lines or to none, so numModulators must be a multiple of
            // four to match the scalar path.
            if (first < numModulators)
                delay = _mm_add_ps (
                    delay, _mm_mul_ps (_mm_loadu_ps (modulation + first), _mm_set1_ps (n.modDepthSamples)));

            const __m128i whole = _mm_cvttps_epi32 (delay);
            const __m128 t = _mm_sub_ps (delay, _mm_cvtepi32_ps (whole));
            const __m128i index = _mm_and_si128 (_mm_sub_epi32 (writeV, whole), maskV);
            // Per line: the samples two older, one older, at and one newer than the read (the
            // guards make the four neighbours contiguous). The lane numbers are immediates.
            const int read[4] = { _mm_cvtsi128_si32 (index),
                                  _mm_cvtsi128_si32 (_mm_shuffle_epi32 (index, _MM_SHUFFLE (1, 1, 1, 1))),
                                  _mm_cvtsi128_si32 (_mm_shuffle_epi32 (index, _MM_SHUFFLE (2, 2, 2, 2))),
                                  _mm_cvtsi128_si32 (_mm_shuffle_epi32 (index, _MM_SHUFFLE (3, 3, 3, 3))) };
            __m128 rows[4];
            // Four lines whose newest slots read all predate the clear are not read at all.
            const bool stale =
                Fresh && _mm_movemask_ps (_mm_castsi128_ps (_mm_cmplt_epi32 (
                             _mm_sub_epi32 (whole, _mm_set1_epi32 (1)), _mm_set1_epi32 (fresh)))) == 0;
            // Loading starts two slots before the read, so a row holds y2, y1, y0, newer in that
            // order. At index 0 it touches slots -2 and -1, at index mask the slot after the end.
            // The transpose then turns four rows into four kinds of neighbour.
            for (int l = 0; l < 4; ++l)
                rows[l] = stale ? _mm_setzero_ps() : _mm_loadu_ps (n.lineData[first + l] + read[l] - 2);
            _MM_TRANSPOSE4_PS (rows[0], rows[1], rows[2], rows[3]);
            Neighbours s{ rows[3], rows[2], rows[1], rows[0], t };
            if (Fresh)
            {
                // A slot whole + offset samples old reads as zero unless it is younger than fresh.
                const __m128i freshV = _mm_set1_epi32 (fresh);
                // The comparison gives all ones or all zeros per lane, so the AND keeps a sample
                // or makes it zero. This is still needed when the four lines were loaded because
                // just one of them had a young enough slot.
                auto keep = [&] (__m128 x, int offset)
                {
                    const __m128i age = _mm_add_epi32 (whole, _mm_set1_epi32 (offset));
                    return _mm_and_ps (x, _mm_castsi128_ps (_mm_cmplt_epi32 (age, freshV)));
                };
                s.y2 = keep (s.y2, 2);
                s.y1 = keep (s.y1, 1);
                s.y0 = keep (s.y0, 0);
                s.newer = keep (s.newer, -1);
            }
            return s;
        }

        template <bool Fresh>
        void readLines (const NetworkState& n, float size, const float* modulation, int writeIndex, int fresh,
                        float* y, float& sumL, float& sumR) noexcept
        {
            // Four lines per vector.
            const __m128 sizeV = _mm_set1_ps (size);
            const __m128i writeV = _mm_set1_epi32 (writeIndex);
            // Lane k collects lines k, k + 4, k + 8 and k + 12, matching the partial sums of the
            // scalar path.
            __m128 accL = _mm_setzero_ps(), accR = _mm_setzero_ps();
            for (int q = 0; q < 4; ++q)
            {
                const int first = 4 * q;
                const auto s = neighbours<Fresh> (n, first, sizeV, modulation, writeV, fresh);
                const __m128 out = simd::cubicRead (s.newer, s.y0, s.y1, s.y2, s.t);
                _mm_storeu_ps (y + first, out);
                accL = _mm_add_ps (accL, _mm_mul_ps (out, _mm_load_ps (n.outputSignsLeft + first)));
                accR = _mm_add_ps (accR, _mm_mul_ps (out, _mm_load_ps (n.outputSignsRight + first)));
            }
            sumL = horizontalSum (accL);
            sumR = horizontalSum (accR);
        }

        // Picks bit by bit, so each mask lane must be all ones or all zeros, as the compare
        // instructions produce.
        __m128 select (__m128 mask, __m128 ifSet, __m128 otherwise) noexcept
        {
            return _mm_or_ps (_mm_and_ps (mask, ifSet), _mm_andnot_ps (mask, otherwise));
        }

        template <bool Fresh>
        void readFrozenLines (NetworkState& n, float size, const float* modulation, int writeIndex, int fresh,
                              float* y, float& sumL, float& sumR) noexcept
        {
            const __m128 sizeV = _mm_set1_ps (size);
            const __m128i writeV = _mm_set1_epi32 (writeIndex);
            const __m128 one = _mm_set1_ps (1.0f);
            const __m128 lowest = _mm_set1_ps (allpassLowestDelay);
            const bool crossing = n.frozenBlend < 1.0f;
            const __m128 blend = _mm_set1_ps (n.frozenBlend);
            __m128 g[frozenGuardSections], gPlusK[frozenGuardSections], a2[frozenGuardSections],
                k[frozenGuardSections], lowLoss[frozenGuardSections];
            // The coefficients are the same for all sixteen lines and are spread across vectors
            // once, before the loop over the lines.
            for (int section = 0; section < frozenGuardSections; ++section)
            {
                g[section] = _mm_set1_ps (n.guardG[section]);
                gPlusK[section] = _mm_set1_ps (n.guardGPlusK[section]);
                a2[section] = _mm_set1_ps (n.guardA2[section]);
                k[section] = _mm_set1_ps (n.guardK[section]);
                lowLoss[section] = _mm_set1_ps (n.guardLowLoss[section]);
            }
            __m128 accL = _mm_setzero_ps(), accR = _mm_setzero_ps();
            for (int q = 0; q < 4; ++q)
            {
                const int first = 4 * q;
                const auto s = neighbours<Fresh> (n, first, sizeV, modulation, writeV, fresh);

                const __m128 newerBase = _mm_cmplt_ps (s.t, lowest);
                const __m128 base = select (newerBase, s.newer, s.y0);
                const __m128 older = select (newerBase, s.y0, s.y1);
                // ANDing the mask with 1.0 adds one sample in lanes that start from the newer slot
                // and zero in the others.
                const __m128 beyond = _mm_add_ps (s.t, _mm_and_ps (newerBase, one));
                const __m128 coefficient = _mm_div_ps (_mm_sub_ps (one, beyond), _mm_add_ps (one, beyond));
                const __m128 allpass = flushTiny4 (
                    _mm_add_ps (older, _mm_mul_ps (coefficient,
                                                   _mm_sub_ps (base, _mm_load_ps (n.allpassState + first)))));
                _mm_store_ps (n.allpassState + first, allpass);

                __m128 x = allpass;
                for (int section = 0; section < frozenGuardSections; ++section)
                {
                    float* ic1p = n.guardIc1[section] + first;
                    float* ic2p = n.guardIc2[section] + first;
                    const __m128 ic1 = _mm_load_ps (ic1p), ic2 = _mm_load_ps (ic2p);
                    const __m128 band = _mm_add_ps (
                        ic1, _mm_mul_ps (a2[section], _mm_sub_ps (_mm_sub_ps (x, ic2),
                                                                  _mm_mul_ps (gPlusK[section], ic1))));
                    const __m128 low = _mm_add_ps (ic2, _mm_mul_ps (g[section], band));
                    // ic1 and ic2 are still the values loaded above, so storing one new state does
                    // not disturb the other.
                    _mm_store_ps (ic1p, _mm_sub_ps (_mm_add_ps (band, band), ic1));
                    _mm_store_ps (ic2p, _mm_sub_ps (_mm_add_ps (low, low), ic2));
                    x = _mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (k[section], band)),
                                    _mm_mul_ps (lowLoss[section], low));
                }
                if (crossing)
                {
                    const __m128 plain = simd::cubicRead (s.newer, s.y0, s.y1, s.y2, s.t);
                    x = _mm_add_ps (plain, _mm_mul_ps (blend, _mm_sub_ps (x, plain)));
                }
                _mm_storeu_ps (y + first, x);
                accL = _mm_add_ps (accL, _mm_mul_ps (x, _mm_load_ps (n.outputSignsLeft + first)));
                accR = _mm_add_ps (accR, _mm_mul_ps (x, _mm_load_ps (n.outputSignsRight + first)));
            }
            sumL = horizontalSum (accL);
            sumR = horizontalSum (accR);
        }
    } // namespace

    void readLines (const NetworkState& n, float size, const float* modulation, int writeIndex, float* y,
                    float& sumL, float& sumR) noexcept
    {
        readLines<false> (n, size, modulation, writeIndex, 0, y, sumL, sumR);
    }

    void readFreshLines (const NetworkState& n, float size, const float* modulation, int writeIndex,
                         int fresh, float* y, float& sumL, float& sumR) noexcept
    {
        readLines<true> (n, size, modulation, writeIndex, fresh, y, sumL, sumR);
    }

    void readFrozenLines (NetworkState& n, float size, const float* modulation, int writeIndex, int fresh,
                          float* y, float& sumL, float& sumR) noexcept
    {
        if (fresh <= n.mask)
            readFrozenLines<true> (n, size, modulation, writeIndex, fresh, y, sumL, sumR);
        else
            readFrozenLines<false> (n, size, modulation, writeIndex, fresh, y, sumL, sumR);
    }

    // Takes the same steps as the scalar version on four vectors of four lines, with clamping and
    // storing done inline rather than through limitAndWrite.
    bool feedLines (NetworkState& n, const float* y, const float* diffused, float shimmerOut) noexcept
    {
        __m128 v[4];
        if (!n.damped)
            for (int q = 0; q < 4; ++q)
                v[q] = _mm_mul_ps (_mm_load_ps (n.lineGain + 4 * q), _mm_loadu_ps (y + 4 * q));
        else
            for (int q = 0; q < 4; ++q)
            {
                const int first = 4 * q;
                const __m128 x = _mm_loadu_ps (y + first);
                const __m128 lo =
                    flushTiny4 (_mm_add_ps (_mm_mul_ps (_mm_load_ps (n.lowSplit.pole + first),
                                                        _mm_load_ps (n.lowSplit.state + first)),
                                            _mm_mul_ps (_mm_load_ps (n.lowSplit.inputGain + first), x)));
                const __m128 hi =
                    flushTiny4 (_mm_add_ps (_mm_mul_ps (_mm_load_ps (n.highSplit.pole + first),
                                                        _mm_load_ps (n.highSplit.state + first)),
                                            _mm_mul_ps (_mm_load_ps (n.highSplit.inputGain + first), x)));
                _mm_store_ps (n.lowSplit.state + first, lo);
                _mm_store_ps (n.highSplit.state + first, hi);
                v[q] = _mm_mul_ps (
                    _mm_load_ps (n.lineGain + first),
                    _mm_add_ps (
                        _mm_add_ps (_mm_mul_ps (_mm_load_ps (n.lowFactor + first), lo), _mm_sub_ps (hi, lo)),
                        _mm_mul_ps (_mm_load_ps (n.highFactor + first), _mm_sub_ps (x, hi))));
            }

        if (n.hadamard)
        {
            // XOR with the top bit flips a float's sign. These masks negate lanes 1 and 3, and
            // lanes 2 and 3.
            const __m128 oddNegative =
                _mm_castsi128_ps (_mm_setr_epi32 (0, (int)0x80000000, 0, (int)0x80000000));
            const __m128 upperNegative =
                _mm_castsi128_ps (_mm_setr_epi32 (0, 0, (int)0x80000000, (int)0x80000000));
            // Covers the passes with h = 1 and h = 2. For (1, 2, 3, 4) the first step gives (3,
            // -1, 7, -1) and the second (10, -2, -4, 0).
            for (auto& x : v)
            {
                // Pairs one apart, then two apart, inside each vector: a + b and a - b.
                x = _mm_add_ps (_mm_shuffle_ps (x, x, _MM_SHUFFLE (2, 3, 0, 1)), _mm_xor_ps (x, oddNegative));
                x = _mm_add_ps (_mm_shuffle_ps (x, x, _MM_SHUFFLE (1, 0, 3, 2)),
                                _mm_xor_ps (x, upperNegative));
            }
            // The pass with h = 4 pairs whole vectors; the sums and differences of a0 to a3 below
            // are the pass with h = 8, scaled in the same step.
            const __m128 a0 = _mm_add_ps (v[0], v[1]), a1 = _mm_sub_ps (v[0], v[1]);
            const __m128 a2 = _mm_add_ps (v[2], v[3]), a3 = _mm_sub_ps (v[2], v[3]);
            const __m128 quarter = _mm_set1_ps (0.25f);
            v[0] = _mm_mul_ps (_mm_add_ps (a0, a2), quarter);
            v[1] = _mm_mul_ps (_mm_add_ps (a1, a3), quarter);
            v[2] = _mm_mul_ps (_mm_sub_ps (a0, a2), quarter);
            v[3] = _mm_mul_ps (_mm_sub_ps (a1, a3), quarter);
        }
        else
        {
            // Householder reflection I - (2/16) 11^T.
            const __m128 reflected = _mm_set1_ps (
                0.125f * horizontalSum (_mm_add_ps (_mm_add_ps (v[0], v[1]), _mm_add_ps (v[2], v[3]))));
            for (auto& x : v)
                x = _mm_sub_ps (x, reflected);
        }

        const __m128 feedback = _mm_set1_ps (n.feedbackScale);
        const __m128 input = _mm_setr_ps (diffused[0], diffused[1], diffused[0], diffused[1]);
        const __m128 shimmer = _mm_set1_ps (shimmerOut);
        const __m128 lowest = _mm_set1_ps (-64.0f), highest = _mm_set1_ps (64.0f);
        // Advanced once for all lines and before the stores, so the loop below writes every line
        // at the same new position.
        n.writeIndex = (n.writeIndex + 1) & n.mask;
        __m128 nonZero = _mm_setzero_ps();
        for (int q = 0; q < 4; ++q)
        {
            const int first = 4 * q;
            __m128 w = _mm_add_ps (_mm_add_ps (_mm_mul_ps (v[q], feedback),
                                               _mm_mul_ps (input, _mm_load_ps (n.lineInputGain + first))),
                                   _mm_mul_ps (shimmer, _mm_load_ps (n.lineShimmerGain + first)));
            // max and min with the limit first keep a NaN, which flushTiny4 then turns into 0.
            w = flushTiny4 (_mm_min_ps (highest, _mm_max_ps (lowest, w)));
            // Compared after limiting and flushing, so it reflects what is actually stored.
            nonZero = _mm_or_ps (nonZero, _mm_cmpneq_ps (w, _mm_setzero_ps()));
            for (int l = 0; l < 4; ++l)
            {
                // Stores the lowest lane, then the rotation brings the next line's sample down:
                // lane l reaches the bottom on turn l.
                _mm_store_ss (n.lineData[first + l] + n.writeIndex, w);
                w = _mm_shuffle_ps (w, w, _MM_SHUFFLE (0, 3, 2, 1));
            }
        }
        // Must follow the loop, since it copies the samples just stored at the new writeIndex.
        writeGuards (n);
        return _mm_movemask_ps (nonZero) != 0;
    }
} // namespace sse2
#endif
} // namespace talvex::reverb
