/*
 * Runs a stereo delay in place on two sample buffers: it reads each channel's line, plays the read
 * as the mode's row says, then filters and colours input plus feedback and writes the sum back.
 * process() refreshes control values about every 16 samples and cuts the block into chunks.
 * processChunk() reads both lines before it writes them, which holds only because chunkLength()
 * keeps a chunk shorter than the shortest read. prepare() must come first; until then process()
 * outputs silence. A mode change fades out sample by sample, loads the new row through setMode()
 * at zero gain and fades back in.
 */
#include "engines/DelayEngine.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include "engines/SimdKernels.h"
// Where this is not defined, the #if tests below read it as 0 and the plain loops are built. Both
// kinds of loop load from and store to the same state fields, so a change to one has to be
// repeated in the other.
#define TALVEX_DELAY_SSE2 1
#endif

namespace talvex
{
namespace
{
    constexpr float pi = 3.14159265358979f;
    constexpr float twoPi = 6.28318530717959f;
    constexpr double piDouble = 3.14159265358979323846;
    // Samples between two runs of updateControl(). The pitch LFO increments in setMode() carry
    // this 16 as a literal factor (16.0 and 18.08 = 16 * 1.13), so they must change together with
    // it.
    constexpr int controlInterval = 16;
    // Samples that share one phaser coefficient. setMode() multiplies the phaser LFO's increment
    // by it, because that LFO advances once per tick and not once per sample.
    constexpr int phaserInterval = 4;
    // Loaded by prepare() and again by every setMode(), so the scrambler's segment order repeats
    // from the start whenever a mode is loaded.
    constexpr uint32_t scramblerSeed = 0x5C2A9E17u;
    constexpr float cutFilterQ = 0.7071f;

#if TALVEX_DELAY_SSE2
    /** sinTurns on four lanes, with the same arithmetic. */
    __m128 sinTurns4 (__m128 turns) noexcept
    {
        const __m128 half = _mm_set1_ps (0.5f);
        // Folds a phase of 0 to 1 into -0.25 to 0.25, where the polynomial is accurate, using sin
        // (pi - a) = sin (a). Turns of 0.4 give y = 0.1 and x = 0.1; turns of 0.75 give y = -0.25
        // and x = -0.25, which is sine -1.
        const __m128 y = _mm_sub_ps (half, turns);
        // std::min (a, b) is _mm_min_ps (b, a), ties and all.
        const __m128 x =
            _mm_max_ps (_mm_sub_ps (_mm_set1_ps (-0.5f), y), _mm_min_ps (_mm_sub_ps (half, y), y));
        const __m128 x2 = _mm_mul_ps (x, x);
        const auto term = [&] (float c, __m128 inner)
        { return _mm_add_ps (_mm_set1_ps (c), _mm_mul_ps (x2, inner)); };
        // Horner form of the sine's Taylor series in turns: the factors are (2 pi)^k / k! for odd
        // k up to 11, with alternating signs. The last multiply by x makes the result odd, so x =
        // 0 gives exactly 0.
        const __m128 p =
            term (6.28318530717959f,
                  term (-41.3417022403997f,
                        term (81.6052492760750f,
                              term (-76.7058597530613f,
                                    term (42.0586939448976f, _mm_set1_ps (-15.0946425768229f))))));
        return _mm_mul_ps (x, p);
    }
#endif

    /** std::floor for |x| < 2^31, without the library call that baseline x86-64 makes for it. */
    float floorSmall (float x) noexcept
    {
        // The cast truncates towards zero, which is already the floor for x >= 0. For -1.25 it
        // gives -1, which is above x, so one more is taken off to reach -2. Outside the int range
        // the cast has no defined result.
        const float t = (float)(int)x;
        return t > x ? t - 1.0f : t;
    }

    float fractionalPart (float x) noexcept
    {
        return x - floorSmall (x);
    }

    /** x - floor (x) for a phase that has just moved by less than a cycle (-1 <= x < 2). */
    float wrapUnit (float x) noexcept
    {
        if (x >= 1.0f)
            return x - 1.0f;
        if (x < 0.0f)
            return x + 1.0f;
        return x;
    }

    /** tan (2 pi turns) for turns in [0, 0.24], from the polynomial sine and cosine. */
    float tanTurns (float turns) noexcept
    {
        // The cosine is the sine a quarter turn later. The upper limit of 0.24 keeps that second
        // argument at 0.49 or less, short of the half turn where the divisor would reach zero.
        return sinTurns (turns) / sinTurns (turns + 0.25f);
    }

    /** line.readCubic (d - j) for j = 0 .. n-1: one delay held over a run whose writes are still to
        come. Where the run does not wrap round the ring it reads plain memory, which vectorises,
        with the same arithmetic as readCubic. */
    void readCubicRun (const DelayLine& line, float d, float* out, int n) noexcept
    {
        // Subtracting a whole j leaves the fraction of d alone, so one t serves the entire run and
        // the integer part simply walks one slot forward per sample.
        const int i = (int)d;
        const float t = d - (float)i;
        const int base = (line.writeIndex - i) & line.mask;
        // The loop touches p[-2] up to p[n], that is slots base - 2 to base + n, and all of them
        // must lie inside 0 to mask. With a mask of 1023 and n = 16, base may run from 2 to 1007;
        // anything else takes the wrapping read below.
        if (base < 2 || base + n > line.mask)
        {
            for (int j = 0; j < n; ++j)
                out[j] = line.readCubic (d - (float)j);
            return;
        }
        const float* p = line.buffer.data() + base;
        for (int j = 0; j < n; ++j)
        {
            const float yNewer = p[j + 1];
            const float y0 = p[j];
            const float y1 = p[j - 1];
            const float y2 = p[j - 2];
            // A cubic through four neighbours, with t running from y0 towards the older y1. At t =
            // 0 it gives y0; at t = 1 the terms collapse to a - (w + a) + c + y0 = y0 - v = y1, so
            // adjoining pieces meet without a step.
            const float c = (y1 - yNewer) * 0.5f;
            const float v = y0 - y1;
            const float w = c + v;
            const float a = w + v + (y2 - y0) * 0.5f;
            const float bNeg = w + a;
            out[j] = ((a * t - bNeg) * t + c) * t + y0;
        }
    }

    /** out[j] = line.readCubic (delays[j]) for j = 0 .. n-1. */
    void readCubicAt (const DelayLine& line, const float* delays, float* out, int n) noexcept
    {
        int j = 0;
#if TALVEX_DELAY_SSE2
        // Four reads at a time: the indices and the interpolation in lanes, only the loads one by one.
        const float* buffer = line.buffer.data();
        // The AND wraps an index round the ring, also when write - i is negative, because mask is
        // a power of two less one: with a mask of 7, index -2 becomes 6.
        const __m128i mask = _mm_set1_epi32 (line.mask);
        const __m128i write = _mm_set1_epi32 (line.writeIndex);
        for (; j + 4 <= n; j += 4)
        {
            const __m128 d = _mm_loadu_ps (delays + j);
            // Truncation equals floor only for delays of zero or more, so the callers have to pass
            // non-negative delays.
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
            const __m128 yNewer = gather (0);
            const __m128 y0 = gather (1);
            const __m128 y1 = gather (2);
            const __m128 y2 = gather (3);
            _mm_storeu_ps (out + j, simd::cubicRead (yNewer, y0, y1, y2, t));
        }
#endif
        // Handles the last one to three reads, or the whole run where there are no lanes.
        for (; j < n; ++j)
            out[j] = line.readCubic (delays[j]);
    }

#if TALVEX_DELAY_SSE2
    /** The output phaser of both channels in two lanes: the same arithmetic as one channel at a
        time, with half the instructions on its long chain. */
    template <int stages>
    void phaserPair (float* stateL, float* stateR, float& feedbackL, float& feedbackR, float gainL,
                     float gainR, const float* coefficientL, const float* coefficientR, float* left,
                     float* right, int n) noexcept
    {
        // Puts the left value in lane 0 and the right in lane 1. Lanes 2 and 3 hold zeros and
        // their results are not stored.
        const auto pair = [] (const float* l, const float* r)
        { return _mm_unpacklo_ps (_mm_load_ss (l), _mm_load_ss (r)); };
        const __m128 tiny = _mm_set1_ps (1.0e-20f);
        const __m128 sign = _mm_set1_ps (-0.0f);
        // All ones where |x| is at least 1e-20 and zero elsewhere. ANDed onto a state, it turns a
        // decaying tail into a true zero before it becomes denormal, which would slow the
        // arithmetic down badly.
        const auto keepMask = [&] (__m128 x) { return _mm_cmpge_ps (_mm_andnot_ps (sign, x), tiny); };
        __m128 state[(size_t)stages];
        for (int k = 0; k < stages; ++k)
            state[k] = pair (&stateL[k], &stateR[k]);
        __m128 feedback = pair (&feedbackL, &feedbackR);
        const __m128 gain = pair (&gainL, &gainR);
        const __m128 scale = _mm_set1_ps (0.6f);
        // flushTiny (v) * gain as (v * gain) masked: the multiply need not wait for the flush, and
        // the result is the same for the rows' non-negative gains.
        __m128 feedbackGain = _mm_mul_ps (feedback, gain);
        for (int j = 0; j < n; ++j)
        {
            const __m128 out = pair (left + j, right + j);
            const __m128 coefficient = pair (coefficientL + j, coefficientR + j);
            __m128 v = _mm_add_ps (out, feedbackGain);
            for (int k = 0; k < stages; ++k)
            {
                // One first-order all-pass per stage with a single state. The output o also feeds
                // the next state, and it becomes the input of the next stage, so the stages cannot
                // be reordered or run in parallel.
                const __m128 o = _mm_add_ps (_mm_mul_ps (coefficient, v), state[k]);
                const __m128 next = _mm_sub_ps (v, _mm_mul_ps (coefficient, o));
                state[k] = _mm_and_ps (next, keepMask (next));
                v = o;
            }
            const __m128 keep = keepMask (v);
            // The unscaled feedback is what goes back to the channel, since the gain is applied
            // again when the next run loads it. Inside the loop only feedbackGain is used.
            feedback = _mm_and_ps (v, keep);
            feedbackGain = _mm_and_ps (_mm_mul_ps (v, gain), keep);
            // The dry signal is added to the shifted one; where the all-pass chain has turned the
            // phase by half a cycle the two cancel, and that makes the notches.
            const __m128 result = _mm_mul_ps (_mm_add_ps (v, out), scale);
            _mm_store_ss (left + j, result);
            _mm_store_ss (right + j, _mm_shuffle_ps (result, result, _MM_SHUFFLE (1, 1, 1, 1)));
        }
        for (int k = 0; k < stages; ++k)
        {
            _mm_store_ss (&stateL[k], state[k]);
            _mm_store_ss (&stateR[k], _mm_shuffle_ps (state[k], state[k], _MM_SHUFFLE (1, 1, 1, 1)));
        }
        _mm_store_ss (&feedbackL, feedback);
        _mm_store_ss (&feedbackR, _mm_shuffle_ps (feedback, feedback, _MM_SHUFFLE (1, 1, 1, 1)));
    }
#endif

