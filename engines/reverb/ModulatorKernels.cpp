// Kernels of the twelve line modulators: sine oscillators blended with smoothed random steps.

#include "engines/reverb/Kernels.h"
#include "engines/reverb/ReverbInternals.h"

namespace talvex::reverb
{
namespace scalar
{
    namespace
    {
        // Steps all modulators sample by sample. Without Output it updates exactly the same state
        // but writes nothing, so a bank that has idled continues where an active one would be.
        template <bool Output>
        void advance (ModulatorBank& mod, int count, ModulationChunk* modulation) noexcept
        {
            for (int k = 0; k < count; ++k)
                for (int i = 0; i < numModulators; ++i)
                {
                    // Rotates the sine and cosine pair by a fixed angle. The new sine waits in s
                    // because the cosine still needs the old one. From sine 0 and cosine 1, one
                    // step gives sinStep and cosStep.
                    const float s = mod.sine[i] * mod.cosStep[i] + mod.cosine[i] * mod.sinStep[i];
                    mod.cosine[i] = mod.cosine[i] * mod.cosStep[i] - mod.sine[i] * mod.sinStep[i];
                    mod.sine[i] = s;
                    // With a period of 3, every third sample draws a new target. Each modulator
                    // has its own generator, so the order in which modulators are handled doesn't
                    // affect their numbers.
                    if (++mod.counter[i] >= mod.period[i])
                    {
                        mod.counter[i] = 0;
                        mod.randomTarget[i] = xorshiftBipolar (mod.rng[i]);
                    }
                    // Two one-pole stages in a row round off the jumps of the target. The second
                    // reads the value the first has just reached in this sample.
                    mod.randomStage1[i] =
                        flushTiny (mod.randomStage1[i] +
                                   (mod.randomTarget[i] - mod.randomStage1[i]) * mod.randomCoef[i]);
                    mod.randomStage2[i] =
                        flushTiny (mod.randomStage2[i] +
                                   (mod.randomStage1[i] - mod.randomStage2[i]) * mod.randomCoef[i]);
                    // A blend of 0 gives the pure sine, 1 the pure smoothed random, and 0.5 their
                    // mean.
                    if (Output)
                        (*modulation)[k][i] = s + (mod.randomStage2[i] - s) * mod.randomBlend[i];
                }
        }
    } // namespace

    void advanceModulators (ModulatorBank& mod, int count, ModulationChunk& modulation) noexcept
    {
        advance<true> (mod, count, &modulation);
    }

