/*
 * Computes the delay one sample at a time in plain scalar code, as a yardstick for the output of
 * the engine. prepare sizes the lines and sets the rates, setParameters stores clamped settings
 * and smoother targets, and process then does the work: it steps the controls and the mode fade,
 * reads both delay lines, mixes the feedback, colours and writes it, and shapes the output.
 * setMode loads a row of the mode table into both channels, and later steps look up that row
 * through the shared profile pointer. Output is silent until prepare has run. The two channels,
 * the scrambler and the mode gain are state that carries over from one block to the next.
 */
#include "tests/engines/DelayReference.h"

#include <algorithm>
#include <cmath>

namespace talvex::test
{
namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr float piFloat = 3.14159265358979f;
    constexpr std::uint32_t scramblerSeed = 0x5C2A9E17u; // the engine's fixed choice

    float tanhApprox (float u)
    {
        if (u > 3.0f)
            return 1.0f;
        if (u < -3.0f)
            return -1.0f;
        const float u2 = u * u;
        return u * (27.0f + u2) / (27.0f + 9.0f * u2);
    }

    // Runs on the input before it enters the feedback loop, where a single NaN would otherwise be
    // written to the line and come back with the repeats.
    float sanitiseSample (float x)
    {
        if (!std::isfinite (x))
            return 0.0f;
        return std::clamp (x, -64.0f, 64.0f);
    }

    /** Weights of two heads half a cycle apart: sin² (pi phase) for the head at phase. */
    float headWeight (float phase)
    {
        // The two heads' weights are sin² and cos² of the same angle, so they add up to 1. A head
        // has weight 0 at phase 0, which hides its jump from the end of the window back to the
        // start.
        const float s = (float)std::sin (pi * (double)phase);
        return s * s;
    }

    float otherHead (float phase)
    {
        return phase < 0.5f ? phase + 0.5f : phase - 0.5f;
    }
} // namespace

//==============================================================================
float DelayReference::Lfo::next()
{
    // The engine's own sine (its error is pinned on its own): the modulated read positions are
    // floats, and a last-bit difference of a modulator would round a position to its neighbour,
    // which moves a long read by far more than the tolerance.
    const float value = sinTurns (phase);
    // The value is taken before the phase moves, so the first call after loading a mode returns
    // the start phase itself. A single subtraction wraps the phase, which holds for increments up
    // to 1.
    phase += increment;
    if (phase >= 1.0f)
        phase -= 1.0f;
    return value;
}

// Takes the difference to the last input, which removes a constant level, and leaks the last
// output back by the pole. The closer the pole is to 1, the lower the corner frequency.
float DelayReference::DcBlocker::step (float x)
{
    const float y = flushTiny (x - lastInput + pole * lastOutput);
    lastInput = x;
    lastOutput = y;
    return y;
}

// Here the coefficient is the share of the distance that remains after a step, whereas in
// ReadGlide it is the share that is covered. Landing on the target below 1e-7 ends the tail at an
// exact value.
float DelayReference::Smoother::step()
{
    const float d = (current - target) * coefficient;
    current = std::abs (d) < 1.0e-7f ? target : target + d;
    return current;
}

// Limits the movement of the read position, and so the pitch bend when the time changes. Going
// from 100 to 200 ms at 48 kHz is 4800 samples: the step stays at 0.6 until about 1728 samples are
// left, some 107 ms, and then shrinks with the distance.
double DelayReference::ReadGlide::step()
{
    current += std::clamp ((target - current) * coefficient, -maxStep, maxStep);
    if (std::abs (target - current) < 0.001) // samples
        current = target;
    return current;
}

