// Kernels of the modulators: LFO runs, and the wow, flutter and drift of the read delays.

#include "engines/delay/Kernels.h"

#include <algorithm>

#if TALVEX_SSE2
#include "engines/delay/SimdHelpers.h"

#include <cstring>
#endif

namespace talvex::delay
{
namespace
{
    /** The phases of the next n calls of Lfo::next, and the phase after them. */
    void lfoPhases (Lfo& lfo, float* out, int n) noexcept
    {
        // A short serial chain; the sines over the run come after it.
        for (int j = 0; j < n; ++j)
        {
            // Stored before the advance, so out[0] is the phase the run starts from and the LFO is
            // left where the next run begins.
            out[j] = lfo.phase;
            lfo.advance (1);
        }
    }

    /** The drift of both channels, added to m. Locals, so the two smoothing stages stay in
        registers. */
    void addDrift (Drift* const (&drift)[2], float driftMs, float (&m)[2][maxChunk], int n) noexcept
    {
        Drift d[2] = { *drift[0], *drift[1] };
        for (int j = 0; j < n; ++j)
        {
            for (int c = 0; c < 2; ++c)
            {
                // The countdown drops before the test, so a period of 3 draws a new random target
                // on every third sample.
                if (--d[c].countdown <= 0)
                {
                    d[c].countdown = d[c].period;
                    d[c].target = xorshiftBipolar (d[c].rng);
                }
                // The second stage follows the value the first has just taken. With target 1, coef
                // 0.5 and both stages at 0, they go to 0.5 and 0.25, then to 0.75 and 0.5.
                // Swapping the two lines would delay the drift by a sample and part it from the
                // SSE2 kernel.
                d[c].stage1 = flushTiny (d[c].stage1 + (d[c].target - d[c].stage1) * d[c].coef);
                d[c].stage2 = flushTiny (d[c].stage2 + (d[c].stage1 - d[c].stage2) * d[c].coef);
                m[c][j] += d[c].stage2 * driftMs;
            }
        }
        *drift[0] = d[0];
        *drift[1] = d[1];
    }
} // namespace

namespace scalar
{
    void lfoRun (Lfo& lfo, float* out, int n) noexcept
    {
        // The buffer holds the phases first and is then overwritten in place by their sines.
        lfoPhases (lfo, out, n);
        for (int j = 0; j < n; ++j)
            out[j] = sinTurns (out[j]);
    }

    void modulation (const ModulationSources& s, float (&m)[2][maxChunk], int n) noexcept
    {
        // One short loop per source, both channels side by side.
        for (auto& channel : m)
            std::fill (channel, channel + n, 0.0f);
        // Adds one LFO pair to m, scaled to its depth. The order wow, flutter, drift matters to
        // the last bit, as float sums depend on it and the SSE2 kernel adds in the same order.
        const auto addLfo = [&m, n] (Lfo* const(&sources)[2], float depthMs)
        {
            float values[2][maxChunk];
            for (int c = 0; c < 2; ++c)
            {
                lfoRun (*sources[c], values[c], n);
                for (int j = 0; j < n; ++j)
                    m[c][j] += values[c][j] * depthMs;
            }
        };
        // A source with no depth is skipped whole: its phase, or the drift's countdown and random
        // state, stands still until a row uses it again.
        if (s.wowMs > 0.0f)
            addLfo (s.wow, s.wowMs);
        if (s.flutterMs > 0.0f)
            addLfo (s.flutter, s.flutterMs);
        if (s.driftMs > 0.0f)
            addDrift (s.drift, s.driftMs, m, n);
    }
} // namespace scalar

#if TALVEX_SSE2
namespace sse2
{
    void lfoRun (Lfo& lfo, float* out, int n) noexcept
    {
        lfoPhases (lfo, out, n);
        int j = 0;
        // Whole groups of four go through the lanes and the 0 to 3 left over through the scalar
        // sine, which gives the same values. A run of 10 takes two groups and two single samples.
        for (; j + 4 <= n; j += 4)
            _mm_storeu_ps (out + j, simd::sinTurns4 (_mm_loadu_ps (out + j)));
        for (; j < n; ++j)
            out[j] = sinTurns (out[j]);
    }

