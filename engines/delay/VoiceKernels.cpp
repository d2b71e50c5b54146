// Kernels of the voices: the paired band-limit filters with their envelope followers, the
// one-pole band and the output phasers.

#include "engines/delay/Kernels.h"

#if TALVEX_SSE2
#include "engines/delay/SimdHelpers.h"
#endif

namespace talvex::delay
{
namespace scalar
{
    // Runs each channel's sample through its low cut and then its high cut, feeding the high
    // output of the first into the second. Each input is read before the output of the same index
    // is written, so the inputs and outputs may be the same buffers, as processFeedback passes
    // them. With follow null only the filters run.
    void bandLimit (StateVariableFilter& lowCutL, StateVariableFilter& lowCutR, StateVariableFilter& highCutL,
                    StateVariableFilter& highCutR, const float* inL, const float* inR, float* outL,
                    float* outR, int n, EnvelopeRun* follow) noexcept
    {
        for (int j = 0; j < n; ++j)
        {
            outL[j] = highCutL.processSample (lowCutL.processSample (inL[j]).high).low;
            outR[j] = highCutR.processSample (lowCutR.processSample (inR[j]).high).low;
            if (follow != nullptr)
            {
                // The running value is stored as well as the per-sample one, so the next sample,
                // and the next block, go on from here.
                follow->valuesL[j] = follow->left =
                    EnvelopeRun::next (follow->left, outL[j], follow->coefficient);
                follow->valuesR[j] = follow->right =
                    EnvelopeRun::next (follow->right, outR[j], follow->coefficient);
            }
        }
    }

    // Works in place. Each high-pass is the input minus a one-pole low-pass of it, and that
    // difference feeds the second low-pass.
    void onePoleBand (OnePole& highPassL, OnePole& highPassR, OnePole& lowPassL, OnePole& lowPassR,
                      float* left, float* right, int n) noexcept
    {
        for (int j = 0; j < n; ++j)
        {
            left[j] = lowPassL.process (left[j] - highPassL.process (left[j]));
            right[j] = lowPassR.process (right[j] - highPassR.process (right[j]));
        }
    }

    namespace
    {
        // A chain of first-order allpasses with feedback around it, one channel after the other.
        // The stage count is a template argument, so the inner loops have a fixed length.
        template <int stages>
        void phaser (const PhaserRun& run, int n) noexcept
        {
            for (int c = 0; c < 2; ++c)
            {
                // The states live in a local array during the block and go back to run.state only
                // after the last sample.
                float state[(size_t)stages];
                for (int k = 0; k < stages; ++k)
                    state[k] = run.state[c][k];
                float feedback = *run.feedback[c];
                const float gain = run.gain[c];
                float* io = run.io[c];
                for (int j = 0; j < n; ++j)
                {
                    const float coefficient = run.coefficient[c][j];
                    // The feedback is the last stage's output from the previous sample, so the
                    // loop has one sample of delay.
                    float s = io[j] + feedback * gain;
                    for (int k = 0; k < stages; ++k)
                    {
                        // One multiplier pair makes an allpass of gain 1 at every frequency. With
                        // coefficient 0.5 and state 0, an input of 1 gives o = 0.5 and leaves 0.75
                        // in the state; a following 0 gives 0.75 and leaves -0.375.
                        const float o = coefficient * s + state[k];
                        state[k] = flushTiny (s - coefficient * o);
                        s = o;
                    }
                    feedback = flushTiny (s);
                    // io[j] still holds the dry input here. The allpasses only turn the phase, so
                    // the sum cancels where the chain's output is opposite to the input, and
                    // reaches 1.2 times the input where both agree.
                    io[j] = (s + io[j]) * 0.6f;
                }
                for (int k = 0; k < stages; ++k)
                    run.state[c][k] = state[k];
                *run.feedback[c] = feedback;
            }
        }
    } // namespace