//==============================================================================
void DelayReference::prepare (double newSampleRate)
{
    // Written as a negated comparison so that NaN takes the fallback rate as well as zero and
    // negative rates.
    if (!(newSampleRate > 0.0))
        newSampleRate = 48000.0;
    sampleRate = newSampleRate;
    fs = (float)newSampleRate;

    // Reverse playback reads up to twice its window back, so a window of 2 s needs 4 s of line,
    // and 4.3 s leaves some room.
    const int mainSize = (int)(4.3 * sampleRate) + 68;
    const int pitchSize = (int)(0.03 * sampleRate) + 12;

    std::uint32_t seed = 0x9E3779B9u;
    for (auto& ch : channels)
    {
        ch.line.resize (mainSize);
        ch.readDelay.coefficient = 1.0 - std::exp (-16.666666 / sampleRate); // 60 ms
        ch.readDelay.maxStep = 0.6;

        ch.pitchWindow = 0.03f * fs;
        ch.pitchLine.resize (pitchSize);
        ch.pitchLine.clear();
        ch.pitchPhase = 0.0f;

        ch.envelopeCoef = std::exp (-4.0f / fs);

        // A new drift target is drawn about every 0.77 s, 36923 samples at 48 kHz, and each
        // smoothing stage has a time constant of half that period.
        ch.driftPeriod = std::max (1, (int)(fs * 0.7692308f));
        ch.driftCoef = 1.0f - std::exp (-2.0f / (float)ch.driftPeriod);
        ch.driftCountdown = 0;
        ch.driftTarget = ch.driftStage1 = ch.driftStage2 = 0.0f;
        // Xorshift never leaves zero, hence the nonzero seed. The seed moves on at the end of the
        // loop, so the two sides get different drift and noise.
        ch.driftRng = nonZeroSeed (seed);

        ch.hissFilter.setCutoff (std::min (0.49f * fs, 7000.0f), fs);
        ch.feedbackDcBlocker.pole = std::exp (-2.0f * piFloat * 12.0f / fs);
        ch.output.dcBlocker.pole = std::exp (-2.0f * piFloat * 6.0f / fs);
        ch.output.noiseRng = nonZeroSeed (seed ^ 0xA5A5A5A5u);

        seed = seed * 1664525u + 1013904223u;
    }

    maxDelaySamples = (float)(channels[0].line.mask + 1 - 8);

    scrambler.rng = scramblerSeed;
    // The crossfade lasts 6 ms, 288 samples at 48 kHz, and fits well inside the shortest segment
    // of 20 ms.
    scrambler.crossfadeStep = 166.66667f / fs;
    scrambler.minSegment = 0.02f * fs;
    scrambler.counter = 0.0f;
    scrambler.currentSegment = scrambler.previousSegment = 0;
    scrambler.crossfade = 1.0f;

    // Time constants are 30 ms for feedback, 20 ms for ping-pong and 40 ms for the cut filters.
    // The cut smoothers step once in 16 samples, so their rate is fs / 16. The mode fade takes 20
    // ms each way.
    feedbackSmoother.coefficient = std::exp (-33.333332f / fs);
    pingPongSmoother.coefficient = std::exp (-50.0f / fs);
    lowCutSmoother.coefficient = std::exp (-25.0f / (fs / 16.0f));
    highCutSmoother.coefficient = lowCutSmoother.coefficient;
    modeFadeStep = 50.0f / fs;

    // The mean delay of the pitch shifter in milliseconds: half its window plus the two samples
    // added to each read. At 48 kHz that is 720 + 2 samples, about 15.04 ms, which readDelayFor
    // takes off again.
    pitchLatencyMs = (500.0f * channels[0].pitchWindow + 2000.0f) / fs;
    crackleProbability = 14.0f / fs;
    crackleDecay = std::exp (-2500.0f / fs);

    clearer.start ({ &channels[0].line.buffer, &channels[1].line.buffer }, sampleRate, 4.0f);

    // Has to be set before reset, which returns at once while this is false.
    prepared = true;
    reset();
}

// Empties both lines at once and drops a clear that is still running. softReset instead leaves the
// work to the clearer, which process advances block by block.
void DelayReference::reset()
{
    if (!prepared)
        return;
    clearer.stop();
    for (auto& ch : channels)
        ch.line.clear();
    resetState();
}

void DelayReference::softReset()
{
    if (prepared)
        clearer.restart();
}

// Stores settings and targets without touching the audio state. A non-finite value is ignored and
// the stored one stays. A new mode is picked up later by stepModeFade, a new time by the next call
// of process.
void DelayReference::setParameters (const DelayParameters& p)
{
    params.mode = std::clamp (p.mode, 0, numDelayModeProfiles - 1);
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
    pingPongSmoother.target = (params.pingPong || profile->forcePingPong) ? 1.0f : 0.0f;
    // Cut frequencies are smoothed as base-2 logarithms, so a sweep covers equal octaves in equal
    // time. updateControl turns them back into Hz.
    lowCutSmoother.target = std::log2 (params.lowCutHz);
    highCutSmoother.target = std::log2 (params.highCutHz);
}