    /** Nearest integer, halves away from zero (std::round), for |x| < 2^31. */
    float roundSmall (float x) noexcept
    {
        // Truncates, then moves one step outwards when the remainder reaches a half. 2.5 leaves
        // 0.5 and gives 3, -2.5 leaves -0.5 and gives -3, and 2.4 stays at 2.
        const float t = (float)(int)x;
        const float rest = x - t; // exact
        // Selects, not branches: audio lands on either side at random.
        const float up = rest >= 0.5f ? 1.0f : 0.0f;
        const float down = rest <= -0.5f ? 1.0f : 0.0f;
        return t + up - down;
    }

    float tanhApprox (float u) noexcept
    {
        // The rational part is exactly +-1 at +-3, so clamping first gives the same curve
        // without branches, and loops over it vectorise.
        u = std::min (std::max (u, -3.0f), 3.0f);
        const float u2 = u * u;
        return u * (27.0f + u2) / (27.0f + 9.0f * u2);
    }

    /** A band limit on both channels: each first filter's high-pass into its second filter's
        low-pass (the user cuts; the mode's band pair); out may be in. */
    /** Peak followers of a band limit's output: their states, and their value after each sample. */
    struct EnvelopeRun
    {
        // References to the caller's states: they supply the starting level and hold the level of
        // the last sample once bandLimit returns, ready for the next run.
        float& left;
        float& right;
        float coefficient;
        float* valuesL;
        float* valuesR;

        /** |x| if it is above the envelope, else the envelope decayed, flushed. */
        static float next (float envelope, float x, float coefficient) noexcept
        {
            // The level is compared with the envelope before its decay. With an envelope of 0.5
            // and a coefficient of 0.9, an input of 0.7 jumps straight to 0.7, while an input of
            // 0.48 still returns the decayed 0.45.
            const float level = std::abs (x);
            const float decayed = flushTiny (envelope * coefficient);
            return level > envelope ? level : decayed;
        }
    };

    // Needs n >= 1, as the lanes load sample 0 unconditionally. Running in place works because
    // sample j is loaded before the output of sample j - 1 is stored.
    void bandLimit (StateVariableFilter& lowCutL, StateVariableFilter& lowCutR, StateVariableFilter& highCutL,
                    StateVariableFilter& highCutR, const float* inL, const float* inR, float* outL,
                    float* outR, int n, EnvelopeRun* follow = nullptr) noexcept
    {
#if TALVEX_DELAY_SSE2
        // All four filters side by side, the arithmetic of processSample lane by lane. Lanes 0 and
        // 1 run the low cuts on sample j, lanes 2 and 3 the high cuts on the low cuts' output of
        // sample j - 1: one step per sample instead of four dependent ones.
        const auto lanes = [&] (float StateVariableFilter::*field)
        { return _mm_setr_ps (lowCutL.*field, lowCutR.*field, highCutL.*field, highCutR.*field); };
        const __m128 a1 = lanes (&StateVariableFilter::a1);
        const __m128 a2 = lanes (&StateVariableFilter::a2);
        const __m128 a3 = lanes (&StateVariableFilter::a3);
        const __m128 k = lanes (&StateVariableFilter::k);
        __m128 ic1 = lanes (&StateVariableFilter::ic1);
        __m128 ic2 = lanes (&StateVariableFilter::ic2);
        const __m128 two = _mm_set1_ps (2.0f);
        const __m128 tiny = _mm_set1_ps (1.0e-20f);
        const __m128 sign = _mm_set1_ps (-0.0f);
        const auto flush = [&] (__m128 x) // flushTiny
        { return _mm_and_ps (x, _mm_cmpge_ps (_mm_andnot_ps (sign, x), tiny)); };
        const auto pair = [&] (int j)
        { return _mm_unpacklo_ps (_mm_load_ss (inL + j), _mm_load_ss (inR + j)); };

        // The upper lanes start at zero here. Whatever the high cuts make of that in the first
        // step is thrown away.
        __m128 in = pair (0);
        __m128 newIc1, newIc2, low, high;
        const auto stepAll = [&]
        {
            // One step of the trapezoidal state-variable filter: band and low are computed from
            // the old states, and each new state is twice its output less the old state. Results
            // go to newIc1 and newIc2 so that the first and last steps can keep half of the old
            // states.
            const __m128 d = _mm_sub_ps (in, ic2);
            const __m128 band = _mm_add_ps (_mm_mul_ps (a1, ic1), _mm_mul_ps (a2, d));
            low = _mm_add_ps (_mm_add_ps (ic2, _mm_mul_ps (a2, ic1)), _mm_mul_ps (a3, d));
            newIc1 = flush (_mm_sub_ps (_mm_mul_ps (two, band), ic1));
            newIc2 = flush (_mm_sub_ps (_mm_mul_ps (two, low), ic2));
            high = _mm_sub_ps (_mm_sub_ps (in, _mm_mul_ps (k, band)), low);
        };
        // The followers in lanes 2 and 3, beside the high cuts' output.
        __m128 envelope = _mm_setr_ps (0.0f, 0.0f, follow != nullptr ? follow->left : 0.0f,
                                       follow != nullptr ? follow->right : 0.0f);
        const __m128 envelopeCoef = _mm_set1_ps (follow != nullptr ? follow->coefficient : 0.0f);
        const auto store = [&] (int j)
        {
            // The finished outputs sit in lanes 2 and 3. They belong to the sample before the one
            // the low cuts have just taken, which is why the calls pass j - 1.
            _mm_store_ss (outL + j, _mm_movehl_ps (low, low));
            _mm_store_ss (outR + j, _mm_shuffle_ps (low, low, _MM_SHUFFLE (3, 3, 3, 3)));
            if (follow != nullptr)
            {
                const __m128 level = _mm_andnot_ps (sign, low);
                const __m128 decayed = flush (_mm_mul_ps (envelope, envelopeCoef));
                const __m128 rise = _mm_cmpgt_ps (level, envelope);
                envelope = _mm_or_ps (_mm_and_ps (rise, level), _mm_andnot_ps (rise, decayed));
                _mm_store_ss (follow->valuesL + j, _mm_movehl_ps (envelope, envelope));
                _mm_store_ss (follow->valuesR + j,
                              _mm_shuffle_ps (envelope, envelope, _MM_SHUFFLE (3, 3, 3, 3)));
            }
        };

        // Sample 0: only the low cuts move.
        stepAll();
        // Takes lanes 0 and 1 from the new states and 2 and 3 from the old ones. Without this the
        // high cuts would have advanced on an input that does not exist yet.
        ic1 = _mm_shuffle_ps (newIc1, ic1, _MM_SHUFFLE (3, 2, 1, 0));
        ic2 = _mm_shuffle_ps (newIc2, ic2, _MM_SHUFFLE (3, 2, 1, 0));
        for (int j = 1; j < n; ++j)
        {
            in = _mm_movelh_ps (pair (j), high);
            // The lower half of in is now sample j, and the upper half is the high-pass output of
            // sample j - 1, left in high by the previous step.
            stepAll();
            ic1 = newIc1;
            ic2 = newIc2;
            store (j - 1);
        }
        // After the last sample: only the high cuts move.
        in = _mm_movelh_ps (in, high);
        stepAll();
        // The mirror of the first step: the low cuts saw the last sample twice, so their old
        // states are kept and only the high cuts' new ones are taken. In all, each filter advances
        // exactly n times.
        ic1 = _mm_shuffle_ps (ic1, newIc1, _MM_SHUFFLE (3, 2, 1, 0));
        ic2 = _mm_shuffle_ps (ic2, newIc2, _MM_SHUFFLE (3, 2, 1, 0));
        store (n - 1);

        alignas (16) float state[2][4];
        _mm_store_ps (state[0], ic1);
        _mm_store_ps (state[1], ic2);
        StateVariableFilter* filters[4] = { &lowCutL, &lowCutR, &highCutL, &highCutR };
        for (int i = 0; i < 4; ++i)
        {
            filters[i]->ic1 = state[0][i];
            filters[i]->ic2 = state[1][i];
        }
        if (follow != nullptr)
        {
            follow->left = follow->valuesL[n - 1];
            follow->right = follow->valuesR[n - 1];
        }
#else
        // The same chain one sample at a time: low cut, then high cut, then the follower on the
        // high cut's output.
        for (int j = 0; j < n; ++j)
        {
            outL[j] = highCutL.processSample (lowCutL.processSample (inL[j]).high).low;
            outR[j] = highCutR.processSample (lowCutR.processSample (inR[j]).high).low;
            if (follow != nullptr)
            {
                follow->valuesL[j] = follow->left =
                    EnvelopeRun::next (follow->left, outL[j], follow->coefficient);
                follow->valuesR[j] = follow->right =
                    EnvelopeRun::next (follow->right, outR[j], follow->coefficient);
            }
        }
#endif
    }

    /** A one-pole high-pass (the input less its low-pass) into a one-pole low-pass, on both
        channels, in place. */
    void onePoleBand (OnePole& highPassL, OnePole& highPassR, OnePole& lowPassL, OnePole& lowPassR,
                      float* left, float* right, int n) noexcept
    {
#if TALVEX_DELAY_SSE2
        // As bandLimit: lanes 0 and 1 take sample j, lanes 2 and 3 the high-passed sample j - 1.
        const auto lanes = [&] (float OnePole::*field)
        { return _mm_setr_ps (highPassL.*field, highPassR.*field, lowPassL.*field, lowPassR.*field); };
        const __m128 pole = lanes (&OnePole::pole);
        const __m128 gain = lanes (&OnePole::inputGain);
        __m128 state = lanes (&OnePole::state);
        const __m128 tiny = _mm_set1_ps (1.0e-20f);
        const __m128 sign = _mm_set1_ps (-0.0f);
        const auto pair = [&] (int j)
        { return _mm_unpacklo_ps (_mm_load_ss (left + j), _mm_load_ss (right + j)); };

        __m128 in = pair (0);
        __m128 next, high;
        const auto stepAll = [&]
        {
            // The flushed low-pass value is both output and next state, so one register serves for
            // both. In lanes 0 and 1 the input less this value is the high-pass, and the next step
            // hands it to lanes 2 and 3.
            const __m128 v = _mm_add_ps (_mm_mul_ps (pole, state), _mm_mul_ps (gain, in));
            next = _mm_and_ps (v, _mm_cmpge_ps (_mm_andnot_ps (sign, v), tiny)); // flushTiny
            high = _mm_sub_ps (in, next);
        };
        const auto store = [&] (int j)
        {
            _mm_store_ss (left + j, _mm_movehl_ps (next, next));
            _mm_store_ss (right + j, _mm_shuffle_ps (next, next, _MM_SHUFFLE (3, 3, 3, 3)));
        };

        stepAll();
        // Keeps the low-passes' old state on sample 0, as their first real input only appears in
        // high after this step.
        state = _mm_shuffle_ps (next, state, _MM_SHUFFLE (3, 2, 1, 0));
        for (int j = 1; j < n; ++j)
        {
            in = _mm_movelh_ps (pair (j), high);
            stepAll();
            state = next;
            store (j - 1);
        }
        in = _mm_movelh_ps (in, high);
        // The extra step that drains the last sample through the low-passes. The high-passes'
        // lanes run too, but the next line discards their result.
        stepAll();
        state = _mm_shuffle_ps (state, next, _MM_SHUFFLE (3, 2, 1, 0));
        store (n - 1);

        alignas (16) float states[4];
        _mm_store_ps (states, state);
        highPassL.state = states[0];
        highPassR.state = states[1];
        lowPassL.state = states[2];
        lowPassR.state = states[3];
#else
        for (int j = 0; j < n; ++j)
        {
            left[j] = lowPassL.process (left[j] - highPassL.process (left[j]));
            right[j] = lowPassR.process (right[j] - highPassR.process (right[j]));
        }
#endif
    }