    void modulation (const ModulationSources& s, float (&m)[2][maxChunk], int n) noexcept
    {
        // With all three depths at zero the result is silence in m and no state moves, just as in
        // the scalar kernel.
        if (!(s.wowMs > 0.0f || s.flutterMs > 0.0f || s.driftMs > 0.0f))
        {
            for (auto& channel : m)
                std::fill (channel, channel + n, 0.0f);
            return;
        }

        // Wow left and right, flutter left and right in four lanes, the drift of both channels in
        // two more, all in one loop so that their chains overlap.
        Lfo* sources[4] = { s.wow[0], s.wow[1], s.flutter[0], s.flutter[1] };
        const bool on[4] = { s.wowMs > 0.0f, s.wowMs > 0.0f, s.flutterMs > 0.0f, s.flutterMs > 0.0f };
        alignas (16) float phase[4], increment[4], depth[4], keep[4];
        for (int i = 0; i < 4; ++i)
        {
            phase[i] = sources[i]->phase;
            // An off lane gets no increment, so its phase holds still through the loop.
            increment[i] = on[i] ? sources[i]->increment : 0.0f;
            depth[i] = i < 2 ? s.wowMs : s.flutterMs;
            // All ones or all zeros, copied bit for bit into a float so that an AND can keep or
            // clear the lane. A plain conversion would give a number, not a mask.
            const std::uint32_t bits = on[i] ? ~0u : 0u;
            std::memcpy (&keep[i], &bits, sizeof (bits));
        }
        __m128 p = _mm_load_ps (phase);
        const __m128 inc = _mm_load_ps (increment);
        const __m128 d = _mm_load_ps (depth);
        const __m128 active = _mm_load_ps (keep);
        const __m128 one = _mm_set1_ps (1.0f);

        Drift drift[2] = { *s.drift[0], *s.drift[1] };
        // Only lanes 0 and 1 carry a channel. The upper two have target, stages and coef at zero
        // and so stay at zero.
        __m128 driftTarget = _mm_setr_ps (drift[0].target, drift[1].target, 0.0f, 0.0f);
        __m128 stage1 = _mm_setr_ps (drift[0].stage1, drift[1].stage1, 0.0f, 0.0f);
        __m128 stage2 = _mm_setr_ps (drift[0].stage2, drift[1].stage2, 0.0f, 0.0f);
        const __m128 coef = _mm_setr_ps (drift[0].coef, drift[1].coef, 0.0f, 0.0f);
        const __m128 driftMs = _mm_set1_ps (s.driftMs);
        const bool driftOn = s.driftMs > 0.0f;

        for (int j = 0; j < n; ++j)
        {
            // An off LFO adds +0, as a skipped source would.
            const __m128 v = _mm_and_ps (_mm_mul_ps (simd::sinTurns4 (p), d), active);
            p = _mm_add_ps (p, inc);
            // The compare yields 1 only in lanes that have reached a full turn: 0.9 plus 0.25
            // becomes 1.15 and wraps to 0.15, while 0.5 is left alone.
            p = _mm_sub_ps (p, _mm_and_ps (_mm_cmpge_ps (p, one), one));
            // movehl brings the flutter lanes down onto the wow lanes, so lane 0 sums the left
            // channel and lane 1 the right. Starting from zero turns a -0 into +0, as the cleared
            // buffer of the scalar kernel does.
            __m128 sum = _mm_add_ps (_mm_add_ps (_mm_setzero_ps(), v), _mm_movehl_ps (v, v));
            if (driftOn)
            {
                bool newTarget = false;
                // Each channel has its own random state and countdown, so this part stays scalar;
                // the target vector is rebuilt only after a draw.
                for (auto& c : drift)
                {
                    if (--c.countdown <= 0)
                    {
                        c.countdown = c.period;
                        c.target = xorshiftBipolar (c.rng);
                        newTarget = true;
                    }
                }
                if (newTarget)
                    driftTarget = _mm_setr_ps (drift[0].target, drift[1].target, 0.0f, 0.0f);
                stage1 = simd::flushTiny4 (
                    _mm_add_ps (stage1, _mm_mul_ps (_mm_sub_ps (driftTarget, stage1), coef)));
                stage2 =
                    simd::flushTiny4 (_mm_add_ps (stage2, _mm_mul_ps (_mm_sub_ps (stage1, stage2), coef)));
                sum = _mm_add_ps (sum, _mm_mul_ps (stage2, driftMs));
            }
            _mm_store_ss (&m[0][j], sum);
            // The shuffle copies lane 1 into the lowest lane, the one that _mm_store_ss writes.
            _mm_store_ss (&m[1][j], _mm_shuffle_ps (sum, sum, _MM_SHUFFLE (1, 1, 1, 1)));
        }

        // The stages lived in vectors during the loop and must return to the local copies before
        // those are written back. Countdown, target and random state are already up to date there.
        if (driftOn)
        {
            alignas (16) float states[2][4];
            _mm_store_ps (states[0], stage1);
            _mm_store_ps (states[1], stage2);
            for (int c = 0; c < 2; ++c)
            {
                drift[c].stage1 = states[0][c];
                drift[c].stage2 = states[1][c];
                *s.drift[c] = drift[c];
            }
        }
        _mm_store_ps (phase, p);
        // Only LFOs that ran get their phase back; an off one is left untouched.
        for (int i = 0; i < 4; ++i)
            if (on[i])
                sources[i]->phase = phase[i];
    }
} // namespace sse2
#endif
} // namespace talvex::delay