//==============================================================================
void DelayReference::setMode (int mode)
{
    // Loads a row and restarts the state that belongs to a mode. The main lines, the cut filters,
    // the envelope and the output DC blocker are left alone, so echoes carry on in the new mode.
    // During playback this runs at zero gain, which hides the restarts.
    currentMode = mode;
    profile = &delayModeProfiles[mode];
    const auto& row = *profile;
    const auto clampHz = [this] (float hz) { return std::clamp (hz, 1.0f, 0.49f * fs); };

    decimationRatio = row.decimateHz > 0.0f ? std::min (row.decimateHz / fs, 1.0f) : 1.0f;

    for (int c = 0; c < 2; ++c)
    {
        auto& ch = channels[c];
        auto& out = ch.output;
        const bool right = c == 1;

        ch.onePoleHighPass.setCutoff (clampHz (row.onePoleHighPassHz > 0.0f ? row.onePoleHighPassHz : 20.0f),
                                      fs);
        ch.onePoleLowPass.setCutoff (clampHz (row.onePoleLowPassHz > 0.0f ? row.onePoleLowPassHz : 20000.0f),
                                     fs);
        out.shelfSplit.setCutoff (clampHz (row.shelfHz), fs);
        ch.bandHighPass.setup (sampleRate, row.bandHighPassHz > 0.0f ? row.bandHighPassHz : 20.0f, row.bandQ);
        ch.bandLowPass.setup (sampleRate, row.bandLowPassHz > 0.0f ? row.bandLowPassHz : 20000.0f, row.bandQ);

        ch.onePoleHighPass.state = ch.onePoleLowPass.state = out.shelfSplit.state = 0.0f;
        ch.bandHighPass.ic1 = ch.bandHighPass.ic2 = 0.0f;
        ch.bandLowPass.ic1 = ch.bandLowPass.ic2 = 0.0f;
        ch.feedbackDcBlocker.lastInput = ch.feedbackDcBlocker.lastOutput = 0.0f;
        // Starting at 1 makes the decimator take the first sample at once, so it does not hold a
        // stale zero.
        ch.decimatorPhase = 1.0f;
        ch.decimatorHeld = 0.0f;
        ch.pitchLine.clear();
        ch.pitchPhase = 0.0f;
        ch.driftCountdown = 0;
        ch.driftTarget = ch.driftStage1 = ch.driftStage2 = 0.0f;

        out.phaserStageCount = std::clamp (row.phaserStages, 0, 8);
        // This LFO is stepped once in four samples, hence the factor 4. The pitch LFO below is
        // stepped at the control rate, hence 16 on the left, and 18.08 on the right runs it 13
        // percent faster.
        out.phaserLfo.increment = 4.0f * row.phaserHz / fs;
        out.phaserLfo.phase = right ? row.phaserPhaseRight - std::floor (row.phaserPhaseRight) : 0.0f;
        out.phaserMinHz = row.phaserMinHz;
        out.phaserRatio = row.phaserMaxHz / std::max (row.phaserMinHz, 1.0f);
        out.phaserGain = row.phaserFeedback;
        std::fill (std::begin (out.phaserStageState), std::end (out.phaserStageState), 0.0f);
        out.phaserFeedbackState = 0.0f;
        out.phaserCountdown = 0;

        ch.reversePhase = right ? 0.25f : 0.0f;

        ch.wowLfo.increment = (right ? row.wowRateRight * row.wowHz : row.wowHz) / fs;
        ch.wowLfo.phase = right ? row.wowPhaseRight - std::floor (row.wowPhaseRight) : 0.0f;
        ch.flutterLfo.increment = (right ? 1.07f * row.flutterHz : row.flutterHz) / fs;
        ch.flutterLfo.phase = right ? 0.31f : 0.0f;
        ch.chorusLfo.increment = row.chorusHz / fs;
        ch.chorusLfo.phase = right ? 0.25f : 0.0f;
        ch.pitchLfo.increment = (right ? 18.08f : 16.0f) * row.pitchLfoHz / fs;
        ch.pitchLfo.phase = right ? 0.3f : 0.0f;

        ch.pitchRatio = 1.0f;
        out.crackleImpulse = 0.0f;
        ch.offsetSamples = (right ? row.offsetMsRight : row.offsetMsLeft) * 0.001f * fs;

        buildTapPattern (c);
    }

    // Seeding again on each load makes the jump pattern repeat from one load to the next.
    scrambler.rng = scramblerSeed;
    scrambler.counter = 0.0f;
    scrambler.currentSegment = scrambler.previousSegment = 0;
    scrambler.crossfade = 1.0f;

    pingPongSmoother.target = (params.pingPong || row.forcePingPong) ? 1.0f : 0.0f;
    // Makes the next sample run updateControl, so the new row's pitch ratio is in place without
    // waiting out the 16-sample interval.
    controlCountdown = 0;
    updateReadOffsets();
}