    // Guards the feedback loop: a single NaN or infinity written to the line would come back with
    // every repeat. The limit of 64 leaves normal audio untouched and stops a huge value from
    // overflowing in later products.
    float sanitiseSample (float x) noexcept
    {
        if (!std::isfinite (x))
            return 0.0f;
        return std::clamp (x, -64.0f, 64.0f);
    }

    /** Two heads half a cycle apart, each faded out by sin² where its delay jumps back. */
    struct HeadPair
    {
        // Both phases are in 0 to 1, half a cycle apart. The weight belongs to the first head; the
        // other one gets 1 - weight, so a steady signal keeps its level.
        float phase;
        float otherPhase;
        float weight;
    };

    HeadPair crossfadedHeads (float phase) noexcept
    {
        // At phase 0 the first head has weight 0 and may jump unheard; at phase 0.5 it has weight
        // 1, just as the other head wraps. At 0.25 the two share 0.5 each.
        const float s = sinTurns (0.5f * phase); // sin (pi phase)
        return { phase, phase < 0.5f ? phase + 0.5f : phase - 0.5f, s * s };
    }
} // namespace

//==============================================================================
float DelayEngine::Lfo::next() noexcept
{
    // Returns the value at the present phase and then advances, so the first call after setMode()
    // gives the sine of the starting phase. A single subtraction is enough as long as the
    // increment stays below 1.
    const float value = sinTurns (phase);
    phase += increment;
    if (phase >= 1.0f)
        phase -= 1.0f;
    return value;
}

void DelayEngine::Lfo::run (float* out, int n) noexcept
{
    // The phases first (a short serial chain), then the sines over the run, which vectorise.
    float p = phase;
    for (int j = 0; j < n; ++j)
    {
        // out serves as scratch for the phases before it receives the sines. A run of n leaves the
        // phase where n calls of next() would leave it.
        out[j] = p;
        p += increment;
        p = p >= 1.0f ? p - 1.0f : p;
    }
    phase = p;
    for (int j = 0; j < n; ++j)
        out[j] = sinTurns (out[j]);
}

float DelayEngine::DcBlocker::process (float x) noexcept
{
    // Passes changes and lets a constant input fade: x - lastInput is zero for steady input, and
    // the old output shrinks by the pole each sample. A pole nearer 1 lowers the corner frequency.
    const float y = flushTiny (x - lastInput + pole * lastOutput);
    lastInput = x;
    lastOutput = y;
    return y;
}

float DelayEngine::DelaySmoother::next() noexcept
{
    if (current == target) // settled: the step below would change nothing
        return current;
    // The coefficient is the part of the distance that remains. From 1 towards 0 with 0.9 the
    // values run 0.9, 0.81, 0.729. Snapping to the target below 1e-7 makes the equality test above
    // true, and updateControl() relies on that to stop recomputing.
    const float d = (current - target) * coefficient;
    current = std::abs (d) < 1.0e-7f ? target : target + d;
    return current;
}

double DelayEngine::ReadDelayGlide::next() noexcept
{
    if (current == target)
        return current;
    // Here the coefficient is the part of the distance covered per sample, the reverse of
    // DelaySmoother. The clamp turns a big change of time into a steady slide and the last stretch
    // into an exponential approach.
    current += std::clamp ((target - current) * coefficient, -maxStep, maxStep);
    // An exponential approach would creep for a long time. Landing exactly on the target stops the
    // work and also lets processChunk() find a constant position and use the faster run read.
    if (std::abs (target - current) < 0.001)
        current = target;
    return current;
}

//==============================================================================
DelayEngine::DelayEngine()
{
    for (auto& channel : channels)
    {
        // Placeholder rates that jump up to one sample per step; prepare() replaces them before
        // any audio is processed.
        channel.readDelay.coefficient = 1.0;
        channel.readDelay.maxStep = 1.0;
    }
}

DelayEngine::~DelayEngine() = default;

void DelayEngine::prepare (double newSampleRate, int)
{
    // The negated comparison also catches NaN, for which every comparison is false.
    if (!(newSampleRate > 0.0) || !std::isfinite (newSampleRate))
        newSampleRate = 48000.0;

    sampleRate = newSampleRate;
    sampleRateFloat = (float)newSampleRate;
    const float fs = sampleRateFloat;

    // Room for about 4.3 seconds. The read delay is clamped to 3 seconds, and modulation, tap
    // offsets and scrambler segments reach further back than that.
    const int mainSize = (int)(4.3 * sampleRate) + 68;
    // One window of 30 ms plus a margin for the heads' offset of 2 samples and the points of the
    // cubic read around it.
    const int pitchSize = (int)(0.03 * sampleRate) + 12;

    uint32_t seed = 0x9E3779B9u;
    for (auto& channel : channels)
    {
        channel.line.resize (mainSize);

        // Approaches the target with a time constant of 60 ms (1 / 16.67 s).
        channel.readDelay.coefficient = 1.0 - std::exp (-16.666666 / sampleRate);
        // Limits the bend during a change of time: the read moves between 0.4 and 1.6 times normal
        // speed. At 48 kHz a jump of 12000 samples slides at 0.6 per sample for about 17100
        // samples, or 0.36 s, until 1728 are left and the exponential part takes over.
        channel.readDelay.maxStep = 0.6;

        channel.pitchWindow = 0.03f * fs;
        channel.pitchLine.resize (pitchSize);
        channel.pitchLine.clear();
        channel.pitchPhase = 0.0f;

        channel.phaserLfo.sampleRate = fs;
        channel.phaserSampleRate = fs;
        channel.wowLfo.sampleRate = fs;
        channel.flutterLfo.sampleRate = fs;
        channel.chorusLfo.sampleRate = fs;
        channel.pitchLfo.sampleRate = fs;

        // The envelope falls with a time constant of 250 ms. Both channels get the same value, so
        // processVoiceInputs() reads only the left one.
        channel.envelopeCoef = std::exp (-4.0f / fs);

        // A new random drift target 1.3 times a second, every 36923 samples at 48 kHz. The lower
        // limit of 1 keeps the divisor in the next line from being zero.
        channel.driftPeriod = std::max (1, (int)(fs * 0.7692308f));
        channel.driftCoef = 1.0f - std::exp (-2.0f / (float)channel.driftPeriod);
        channel.driftCountdown = 0;
        channel.driftTarget = channel.driftStage1 = channel.driftStage2 = 0.0f;
        // A xorshift generator started at zero stays at zero for ever, hence nonZeroSeed. The seed
        // changes from channel to channel, so left and right drift and hiss differ, yet each
        // prepare() repeats the same sequence.
        channel.driftRng = nonZeroSeed (seed);

        channel.hissFilter.setCutoff (std::min (0.49f * fs, 7000.0f), sampleRate);

        // Corner frequencies of about 12 Hz in the feedback path and 6 Hz at the output, written
        // as the pole exp (-2 pi f / fs).
        channel.feedbackDcBlocker.pole = std::exp (-twoPi * 12.0f / fs);
        channel.outputDcBlocker.pole = std::exp (-twoPi * 6.0f / fs);

        channel.noiseRng = nonZeroSeed (seed ^ 0xA5A5A5A5u);

        seed = seed * 1664525u + 1013904223u;
    }

    // Taken from the ring's real length and not from mainSize. Eight slots are held back so that
    // the points round the longest read cannot run into the write position.
    maxDelaySamples = (float)(channels[0].line.mask + 1 - 8);

    scrambler.rng = scramblerSeed;
    // A crossfade between two segments lasts 6 ms (288 samples at 48 kHz), and a segment is at
    // least 20 ms long, so one fade has finished before the next can begin.
    scrambler.crossfadeStep = 166.66667f / fs;
    scrambler.minSegment = 0.02f * fs;
    scrambler.counter = 0.0f;
    scrambler.currentSegment = scrambler.previousSegment = 0;
    scrambler.crossfade = 1.0f;

    // Time constants of 30 ms for the feedback and 20 ms for the ping-pong blend, both stepped
    // once per sample.
    feedbackSmoother.coefficient = std::exp (-33.333332f / fs);
    pingPongSmoother.coefficient = std::exp (-50.0f / fs);
    // This smoother moves once per control tick, so its rate is fs / 16. The time constant comes
    // out at 40 ms at any sample rate.
    lowCutSmoother.coefficient = std::exp (-25.0f / (fs / (float)controlInterval));
    highCutSmoother.coefficient = lowCutSmoother.coefficient;
    // A full fade takes 20 ms in each direction, which is 960 samples at 48 kHz.
    modeFadeStep = 50.0f / fs;

    // The mean delay of the pitch heads, half a window plus 2 samples, in milliseconds. At 48 kHz
    // the window is 1440, so 722 samples or 15.04 ms, which readDelayFor() takes off the delay
    // time.
    pitchLatencyMs = (500.0f * channels[0].pitchWindow + 2000.0f) / fs;

    // On average 14 crackles a second. Each dies away with a time constant of 0.4 ms, given by the
    // decay below.
    crackleProbability = 14.0f / fs;
    crackleDecay = std::exp (-2500.0f / fs);

    clearer.start ({ &channels[0].line.buffer, &channels[1].line.buffer }, sampleRate, 4.0f);

    // Must be set before reset(), which returns at once while it is false.
    prepared = true;
    reset();
}

void DelayEngine::reset() noexcept
{
    if (!prepared)
        return;

    // Clears both lines in this call, so a clearing still in progress has nothing left to do. If
    // it stayed active, process() would go on writing silence.
    clearer.stop();
    for (auto& channel : channels)
        channel.line.clear();
    resetState();
}

void DelayEngine::softReset() noexcept
{
    // Returns at once and leaves the work to process(), which steps the clearer and outputs
    // silence while it is active, then calls resetState(). Suited to callers that cannot afford
    // the full clear of reset().
    if (prepared)
        clearer.restart();
}

void DelayEngine::setParameters (const DelayParameters& p) noexcept
{
    // Only the wish is stored here. process() sees that it differs from currentMode and starts the
    // fade, so a mode never changes in the middle of a loud sample.
    params.mode = std::clamp (p.mode, 0, numDelayModeProfiles - 1);

    // A NaN or infinite value leaves the stored one in force, and a finite one is clamped. For a
    // feedback range of 0 to 1.1, an incoming 2 is stored as 1.1.
    const auto take = [] (float& stored, float incoming, float low, float high)
    {
        if (std::isfinite (incoming))
            stored = std::clamp (incoming, low, high);
    };
    take (params.timeMs, p.timeMs, 1.0f, 2000.0f);
    take (params.feedback, p.feedback, 0.0f, 1.1f);
    take (params.lowCutHz, p.lowCutHz, 20.0f, 2000.0f);
    take (params.highCutHz, p.highCutHz, 1000.0f, 20000.0f);
    params.pingPong = p.pingPong;

    feedbackSmoother.target = params.feedback;
    // Uses the row that is loaded now. If the mode is about to change, setMode() sets this target
    // again from the new row.
    pingPongSmoother.target = (params.pingPong || profile->forcePingPong) ? 1.0f : 0.0f;
    // The cut-offs glide in octaves, so a sweep sounds even over its range. The clamps above keep
    // both arguments at 20 Hz or more, where the logarithm is finite.
    lowCutSmoother.target = std::log2 (params.lowCutHz);
    highCutSmoother.target = std::log2 (params.highCutHz);
}

//==============================================================================
void DelayEngine::setMode (int mode) noexcept
{
    assert (mode >= 0 && mode < numDelayModeProfiles);
    mode = std::clamp (mode, 0, numDelayModeProfiles - 1);

    // Expects to run while the output is silent or being reset, since it clears filters and
    // restarts LFOs without any smoothing. The main lines are left alone, so repeats recorded in
    // the old mode carry on in the new one.
    currentMode = mode;
    profile = &delayModeProfiles[mode];
    const auto& row = *profile;
    const float fs = sampleRateFloat;
    const auto clampHz = [fs] (float hz) { return std::clamp (hz, 1.0f, 0.49f * fs); };

    // The share of samples that the decimator captures. A row without decimation, or with a rate
    // above the sample rate, gets 1.
    decimationRatio = row.decimateHz > 0.0f ? std::min (row.decimateHz / fs, 1.0f) : 1.0f;

    for (int c = 0; c < 2; ++c)
    {
        auto& ch = channels[c];
        const bool right = c == 1;

        // Cut-offs of 20 Hz and 20 kHz stand in where the row has no such filter. They only keep
        // the coefficients valid, as processFeedback() skips a stage whose frequency is 0. The
        // clamp holds the result below half the sample rate.
        ch.onePoleHighPass.setCutoff (clampHz (row.onePoleHighPassHz > 0.0f ? row.onePoleHighPassHz : 20.0f),
                                      sampleRate);
        ch.onePoleLowPass.setCutoff (clampHz (row.onePoleLowPassHz > 0.0f ? row.onePoleLowPassHz : 20000.0f),
                                     sampleRate);
        ch.shelfSplit.setCutoff (clampHz (row.shelfHz), sampleRate);

        ch.bandHighPass.setup (sampleRate, row.bandHighPassHz > 0.0f ? row.bandHighPassHz : 20.0f, row.bandQ);
        ch.bandLowPass.setup (sampleRate, row.bandLowPassHz > 0.0f ? row.bandLowPassHz : 20000.0f, row.bandQ);

        ch.onePoleHighPass.state = ch.onePoleLowPass.state = ch.shelfSplit.state = 0.0f;
        ch.bandHighPass.ic1 = ch.bandHighPass.ic2 = 0.0f;
        ch.bandLowPass.ic1 = ch.bandLowPass.ic2 = 0.0f;
        ch.feedbackDcBlocker.clear();
        ch.decimatorPhase = 1.0f; // the first sample after a change is captured at once
        ch.decimatorHeld = 0.0f;
        ch.pitchLine.clear();
        ch.pitchPhase = 0.0f;
        ch.driftCountdown = 0;
        ch.driftTarget = ch.driftStage1 = ch.driftStage2 = 0.0f;

        ch.phaserStageCount = std::clamp (row.phaserStages, 0, DelayChannel::maxPhaserStages);
        // The clamp matches the fixed size of phaserStageState, and the count picks the template
        // case in processChunk().
        ch.phaserLfo.increment = (float)phaserInterval * row.phaserHz / fs;
        ch.phaserLfo.phase = right ? fractionalPart (row.phaserPhaseRight) : 0.0f;
        ch.phaserMinHz = row.phaserMinHz;
        ch.phaserRatio = row.phaserMaxHz / std::max (row.phaserMinHz, 1.0f);
        ch.phaserLog2Ratio = std::log2 (ch.phaserRatio);
        ch.phaserGain = row.phaserFeedback;
        std::fill (std::begin (ch.phaserStageState), std::end (ch.phaserStageState), 0.0f);
        ch.phaserFeedbackState = 0.0f;
        // Zero makes phaserCoefficients() tick on the very next sample, so the coefficient held
        // over from the old mode is not used again.
        ch.phaserCountdown = 0;

        // Each channel has a head that jumps at phase 0 and one at 0.5. The quarter offset puts
        // the right channel's jumps midway between the left's.
        ch.reversePhase = right ? 0.25f : 0.0f;

        ch.wowLfo.increment = (right ? row.wowRateRight * row.wowHz : row.wowHz) / fs;
        ch.wowLfo.phase = right ? fractionalPart (row.wowPhaseRight) : 0.0f;
        ch.flutterLfo.increment = (right ? 1.07f * row.flutterHz : row.flutterHz) / fs;
        ch.flutterLfo.phase = right ? 0.31f : 0.0f;
        ch.chorusLfo.increment = row.chorusHz / fs;
        ch.chorusLfo.phase = right ? 0.25f : 0.0f;
        // Advanced once per control tick; the right one runs 1.13 times faster.
        ch.pitchLfo.increment = (right ? 18.08f : 16.0f) * row.pitchLfoHz / fs;
        ch.pitchLfo.phase = right ? 0.3f : 0.0f;

        // Neutral until updateControl() works out the real ratio. The control countdown set to 0
        // below brings that about on the next sample.
        ch.pitchRatio = 1.0f;
        ch.crackleImpulse = 0.0f;
        ch.offsetSamples = (right ? row.offsetMsRight : row.offsetMsLeft) * 0.001f * fs;

        buildTapPattern (c);
    }

    scrambler.rng = scramblerSeed;
    scrambler.counter = 0.0f;
    scrambler.currentSegment = scrambler.previousSegment = 0;
    scrambler.crossfade = 1.0f;

    pingPongSmoother.target = (params.pingPong || row.forcePingPong) ? 1.0f : 0.0f;
    controlCountdown = 0;
    // Sets the targets for the new row's time scales and caps. The delay in use then glides there,
    // unless resetState() snaps it.
    updateReadOffsets();
}

void DelayEngine::buildTapPattern (int c) noexcept
{
    auto& ch = channels[c];
    ch.tapCount = 0;
    const int n = profile->taps;
    // With no taps the channel keeps tapCount at 0 and readPlayback() uses the plain read. This
    // also keeps n - 1 below from being zero.
    if (n <= 1)
        return;

    // The same fixed seed at every load, so a mode always has the same pattern.
    uint32_t rng = nonZeroSeed ((uint32_t)n + 31249u);
    float weightSum = 0.0f;

    for (int i = 1; i <= n; ++i)
    {
        // Drawn for every tap of both channels, so both see the same jitter sequence.
        const float jitter = (i < n && n >= 8) ? 0.35f * xorshiftUnit (rng) : 0.0f;
        // Odd taps go to the left and even taps to the right, so n taps alternate between the
        // sides.
        const bool isLeftTap = (i % 2) == 1;
        if (isLeftTap != (c == 0) || ch.tapCount >= DelayChannel::maxTaps)
            continue;

        // Weights fall in a line from 1 at the first tap to 0.5 at the last. For n = 4 they are 1,
        // 0.833, 0.667 and 0.5, of which the left channel takes the first and third.
        const float weight = 1.0f - 0.5f * (float)(i - 1) / (float)(n - 1);
        // A position is a fraction of the whole delay. Jitter can only pull a tap earlier, and the
        // last tap has none, so it lands on the full delay time at exactly 1.
        ch.tapPosition[ch.tapCount] = ((float)i - jitter) / (float)n;
        ch.tapWeight[ch.tapCount] = weight;
        weightSum += weight * weight;
        ++ch.tapCount;
    }

    // Scales the squares of the weights to a sum of 1, so the number of taps hardly changes the
    // loudness. The left weights 1 and 0.667 for n = 4 are multiplied by 0.832.
    const float norm = 1.0f / std::sqrt (std::max (weightSum, 1.0e-6f));
    for (int k = 0; k < ch.tapCount; ++k)
        ch.tapWeight[k] *= norm;
}

double DelayEngine::readDelayFor (int c) const noexcept
{
    const auto& row = *profile;
    double t = (double)params.timeMs * (c == 0 ? row.timeScaleLeft : row.timeScaleRight);
    const float cap = c == 0 ? row.maxTimeMsLeft : row.maxTimeMsRight;
    if (cap > 0.0f)
        t = std::min (t, (double)cap);
    // The shifter sits in the write path and adds its own mean delay. Reading that much earlier
    // keeps the repeats in time.
    if (row.usesPitchShifter())
        t -= pitchLatencyMs;
    t = std::clamp (t, 1.0, 3000.0);

    // At 48 kHz, 500 ms with a scale of 1, no cap, no shifter and a high cut of 12 kHz gives 24000
    // - 1 - 0.71 = 23998.29 samples. Very short times end at the floor of 1.
    const double d = t * 0.001 * sampleRate - 1.0 - highCutLagSamples;
    return std::max (d, 1.0);
}

void DelayEngine::updateHighCutLag() noexcept
{
    // The user high cut delays the repeats by about sqrt(2)/g samples; the read makes up for it.
    // Recomputed only when the cut or the rate moves: it costs a tan.
    if (params.highCutHz == lagHighCutHz && sampleRate == lagSampleRate)
        return;
    lagHighCutHz = params.highCutHz;
    lagSampleRate = sampleRate;
    const double g =
        std::tan (piDouble * std::min (0.49 * sampleRate, (double)params.highCutHz) / sampleRate);
    // At a cut of 12 kHz and a rate of 48 kHz, g is tan (pi / 4) = 1 and the lag 0.71 samples. At
    // 1 kHz g is 0.0655 and the lag about 10.8 samples.
    highCutLagSamples = 0.70710677 / g;
}

void DelayEngine::updateReadOffsets() noexcept
{
    updateHighCutLag();
    // Only the target moves here, so the call is free of clicks at any time and process() can make
    // it for every block.
    for (int c = 0; c < 2; ++c)
        channels[c].readDelay.target = readDelayFor (c);
}

void DelayEngine::resetState() noexcept
{
    updateHighCutLag();
    for (auto& ch : channels)
    {
        ch.lowCutFilter.ic1 = ch.lowCutFilter.ic2 = 0.0f;
        ch.highCutFilter.ic1 = ch.highCutFilter.ic2 = 0.0f;
        ch.envelope = 0.0f;
        ch.hissFilter.state = 0.0f;
        ch.outputDcBlocker.clear();
    }

    // A reset starts at the stored settings at once, without gliding in from the previous ones.
    feedbackSmoother.snapTo (params.feedback);
    lowCutSmoother.snapTo (std::log2 (params.lowCutHz));
    highCutSmoother.snapTo (std::log2 (params.highCutHz));
    // No smoothed value can equal -1, as the lowest cut of 20 Hz is 4.32 in log2. So the next
    // updateControl() is sure to compute the coefficients.
    appliedLowCutLog2 = appliedHighCutLog2 = -1.0f;

    modeGain = 1.0f;
    // Loads the wanted row directly. With currentMode equal to params.mode and the gain at 1,
    // stepModeFade() has nothing to do.
    setMode (params.mode);

    // This line and the delays below need the row that setMode() has just loaded, so they have to
    // come after it.
    pingPongSmoother.snapTo ((params.pingPong || profile->forcePingPong) ? 1.0f : 0.0f);

    for (int c = 0; c < 2; ++c)
    {
        auto& glide = channels[c].readDelay;
        glide.current = glide.target = readDelayFor (c);
    }
}

void DelayEngine::updateControl() noexcept
{
    // Counts the sample about to be processed, so the next tick comes exactly 16 samples later.
    controlCountdown = controlInterval;

    const float lowLog2 = lowCutSmoother.next();
    const float highLog2 = highCutSmoother.next();

    // Both channels share the cut-offs; recompute only while a smoother still moves.
    if (lowLog2 != appliedLowCutLog2 || highLog2 != appliedHighCutLog2)
    {
        appliedLowCutLog2 = lowLog2;
        appliedHighCutLog2 = highLog2;
        const float lowHz = std::exp2 (lowLog2);
        const float highHz = std::exp2 (highLog2);
        // Copies coefficients but not ic1 and ic2. Those are each channel's own memory, and
        // overwriting them would put the left signal into the right channel.
        const auto copyCoefficients = [] (StateVariableFilter& to, const StateVariableFilter& from)
        {
            to.g = from.g;
            to.k = from.k;
            to.a1 = from.a1;
            to.a2 = from.a2;
            to.a3 = from.a3;
        };
        channels[0].lowCutFilter.setup (sampleRate, lowHz, cutFilterQ);
        channels[0].highCutFilter.setup (sampleRate, highHz, cutFilterQ);
        copyCoefficients (channels[1].lowCutFilter, channels[0].lowCutFilter);
        copyCoefficients (channels[1].highCutFilter, channels[0].highCutFilter);
    }

    if (profile->usesPitchShifter())
    {
        for (int c = 0; c < 2; ++c)
        {
            auto& ch = channels[c];
            const float m =
                profile->pitchLfoCents > 0.0f ? ch.pitchLfo.next() * profile->pitchLfoCents : 0.0f;
            const float cents = c == 0 ? profile->pitchCentsLeft : profile->pitchCentsRight;
            // 1200 cents make an octave: 1200 gives a ratio of 2, -1200 gives 0.5, and 0 gives 1.
            ch.pitchRatio = std::exp2 ((cents + m) / 1200.0f);
        }
    }
}

void DelayEngine::modulationMs (float (&m)[2][maxChunk], int n) noexcept
{
    // One short loop per source, both channels side by side; an LFO whose depth is 0 does not advance.
    const auto& row = *profile;
    // The result is a sum in milliseconds, with both channels starting from zero; processChunk()
    // turns it into samples.
    for (auto& channel : m)
        std::fill (channel, channel + n, 0.0f);
    const auto addLfo = [&m, n] (Lfo& leftSource, Lfo& rightSource, float depthMs)
    {
        float values[2][maxChunk];
        leftSource.run (values[0], n);
        rightSource.run (values[1], n);
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < n; ++j)
                m[c][j] += values[c][j] * depthMs;
    };
    auto& chL = channels[0];
    auto& chR = channels[1];
#if TALVEX_DELAY_SSE2
    if (row.wowMs > 0.0f || row.flutterMs > 0.0f || row.driftMs > 0.0f)
    {
        // Wow left and right, flutter left and right in four lanes, the drift of both channels in
        // two more, all in one loop so that their chains overlap.
        (void)addLfo;
        Lfo* sources[4] = { &chL.wowLfo, &chR.wowLfo, &chL.flutterLfo, &chR.flutterLfo };
        const bool on[4] = { row.wowMs > 0.0f, row.wowMs > 0.0f, row.flutterMs > 0.0f, row.flutterMs > 0.0f };
        alignas (16) float phase[4], increment[4], depth[4], keep[4];
        for (int i = 0; i < 4; ++i)
        {
            phase[i] = sources[i]->phase;
            // A source that is off keeps its place: its increment is 0, its lane is masked out,
            // and its phase is not written back at the end.
            increment[i] = on[i] ? sources[i]->increment : 0.0f;
            depth[i] = i < 2 ? row.wowMs : row.flutterMs;
            const uint32_t bits = on[i] ? ~0u : 0u;
            // The bits are a mask for the AND in the loop. As a float, all ones would be a NaN, so
            // the value must not enter any arithmetic; memcpy writes the pattern without
            // converting it.
            std::memcpy (&keep[i], &bits, sizeof (bits));
        }
        __m128 p = _mm_load_ps (phase);
        const __m128 inc = _mm_load_ps (increment);
        const __m128 d = _mm_load_ps (depth);
        const __m128 active = _mm_load_ps (keep);
        const __m128 one = _mm_set1_ps (1.0f);

        int countdown[2] = { chL.driftCountdown, chR.driftCountdown };
        uint32_t rng[2] = { chL.driftRng, chR.driftRng };
        float target[2] = { chL.driftTarget, chR.driftTarget };
        __m128 driftTarget = _mm_setr_ps (target[0], target[1], 0.0f, 0.0f);
        __m128 stage1 = _mm_setr_ps (chL.driftStage1, chR.driftStage1, 0.0f, 0.0f);
        __m128 stage2 = _mm_setr_ps (chL.driftStage2, chR.driftStage2, 0.0f, 0.0f);
        const __m128 coef = _mm_setr_ps (chL.driftCoef, chR.driftCoef, 0.0f, 0.0f);
        const __m128 driftMs = _mm_set1_ps (row.driftMs);
        const __m128 tiny = _mm_set1_ps (1.0e-20f);
        const __m128 sign = _mm_set1_ps (-0.0f);
        const auto flush = [&] (__m128 x) // flushTiny
        { return _mm_and_ps (x, _mm_cmpge_ps (_mm_andnot_ps (sign, x), tiny)); };

        // The drift is a compile-time switch, so the version without it carries no test or
        // smoothing inside the loop.
        const auto run = [&] (auto withDrift)
        {
            for (int j = 0; j < n; ++j)
            {
                // An off LFO adds +0, as a skipped source would.
                const __m128 v = _mm_and_ps (_mm_mul_ps (sinTurns4 (p), d), active);
                p = _mm_add_ps (p, inc);
                p = _mm_sub_ps (p, _mm_and_ps (_mm_cmpge_ps (p, one), one));
                // Lanes 0 and 1 hold left and right wow, lanes 2 and 3 left and right flutter.
                // movehl brings the flutter down, so lane 0 ends as the left sum and lane 1 as the
                // right.
                __m128 sum = _mm_add_ps (_mm_add_ps (_mm_setzero_ps(), v), _mm_movehl_ps (v, v));
                if constexpr (decltype (withDrift)::value)
                {
                    bool newTarget = false;
                    for (int c = 0; c < 2; ++c)
                    {
                        // setMode() leaves the countdown at 0, so the first sample of a mode
                        // already draws a target. After that one is drawn every driftPeriod
                        // samples, separately for each channel.
                        if (--countdown[c] <= 0)
                        {
                            countdown[c] = channels[c].driftPeriod;
                            target[c] = xorshiftBipolar (rng[c]);
                            newTarget = true;
                        }
                    }
                    if (newTarget)
                        driftTarget = _mm_setr_ps (target[0], target[1], 0.0f, 0.0f);
                    // Two equal one-pole smoothers in a row. The first alone would turn each new
                    // target into a sharp corner in the delay, while the second starts its move
                    // gently. Stage 2 uses the stage 1 value just computed, so the order matters.
                    stage1 = flush (_mm_add_ps (stage1, _mm_mul_ps (_mm_sub_ps (driftTarget, stage1), coef)));
                    stage2 = flush (_mm_add_ps (stage2, _mm_mul_ps (_mm_sub_ps (stage1, stage2), coef)));
                    sum = _mm_add_ps (sum, _mm_mul_ps (stage2, driftMs));
                }
                _mm_store_ss (&m[0][j], sum);
                _mm_store_ss (&m[1][j], _mm_shuffle_ps (sum, sum, _MM_SHUFFLE (1, 1, 1, 1)));
            }
        };
        if (row.driftMs > 0.0f)
        {
            run (std::true_type{});
            alignas (16) float states[2][4];
            _mm_store_ps (states[0], stage1);
            _mm_store_ps (states[1], stage2);
            for (int c = 0; c < 2; ++c)
            {
                auto& ch = channels[c];
                ch.driftCountdown = countdown[c];
                ch.driftRng = rng[c];
                ch.driftTarget = target[c];
                ch.driftStage1 = states[0][c];
                ch.driftStage2 = states[1][c];
            }
        }
        else
        {
            run (std::false_type{});
        }

        _mm_store_ps (phase, p);
        // Only the sources that ran get their phase back, which keeps this path in step with the
        // plain one, where a source with no depth is not called.
        for (int i = 0; i < 4; ++i)
            if (on[i])
                sources[i]->phase = phase[i];
    }
#else
    if (row.wowMs > 0.0f)
        addLfo (chL.wowLfo, chR.wowLfo, row.wowMs);
    if (row.flutterMs > 0.0f)
        addLfo (chL.flutterLfo, chR.flutterLfo, row.flutterMs);
    if (row.driftMs > 0.0f)
    {
        // Locals, so the two smoothing stages stay in registers.
        int countdown[2] = { chL.driftCountdown, chR.driftCountdown };
        uint32_t rng[2] = { chL.driftRng, chR.driftRng };
        float target[2] = { chL.driftTarget, chR.driftTarget };
        float stage1[2] = { chL.driftStage1, chR.driftStage1 };
        float stage2[2] = { chL.driftStage2, chR.driftStage2 };
        for (int j = 0; j < n; ++j)
        {
            for (int c = 0; c < 2; ++c)
            {
                // Each channel draws from its own generator when its countdown runs out and
                // otherwise keeps the old target.
                if (--countdown[c] <= 0)
                {
                    countdown[c] = channels[c].driftPeriod;
                    target[c] = xorshiftBipolar (rng[c]);
                }
                const float coef = channels[c].driftCoef;
                stage1[c] = flushTiny (stage1[c] + (target[c] - stage1[c]) * coef);
                stage2[c] = flushTiny (stage2[c] + (stage1[c] - stage2[c]) * coef);
                m[c][j] += stage2[c] * row.driftMs;
            }
        }
        for (int c = 0; c < 2; ++c)
        {
            auto& ch = channels[c];
            ch.driftCountdown = countdown[c];
            ch.driftRng = rng[c];
            ch.driftTarget = target[c];
            ch.driftStage1 = stage1[c];
            ch.driftStage2 = stage2[c];
        }
    }
#endif
}

