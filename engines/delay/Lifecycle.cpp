// Construction, preparation, resets and parameter intake.

#include "engines/delay/DelayInternals.h"

namespace talvex
{
using namespace delay;

DelayEngine::DelayEngine()
{
    for (auto& channel : channels)
    {
        // prepare replaces both values once the sample rate is known; until then process only
        // writes silence.
        channel.readDelay.coefficient = 1.0;
        channel.readDelay.maxStep = 1.0;
    }
}

DelayEngine::~DelayEngine() = default;

// The rate is settled first because computeModeSetup and reset both work from it. Each mode's
// filters, LFOs and taps are worked out here so that setMode only has to copy them while audio
// runs.
void DelayEngine::prepare (double newSampleRate, int)
{
    if (!kernelsChosen)
        kernels = &fastestKernels();
    // The negated test also catches NaN, which fails every comparison.
    if (!(newSampleRate > 0.0) || !std::isfinite (newSampleRate))
        newSampleRate = 48000.0;

    sampleRate = newSampleRate;
    sampleRateFloat = (float)newSampleRate;
    const float fs = sampleRateFloat;

    const int mainSize = (int)(4.3 * sampleRate) + 68;
    const int pitchSize = (int)(0.03 * sampleRate) + 12;

    uint32_t seed = 0x9E3779B9u;
    for (auto& channel : channels)
    {
        channel.line.resize (mainSize);

        // A 60 ms glide, limited to 0.6 samples per sample. At 48 kHz the limit holds while the
        // target is more than about 1728 samples away. chunkLength uses the same limit to bound
        // the shortest read.
        channel.readDelay.coefficient = 1.0 - std::exp (-16.666666 / sampleRate);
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

        channel.envelopeCoef = std::exp (-4.0f / fs);

        auto& drift = channel.drift;
        drift.period = std::max (1, (int)(fs * 0.7692308f));
        drift.coef = 1.0f - std::exp (-2.0f / (float)drift.period);
        drift.countdown = 0;
        drift.target = drift.stage1 = drift.stage2 = 0.0f;
        // Xorshift never leaves zero, hence nonZeroSeed. The seed moves on per channel, so the two
        // channels drift differently; setMode leaves this generator running.
        drift.rng = nonZeroSeed (seed);

        channel.hissFilter.setCutoff (std::min (0.49f * fs, 7000.0f), sampleRate);

        channel.feedbackDcBlocker.pole = std::exp (-twoPi * 12.0f / fs);
        channel.outputDcBlocker.pole = std::exp (-twoPi * 6.0f / fs);

        channel.noiseRng = nonZeroSeed (seed ^ 0xA5A5A5A5u);

        seed = seed * 1664525u + 1013904223u;
    }

    // The cubic read takes samples up to two past its position, so the longest delay stops 8 short
    // of the line's size.
    maxDelaySamples = (float)(channels[0].line.mask + 1 - 8);

    scrambler.rng = scramblerSeed;
    scrambler.crossfadeStep = 166.66667f / fs;
    scrambler.minSegment = 0.02f * fs;
    scrambler.counter = 0.0f;
    scrambler.currentSegment = scrambler.previousSegment = 0;
    scrambler.crossfade = 1.0f;

    feedbackSmoother.coefficient = std::exp (-33.333332f / fs);
    pingPongSmoother.coefficient = std::exp (-50.0f / fs);
    // Divided by controlInterval because this coefficient is meant for one step per control tick,
    // not per sample; the time constant is 40 ms.
    lowCutSmoother.coefficient = std::exp (-25.0f / (fs / (float)controlInterval));
    highCutSmoother.coefficient = lowCutSmoother.coefficient;
    modeFadeStep = 50.0f / fs;

    // Half the pitch window plus two samples, in ms: (720 + 2) / 48, about 15.04, at 48 kHz.
    pitchLatencyMs = (500.0f * channels[0].pitchWindow + 2000.0f) / fs;

    crackleProbability = 14.0f / fs;
    crackleDecay = std::exp (-2500.0f / fs);

    // Both lines, as if zeroed a share at a time over 4 ms of processing.
    for (int mode = 0; mode < numDelayModeProfiles; ++mode)
        computeModeSetup (mode, modeSetups[mode]);

    // The reset below stops this countdown again; softReset is what sets it going later.
    clearer.start (channels[0].line.buffer.size() + channels[1].line.buffer.size(), sampleRate, 4.0f);
    for (auto& channel : channels)
    {
        channel.lineFresh.reach = channel.line.mask + 1;
        channel.pitchFresh.reach = channel.pitchLine.mask + 1;
    }

    // Must come before reset, which returns at once on an unprepared engine.
    prepared = true;
    reset();
}

void DelayEngine::reset() noexcept
{
    if (!prepared)
        return;

    clearer.stop();
    asleep = false;
    for (auto& channel : channels)
        channel.lineFresh.clear();
    resetState();
}

// Leaves filters, smoothers and mode alone: process calls resetState when the countdown ends, and
// outputs silence until then.
void DelayEngine::softReset() noexcept
{
    if (!prepared)
        return;
    // Nothing is read or written until the countdown ends; from then on the lines read as zero.
    clearer.restart();
    for (auto& channel : channels)
        channel.lineFresh.clear();
}

// Only stores values and moves smoother targets. A new mode is noticed by stepModeFade, and a new
// time by updateReadOffsets at the next block.
void DelayEngine::setParameters (const DelayParameters& p) noexcept
{
    params.mode = std::clamp (p.mode, 0, numDelayModeProfiles - 1);

    const auto take = [] (float& stored, float incoming, float low, float high)
    {
        // NaN or infinity leaves the last good value in place.
        if (std::isfinite (incoming))
            stored = std::clamp (incoming, low, high);
    };
    take (params.timeMs, p.timeMs, 1.0f, 2000.0f);
    take (params.feedback, p.feedback, 0.0f, 1.1f);
    take (params.lowCutHz, p.lowCutHz, 20.0f, 2000.0f);
    take (params.highCutHz, p.highCutHz, 1000.0f, 20000.0f);
    params.pingPong = p.pingPong;

    feedbackSmoother.target = params.feedback;
    // Uses the row still loaded; setMode works the target out again when a pending mode arrives.
    pingPongSmoother.target = (params.pingPong || profile->forcePingPong) ? 1.0f : 0.0f;
    // Logarithms only of cut-offs that moved.
    if (params.lowCutHz != lowCutTargetHz)
        lowCutSmoother.target = std::log2 (lowCutTargetHz = params.lowCutHz);
    if (params.highCutHz != highCutTargetHz)
        highCutSmoother.target = std::log2 (highCutTargetHz = params.highCutHz);
}
} // namespace talvex