// Called once per channel. Odd taps go to the left and even taps to the right, and tapCount stays
// 0 for rows with fewer than two taps, which readPlayback takes as a single read.
void DelayReference::buildTapPattern (int c)
{
    auto& ch = channels[c];
    ch.tapCount = 0;
    const int n = profile->taps;
    if (n <= 1)
        return;

    std::uint32_t rng = nonZeroSeed ((std::uint32_t)n + 31249u);
    float weightSum = 0.0f;
    for (int i = 1; i <= n; ++i)
    {
        // Drawn before taps of the other side are skipped, so both calls walk through the same
        // random sequence and a tap's jitter does not depend on the side being built. The last tap
        // stays at the full delay time.
        const float jitter = (i < n && n >= 8) ? 0.35f * xorshiftUnit (rng) : 0.0f;
        const bool leftTap = i % 2 == 1;
        if (leftTap != (c == 0))
            continue;
        const float weight = 1.0f - 0.5f * (float)(i - 1) / (float)(n - 1);
        ch.tapPosition[ch.tapCount] = ((float)i - jitter) / (float)n;
        ch.tapWeight[ch.tapCount] = weight;
        weightSum += weight * weight;
        ++ch.tapCount;
    }
    // Scales the squares of one side's weights to a sum of 1, so the number of taps does not
    // change the level of uncorrelated material.
    const float norm = 1.0f / std::sqrt (std::max (weightSum, 1.0e-6f));
    for (int k = 0; k < ch.tapCount; ++k)
        ch.tapWeight[k] *= norm;
}

// Turns the time setting into a read distance in samples. For the slap row at 1000 ms the left
// side is 220 ms, capped to 85 ms or 4080 samples. With the high cut at 4000 Hz the filter lag is
// about 2.64 samples, so the read sits near 4076.4.
double DelayReference::readDelayFor (int c) const
{
    const auto& row = *profile;
    double t = (double)params.timeMs * (c == 0 ? row.timeScaleLeft : row.timeScaleRight);
    const float cap = c == 0 ? row.maxTimeMsLeft : row.maxTimeMsRight;
    if (cap > 0.0f)
        t = std::min (t, (double)cap);
    // The shifter's own delay is taken off so that the repeats keep the set time. At very short
    // times the clamp below holds the result at 1 ms.
    if (row.usesPitchShifter())
        t -= pitchLatencyMs;
    t = std::clamp (t, 1.0, 3000.0);

    // The high cut delays the repeats by about 0.7071 / g samples; the read makes up for it.
    const double highCutLag =
        0.70710677 / std::tan (pi * std::min (0.49 * sampleRate, (double)params.highCutHz) / sampleRate);
    return std::max (t * 0.001 * sampleRate - 1.0 - highCutLag, 1.0);
}

void DelayReference::updateReadOffsets()
{
    for (int c = 0; c < 2; ++c)
        channels[c].readDelay.target = readDelayFor (c);
}

// Jumps to the current settings without a fade or glide. setMode must run before the ping-pong
// snap and the read delays, since both depend on the row it selects.
void DelayReference::resetState()
{
    for (auto& ch : channels)
    {
        ch.lowCutFilter.ic1 = ch.lowCutFilter.ic2 = 0.0f;
        ch.highCutFilter.ic1 = ch.highCutFilter.ic2 = 0.0f;
        ch.envelope = 0.0f;
        ch.hissFilter.state = 0.0f;
        ch.output.dcBlocker.lastInput = ch.output.dcBlocker.lastOutput = 0.0f;
    }
    feedbackSmoother.snap (params.feedback);
    lowCutSmoother.snap (std::log2 (params.lowCutHz));
    highCutSmoother.snap (std::log2 (params.highCutHz));
    modeGain = 1.0f;
    setMode (params.mode);
    pingPongSmoother.snap ((params.pingPong || profile->forcePingPong) ? 1.0f : 0.0f);
    for (int c = 0; c < 2; ++c)
        channels[c].readDelay.current = channels[c].readDelay.target = readDelayFor (c);
}

// Runs every 16 samples, which spares the filter setups and powers of two at audio rate. The pitch
// LFO advances here and nowhere else, in line with its scaled increment.
void DelayReference::updateControl()
{
    controlCountdown = 16;
    const float lowHz = std::exp2 (lowCutSmoother.step());
    const float highHz = std::exp2 (highCutSmoother.step());
    const auto& row = *profile;
    for (int c = 0; c < 2; ++c)
    {
        auto& ch = channels[c];
        ch.lowCutFilter.setup (sampleRate, lowHz, 0.7071f); // setup clamps to [5, 0.49 fs]
        ch.highCutFilter.setup (sampleRate, highHz, 0.7071f);
        if (row.usesPitchShifter())
        {
            const float m = row.pitchLfoCents > 0.0f ? ch.pitchLfo.next() * row.pitchLfoCents : 0.0f;
            const float cents = c == 0 ? row.pitchCentsLeft : row.pitchCentsRight;
            ch.pitchRatio = std::exp2 ((cents + m) / 1200.0f);
        }
    }
}