//==============================================================================
void DelayEngine::process (float* left, float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    const auto silence = [numSamples] (float* buffer)
    {
        if (buffer != nullptr)
            std::fill (buffer, buffer + numSamples, 0.0f);
    };

    // One missing buffer is enough to stop the work; the one that exists is still filled with
    // zeros.
    if (!prepared || left == nullptr || right == nullptr)
    {
        silence (left);
        silence (right);
        return;
    }

    // Picks up new times and cuts once per block. The glide spreads any change over the samples
    // that follow.
    updateReadOffsets();

    if (clearer.active)
    {
        // Does a share of the clearing that depends on the block's length. While some is left, the
        // block ends here as silence and the half-cleared lines are not read.
        clearer.step (numSamples);
        if (clearer.active)
        {
            silence (left);
            silence (right);
            return;
        }
        // The lines are empty now, but filters, envelopes and phases still belong to the old
        // sound. The block then goes on as normal audio.
        resetState();
    }

    for (int i = 0; i < numSamples;)
    {
        if (--controlCountdown <= 0)
            updateControl();

        const int length = chunkLength (numSamples - i);
        if (length > 1)
        {
            // The decrement at the top of the loop has counted one sample of the chunk, and this
            // counts the others. After a tick sets 16 and a chunk of 16 runs, 1 is left and the
            // next pass ticks again.
            controlCountdown -= length - 1;
            processChunk (left + i, right + i, length);
            i += length;
        }
        else
        {
            processSample (left[i], right[i]);
            ++i;
        }
    }
}