    // Indexed by the stage count. Entry 0 is null, so a caller must skip the call when there are
    // no stages, as processVoiceInputs does.
    const PhaserKernel phasers[maxPhaserStages + 1] = { nullptr,   phaser<1>, phaser<2>, phaser<3>, phaser<4>,
                                                        phaser<5>, phaser<6>, phaser<7>, phaser<8> };
} // namespace scalar

#if TALVEX_SSE2
namespace sse2
{
    // Needs n of at least 1, since sample 0 is loaded and sample n - 1 stored unconditionally.
    // Output trails input by one step, so a block takes n + 1 steps: the first and last each
    // advance only one pair of filters. In-place use still works, because input j is loaded before
    // output j - 1 is written.
    void bandLimit (StateVariableFilter& lowCutL, StateVariableFilter& lowCutR, StateVariableFilter& highCutL,
                    StateVariableFilter& highCutR, const float* inL, const float* inR, float* outL,
                    float* outR, int n, EnvelopeRun* follow) noexcept
    {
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
        // Only the sign bit is set, so andnot with it yields the absolute value.
        const __m128 sign = _mm_set1_ps (-0.0f);
        // The comparison gives all ones or all zeros per lane: magnitudes of 1e-20 and above pass
        // unchanged, smaller ones become 0, and so does a NaN, for which the comparison is false.
        const auto flush = [&] (__m128 x) // flushTiny
        { return _mm_and_ps (x, _mm_cmpge_ps (_mm_andnot_ps (sign, x), tiny)); };
        // Left lands in lane 0, right in lane 1, and lanes 2 and 3 are zero.
        const auto pair = [&] (int j)
        { return _mm_unpacklo_ps (_mm_load_ss (inL + j), _mm_load_ss (inR + j)); };

        __m128 in = pair (0);
        __m128 newIc1, newIc2, low, high;
        // The new states go to newIc1 and newIc2 rather than over the old ones, so that the first
        // and last steps can choose which lanes really advance.
        const auto stepAll = [&]
        {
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
        // Called with the index of the sample the high cuts have just finished, one behind the low
        // cuts in the loop.
        const auto store = [&] (int j)
        {
            _mm_store_ss (outL + j, _mm_movehl_ps (low, low));
            _mm_store_ss (outR + j, _mm_shuffle_ps (low, low, _MM_SHUFFLE (3, 3, 3, 3)));
            if (follow != nullptr)
            {
                const __m128 level = _mm_andnot_ps (sign, low);
                const __m128 decayed = flush (_mm_mul_ps (envelope, envelopeCoef));
                // The level is compared with the envelope before its decay. From 0.5 with
                // coefficient 0.9, a level of 0.7 is taken at once, while 0.48 does not count as a
                // rise and the envelope falls to 0.45; a second 0.48 then lifts it to 0.48. Lanes
                // 0 and 1 are computed too but not stored.
                const __m128 rise = _mm_cmpgt_ps (level, envelope);
                envelope = _mm_or_ps (_mm_and_ps (rise, level), _mm_andnot_ps (rise, decayed));
                _mm_store_ss (follow->valuesL + j, _mm_movehl_ps (envelope, envelope));
                _mm_store_ss (follow->valuesR + j,
                              _mm_shuffle_ps (envelope, envelope, _MM_SHUFFLE (3, 3, 3, 3)));
            }
        };

        // Sample 0: only the low cuts move.
        stepAll();
        // Takes lanes 0 and 1 from the new state and keeps 2 and 3. The high cuts were fed zeros
        // in this step, and accepting their new state would advance them by a sample that does not
        // exist.
        ic1 = _mm_shuffle_ps (newIc1, ic1, _MM_SHUFFLE (3, 2, 1, 0));
        ic2 = _mm_shuffle_ps (newIc2, ic2, _MM_SHUFFLE (3, 2, 1, 0));
        for (int j = 1; j < n; ++j)
        {
            in = _mm_movelh_ps (pair (j), high);
            // The low cuts take sample j while the high cuts take the low cuts' high output of
            // sample j - 1, which the previous step left in lanes 0 and 1 of high. For n = 1 the
            // loop is skipped and the two outer steps do the whole sample.
            stepAll();
            ic1 = newIc1;
            ic2 = newIc2;
            store (j - 1);
        }
        // After the last sample: only the high cuts move.
        in = _mm_movelh_ps (in, high);
        stepAll();
        // The mirror of the first step: the low cuts have already consumed the last sample, so
        // their lanes keep the old state and only the high cuts' advance.
        ic1 = _mm_shuffle_ps (ic1, newIc1, _MM_SHUFFLE (3, 2, 1, 0));
        ic2 = _mm_shuffle_ps (ic2, newIc2, _MM_SHUFFLE (3, 2, 1, 0));
        store (n - 1);

        alignas (16) float state[2][4];
        _mm_store_ps (state[0], ic1);
        _mm_store_ps (state[1], ic2);
        // The order must match the lanes set up above, or the filters would swap states between
        // blocks.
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
    }

    // Works in place and needs n of at least 1, with the same extra step at the end.
    void onePoleBand (OnePole& highPassL, OnePole& highPassR, OnePole& lowPassL, OnePole& lowPassR,
                      float* left, float* right, int n) noexcept
    {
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
            const __m128 v = _mm_add_ps (_mm_mul_ps (pole, state), _mm_mul_ps (gain, in));
            next = _mm_and_ps (v, _mm_cmpge_ps (_mm_andnot_ps (sign, v), tiny)); // flushTiny
            // Only lanes 0 and 1 matter here: the high-passed samples that the low-passes take in
            // the next step.
            high = _mm_sub_ps (in, next);
        };
        const auto store = [&] (int j)
        {
            _mm_store_ss (left + j, _mm_movehl_ps (next, next));
            _mm_store_ss (right + j, _mm_shuffle_ps (next, next, _MM_SHUFFLE (3, 3, 3, 3)));
        };

        stepAll();
        state = _mm_shuffle_ps (next, state, _MM_SHUFFLE (3, 2, 1, 0));
        for (int j = 1; j < n; ++j)
        {
            in = _mm_movelh_ps (pair (j), high);
            stepAll();
            state = next;
            store (j - 1);
        }
        in = _mm_movelh_ps (in, high);
        stepAll();
        // Lanes 0 and 1 keep the high-passes' state after sample n - 1; lanes 2 and 3 take the
        // low-passes' final one.
        state = _mm_shuffle_ps (state, next, _MM_SHUFFLE (3, 2, 1, 0));
        store (n - 1);

        alignas (16) float states[4];
        _mm_store_ps (states, state);
        highPassL.state = states[0];
        highPassR.state = states[1];
        lowPassL.state = states[2];
        lowPassR.state = states[3];
    }