//==============================================================================
void DelayReference::process (float* left, float* right, int numSamples, const float* guideLeft,
                              const float* guideRight)
{
    // With one buffer missing the other is still filled with silence, so the caller does not get
    // its input back as output.
    if (!prepared || left == nullptr || right == nullptr)
    {
        for (float* buffer : { left, right })
            if (buffer != nullptr)
                std::fill (buffer, buffer + numSamples, 0.0f);
        return;
    }

    updateReadOffsets();

    if (clearer.active)
    {
        // While a clear is running, whole blocks are silent and their input is dropped. In the
        // block where it finishes, the state is reset and processing starts with the first sample.
        clearer.step (numSamples);
        if (clearer.active)
        {
            std::fill (left, left + numSamples, 0.0f);
            std::fill (right, right + numSamples, 0.0f);
            return;
        }
        resetState();
    }

    const float samplesPerMs = 0.001f * fs;
    for (int i = 0; i < numSamples; ++i)
    {
        if (--controlCountdown <= 0)
            updateControl();
        stepModeFade();

        const float fb = feedbackSmoother.step();
        const float pp = pingPongSmoother.step();
        const float inL = sanitiseSample (left[i]);
        const float inR = sanitiseSample (right[i]);

        float plain[2];
        for (int c = 0; c < 2; ++c)
        {
            auto& ch = channels[c];
            const float glide = (float)ch.readDelay.step();
            const float m = modulationMs (ch);
            // Modulation is scaled by the mode gain, so it has shrunk to nothing when setMode
            // restarts the LFOs, and the read position does not jump.
            ch.readPosition = std::clamp (glide + m * samplesPerMs * modeGain, 1.0f, maxDelaySamples);
            plain[c] = ch.line.readCubic (ch.readPosition);
        }

        float outRead[2], fbRead[2];
        // Both lines are read for both sides before either is written, because cross-feed and
        // stereo reverse need the two lines at the same point in time.
        readPlayback (plain, modeGain, outRead, fbRead);

        // Cross-feed: at full ping-pong the left line takes the mono input and the right echo,
        // the right line only the left echo.
        const float fbL = fbRead[0] * fb;
        const float fbR = fbRead[1] * fb;
        const float straightL = inL + fbL;
        const float pongL = (inL + inR) * 0.5f + fbR;
        const float writeL = straightL + (pongL - straightL) * pp;
        const float straightR = inR + fbR;
        const float pongR = fbL;
        const float writeR = straightR + (pongR - straightR) * pp;

        // The feedback step comes before processOutput on purpose: it updates the envelope that
        // scales the crackle, and it draws hiss from the same random generator that crackle uses
        // afterwards.
        channels[0].line.write (processFeedback (channels[0], writeL, modeGain));
        channels[1].line.write (processFeedback (channels[1], writeR, modeGain));

        left[i] = processOutput (channels[0], outRead[0], guideLeft != nullptr ? guideLeft + i : nullptr);
        right[i] = processOutput (channels[1], outRead[1], guideRight != nullptr ? guideRight + i : nullptr);
    }
}

// Fades down while the wanted mode differs, loads it at zero and fades up again. If the old mode
// is chosen again before zero is reached, the gain simply turns round and nothing is reloaded.
void DelayReference::stepModeFade()
{
    if (params.mode != currentMode)
    {
        modeGain -= modeFadeStep;
        if (!(modeGain > 0.0f))
        {
            modeGain = 0.0f;
            setMode (params.mode);
        }
    }
    else if (modeGain < 1.0f)
    {
        modeGain = std::min (modeGain + modeFadeStep, 1.0f);
    }
}

// Returns the sum of wow, flutter and drift in milliseconds. Drift is a random target passed
// through two smoothing stages, so it wanders without corners. A source with zero depth is
// skipped, and its LFO stands still.
float DelayReference::modulationMs (Channel& ch)
{
    const auto& row = *profile;
    float m = 0.0f;
    if (row.wowMs > 0.0f)
        m += ch.wowLfo.next() * row.wowMs;
    if (row.flutterMs > 0.0f)
        m += ch.flutterLfo.next() * row.flutterMs;
    if (row.driftMs > 0.0f)
    {
        if (--ch.driftCountdown <= 0)
        {
            ch.driftCountdown = ch.driftPeriod;
            ch.driftTarget = xorshiftBipolar (ch.driftRng);
        }
        ch.driftStage1 = flushTiny (ch.driftStage1 + (ch.driftTarget - ch.driftStage1) * ch.driftCoef);
        ch.driftStage2 = flushTiny (ch.driftStage2 + (ch.driftStage1 - ch.driftStage2) * ch.driftCoef);
        m += ch.driftStage2 * row.driftMs;
    }
    return m;
}