int DelayEngine::chunkLength (int remaining) const noexcept
{
    const auto& row = *profile;
    // A fade may load another row mid-chunk.
    if (params.mode != currentMode || modeGain < 1.0f)
        return 1;

    // Ending a chunk at the control tick keeps the cut-offs and the pitch ratio constant within
    // it. maxChunk is the size of the local arrays in processChunk().
    int length = std::min ({ remaining, controlCountdown, maxChunk });
    if (length <= 1)
        return 1;

    // The chunk reads its lines before it writes them, so every read must reach further back than
    // the chunk is long. Bound the shortest read from the glide's step limit and the modulation depth.
    const float depthSamples = (row.wowMs + row.flutterMs + row.driftMs) * 0.001f * sampleRateFloat;
    // The bound assumes the worst case: the glide falling at its full step for the whole chunk
    // while every modulation source pulls the read closer by its full depth. Chorus, offsets and
    // scrambler segments only add delay, so the plain read covers them.
    float shortestPlain = maxDelaySamples;
    for (const auto& ch : channels)
        shortestPlain = std::min (
            shortestPlain, (float)(ch.readDelay.current - ch.readDelay.maxStep * length) - depthSamples);

    float shortestRead = shortestPlain;
    // A tap reads at a fraction of the delay, so an early tap can be what limits the chunk: a
    // delay of 100 samples with a tap at 0.1 reads only 10 back.
    for (const auto& ch : channels)
        for (int k = 0; k < ch.tapCount; ++k)
            shortestRead = std::min (shortestRead, shortestPlain * ch.tapPosition[k]);

    // For a shortest read of 10.7 samples the chunk is at most 8. The last sample, j = 7, then
    // still reads more than 3 samples back.
    length = std::min (length, (int)shortestRead - 2);
    if (length <= 1)
        return 1;

    if (row.playback == (int)DelayPlayback::reverse || row.playback == (int)DelayPlayback::stereoReverse)
    {
        // A reverse head whose delay jumps back to 1 inside the chunk would read this chunk's writes.
        const float window = std::clamp (shortestPlain, 64.0f, (maxDelaySamples - 4.0f) * 0.5f);
        // The smallest window gives the fastest phase, and so the widest zone to avoid. With a
        // window of 4800 and a length of 16 the advance is 0.00375, and phases from about 0.996 or
        // just under 0.5 go one sample at a time.
        const float advance = (float)(length + 2) / window;
        for (const auto& ch : channels)
        {
            const float p = ch.reversePhase;
            if (p > 1.0f - advance || (p < 0.5f && p > 0.5f - advance))
                return 1;
        }
    }
    return length;
}

