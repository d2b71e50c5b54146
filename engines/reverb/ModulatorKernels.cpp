// Kernels of the twelve line modulators: sine oscillators blended with smoothed random steps.

#include "engines/reverb/Kernels.h"
#include "engines/reverb/ReverbInternals.h"

namespace talvex::reverb
{
namespace scalar
{
    void advanceModulators (ModulatorBank& mod, int count, ModulationChunk& modulation) noexcept
    {
        for (int k = 0; k < count; ++k)
            for (int i = 0; i < numModulators; ++i)
            {
                const float s = mod.sine[i] * mod.cosStep[i] + mod.cosine[i] * mod.sinStep[i];
                mod.cosine[i] = mod.cosine[i] * mod.cosStep[i] - mod.sine[i] * mod.sinStep[i];
                mod.sine[i] = s;
                if (++mod.counter[i] >= mod.period[i])
                {
                    mod.counter[i] = 0;
                    mod.randomTarget[i] = xorshiftBipolar (mod.rng[i]);
                }
                mod.randomStage1[i] = flushTiny (
                    mod.randomStage1[i] + (mod.randomTarget[i] - mod.randomStage1[i]) * mod.randomCoef[i]);
                mod.randomStage2[i] = flushTiny (
                    mod.randomStage2[i] + (mod.randomStage1[i] - mod.randomStage2[i]) * mod.randomCoef[i]);
                modulation[k][i] = s + (mod.randomStage2[i] - s) * mod.randomBlend[i];
            }
    }
} // namespace scalar

#if TALVEX_REVERB_SSE2
namespace sse2
{
    void advanceModulators (ModulatorBank& mod, int count, ModulationChunk& modulation) noexcept
    {
        for (int first = 0; first < numModulators; first += 4)
        {
            __m128 sine = _mm_load_ps (mod.sine + first);
            __m128 cosine = _mm_load_ps (mod.cosine + first);
            const __m128 cosStep = _mm_load_ps (mod.cosStep + first);
            const __m128 sinStep = _mm_load_ps (mod.sinStep + first);
            const __m128 coef = _mm_load_ps (mod.randomCoef + first);
            const __m128 blend = _mm_load_ps (mod.randomBlend + first);
            __m128 target = _mm_load_ps (mod.randomTarget + first);
            __m128 stage1 = _mm_load_ps (mod.randomStage1 + first);
            __m128 stage2 = _mm_load_ps (mod.randomStage2 + first);
            __m128i counter = _mm_load_si128 ((const __m128i*)(mod.counter + first));
            const __m128i period = _mm_load_si128 ((const __m128i*)(mod.period + first));
            for (int k = 0; k < count; ++k)
            {
                const __m128 s = _mm_add_ps (_mm_mul_ps (sine, cosStep), _mm_mul_ps (cosine, sinStep));
                cosine = _mm_sub_ps (_mm_mul_ps (cosine, cosStep), _mm_mul_ps (sine, sinStep));
                sine = s;

                counter = _mm_add_epi32 (counter, _mm_set1_epi32 (1));
                const __m128i waiting = _mm_cmplt_epi32 (counter, period);
                counter = _mm_and_si128 (counter, waiting);
                const int due = ~_mm_movemask_ps (_mm_castsi128_ps (waiting)) & 15;
                if (due != 0)
                {
                    _mm_store_ps (mod.randomTarget + first, target);
                    for (int l = 0; l < 4; ++l)
                        if ((due >> l) & 1)
                            mod.randomTarget[first + l] = xorshiftBipolar (mod.rng[first + l]);
                    target = _mm_load_ps (mod.randomTarget + first);
                }

                stage1 = flushTiny4 (_mm_add_ps (stage1, _mm_mul_ps (_mm_sub_ps (target, stage1), coef)));
                stage2 = flushTiny4 (_mm_add_ps (stage2, _mm_mul_ps (_mm_sub_ps (stage1, stage2), coef)));
                _mm_storeu_ps (modulation[k] + first,
                               _mm_add_ps (s, _mm_mul_ps (_mm_sub_ps (stage2, s), blend)));
            }
            _mm_store_ps (mod.sine + first, sine);
            _mm_store_ps (mod.cosine + first, cosine);
            _mm_store_ps (mod.randomTarget + first, target);
            _mm_store_ps (mod.randomStage1 + first, stage1);
            _mm_store_ps (mod.randomStage2 + first, stage2);
            _mm_store_si128 ((__m128i*)(mod.counter + first), counter);
        }
    }
} // namespace sse2
#endif
} // namespace talvex::reverb