//==============================================================================
void DelayReference::readPlayback (const float (&plain)[2], float fade, float (&outRead)[2],
                                   float (&fbRead)[2])
{
    const auto& row = *profile;
    // Feedback starts out as the plain read at the full delay. Reverse, taps and the output offset
    // leave it so, which means they shape what is heard but do not pile up over the repeats.
    // Scrambler and chorus replace it below.
    fbRead[0] = plain[0];
    fbRead[1] = plain[1];
    const auto clampRead = [this] (float d) { return std::clamp (d, 1.0f, maxDelaySamples); };
    const auto reverseWindow = [this] (float position)
    { return std::clamp (position, 64.0f, (maxDelaySamples - 4.0f) / 2.0f); };

    if (row.playback == (int)DelayPlayback::reverse)
    {
        for (int c = 0; c < 2; ++c)
        {
            auto& ch = channels[c];
            outRead[c] = readReverse (ch.reversePhase, ch.line, reverseWindow (ch.readPosition));
        }
    }
    else if (row.playback == (int)DelayPlayback::stereoReverse)
    {
        // Each side plays the other side's line backwards.
        auto& l = channels[0];
        auto& r = channels[1];
        outRead[0] = readReverse (l.reversePhase, r.line, reverseWindow (r.readPosition));
        outRead[1] = readReverse (r.reversePhase, l.line, reverseWindow (l.readPosition));
    }
    else if (row.playback == (int)DelayPlayback::scrambler)
    {
        auto& s = scrambler;
        // The left read position sets the segment length for both sides, so they jump together.
        const float segmentLength = std::max (0.25f * channels[0].readPosition, s.minSegment);
        s.counter += 1.0f;
        if (s.counter >= segmentLength)
        {
            s.previousSegment = s.currentSegment;
            const std::uint32_t r = xorshift32 (s.rng);
            s.counter = 0.0f;
            // Adds 1, 2 or 3 to the old segment, modulo 4, so the same one cannot come twice in a
            // row: from 2 the next is 3, 0 or 1.
            s.currentSegment = (s.previousSegment + 1 + (int)(r % 3u)) % 4;
            s.crossfade = 0.0f;
        }
        s.crossfade = std::min (s.crossfade + s.crossfadeStep, 1.0f);
        const float previousOffset = (float)s.previousSegment * segmentLength;
        const float currentOffset = (float)s.currentSegment * segmentLength;
        for (int c = 0; c < 2; ++c)
        {
            outRead[c] = readScrambled (channels[c], channels[c].readPosition, previousOffset, currentOffset);
            // As the mode gain falls, the feedback returns to the plain read, so the loop is
            // already back to plain echoes when the mode is swapped.
            fbRead[c] = plain[c] + (outRead[c] - plain[c]) * fade;
        }
    }
    else // normal, and any other value
    {
        for (int c = 0; c < 2; ++c)
        {
            auto& ch = channels[c];
            float out;
            if (ch.tapCount > 0)
            {
                out = 0.0f;
                for (int k = 0; k < ch.tapCount; ++k)
                    out +=
                        ch.tapWeight[k] * ch.line.readCubic (clampRead (ch.readPosition * ch.tapPosition[k]));
            }
            else if (ch.offsetSamples > 0.0f)
            {
                out = ch.line.readCubic (clampRead (ch.readPosition + ch.offsetSamples));
            }
            else
            {
                out = plain[c];
            }
            outRead[c] = out;

            if (row.chorusDepth > 0.0f)
            {
                const float s = ch.chorusLfo.next();
                // The second read lies 5 ms beyond the first and swings further with depth. At a
                // depth of 1.6 it moves between 5 and 6.6 ms.
                const float d =
                    clampRead (ch.readPosition + (0.005f + 0.0005f * row.chorusDepth * (1.0f + s)) * fs);
                const float mix = (ch.line.readCubic (d) + plain[c]) * 0.5f;
                fbRead[c] = plain[c] + (mix - plain[c]) * fade;
                // Replaces the value set above, so in a chorus row the tap or offset read is not
                // heard.
                outRead[c] = 1.3f * mix;
            }
        }
    }
}