    namespace
    {
        /** The output phaser of both channels in two lanes: the same arithmetic as one channel at a
            time, with half the instructions on its long chain. */
        template <int stages>
        void phaserPair (float* stateL, float* stateR, float& feedbackL, float& feedbackR, float gainL,
                         float gainR, const float* coefficientL, const float* coefficientR, float* left,
                         float* right, int n) noexcept
        {
            const auto pair = [] (const float* l, const float* r)
            { return _mm_unpacklo_ps (_mm_load_ss (l), _mm_load_ss (r)); };
            const __m128 tiny = _mm_set1_ps (1.0e-20f);
            const __m128 sign = _mm_set1_ps (-0.0f);
            // Returns the mask instead of the flushed value, because the feedback needs the same
            // mask on two products.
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
                // The dry input is kept for the mix, since v is overwritten by each stage.
                const __m128 out = pair (left + j, right + j);
                const __m128 coefficient = pair (coefficientL + j, coefficientR + j);
                __m128 v = _mm_add_ps (out, feedbackGain);
                for (int k = 0; k < stages; ++k)
                {
                    const __m128 o = _mm_add_ps (_mm_mul_ps (coefficient, v), state[k]);
                    const __m128 next = _mm_sub_ps (v, _mm_mul_ps (coefficient, o));
                    state[k] = _mm_and_ps (next, keepMask (next));
                    v = o;
                }
                const __m128 keep = keepMask (v);
                feedback = _mm_and_ps (v, keep);
                // The mask tests v, not the product: with gain 0.5, v = 1.5e-20 keeps its product
                // of 7.5e-21, while v = 5e-21 gives 0.
                feedbackGain = _mm_and_ps (_mm_mul_ps (v, gain), keep);
                const __m128 result = _mm_mul_ps (_mm_add_ps (v, out), scale);
                _mm_store_ss (left + j, result);
                _mm_store_ss (right + j, _mm_shuffle_ps (result, result, _MM_SHUFFLE (1, 1, 1, 1)));
            }
            for (int k = 0; k < stages; ++k)
            {
                _mm_store_ss (&stateL[k], state[k]);
                _mm_store_ss (&stateR[k], _mm_shuffle_ps (state[k], state[k], _MM_SHUFFLE (1, 1, 1, 1)));
            }
            // Stored without the gain, as in the scalar kernel, so the next block applies its own
            // gain to it.
            _mm_store_ss (&feedbackL, feedback);
            _mm_store_ss (&feedbackR, _mm_shuffle_ps (feedback, feedback, _MM_SHUFFLE (1, 1, 1, 1)));
        }

        // Adapts the pair kernel to the signature of the table, handing over both channels in one
        // call.
        template <int stages>
        void phaser (const PhaserRun& run, int n) noexcept
        {
            phaserPair<stages> (run.state[0], run.state[1], *run.feedback[0], *run.feedback[1], run.gain[0],
                                run.gain[1], run.coefficient[0], run.coefficient[1], run.io[0], run.io[1], n);
        }
    } // namespace

    // Laid out like the scalar table, with the stage count as index and null at 0, so callers can
    // use either.
    const PhaserKernel phasers[maxPhaserStages + 1] = { nullptr,   phaser<1>, phaser<2>, phaser<3>, phaser<4>,
                                                        phaser<5>, phaser<6>, phaser<7>, phaser<8> };
} // namespace sse2
#endif
} // namespace talvex::delay
