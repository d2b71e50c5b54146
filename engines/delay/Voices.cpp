// The feedback voice and the output voice of each channel.

#include "engines/delay/DelayInternals.h"

namespace talvex
{
using namespace delay;

namespace
{
#if TALVEX_DELAY_SSE2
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
                const __m128 o = _mm_add_ps (_mm_mul_ps (coefficient, v), state[k]);
                const __m128 next = _mm_sub_ps (v, _mm_mul_ps (coefficient, o));
                state[k] = _mm_and_ps (next, keepMask (next));
                v = o;
            }
            const __m128 keep = keepMask (v);
            feedback = _mm_and_ps (v, keep);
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
        _mm_store_ss (&feedbackL, feedback);
        _mm_store_ss (&feedbackR, _mm_shuffle_ps (feedback, feedback, _MM_SHUFFLE (1, 1, 1, 1)));
    }
#endif

    /** Nearest integer, halves away from zero (std::round), for |x| < 2^31. */
    float roundSmall (float x) noexcept
    {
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

    /** Peak followers of a band limit's output: their states, and their value after each sample. */
    struct EnvelopeRun
    {
        float& left;
        float& right;
        float coefficient;
        float* valuesL;
        float* valuesR;

        /** |x| if it is above the envelope, else the envelope decayed, flushed. */
        static float next (float envelope, float x, float coefficient) noexcept
        {
            const float level = std::abs (x);
            const float decayed = flushTiny (envelope * coefficient);
            return level > envelope ? level : decayed;
        }
    };

    /** A band limit on both channels: each first filter's high-pass into its second filter's
        low-pass (the user cuts; the mode's band pair); out may be in. */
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

        __m128 in = pair (0);
        __m128 newIc1, newIc2, low, high;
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
        const auto store = [&] (int j)
        {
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
        ic1 = _mm_shuffle_ps (newIc1, ic1, _MM_SHUFFLE (3, 2, 1, 0));
        ic2 = _mm_shuffle_ps (newIc2, ic2, _MM_SHUFFLE (3, 2, 1, 0));
        for (int j = 1; j < n; ++j)
        {
            in = _mm_movelh_ps (pair (j), high);
            stepAll();
            ic1 = newIc1;
            ic2 = newIc2;
            store (j - 1);
        }
        // After the last sample: only the high cuts move.
        in = _mm_movelh_ps (in, high);
        stepAll();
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
} // namespace

float DelayEngine::DcBlocker::process (float x) noexcept
{
    const float y = flushTiny (x - lastInput + pole * lastOutput);
    lastInput = x;
    lastOutput = y;
    return y;
}

/** One channel's band limit, envelope, noise and phaser state, held as locals while a run is processed. */
template <int stages>
struct DelayEngine::VoiceInput
{
    OnePole hissFilter;
    float envelope;
    float impulse;
    uint32_t rng;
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
    const float crushSteps = crushOn ? std::ldexp (1.0f, row.crushBits - 1) : 1.0f;
    const float crushStep = 1.0f / crushSteps; // exact, so multiplying equals dividing

    float coefficients[2][maxChunk];
    if constexpr (stages > 0)
        phaserCoefficients (coefficients, n);

    float envelope[2][maxChunk];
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

    if (hissOn || crushOn || crackleOn || (stages > 0 && !phaserPairs))
    {
        for (int j = 0; j < n; ++j)
        {
            step (left, envelope[0][j], stages > 0 ? coefficients[0][j] : 0.0f, hiss[0][j], outRead[0][j]);
            step (right, envelope[1][j], stages > 0 ? coefficients[1][j] : 0.0f, hiss[1][j], outRead[1][j]);
        }
    }
#if TALVEX_DELAY_SSE2
    if constexpr (stages > 0)
        phaserPair<stages> (left.phaserState, right.phaserState, left.phaserFeedback, right.phaserFeedback,
                            left.phaserGain, right.phaserGain, coefficients[0], coefficients[1], outRead[0],
                            outRead[1], n);
#endif

    left.storeTo (channels[0]);
    right.storeTo (channels[1]);
}

void DelayEngine::runVoiceInputs (float (&lineIn)[2][maxChunk], float (&outRead)[2][maxChunk],
                                  float (&x0)[2][maxChunk], float (&hiss)[2][maxChunk], int length) noexcept
{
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
        for (int i = 0; i < ticks[c]; ++i, ++k)
            turns[k] = ch.phaserMinHz * std::exp2 ((sweep[k] + 1.0f) * 0.5f * ch.phaserLog2Ratio);
    }
    float values[2 * maxChunk];
    for (int k = 0; k < total; ++k)
    {
        const float t = tanTurns (0.5f * std::min (turns[k], 0.45f * fs) / fs); // tan (pi f / fs)
        values[k] = (t - 1.0f) / (t + 1.0f);
    }

    for (int k = 0, c = 0; c < 2; ++c)
    {
        auto& ch = channels[c];
        float* out = coefficients[c];
        const int held = std::min (firstTick[c], n);
        std::fill (out, out + held, ch.phaserCoefficient);
        for (int i = 0; i < ticks[c]; ++i, ++k)
        {
            const int from = firstTick[c] + i * phaserInterval;
            std::fill (out + from, out + std::min (from + phaserInterval, n), values[k]);
        }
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
    float y[2][maxChunk];
    for (int c = 0; c < 2; ++c)
        std::copy (x0[c], x0[c] + n, y[c]);

    const auto runFilter = [n, &y] (auto& left, auto& right, auto&& step)
    {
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
        const float drive = row.drive, asymmetry = row.asymmetry, inverseDrive = 1.0f / drive;
        for (auto& channel : y)
            for (int j = 0; j < n; ++j)
                channel[j] = tanhApprox (channel[j] * (1.0f + channel[j] * asymmetry) * drive) * inverseDrive;
    }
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
                phase = wrapUnit (phase + advance[c]);
                heads[j] = crossfadedHeads (phase);
            }
            ch.pitchPhase = phase;
            for (int j = 0; j < n; ++j)
            {
                ch.pitchLine.write (y[c][j]);
                const float a = ch.pitchLine.readCubic (ch.pitchWindow * heads[j].otherPhase + 2.0f);
                const float b = ch.pitchLine.readCubic (ch.pitchWindow * heads[j].phase + 2.0f);
                y[c][j] = b * heads[j].weight + a * (1.0f - heads[j].weight);
            }
        }
    }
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
            for (int j = 0; j < n; ++j)
                x[c][j] += (x[c][j] - split.process (x[c][j])) * row.shelfLift;
            channels[c].shelfSplit = split;
        }
    }

    auto blockerL = channels[0].outputDcBlocker;
    auto blockerR = channels[1].outputDcBlocker;
    for (int j = 0; j < n; ++j)
    {
        x[0][j] = flushTiny (softClip (blockerL.process (x[0][j]) * modeGain, 1.0f, 1.98f));
        x[1][j] = flushTiny (softClip (blockerR.process (x[1][j]) * modeGain, 1.0f, 1.98f));
    }
    channels[0].outputDcBlocker = blockerL;
    channels[1].outputDcBlocker = blockerR;
}
} // namespace talvex