// The read distance grows by two samples per step while the line moves on by one, so the head
// travels backwards at normal speed. With a window of 24000 samples and phase 0.25, one head reads
// 12001 samples back and the other 36001, each at half weight.
float DelayReference::readReverse (float& phase, const DelayLine& line, float window) const
{
    phase += 1.0f / window;
    phase -= std::floor (phase);
    const float p2 = otherHead (phase);
    const float w = headWeight (phase);
    const float a = line.readCubic (1.0f + 2.0f * p2 * window);
    const float b = line.readCubic (1.0f + 2.0f * phase * window);
    return b * w + a * (1.0f - w);
}

float DelayReference::readScrambled (const Channel& ch, float position, float previousOffset,
                                     float currentOffset) const
{
    const float a = ch.line.readCubic (position + currentOffset);
    // Once the crossfade is over the old segment has no weight, so its read is skipped.
    if (scrambler.crossfade >= 1.0f)
        return a;
    const float b = ch.line.readCubic (position + previousOffset);
    return b + (a - b) * scrambler.crossfade;
}

//==============================================================================
float DelayReference::processFeedback (Channel& ch, float x, float fade)
{
    const auto& row = *profile;

    const float x0 = ch.highCutFilter.processSample (ch.lowCutFilter.processSample (x).high).low;

    // A peak follower that rises at once and falls with a time constant of 250 ms. It looks at the
    // band-limited signal before any colouring, so added hiss within this pass cannot hold it up.
    if (std::abs (x0) > ch.envelope)
        ch.envelope = std::abs (x0);
    else
        ch.envelope = flushTiny (ch.envelope * ch.envelopeCoef);

    float y = x0;
    if (row.onePoleHighPassHz > 0.0f)
        y = y - ch.onePoleHighPass.process (y);
    if (row.onePoleLowPassHz > 0.0f)
        y = ch.onePoleLowPass.process (y);
    if (row.bandHighPassHz > 0.0f)
        y = ch.bandHighPass.processSample (y).high;
    if (row.bandLowPassHz > 0.0f)
        y = ch.bandLowPass.processSample (y).low;
    if (row.drive > 0.0f)
    {
        // Asymmetry pushes the positive half harder. With 0.35 and a drive of 7, an input of 0.1
        // becomes 0.7245 and -0.1 becomes -0.6755. Dividing by the drive keeps quiet signals near
        // their level and limits the result to 1 / drive.
        const float u = y * (1.0f + y * row.asymmetry) * row.drive;
        y = tanhApprox (u) / row.drive;
    }
    // Uneven clipping leaves a constant offset, which has to be removed here before it goes round
    // the loop and builds up.
    if (row.asymmetry > 0.0f)
        y = ch.feedbackDcBlocker.step (y);
    if (row.decimateHz > 0.0f)
    {
        // Takes a new sample when the phase passes 1 and holds it in between. At a ratio of 0.5
        // the phase runs 1.5, 1.0, 0.5, 1.0, so after the first two samples each value is held for
        // two.
        ch.decimatorPhase += decimationRatio;
        if (ch.decimatorPhase >= 1.0f)
        {
            ch.decimatorPhase -= std::floor (ch.decimatorPhase);
            ch.decimatorHeld = y;
        }
        y = ch.decimatorHeld;
    }
    if (row.usesPitchShifter())
    {
        ch.pitchLine.write (y);
        // The read distance changes by 1 - ratio per sample. Ten cents up is a ratio of 1.0058, so
        // the distance shrinks and the phase runs downwards. The floor on the next line wraps it
        // in either direction.
        float phase = ch.pitchPhase + (1.0f - ch.pitchRatio) / ch.pitchWindow;
        phase -= std::floor (phase);
        ch.pitchPhase = phase;
        const float p2 = otherHead (phase);
        const float w = headWeight (phase);
        const float a = ch.pitchLine.readCubic (ch.pitchWindow * p2 + 2.0f);
        const float b = ch.pitchLine.readCubic (ch.pitchWindow * phase + 2.0f);
        y = b * w + a * (1.0f - w);
    }
    if (row.hiss > 0.0f)
    {
        const float n = xorshiftBipolar (ch.output.noiseRng);
        const float h = ch.hissFilter.process (n);
        // Hiss follows the signal: an envelope of 0.5 or more gives the full amount, and silence
        // gives none.
        y += std::min (2.0f * ch.envelope, 1.0f) * row.hiss * h;
    }

    // During a mode fade the colouring gives way to the plain band-limited signal.
    y = x0 + (y - x0) * fade;
    return flushTiny (softClip (y, 0.8f, 1.5f));
}