    void idleModulators (ModulatorBank& mod, int count) noexcept
    {
        // The null pointer is never followed, because Output is false.
        advance<false> (mod, count, nullptr);
    }
} // namespace scalar

#if TALVEX_SSE2
namespace sse2
{
    namespace
    {
        // The three groups of four side by side in each sample, so that their dependency chains
        // overlap. Steps: a random step may fall due within the chunk.
        template <bool Output, bool Steps>
        void advance (ModulatorBank& mod, int count, ModulationChunk* modulation) noexcept
        {
            // Needs a count of modulators divisible by 4, since a remainder would not be stepped,
            // and bank arrays aligned to 16 bytes for the aligned loads and stores. State stays in
            // local vectors for the whole chunk and is written back at the end.
            constexpr int groups = numModulators / 4;
            __m128 sine[groups], cosine[groups], target[groups], stage1[groups], stage2[groups];
            __m128i counter[groups];
            for (int q = 0; q < groups; ++q)
            {
                const int first = 4 * q;
                sine[q] = _mm_load_ps (mod.sine + first);
                cosine[q] = _mm_load_ps (mod.cosine + first);
                target[q] = _mm_load_ps (mod.randomTarget + first);
                stage1[q] = _mm_load_ps (mod.randomStage1 + first);
                stage2[q] = _mm_load_ps (mod.randomStage2 + first);
                counter[q] = _mm_load_si128 ((const __m128i*)(mod.counter + first));
            }
            for (int k = 0; k < count; ++k)
                for (int q = 0; q < groups; ++q)
                {
                    const int first = 4 * q;
                    const __m128 cosStep = _mm_load_ps (mod.cosStep + first);
                    const __m128 sinStep = _mm_load_ps (mod.sinStep + first);
                    const __m128 coef = _mm_load_ps (mod.randomCoef + first);
                    const __m128 s =
                        _mm_add_ps (_mm_mul_ps (sine[q], cosStep), _mm_mul_ps (cosine[q], sinStep));
                    // Must use the old sine, so it comes before sine[q] is replaced.
                    cosine[q] = _mm_sub_ps (_mm_mul_ps (cosine[q], cosStep), _mm_mul_ps (sine[q], sinStep));
                    sine[q] = s;

                    if (Steps)
                    {
                        counter[q] = _mm_add_epi32 (counter[q], _mm_set1_epi32 (1));
                        const __m128i waiting = _mm_cmplt_epi32 (
                            counter[q], _mm_load_si128 ((const __m128i*)(mod.period + first)));
                        // Waiting lanes are all ones and keep their count; due lanes become 0.
                        // With a period of 5 in every lane and counts of 5, 3, 1, 2 after the
                        // increment, the counts become 0, 3, 1, 2 and due is 1.
                        counter[q] = _mm_and_si128 (counter[q], waiting);
                        const int due = ~_mm_movemask_ps (_mm_castsi128_ps (waiting)) & 15;
                        if (due != 0)
                        {
                            // The bank's own array serves as the place to change single lanes: the
                            // vector is stored, each due lane gets a number from its own
                            // generator, and the result is loaded again.
                            _mm_store_ps (mod.randomTarget + first, target[q]);
                            for (int l = 0; l < 4; ++l)
                                if ((due >> l) & 1)
                                    mod.randomTarget[first + l] = xorshiftBipolar (mod.rng[first + l]);
                            target[q] = _mm_load_ps (mod.randomTarget + first);
                        }
                    }

                    stage1[q] = flushTiny4 (
                        _mm_add_ps (stage1[q], _mm_mul_ps (_mm_sub_ps (target[q], stage1[q]), coef)));
                    stage2[q] = flushTiny4 (
                        _mm_add_ps (stage2[q], _mm_mul_ps (_mm_sub_ps (stage1[q], stage2[q]), coef)));
                    if (Output)
                        _mm_storeu_ps ((*modulation)[k] + first,
                                       _mm_add_ps (s, _mm_mul_ps (_mm_sub_ps (stage2[q], s),
                                                                  _mm_load_ps (mod.randomBlend + first))));
                }
            for (int q = 0; q < groups; ++q)
            {
                const int first = 4 * q;
                // No counter reaches its period in this variant, so one addition for the whole
                // chunk equals count single steps.
                if (!Steps)
                    counter[q] = _mm_add_epi32 (counter[q], _mm_set1_epi32 (count));
                _mm_store_ps (mod.sine + first, sine[q]);
                _mm_store_ps (mod.cosine + first, cosine[q]);
                _mm_store_ps (mod.randomTarget + first, target[q]);
                _mm_store_ps (mod.randomStage1 + first, stage1[q]);
                _mm_store_ps (mod.randomStage2 + first, stage2[q]);
                _mm_store_si128 ((__m128i*)(mod.counter + first), counter[q]);
            }
        }

        // Whether any modulator's random step falls due within the next count samples.
        bool stepDue (const ModulatorBank& mod, int count) noexcept
        {
            // Matches the test after the increment in advance: at counter 90 and period 100, a
            // count of 9 reaches 99 and is not due, while 10 reaches 100 and is.
            for (int i = 0; i < numModulators; ++i)
                if (mod.counter[i] + count >= mod.period[i])
                    return true;
            return false;
        }
    } // namespace

    // Checks once per chunk whether a random step can fall due, so that most of the counter work
    // drops out of the inner loop when none does. Both variants leave the same state.
    void advanceModulators (ModulatorBank& mod, int count, ModulationChunk& modulation) noexcept
    {
        if (stepDue (mod, count))
            advance<true, true> (mod, count, &modulation);
        else
            advance<true, false> (mod, count, &modulation);
    }

    // Keeps oscillators, counters and random stages moving as advanceModulators does, without
    // computing any output.
    void idleModulators (ModulatorBank& mod, int count) noexcept
    {
        if (stepDue (mod, count))
            advance<false, true> (mod, count, nullptr);
        else
            advance<false, false> (mod, count, nullptr);
    }
} // namespace sse2
#endif
} // namespace talvex::reverb
