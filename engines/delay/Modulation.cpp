// The modulators: sine LFOs and the random drift of the read delay.

#include "engines/delay/DelayInternals.h"

#include <cstring>
#include <type_traits>

namespace talvex
{
using namespace delay;

namespace
{
#if TALVEX_DELAY_SSE2
    /** sinTurns on four lanes, with the same arithmetic. */
    __m128 sinTurns4 (__m128 turns) noexcept
    {
        const __m128 half = _mm_set1_ps (0.5f);
        const __m128 y = _mm_sub_ps (half, turns);
        // std::min (a, b) is _mm_min_ps (b, a), ties and all.
        const __m128 x =
            _mm_max_ps (_mm_sub_ps (_mm_set1_ps (-0.5f), y), _mm_min_ps (_mm_sub_ps (half, y), y));
        const __m128 x2 = _mm_mul_ps (x, x);
        const auto term = [&] (float c, __m128 inner)
        { return _mm_add_ps (_mm_set1_ps (c), _mm_mul_ps (x2, inner)); };
        const __m128 p =
            term (6.28318530717959f,
                  term (-41.3417022403997f,
                        term (81.6052492760750f,
                              term (-76.7058597530613f,
                                    term (42.0586939448976f, _mm_set1_ps (-15.0946425768229f))))));
        return _mm_mul_ps (x, p);
    }
#endif
} // namespace

float DelayEngine::Lfo::next() noexcept
{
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
        out[j] = p;
        p += increment;
        p = p >= 1.0f ? p - 1.0f : p;
    }
    phase = p;
    for (int j = 0; j < n; ++j)
        out[j] = sinTurns (out[j]);
}

void DelayEngine::modulationMs (float (&m)[2][maxChunk], int n) noexcept
{
    // One short loop per source, both channels side by side; an LFO whose depth is 0 does not advance.
    const auto& row = *profile;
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
            increment[i] = on[i] ? sources[i]->increment : 0.0f;
            depth[i] = i < 2 ? row.wowMs : row.flutterMs;
            const uint32_t bits = on[i] ? ~0u : 0u;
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

        const auto run = [&] (auto withDrift)
        {
            for (int j = 0; j < n; ++j)
            {
                // An off LFO adds +0, as a skipped source would.
                const __m128 v = _mm_and_ps (_mm_mul_ps (sinTurns4 (p), d), active);
                p = _mm_add_ps (p, inc);
                p = _mm_sub_ps (p, _mm_and_ps (_mm_cmpge_ps (p, one), one));
                __m128 sum = _mm_add_ps (_mm_add_ps (_mm_setzero_ps(), v), _mm_movehl_ps (v, v));
                if constexpr (decltype (withDrift)::value)
                {
                    bool newTarget = false;
                    for (int c = 0; c < 2; ++c)
                    {
                        if (--countdown[c] <= 0)
                        {
                            countdown[c] = channels[c].driftPeriod;
                            target[c] = xorshiftBipolar (rng[c]);
                            newTarget = true;
                        }
                    }
                    if (newTarget)
                        driftTarget = _mm_setr_ps (target[0], target[1], 0.0f, 0.0f);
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
} // namespace talvex