void DelayEngine::stepModeFade() noexcept
{
    if (params.mode != currentMode)
    {
        // If the old mode is chosen again before the gain reaches zero, the other branch takes
        // over and the gain rises from where it is, with no row loaded.
        modeGain -= modeFadeStep;
        if (!(modeGain > 0.0f))
        {
            modeGain = 0.0f;
            // Runs at zero gain, so the cleared filters and restarted phases cannot be heard. From
            // the next sample on the modes match and the gain climbs back.
            setMode (params.mode);
        }
    }
    else if (modeGain < 1.0f)
    {
        modeGain = std::min (modeGain + modeFadeStep, 1.0f);
    }
}

void DelayEngine::processSample (float& left, float& right) noexcept
{
    // Comes before the audio, so the sample on which a row is loaded is already processed with
    // that row.
    stepModeFade();
    processChunk (&left, &right, 1);
}

void DelayEngine::processChunk (float* left, float* right, int length) noexcept
{
    // Stage by stage: read positions, plain reads, playback and cross-feed, then the feedback
    // voices and line writes, then the output voices. For a length above 1, chunkLength made sure
    // that no read needs this chunk's own writes. Short stage loops let successive samples
    // overlap instead of forming one long dependent chain. The lines' write index stays at the
    // chunk start until the writes, so sample j reads at a delay j samples shorter; that is
    // exact, as every delay is a float above the chunk length.
    const float samplesPerMs = 0.001f * sampleRateFloat;
    float feedback[maxChunk];
    float pingPong[maxChunk];
    for (int j = 0; j < length; ++j)
    {
        // Both smoothers step once per sample whatever the chunk length, so their speed does not
        // depend on how the block was cut.
        feedback[j] = feedbackSmoother.next();
        pingPong[j] = pingPongSmoother.next();
    }

    float modulation[2][maxChunk];
    modulationMs (modulation, length);
    float positions[2][maxChunk];
    for (int j = 0; j < length; ++j)
    {
        for (int c = 0; c < 2; ++c)
        {
            const float glide = (float)channels[c].readDelay.next();
            // Scaling by modeGain brings the modulation to zero by the time setMode() restarts the
            // LFOs and the drift. Without it the read position would jump at a mode change.
            positions[c][j] =
                std::clamp (glide + modulation[c][j] * samplesPerMs * modeGain, 1.0f, maxDelaySamples);
        }
    }

    bool held[2];
    float plain[2][maxChunk];
    for (int c = 0; c < 2; ++c)
    {
        const float first = positions[c][0];
        // True when the glide has settled and no modulation runs. All samples then share one
        // fraction, and readCubicRun() can be used.
        held[c] = std::all_of (positions[c], positions[c] + length, [first] (float d) { return d == first; });
        if (held[c])
            readCubicRun (channels[c].line, first, plain[c], length);
        else
        {
            float delays[maxChunk];
            for (int j = 0; j < length; ++j)
                delays[j] = positions[c][j] - (float)j;
            readCubicAt (channels[c].line, delays, plain[c], length);
        }
    }

    float outRead[2][maxChunk];
    float fbRead[2][maxChunk];
    // Gives two signals: outRead is what is heard, fbRead is what feeds the loop. In the reverse
    // and multi-tap modes they differ.
    readPlayback (positions, held, plain, outRead, fbRead, length);
    channels[0].readPosition = positions[0][length - 1];
    channels[1].readPosition = positions[1][length - 1];

    float lineIn[2][maxChunk];
    for (int j = 0; j < length; ++j)
    {
        // The input is made finite here, before it can reach the line.
        const float inL = sanitiseSample (left[j]);
        const float inR = sanitiseSample (right[j]);
        const float fbL = fbRead[0][j] * feedback[j];
        const float fbR = fbRead[1][j] * feedback[j];
        // At full ping-pong the left line takes the mono input and the right echo, the right
        // line only the left echo.
        const float straightL = inL + fbL;
        const float pongL = (inL + inR) * 0.5f + fbR;
        lineIn[0][j] = straightL + (pongL - straightL) * pingPong[j];
        const float straightR = inR + fbR;
        lineIn[1][j] = straightR + (fbL - straightR) * pingPong[j];
    }

    float x0[2][maxChunk];
    float hiss[2][maxChunk];
    // Turns the run-time stage count into a template argument, so the loops over the stages have a
    // fixed length. The default case takes a count of 8.
    switch (profile->phaserStages > 0 ? channels[0].phaserStageCount : 0)
    {
        case 0:
            processVoiceInputs<0> (lineIn, outRead, x0, hiss, length);
            break;
        case 1:
            processVoiceInputs<1> (lineIn, outRead, x0, hiss, length);
            break;
        case 2:
            processVoiceInputs<2> (lineIn, outRead, x0, hiss, length);
            break;
        case 3:
            processVoiceInputs<3> (lineIn, outRead, x0, hiss, length);
            break;
        case 4:
            processVoiceInputs<4> (lineIn, outRead, x0, hiss, length);
            break;
        case 5:
            processVoiceInputs<5> (lineIn, outRead, x0, hiss, length);
            break;
        case 6:
            processVoiceInputs<6> (lineIn, outRead, x0, hiss, length);
            break;
        case 7:
            processVoiceInputs<7> (lineIn, outRead, x0, hiss, length);
            break;
        default:
            processVoiceInputs<8> (lineIn, outRead, x0, hiss, length);
            break;
    }
    // Turns the band-limited x0 into the coloured signal and leaves it in lineIn, which the loop
    // below writes to the lines.
    processFeedback (lineIn, x0, hiss, length, modeGain);
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < length; ++j)
            channels[c].line.write (lineIn[c][j]);
    // Runs after the line writes because it works on outRead alone: the shelf, the output clip and
    // the fade gain do not reach the feedback.
    processOutput (outRead, length);
    std::copy (outRead[0], outRead[0] + length, left);
    std::copy (outRead[1], outRead[1] + length, right);
}

