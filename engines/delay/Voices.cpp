// The feedback voice and the output voice of each channel.

#include "engines/delay/DelayInternals.h"

namespace talvex
{
using namespace delay;

namespace
{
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

} // namespace

float DelayEngine::DcBlocker::process (float x) noexcept
{
    const float y = flushTiny (x - lastInput + pole * lastOutput);
    lastInput = x;
    lastOutput = y;
    return y;
}

void DelayEngine::processVoiceInputs (float (&lineIn)[2][maxChunk], float (&outRead)[2][maxChunk],
                                      float (&x0)[2][maxChunk], float (&hiss)[2][maxChunk], int n) noexcept
{
    // The feedback voices' band limit, envelope and noise, and the output voices' crush, crackle
    // and phaser. Each channel's noise state is a separate local, so its recurrences stay in
    // registers instead of going through memory on every sample.
    const auto& row = *profile;
    struct Noise
    {
        OnePole hissFilter;
        float envelope;
        float impulse;
        uint32_t rng;
    };
    Noise left{ channels[0].hissFilter, channels[0].envelope, channels[0].crackleImpulse,
                channels[0].noiseRng };
    Noise right{ channels[1].hissFilter, channels[1].envelope, channels[1].crackleImpulse,
                 channels[1].noiseRng };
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
    const int stages = row.phaserStages > 0 ? channels[0].phaserStageCount : 0;

    float coefficients[2][maxChunk];
    if (stages > 0)
        phaserCoefficients (coefficients, n);

    float envelope[2][maxChunk];
    EnvelopeRun follow{ left.envelope, right.envelope, envelopeCoef, envelope[0], envelope[1] };
    kernels->bandLimit (channels[0].lowCutFilter, channels[1].lowCutFilter, channels[0].highCutFilter,
                        channels[1].highCutFilter, lineIn[0], lineIn[1], x0[0], x0[1], n, &follow);

    const auto step = [&] (Noise& v, float level, float& noise, float& out) noexcept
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
    };

    if (hissOn || crushOn || crackleOn)
    {
        for (int j = 0; j < n; ++j)
        {
            step (left, envelope[0][j], hiss[0][j], outRead[0][j]);
            step (right, envelope[1][j], hiss[1][j], outRead[1][j]);
        }
    }
    // The phasers after the loop: their states do not depend on the noise.
    if (stages > 0)
    {
        auto& chL = channels[0];
        auto& chR = channels[1];
        const PhaserRun run{ { chL.phaserStageState, chR.phaserStageState },
                             { &chL.phaserFeedbackState, &chR.phaserFeedbackState },
                             { chL.phaserGain, chR.phaserGain },
                             { coefficients[0], coefficients[1] },
                             { outRead[0], outRead[1] } };
        kernels->phaser[stages](run, n);
    }

    for (int c = 0; c < 2; ++c)
    {
        const auto& v = c == 0 ? left : right;
        auto& ch = channels[c];
        ch.hissFilter = v.hissFilter;
        ch.envelope = v.envelope;
        ch.crackleImpulse = v.impulse;
        ch.noiseRng = v.rng;
    }
}

void DelayEngine::phaserCoefficients (float (&coefficients)[2][maxChunk], int n) noexcept
{
    // The coefficients of all ticks of both channels first, in short loops (the sines, tangents
    // and divisions vectorise), then each held over its samples.
    int firstTick[2];
    int ticks[2];
    float sweep[2 * maxChunk];
    int total = 0;
    for (int c = 0; c < 2; ++c)
    {
        auto& ch = channels[c];
        ticks[c] = phaserTicks (ch, n, firstTick[c]);
        kernels->lfoRun (ch.phaserLfo, sweep + total, ticks[c]);
        total += ticks[c];
    }

    // Exponential sweep between the row's lowest and highest frequency.
    const float fs = channels[0].phaserSampleRate;
    float turns[2 * maxChunk];
    for (int k = 0, c = 0; c < 2; ++c)
    {
        const auto& ch = channels[c];
        for (int i = 0; i < ticks[c]; ++i, ++k)
            turns[k] = phaserSweepHz (ch.phaserMinHz, ch.phaserLog2Ratio, sweep[k]);
    }
    float values[2 * maxChunk];
    for (int k = 0; k < total; ++k)
        values[k] = phaserAllpass (turns[k], fs);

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

int DelayEngine::phaserTicks (DelayChannel& ch, int n, int& firstTick) noexcept
{
    // A countdown of c ticks on sample max (c - 1, 0), then every phaserInterval samples.
    const int countdown = ch.phaserCountdown;
    firstTick = std::max (countdown - 1, 0);
    const int ticks = firstTick < n ? (n - 1 - firstTick) / phaserInterval + 1 : 0;
    const int lastTick = firstTick + (ticks - 1) * phaserInterval;
    ch.phaserCountdown = ticks > 0 ? phaserInterval - (n - 1 - lastTick) : countdown - n;
    return ticks;
}

void DelayEngine::processFeedback (float (&x)[2][maxChunk], const float (&x0)[2][maxChunk],
                                   const float (&hiss)[2][maxChunk], const float* fade, int n) noexcept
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
        kernels->onePoleBand (chL.onePoleHighPass, chR.onePoleHighPass, chL.onePoleLowPass,
                              chR.onePoleLowPass, y[0], y[1], n);
    else if (row.onePoleHighPassHz > 0.0f)
        runFilter (chL.onePoleHighPass, chR.onePoleHighPass, onePoleHigh);
    else if (row.onePoleLowPassHz > 0.0f)
        runFilter (chL.onePoleLowPass, chR.onePoleLowPass, onePoleLow);

    if (row.bandHighPassHz > 0.0f && row.bandLowPassHz > 0.0f)
        kernels->bandLimit (chL.bandHighPass, chR.bandHighPass, chL.bandLowPass, chR.bandLowPass, y[0], y[1],
                            y[0], y[1], n, nullptr);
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
                ch.pitchFresh.advance (1);
                ch.pitchZeroRun = y[c][j] == 0.0f ? std::min (ch.pitchZeroRun + 1, ch.pitchFresh.reach) : 0;
                const int fresh = ch.pitchFresh.count;
                const float a =
                    readCubicFresh (ch.pitchLine, ch.pitchWindow * heads[j].otherPhase + 2.0f, fresh);
                const float b = readCubicFresh (ch.pitchLine, ch.pitchWindow * heads[j].phase + 2.0f, fresh);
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
            x[c][j] = flushTiny (softClip (x0[c][j] + (y[c][j] - x0[c][j]) * fade[j], 0.8f, 1.5f));
}

void DelayEngine::processOutput (float (&x)[2][maxChunk], const float* fade, int n) noexcept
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
        x[0][j] = flushTiny (softClip (blockerL.process (x[0][j]) * fade[j], 1.0f, 1.98f));
        x[1][j] = flushTiny (softClip (blockerR.process (x[1][j]) * fade[j], 1.0f, 1.98f));
    }
    channels[0].outputDcBlocker = blockerL;
    channels[1].outputDcBlocker = blockerR;
}
} // namespace talvex