float DelayReference::processOutput (Channel& ch, float x, const float* guide)
{
    const auto& row = *profile;
    if (row.crushBits <= 0)
        return finish (outputAfterQuantiser (ch, x));

    // Steps per unit: 10 bits give 2^9 = 512.
    const float q = std::exp2 ((float)(row.crushBits - 1));
    const float scaled = x * q;
    const float own = std::round (scaled);
    const float boundary = std::floor (scaled) + 0.5f;
    // A tiny difference in x can round to the neighbouring step here, which would look like a
    // large error against the engine. A scaled value of 37.4999 gives 37 with 38 as the other
    // choice. Without a guide, or away from a boundary, the plain rounding stands.
    if (guide == nullptr || !(std::abs (scaled - boundary) < quantiserSlack * q))
        return finish (outputAfterQuantiser (ch, own / q));

    // On a rounding boundary: run the rest of the voice for both roundings, keep the one the
    // engine's output shows.
    const float other = own > boundary ? own - 1.0f : own + 1.0f;
    // Both trials must start from the same voice, including its random generator, filters and
    // phaser. The voice is therefore saved, put back for the second trial, and left in the state
    // of the trial that is kept.
    const OutputVoice before = ch.output;
    const float withOwn = finish (outputAfterQuantiser (ch, own / q));
    const OutputVoice afterOwn = ch.output;
    ch.output = before;
    const float withOther = finish (outputAfterQuantiser (ch, other / q));
    if (std::abs (withOther - *guide) < std::abs (withOwn - *guide))
    {
        // Counts how often the guide overruled the plain rounding.
        ++flips;
        return withOther;
    }
    ch.output = afterOwn;
    return withOwn;
}

// Everything here changes state in ch.output alone, and the envelope is just read. processOutput
// relies on that when it copies the voice to run this twice.
float DelayReference::outputAfterQuantiser (Channel& ch, float y)
{
    const auto& row = *profile;
    auto& out = ch.output;

    if (row.crackle > 0.0f)
    {
        // The chance is set per sample so that about 14 crackles per second come up on each side.
        // A hit replaces the impulse still decaying, which fades with a time constant of 0.4 ms.
        if (xorshiftUnit (out.noiseRng) < crackleProbability)
            out.crackleImpulse =
                std::min (2.0f * ch.envelope, 1.0f) * row.crackle * xorshiftBipolar (out.noiseRng);
        out.crackleImpulse = flushTiny (out.crackleImpulse * crackleDecay);
        y += out.crackleImpulse;
    }

    if (row.phaserStages > 0)
    {
        if (--out.phaserCountdown <= 0)
        {
            out.phaserCountdown = 4;
            // Worked out as the engine does (the sweep as a power of two; tan as sine over
            // cosine of the shared sine): near the low end of the sweep the allpass chain is so
            // sensitive to its coefficient that a last-bit difference moves the output by 1e-5.
            const float s = out.phaserLfo.next();
            const float m = (s + 1.0f) * 0.5f;
            const float f =
                std::min (out.phaserMinHz * std::exp2 (m * std::log2 (out.phaserRatio)), 0.45f * fs);
            const float halfTurns = 0.5f * f / fs; // pi f / fs in turns of 2 pi
            const float t = sinTurns (halfTurns) / sinTurns (halfTurns + 0.25f);
            out.phaserCoefficient = (t - 1.0f) / (t + 1.0f);
        }
        // The last stage's output from the previous sample is fed back into the chain, so the loop
        // needs no equation solved within one sample.
        float v = y + out.phaserFeedbackState * out.phaserGain;
        for (int k = 0; k < out.phaserStageCount; ++k)
        {
            const float o = out.phaserCoefficient * v + out.phaserStageState[k];
            out.phaserStageState[k] = flushTiny (v - out.phaserCoefficient * o);
            v = o;
        }
        out.phaserFeedbackState = flushTiny (v);
        // Mixing the phase-shifted signal with the direct one makes the notches where they cancel.
        // Where they agree and have equal level, the factor leaves a gain of 1.2.
        y = (v + y) * 0.6f;
    }

    if (row.shelfLift > 0.0f)
    {
        // Subtracting the low pass leaves the highs, which are added back scaled. A lift of 0.5
        // raises them by half and leaves the lows as they are.
        const float lp = out.shelfSplit.process (y);
        y = y + (y - lp) * row.shelfLift;
    }

    return out.dcBlocker.step (y);
}

// Applies the mode fade and the last soft clip without changing any state, so processOutput can
// call it for both of its trials.
float DelayReference::finish (float voiceOutput) const
{
    return flushTiny (softClip (voiceOutput * modeGain, 1.0f, 1.98f));
}
} // namespace talvex::test