//==============================================================================
void DelayEngine::readPlayback (const float (&positions)[2][maxChunk], const bool (&held)[2],
                                const float (&plain)[2][maxChunk], float (&outRead)[2][maxChunk],
                                float (&fbRead)[2][maxChunk], int n) noexcept
{
    const auto& row = *profile;
    const float fade = modeGain;
    for (int c = 0; c < 2; ++c)
    {
        // The plain read is the default for both results. Each mode below replaces only what it
        // changes, so reverse and multi-tap still feed back the ordinary repeat.
        std::copy (plain[c], plain[c] + n, fbRead[c]);
        std::copy (plain[c], plain[c] + n, outRead[c]);
    }

    // The largest window keeps the longest head delay, 1 + 2 * window, at least 3 samples inside
    // maxDelaySamples. The smallest, 64, limits how fast the heads can cycle.
    const auto reverseWindow = [this] (float position)
    { return std::clamp (position, 64.0f, (maxDelaySamples - 4.0f) * 0.5f); };

    switch (static_cast<DelayPlayback> (row.playback))
    {
        case DelayPlayback::reverse:
        case DelayPlayback::stereoReverse:
        {
            // Stereo reverse: each side plays the other side's line backwards.
            const bool swap = row.playback == (int)DelayPlayback::stereoReverse;
            for (int c = 0; c < 2; ++c)
            {
                const int source = swap ? 1 - c : c;
                float windows[maxChunk];
                float phases[maxChunk];
                float phase = channels[c].reversePhase;
                float window = -1.0f, step = 0.0f; // one division per window, not per sample
                for (int j = 0; j < n; ++j)
                {
                    windows[j] = reverseWindow (positions[source][j]);
                    if (windows[j] != window)
                    {
                        window = windows[j];
                        step = 1.0f / window;
                    }
                    // One cycle lasts one window of samples. Both channels read in the same way
                    // but from their own phase, which is stored back after the loop.
                    phase = wrapUnit (phase + step);
                    phases[j] = phase;
                }
                channels[c].reversePhase = phase;
                for (int j = 0; j < n; ++j)
                    outRead[c][j] = readReverse (phases[j], channels[source].line, windows[j], j);
            }
            return;
        }

        case DelayPlayback::scrambler:
        {
            auto& s = scrambler;
            for (int j = 0; j < n; ++j)
            {
                // A quarter of the left delay, used for both channels so that they switch
                // together. At short delays the 20 ms minimum takes over.
                const float segmentLength = std::max (0.25f * positions[0][j], s.minSegment);
                s.counter += 1.0f;
                if (s.counter >= segmentLength)
                {
                    // Must be saved before the new choice, since the crossfade still reads the
                    // segment being left.
                    s.previousSegment = s.currentSegment;
                    const uint32_t r = xorshift32 (s.rng);
                    s.counter = 0.0f;
                    // 1 to 3 segments on, so never the same segment twice in a row.
                    s.currentSegment = (s.previousSegment + 1 + (int)(r % 3u)) % 4;
                    s.crossfade = 0.0f;
                }
                s.crossfade = std::min (s.crossfade + s.crossfadeStep, 1.0f);

                // Segment k starts k segment lengths behind the normal read. With a delay of 12000
                // samples the segments are 3000 long, and segment 2 reads 6000 samples further
                // back.
                const float previousOffset = (float)s.previousSegment * segmentLength;
                const float currentOffset = (float)s.currentSegment * segmentLength;
                for (int c = 0; c < 2; ++c)
                {
                    outRead[c][j] =
                        readScrambled (channels[c], positions[c][j], previousOffset, currentOffset, j);
                    // The scrambled read also feeds the loop, so later repeats are cut up again.
                    // During a mode fade it gives way to the plain read.
                    fbRead[c][j] = plain[c][j] + (outRead[c][j] - plain[c][j]) * fade;
                }
            }
            return;
        }

        case DelayPlayback::normal:
        default:
            break;
    }

    // delayOf maps a read position to the delay wanted. It depends on the position alone, so a
    // held position stays held and can still use the run read. The j is taken off after the clamp
    // inside delayOf, so the clamp applies to the true delay.
    const auto readAt = [this, &positions, &held, n] (int c, auto&& delayOf, float* out)
    {
        const auto& line = channels[c].line;
        if (held[c])
            readCubicRun (line, delayOf (positions[c][0]), out, n);
        else
            for (int j = 0; j < n; ++j)
                out[j] = line.readCubic (delayOf (positions[c][j]) - (float)j);
    };

    for (int c = 0; c < 2; ++c)
    {
        const auto& ch = channels[c];
        if (ch.tapCount > 0)
        {
            // The taps replace the plain read in the output. The feedback keeps the full delay, so
            // the whole pattern repeats once per delay time.
            std::fill (outRead[c], outRead[c] + n, 0.0f);
            for (int k = 0; k < ch.tapCount; ++k)
            {
                const float fraction = ch.tapPosition[k];
                float tap[maxChunk];
                readAt (
                    c, [&] (float d) { return std::clamp (d * fraction, 1.0f, maxDelaySamples); }, tap);
                for (int j = 0; j < n; ++j)
                    outRead[c][j] += ch.tapWeight[k] * tap[j];
            }
        }
        else if (ch.offsetSamples > 0.0f)
        {
            readAt (
                c, [&] (float d) { return std::clamp (d + ch.offsetSamples, 1.0f, maxDelaySamples); },
                outRead[c]);
        }
    }

    if (row.chorusDepth > 0.0f)
    {
        const float fs = sampleRateFloat;
        for (int c = 0; c < 2; ++c)
        {
            auto& ch = channels[c];
            float sweep[maxChunk];
            ch.chorusLfo.run (sweep, n);

            float delays[maxChunk];
            for (int j = 0; j < n; ++j)
            {
                // 5 ms plus 0.5 * depth * (1 + sweep) ms behind the plain read.
                const float d = std::min (
                    std::max (positions[c][j] + (0.005f + 0.0005f * row.chorusDepth * (1.0f + sweep[j])) * fs,
                              1.0f),
                    maxDelaySamples);
                // With a depth of 2 the delay sweeps from 5 to 7 ms behind the plain read as the
                // sine goes from -1 to 1.
                delays[j] = d - (float)j;
            }
            float chorusRead[maxChunk];
            readCubicAt (ch.line, delays, chorusRead, n);
            for (int j = 0; j < n; ++j)
            {
                const float mix = (chorusRead[j] + plain[c][j]) * 0.5f;
                fbRead[c][j] = plain[c][j] + (mix - plain[c][j]) * fade;
                // Replaces whatever tap or offset read was there. The feedback takes the mix
                // without the factor of 1.3, which would otherwise raise the loop gain on every
                // pass.
                outRead[c][j] = 1.3f * mix;
            }
        }
    }
}

float DelayEngine::readReverse (float phase, const DelayLine& line, float window, int ahead) const noexcept
{
    const auto heads = crossfadedHeads (phase);
    // The phase gains 1 / window per sample, so the delay grows by 2 while the write position
    // moves on by 1: the read walks backwards at normal speed. When a phase wraps, its delay drops
    // from 1 + 2 * window to 1.
    const float a = line.readCubic (1.0f + 2.0f * heads.otherPhase * window - (float)ahead);
    const float b = line.readCubic (1.0f + 2.0f * heads.phase * window - (float)ahead);
    return b * heads.weight + a * (1.0f - heads.weight);
}

float DelayEngine::readScrambled (const DelayChannel& ch, float position, float previousOffset,
                                  float currentOffset, int ahead) const noexcept
{
    const float a = ch.line.readCubic (position + currentOffset - (float)ahead);
    // A finished crossfade needs just the new segment, which saves the second read for most of a
    // segment's length.
    if (scrambler.crossfade >= 1.0f)
        return a;
    const float b = ch.line.readCubic (position + previousOffset - (float)ahead);
    return b + (a - b) * scrambler.crossfade;
}

/** One channel's band limit, envelope, noise and phaser state, held as locals while a run is processed. */
template <int stages>
struct DelayEngine::VoiceInput
{
    OnePole hissFilter;
    float envelope;
    float impulse;
    uint32_t rng;
    // At least one element, as an array may not have length zero. With stages at 0 it is neither
    // filled nor stored.
    float phaserState[(size_t)std::max (stages, 1)];
    float phaserFeedback;
    float phaserGain;

    explicit VoiceInput (const DelayChannel& ch) noexcept
        : hissFilter (ch.hissFilter)
        , envelope (ch.envelope)
        , impulse (ch.crackleImpulse)
        , rng (ch.noiseRng)
        , phaserFeedback (ch.phaserFeedbackState)
        , phaserGain (ch.phaserGain)
    {
        for (int k = 0; k < stages; ++k)
            phaserState[k] = ch.phaserStageState[k];
    }

    void storeTo (DelayChannel& ch) const noexcept
    {
        ch.hissFilter = hissFilter;
        ch.envelope = envelope;
        ch.crackleImpulse = impulse;
        ch.noiseRng = rng;
        for (int k = 0; k < stages; ++k)
            ch.phaserStageState[k] = phaserState[k];
        // Without stages the channel's phaser state stays as it was.
        if constexpr (stages > 0)
            ch.phaserFeedbackState = phaserFeedback;
    }
};

template <int stages>
void DelayEngine::processVoiceInputs (float (&lineIn)[2][maxChunk], float (&outRead)[2][maxChunk],
                                      float (&x0)[2][maxChunk], float (&hiss)[2][maxChunk], int n) noexcept
{
    // The feedback voices' band limit, envelope and noise, and the output voices' crush, crackle
    // and phaser. Each channel's state is a separate local, so its recurrences stay in registers
    // instead of going through memory on every sample.
    const auto& row = *profile;
    VoiceInput<stages> left (channels[0]);
    VoiceInput<stages> right (channels[1]);
    const float envelopeCoef = channels[0].envelopeCoef;
    const bool hissOn = row.hiss > 0.0f;
    const bool crushOn = row.crushBits > 0;
    const bool crackleOn = row.crackle > 0.0f;
    const float hissLevel = row.hiss;
    const float crackleLevel = row.crackle;
    const float probability = crackleProbability;
    const float decay = crackleDecay;
    // Eight bits give 128 steps per unit: 0.3 becomes 38.4, rounds to 38 and returns as 0.296875.
    // One bit is taken off because the signal has two signs.
    const float crushSteps = crushOn ? std::ldexp (1.0f, row.crushBits - 1) : 1.0f;
    const float crushStep = 1.0f / crushSteps; // exact, so multiplying equals dividing

    float coefficients[2][maxChunk];
    if constexpr (stages > 0)
        phaserCoefficients (coefficients, n);

    float envelope[2][maxChunk];
    // Refers to the envelopes inside the local voices, so storeTo() must come after bandLimit()
    // for the new levels to reach the channels.
    EnvelopeRun follow{ left.envelope, right.envelope, envelopeCoef, envelope[0], envelope[1] };
    bandLimit (channels[0].lowCutFilter, channels[1].lowCutFilter, channels[0].highCutFilter,
               channels[1].highCutFilter, lineIn[0], lineIn[1], x0[0], x0[1], n, &follow);

#if TALVEX_DELAY_SSE2
    constexpr bool phaserPairs = true; // after this loop, both channels at once
#else
    constexpr bool phaserPairs = false;
#endif
    const auto step =
        [&] (VoiceInput<stages>& v, float level, float coefficient, float& noise, float& out) noexcept
    {
        // Both noise sources follow the envelope and share one generator, hiss drawing first.
        const float gate = std::min (2.0f * level, 1.0f);
        if (hissOn)
            noise = gate * hissLevel * v.hissFilter.process (xorshiftBipolar (v.rng));

        if (crushOn)
            out = roundSmall (out * crushSteps) * crushStep;
        if (crackleOn)
        {
            // Each sample has a small chance to start a click. A new click replaces what is left
            // of the last one, and its sign and size are random. The order of the draws fixes the
            // sequence, so a reordering would change the sound.
            if (xorshiftUnit (v.rng) < probability)
                v.impulse = gate * crackleLevel * xorshiftBipolar (v.rng);
            v.impulse = flushTiny (v.impulse * decay);
            out += v.impulse;
        }
        if constexpr (stages > 0 && !phaserPairs)
        {
            float s = out + v.phaserFeedback * v.phaserGain;
            for (int k = 0; k < stages; ++k)
            {
                const float o = coefficient * s + v.phaserState[k];
                v.phaserState[k] = flushTiny (s - coefficient * o);
                s = o;
            }
            v.phaserFeedback = flushTiny (s);
            out = (s + out) * 0.6f;
        }
        else
        {
            (void)coefficient;
        }
    };

    // Skips the loop altogether when no voice in it is in use. The hiss array is then left unset,
    // which is fine as processFeedback() reads it only when the row has hiss.
    if (hissOn || crushOn || crackleOn || (stages > 0 && !phaserPairs))
    {
        for (int j = 0; j < n; ++j)
        {
            step (left, envelope[0][j], stages > 0 ? coefficients[0][j] : 0.0f, hiss[0][j], outRead[0][j]);
            step (right, envelope[1][j], stages > 0 ? coefficients[1][j] : 0.0f, hiss[1][j], outRead[1][j]);
        }
    }
#if TALVEX_DELAY_SSE2
    // The phaser takes the crushed and crackled signal, so it has to follow the loop. It works
    // directly on the voices' states, which are stored below.
    if constexpr (stages > 0)
        phaserPair<stages> (left.phaserState, right.phaserState, left.phaserFeedback, right.phaserFeedback,
                            left.phaserGain, right.phaserGain, coefficients[0], coefficients[1], outRead[0],
                            outRead[1], n);
#endif

    left.storeTo (channels[0]);
    right.storeTo (channels[1]);
}

