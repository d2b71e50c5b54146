// Mode changes: the fade, loading a row, the tap patterns, read offsets and the reset state.

#include "engines/delay/DelayInternals.h"

#include <cassert>

namespace talvex
{
using namespace delay;

// One sample's step of the fade; startChunk calls it for a run's first sample and repeats its
// arithmetic for the rest. At 48 kHz the gain takes about 960 samples to fall, the row loads at
// zero, and the gain rises again. If the old mode is chosen again before zero, the gain just
// climbs back and nothing is reloaded.
void DelayEngine::stepModeFade() noexcept
{
    if (params.mode != currentMode)
    {
        modeGain -= modeFadeStep;
        // startChunk makes the same test to end a run before the sample that loads a row, so the
        // two must agree.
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

// Does the costly work of a mode load ahead of time. It depends on the sample rate, so prepare
// runs it for each mode after setting the rate.
void DelayEngine::computeModeSetup (int mode, ModeSetup& m) const noexcept
{
    const auto& row = delayModeProfiles[mode];
    const float fs = sampleRateFloat;
    const auto clampHz = [fs] (float hz) { return std::clamp (hz, 1.0f, 0.49f * fs); };

    // A rate of 0 means no decimation, which is a ratio of 1. For example, 12000 Hz at 48 kHz
    // gives 0.25.
    m.decimationRatio = row.decimateHz > 0.0f ? std::min (row.decimateHz / fs, 1.0f) : 1.0f;

    for (int c = 0; c < 2; ++c)
    {
        auto& ch = m.channel[c];
        const bool right = c == 1;

        // Starts from fresh filters because setMode copies the whole objects, so whatever state
        // they hold here becomes the state after a load.
        ch.onePoleHighPass = OnePole{};
        ch.onePoleLowPass = OnePole{};
        ch.shelfSplit = OnePole{};
        // A cut-off of 0 in the row means unused, and the filter is opened to the edge of the
        // audible range instead. At a 32 kHz rate the 20000 Hz default is held to 15680.
        ch.onePoleHighPass.setCutoff (clampHz (row.onePoleHighPassHz > 0.0f ? row.onePoleHighPassHz : 20.0f),
                                      sampleRate);
        ch.onePoleLowPass.setCutoff (clampHz (row.onePoleLowPassHz > 0.0f ? row.onePoleLowPassHz : 20000.0f),
                                     sampleRate);
        ch.shelfSplit.setCutoff (clampHz (row.shelfHz), sampleRate);

        ch.bandHighPass = StateVariableFilter{};
        ch.bandLowPass = StateVariableFilter{};
        ch.bandHighPass.setup (sampleRate, row.bandHighPassHz > 0.0f ? row.bandHighPassHz : 20.0f, row.bandQ);
        ch.bandLowPass.setup (sampleRate, row.bandLowPassHz > 0.0f ? row.bandLowPassHz : 20000.0f, row.bandQ);

        ch.phaserStageCount = std::clamp (row.phaserStages, 0, maxPhaserStages);
        // The increment covers phaserInterval samples, so this LFO must be advanced once per
        // interval, not once per sample.
        ch.phaserLfo = Lfo{ fs, right ? fractionalPart (row.phaserPhaseRight) : 0.0f,
                            (float)phaserInterval * row.phaserHz / fs };
        ch.phaserMinHz = row.phaserMinHz;
        ch.phaserRatio = row.phaserMaxHz / std::max (row.phaserMinHz, 1.0f);
        // The sweep's width in octaves: 200 to 1600 Hz is a ratio of 8, so 3.
        ch.phaserLog2Ratio = std::log2 (ch.phaserRatio);
        ch.phaserGain = row.phaserFeedback;

        ch.reversePhase = right ? 0.25f : 0.0f;

        ch.wowLfo = Lfo{ fs, right ? fractionalPart (row.wowPhaseRight) : 0.0f,
                         (right ? row.wowRateRight * row.wowHz : row.wowHz) / fs };
        ch.flutterLfo = Lfo{ fs, right ? 0.31f : 0.0f, (right ? 1.07f * row.flutterHz : row.flutterHz) / fs };
        ch.chorusLfo = Lfo{ fs, right ? 0.25f : 0.0f, row.chorusHz / fs };
        // Advanced once per control tick; the right one runs 1.13 times faster.
        ch.pitchLfo = Lfo{ fs, right ? 0.3f : 0.0f, (right ? 18.08f : 16.0f) * row.pitchLfoHz / fs };

        ch.offsetSamples = (right ? row.offsetMsRight : row.offsetMsLeft) * 0.001f * fs;

        buildTapPattern (row, c, ch);
    }
}

// Loads a row while the output is faded to zero, or from resetState. The main delay lines are not
// touched, so earlier repeats play on through the new row, and the read delay glides to its new
// target from where it was.
void DelayEngine::setMode (int mode) noexcept
{
    assert (mode >= 0 && mode < numDelayModeProfiles);
    // Keeps the table index in range in builds where assert is compiled out.
    mode = std::clamp (mode, 0, numDelayModeProfiles - 1);

    currentMode = mode;
    profile = &delayModeProfiles[mode];
    const auto& setup = modeSetups[mode];
    decimationRatio = setup.decimationRatio;

    for (int c = 0; c < 2; ++c)
    {
        auto& ch = channels[c];
        const auto& m = setup.channel[c];

        ch.onePoleHighPass = m.onePoleHighPass;
        ch.onePoleLowPass = m.onePoleLowPass;
        ch.shelfSplit = m.shelfSplit;
        ch.bandHighPass = m.bandHighPass;
        ch.bandLowPass = m.bandLowPass;
        ch.feedbackDcBlocker.clear();
        ch.decimatorPhase = 1.0f; // the first sample after a change is captured at once
        ch.decimatorHeld = 0.0f;
        // Makes the old contents of the pitch line read as zero without the cost of writing over
        // them.
        ch.pitchFresh.clear();
        ch.pitchPhase = 0.0f;
        ch.drift.countdown = 0;
        ch.drift.target = ch.drift.stage1 = ch.drift.stage2 = 0.0f;

        ch.phaserStageCount = m.phaserStageCount;
        ch.phaserLfo = m.phaserLfo;
        ch.phaserMinHz = m.phaserMinHz;
        ch.phaserRatio = m.phaserRatio;
        ch.phaserLog2Ratio = m.phaserLog2Ratio;
        ch.phaserGain = m.phaserGain;
        std::fill (std::begin (ch.phaserStageState), std::end (ch.phaserStageState), 0.0f);
        ch.phaserFeedbackState = 0.0f;
        ch.phaserCountdown = 0;

        ch.reversePhase = m.reversePhase;
        ch.wowLfo = m.wowLfo;
        ch.flutterLfo = m.flutterLfo;
        ch.chorusLfo = m.chorusLfo;
        ch.pitchLfo = m.pitchLfo;

        ch.pitchRatio = 1.0f;
        ch.crackleImpulse = 0.0f;
        ch.offsetSamples = m.offsetSamples;

        ch.tapCount = m.tapCount;
        std::copy (std::begin (m.tapPosition), std::end (m.tapPosition), ch.tapPosition);
        std::copy (std::begin (m.tapWeight), std::end (m.tapWeight), ch.tapWeight);
    }

    // The same seed at each load, so the scrambler starts its sequence afresh.
    scrambler.rng = scramblerSeed;
    scrambler.counter = 0.0f;
    scrambler.currentSegment = scrambler.previousSegment = 0;
    scrambler.crossfade = 1.0f;

    pingPongSmoother.target = (params.pingPong || profile->forcePingPong) ? 1.0f : 0.0f;
    // process decrements before it tests, so updateControl runs on the very next sample, before
    // more audio is made with the new row.
    controlCountdown = 0;
    updateReadOffsets();
}

// Deals the taps out alternately, odd ones left and even ones right. Positions are fractions of
// the read delay. With 4 taps the left gets 0.25 and 0.75 with weights 1 and 0.667, scaled to
// about 0.832 and 0.555 so that their squares sum to 1.
void DelayEngine::buildTapPattern (const DelayModeProfile& row, int c, ModeSetup::Channel& ch) noexcept
{
    ch.tapCount = 0;
    std::fill (std::begin (ch.tapPosition), std::end (ch.tapPosition), 0.0f);
    std::fill (std::begin (ch.tapWeight), std::end (ch.tapWeight), 0.0f);
    const int n = row.taps;
    // A single tap needs no pattern, and would make the weight below divide by zero.
    if (n <= 1)
        return;

    // The same fixed seed at every load, so a mode always has the same pattern.
    uint32_t rng = nonZeroSeed ((uint32_t)n + 31249u);
    float weightSum = 0.0f;

    for (int i = 1; i <= n; ++i)
    {
        // Drawn for every tap of both channels, so both see the same jitter sequence.
        const float jitter = (i < n && n >= 8) ? 0.35f * xorshiftUnit (rng) : 0.0f;
        const bool isLeftTap = (i % 2) == 1;
        // Skipped only after the jitter is drawn, which keeps the sequence in step for both
        // channels.
        if (isLeftTap != (c == 0) || ch.tapCount >= maxTaps)
            continue;

        const float weight = 1.0f - 0.5f * (float)(i - 1) / (float)(n - 1);
        // Jitter is zero for the last tap, which therefore falls exactly on the full delay.
        ch.tapPosition[ch.tapCount] = ((float)i - jitter) / (float)n;
        ch.tapWeight[ch.tapCount] = weight;
        weightSum += weight * weight;
        ++ch.tapCount;
    }

    const float norm = 1.0f / std::sqrt (std::max (weightSum, 1.0e-6f));
    for (int k = 0; k < ch.tapCount; ++k)
        ch.tapWeight[k] *= norm;
}

// Returns the read position in samples, never below 1, as the cubic also needs the sample one
// newer. With 500 ms at 48 kHz, a scale of 1, no cap or pitch shifter and a 20 kHz high cut, it is
// 24000 - 1 - 0.19 = 23998.81.
double DelayEngine::readDelayFor (int c) const noexcept
{
    const auto& row = *profile;
    double t = (double)params.timeMs * (c == 0 ? row.timeScaleLeft : row.timeScaleRight);
    // A cap of 0 means the row sets no limit.
    const float cap = c == 0 ? row.maxTimeMsLeft : row.maxTimeMsRight;
    if (cap > 0.0f)
        t = std::min (t, (double)cap);
    if (row.usesPitchShifter())
        t -= pitchLatencyMs;
    t = std::clamp (t, 1.0, 3000.0);

    // The extra 1 is there because the lines are read before they are written: position 0 is
    // already one sample old.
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
    // The 0.49 limit keeps the tangent away from its pole at half the sample rate.
    const double g =
        std::tan (piDouble * std::min (0.49 * sampleRate, (double)params.highCutHz) / sampleRate);
    // At 48 kHz a 1000 Hz cut gives about 10.8 samples, a 20 kHz cut about 0.19.
    highCutLagSamples = 0.70710677 / g;
}

// Sets targets only; ReadDelayGlide moves the actual delay there. The lag is refreshed first
// because readDelayFor subtracts it.
void DelayEngine::updateReadOffsets() noexcept
{
    updateHighCutLag();
    for (int c = 0; c < 2; ++c)
        channels[c].readDelay.target = readDelayFor (c);
}

// Puts everything at its destination at once, with no fades or glides. setMode has to run before
// the ping-pong and read delay snaps, as both depend on the loaded row.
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

    feedbackSmoother.snapTo (params.feedback);
    lowCutSmoother.snapTo (std::log2 (lowCutTargetHz = params.lowCutHz));
    highCutSmoother.snapTo (std::log2 (highCutTargetHz = params.highCutHz));
    // Below the log2 of any allowed cut-off (20 Hz is about 4.32), so it cannot match a real one.
    appliedLowCutLog2 = appliedHighCutLog2 = -1.0f;

    modeGain = 1.0f;
    setMode (params.mode);

    // setMode moved only the target; this removes the glide.
    pingPongSmoother.snapTo ((params.pingPong || profile->forcePingPong) ? 1.0f : 0.0f);

    for (int c = 0; c < 2; ++c)
    {
        auto& glide = channels[c].readDelay;
        glide.current = glide.target = readDelayFor (c);
    }
}
} // namespace talvex