void DelayEngine::phaserCoefficients (float (&coefficients)[2][maxChunk], int n) noexcept
{
    // The coefficients of all ticks of both channels first, in short loops (the sines, tangents
    // and divisions vectorise), then each held over its samples. A countdown of c ticks on sample
    // max (c - 1, 0), then every phaserInterval samples.
    int firstTick[2];
    int ticks[2];
    float sweep[2 * maxChunk];
    int total = 0;
    for (int c = 0; c < 2; ++c)
    {
        auto& ch = channels[c];
        const int countdown = ch.phaserCountdown;
        // With n = 16 and a countdown of 0 or 1, ticks fall on samples 0, 4, 8 and 12, and the new
        // countdown is 4 - (15 - 12) = 1, so the next chunk ticks on its first sample. If no tick
        // falls inside, the countdown just drops by n.
        firstTick[c] = std::max (countdown - 1, 0);
        ticks[c] = firstTick[c] < n ? (n - 1 - firstTick[c]) / phaserInterval + 1 : 0;
        const int lastTick = firstTick[c] + (ticks[c] - 1) * phaserInterval;
        ch.phaserCountdown = ticks[c] > 0 ? phaserInterval - (n - 1 - lastTick) : countdown - n;
        ch.phaserLfo.run (sweep + total, ticks[c]);
        total += ticks[c];
    }

    // Exponential sweep between the row's lowest and highest frequency.
    const float fs = channels[0].phaserSampleRate;
    float turns[2 * maxChunk];
    for (int k = 0, c = 0; c < 2; ++c)
    {
        const auto& ch = channels[c];
        // turns holds a frequency in Hz at this point. A sweep of -1 gives the lowest frequency
        // and 1 the highest; between 200 and 3200 Hz a sweep of 0 gives the geometric mean, 800
        // Hz.
        for (int i = 0; i < ticks[c]; ++i, ++k)
            turns[k] = ch.phaserMinHz * std::exp2 ((sweep[k] + 1.0f) * 0.5f * ch.phaserLog2Ratio);
    }
    float values[2 * maxChunk];
    for (int k = 0; k < total; ++k)
    {
        // The limit of 0.45 * fs puts the argument at 0.225 at most, inside the range of
        // tanTurns().
        const float t = tanTurns (0.5f * std::min (turns[k], 0.45f * fs) / fs); // tan (pi f / fs)
        // The coefficient for which the all-pass turns the phase by 90 degrees at f. It rises with
        // the frequency and is 0 at a quarter of the sample rate, where t is 1.
        values[k] = (t - 1.0f) / (t + 1.0f);
    }

    for (int k = 0, c = 0; c < 2; ++c)
    {
        auto& ch = channels[c];
        float* out = coefficients[c];
        const int held = std::min (firstTick[c], n);
        // Samples before the first tick keep the last value of the previous chunk, so chunk
        // borders leave no trace in the sweep.
        std::fill (out, out + held, ch.phaserCoefficient);
        for (int i = 0; i < ticks[c]; ++i, ++k)
        {
            const int from = firstTick[c] + i * phaserInterval;
            std::fill (out + from, out + std::min (from + phaserInterval, n), values[k]);
        }
        // k has just passed this channel's last tick, so k - 1 is the value to carry into the next
        // chunk.
        if (ticks[c] > 0)
            ch.phaserCoefficient = values[k - 1];
    }
}

void DelayEngine::processFeedback (float (&x)[2][maxChunk], const float (&x0)[2][maxChunk],
                                   const float (&hiss)[2][maxChunk], int n, float fade) noexcept
{
    // Stage by stage over the n samples, both channels side by side; each stage works on local
    // copies of its state so the recurrences stay in registers and the two channels overlap.
    const auto& row = *profile;
    // y takes the colouring step by step, while x0 stays as the plain signal for the blend at the
    // end.
    float y[2][maxChunk];
    for (int c = 0; c < 2; ++c)
        std::copy (x0[c], x0[c] + n, y[c]);

    const auto runFilter = [n, &y] (auto& left, auto& right, auto&& step)
    {
        // Works on copies and writes them back once, so each filter must be passed to just one
        // side per call.
        auto l = left;
        auto r = right;
        for (int j = 0; j < n; ++j)
        {
            y[0][j] = step (l, y[0][j]);
            y[1][j] = step (r, y[1][j]);
        }
        left = l;
        right = r;
    };
    auto& chL = channels[0];
    auto& chR = channels[1];

    const auto onePoleHigh = [] (OnePole& f, float v) { return v - f.process (v); };
    const auto onePoleLow = [] (OnePole& f, float v) { return f.process (v); };
    const auto bandHigh = [] (StateVariableFilter& f, float v) { return f.processSample (v).high; };
    const auto bandLow = [] (StateVariableFilter& f, float v) { return f.processSample (v).low; };

    // When both frequencies are set, the paired version does the two filters in one pass;
    // otherwise just the one that is present runs.
    if (row.onePoleHighPassHz > 0.0f && row.onePoleLowPassHz > 0.0f)
        onePoleBand (chL.onePoleHighPass, chR.onePoleHighPass, chL.onePoleLowPass, chR.onePoleLowPass, y[0],
                     y[1], n);
    else if (row.onePoleHighPassHz > 0.0f)
        runFilter (chL.onePoleHighPass, chR.onePoleHighPass, onePoleHigh);
    else if (row.onePoleLowPassHz > 0.0f)
        runFilter (chL.onePoleLowPass, chR.onePoleLowPass, onePoleLow);

    if (row.bandHighPassHz > 0.0f && row.bandLowPassHz > 0.0f)
        bandLimit (chL.bandHighPass, chR.bandHighPass, chL.bandLowPass, chR.bandLowPass, y[0], y[1], y[0],
                   y[1], n);
    else if (row.bandHighPassHz > 0.0f)
        runFilter (chL.bandHighPass, chR.bandHighPass, bandHigh);
    else if (row.bandLowPassHz > 0.0f)
        runFilter (chL.bandLowPass, chR.bandLowPass, bandLow);
    if (row.drive > 0.0f)
    {
        // Dividing by the drive after the curve keeps quiet signals near their level: with a drive
        // of 2 and no asymmetry, 0.1 comes out as 0.099 and 1 as 0.492. The asymmetry adds a share
        // of the square, which bends the two halves of a wave differently.
        const float drive = row.drive, asymmetry = row.asymmetry, inverseDrive = 1.0f / drive;
        for (auto& channel : y)
            for (int j = 0; j < n; ++j)
                channel[j] = tanhApprox (channel[j] * (1.0f + channel[j] * asymmetry) * drive) * inverseDrive;
    }
    // The square term shifts the mean of the signal, and in a feedback loop that offset would
    // build up from repeat to repeat.
    if (row.asymmetry > 0.0f)
        runFilter (chL.feedbackDcBlocker, chR.feedbackDcBlocker,
                   [] (DcBlocker& f, float v) { return f.process (v); });
    if (row.decimateHz > 0.0f)
    {
        for (int c = 0; c < 2; ++c)
        {
            auto& ch = channels[c];
            for (int j = 0; j < n; ++j)
            {
                // With a ratio of 0.25 and a phase of 0, every fourth sample is captured and held.
                // Keeping the fraction after a capture makes the average rate right for ratios
                // that do not divide evenly.
                ch.decimatorPhase += decimationRatio;
                if (ch.decimatorPhase >= 1.0f)
                {
                    ch.decimatorPhase -= floorSmall (ch.decimatorPhase);
                    ch.decimatorHeld = y[c][j];
                }
                y[c][j] = ch.decimatorHeld;
            }
        }
    }
    if (row.usesPitchShifter())
    {
        // Two heads half a window apart; a ratio above 1 shrinks their delays (pitch up).
        const float advance[2] = { (1.0f - chL.pitchRatio) / chL.pitchWindow,
                                   (1.0f - chR.pitchRatio) / chR.pitchWindow };
        for (int c = 0; c < 2; ++c)
        {
            auto& ch = channels[c];
            HeadPair heads[maxChunk];
            float phase = ch.pitchPhase;
            for (int j = 0; j < n; ++j)
            {
                // With a ratio of 2 the phase falls by 1 / window per sample, so a head's delay
                // shrinks by 1 and it reads at twice the speed, an octave up. A ratio of 1 leaves
                // the heads standing still.
                phase = wrapUnit (phase + advance[c]);
                heads[j] = crossfadedHeads (phase);
            }
            ch.pitchPhase = phase;
            for (int j = 0; j < n; ++j)
            {
                // The write comes first, unlike in the main lines, so the heads' delays count from
                // the current sample. The offset of 2 below keeps the newest point of the cubic
                // read at a delay of 1 or more.
                ch.pitchLine.write (y[c][j]);
                const float a = ch.pitchLine.readCubic (ch.pitchWindow * heads[j].otherPhase + 2.0f);
                const float b = ch.pitchLine.readCubic (ch.pitchWindow * heads[j].phase + 2.0f);
                y[c][j] = b * heads[j].weight + a * (1.0f - heads[j].weight);
            }
        }
    }
    // Added after the decimator and the shifter, so fresh hiss is neither held nor shifted on the
    // pass in which it arises. It does go into the line, and so repeats.
    if (row.hiss > 0.0f)
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < n; ++j)
                y[c][j] += hiss[c][j];

    // During a mode fade the colouring gives way to the plain band-limited signal.
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < n; ++j)
            x[c][j] = flushTiny (softClip (x0[c][j] + (y[c][j] - x0[c][j]) * fade, 0.8f, 1.5f));
}

void DelayEngine::processOutput (float (&x)[2][maxChunk], int n) noexcept
{
    // Crush, crackle and phaser ran in processVoiceInputs.
    const auto& row = *profile;

    if (row.shelfLift > 0.0f)
    {
        for (int c = 0; c < 2; ++c)
        {
            auto split = channels[c].shelfSplit;
            // The input less its low-pass is the treble. Adding a share of it lifts the highs by a
            // factor of 1 + shelfLift and leaves the lows nearly as they were.
            for (int j = 0; j < n; ++j)
                x[c][j] += (x[c][j] - split.process (x[c][j])) * row.shelfLift;
            channels[c].shelfSplit = split;
        }
    }

    auto blockerL = channels[0].outputDcBlocker;
    auto blockerR = channels[1].outputDcBlocker;
    for (int j = 0; j < n; ++j)
    {
        // The offset is removed before the clip so that the curve works evenly on both halves. The
        // gain comes before the clip too; at 0 it silences the output while setMode() swaps the
        // row.
        x[0][j] = flushTiny (softClip (blockerL.process (x[0][j]) * modeGain, 1.0f, 1.98f));
        x[1][j] = flushTiny (softClip (blockerR.process (x[1][j]) * modeGain, 1.0f, 1.98f));
    }
    channels[0].outputDcBlocker = blockerL;
    channels[1].outputDcBlocker = blockerR;
}
} // namespace talvex
