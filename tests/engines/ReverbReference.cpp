/*
 * Computes a stereo reverb one sample at a time: filtered input goes into two pre-delay lines,
 * whose taps give the early reflections and, through diffusers, the input of a sixteen-line
 * feedback network with optional shimmer, spread combs and a lo-fi stage behind it. prepare sizes
 * the buffers for the largest mode and then calls reset; process does nothing until that has
 * happened. Every 16 samples updateControl turns the smoothed parameters into the gains and filter
 * settings that processSample uses. A mode change fades the output out, clears the network over
 * several samples, loads the new row and fades in again. When a reference output is supplied, the
 * lo-fi stage follows several possible roundings at once and keeps those that match it.
 */
#include "tests/engines/ReverbReference.h"

#include <algorithm>
#include <cmath>

namespace talvex::test
{
namespace
{
    constexpr float pi = 3.14159265358979f;
    // The hold's countdown, its energy average and the frozen cross-over all count in steps of
    // this many samples, so their timing holds only while updateControl runs at this interval.
    constexpr int controlInterval = 16;
    // One tail can branch into four on a held sample, two roundings for each channel, so the
    // number followed needs a limit.
    constexpr int maxLoFiTails = 64;

    // NaN goes to the lower bound.
    float clampOrLow (float v, float lo, float hi)
    {
        // Written as a negation because NaN fails every comparison: v < lo would let it pass here
        // and again at the upper bound.
        if (!(v >= lo))
            return lo;
        return v > hi ? hi : v;
    }

    // A frequency kept between a floor and 0.49 times the rate.
    float limitHz (float hz, float floorHz, float sr)
    {
        // Stays below half the rate, where the tangent used to tune the filters grows without
        // bound.
        if (hz > 0.49f * sr)
            return 0.49f * sr;
        return std::max (hz, floorHz);
    }

    // Sums and differences in place, over distances of 1, 2, 4 and 8. Four such passes multiply
    // the energy by 16, and the factor 0.25 takes that back: a single 1 comes out as sixteen
    // values of plus or minus 0.25, whose squares again add up to 1.
    void hadamard16 (float (&v)[numNetworkLines])
    {
        for (int h = 1; h < numNetworkLines; h *= 2)
            for (int i = 0; i < numNetworkLines; i += 2 * h)
                for (int j = i; j < i + h; ++j)
                {
                    const float a = v[j];
                    const float b = v[j + h];
                    v[j] = a + b;
                    v[j + h] = a - b;
                }
        for (auto& x : v)
            x *= 0.25f;
    }

    // Two low-pass sections of a 4th-order Butterworth.
    void setButterworthSections (StateVariableFilter (&sections)[2], float g)
    {
        const float k[2] = { 1.8477458f, 0.76534516f };
        for (int s = 0; s < 2; ++s)
        {
            // Sets coefficients only and leaves the integrators alone. The sections share g and
            // differ in damping.
            sections[s].g = g;
            sections[s].k = k[s];
            sections[s].a1 = 1.0f / (1.0f + g * (g + k[s]));
            sections[s].a2 = g * sections[s].a1;
            sections[s].a3 = g * sections[s].a2;
        }
    }

    // The second section filters the low output of the first. Both integrate on every call, so
    // calling this once too often changes the sound.
    float lowPass (StateVariableFilter (&sections)[2], float x)
    {
        return sections[1].processSample (sections[0].processSample (x).low).low;
    }

    void clearStates (StateVariableFilter& f)
    {
        f.ic1 = 0.0f;
        f.ic2 = 0.0f;
    }
} // namespace

float ReverbReference::LineModulator::next()
{
    // The pair is rotated by a fixed angle. Both new values must come from the old pair, hence the
    // temporaries.
    const float newSine = sine * cosStep + cosine * sinStep;
    const float newCosine = cosine * cosStep - sine * sinStep;
    sine = newSine;
    cosine = newCosine;
    // A new random target is drawn once per period. Two one-pole filters in a row then turn the
    // jumps into a smooth curve.
    if (++counter >= period)
    {
        counter = 0;
        randomTarget = xorshiftBipolar (rng);
    }
    // Recursive states pass through flushTiny like every other one.
    randomStage1 = flushTiny (randomStage1 + (randomTarget - randomStage1) * randomCoef);
    randomStage2 = flushTiny (randomStage2 + (randomStage1 - randomStage2) * randomCoef);
    // A blend of 0 gives the pure sine and 1 the smoothed random curve.
    return newSine + (randomStage2 - newSine) * randomBlend;
}

ReverbReference::ReverbReference() = default;

// Keeps the pointers and copies nothing. process reads them at the sample's index in its own
// block, so both arrays must cover the next block and outlive it; a null pointer for either
// channel turns the following off.
void ReverbReference::followQuantiserTies (const float* referenceLeft, const float* referenceRight,
                                           float matchTolerance) noexcept
{
    tieReference[0] = referenceLeft;
    tieReference[1] = referenceRight;
    tieTolerance = matchTolerance;
}

int ReverbReference::quantiserStepsTaken() const noexcept
{
    // The front tail is the one that matched best on the last lo-fi sample. Its count says how
    // often the rounding other than the usual one was chosen.
    return loFiTails.front().stepsTaken;
}

//==============================================================================
// Lifecycle

void ReverbReference::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const float sr = (float)sampleRate;
    samplesPerMs = sr * 0.001f;
    // A full fade lasts 20 ms. At 48000 Hz the step is 0.05 / 48, so 960 samples lead from 0 to 1.
    modeFadeStep = 0.05f / samplesPerMs;
    const float spms = samplesPerMs;

    float preDelayNeed = 0.0f, lineNeed = 0.0f, modNeed = 0.0f, diffuserNeed = 0.0f, spreadNeed = 0.0f;
    for (int row = 0; row < numReverbModeProfiles; ++row)
    {
        const auto& p = reverbModeProfiles[row];
        // The longest reads that processSample can ask for, with size at most 2 and depth at most
        // 1: early taps are stretched by (0.7 + 0.6) * 2 = 2.6, and the late start by 2 plus 25 ms
        // of depth.
        preDelayNeed = std::max (preDelayNeed, std::max ((p.erStartMs + p.erSpreadMs) * 2.6f,
                                                         2.0f * p.lateStartMs + p.swellMs + 25.0f));
        // The longest line has the exponent 15 / 15 - 0.5 = 0.5 in setMode, hence the square root.
        // Taking the maximum over all rows lets a mode change use the buffers as they are.
        lineNeed = std::max (lineNeed, p.fdnBaseMs * std::sqrt (p.fdnSpread) * 1.08f);
        modNeed = std::max (modNeed, 2.0f * p.modDepthMs);
        diffuserNeed = std::max (diffuserNeed, p.diffuserMs * 1.07f);
        spreadNeed = std::max (spreadNeed, p.spreadMs * 1.13f);
        generateEarlyReflections (p, patterns[row]);
    }

    // 500 ms is the largest pre-delay that updateTargets lets through; the extra slots leave room
    // for interpolation.
    for (auto& line : preDelayLines)
        line.resize ((int)((preDelayNeed + 500.0f) * spms) + 20);
    // Lines double in length at the largest size, and the modulation swings beyond that.
    for (auto& line : networkLines)
        line.resize ((int)((2.0f * lineNeed + modNeed) * spms) + 20);
    for (auto& channel : diffusers)
        for (auto& stage : channel)
            stage.line.resize ((int)(diffuserNeed * spms) + 10);
    for (auto& line : spreadLines)
        line.resize ((int)(spreadNeed * spms) + 12);
    shimmerWindow = sr * 0.06f;
    shimmerLine.resize ((int)shimmerWindow + 12);
    // The phase runs through one cycle per window of 60 ms, so the read heads move one sample per
    // sample relative to the write position.
    shimmerPhaseStep = 1.0f / shimmerWindow;

    shimmerLowPass.setup (sampleRate, std::min (0.2f * sr, 7000.0f), 0.6f);
    shimmerHighPass.setCutoff (std::min (0.49f * sr, 400.0f), sampleRate);

    for (auto& m : modulators)
        m.sampleRate = sr;

    for (int c = 0; c < 2; ++c)
    {
        lowShelfSplit[c].setCutoff (std::min (0.49f * sr, 300.0f), sampleRate);
        highShelfSplit[c].setCutoff (std::min (0.49f * sr, 4000.0f), sampleRate);
    }

    const float timeConstantMs[numSmoothers] = { 100, 150, 120, 80, 40, 30, 30, 30, 50 };
    for (int s = 0; s < numSmoothers; ++s)
        smoothers[s].coefficient = SlewSmoother::coefficientForMs (timeConstantMs[s], sampleRate);
    // The pre-delay is smoothed in samples, so this limit bounds how far its read position slides
    // per sample, and with it the change of pitch.
    smoothers[preDelaySmoother].maxStep = 0.2f;
    // The tail's energy is averaged with a time constant of 0.1 s at every sample. The hold's
    // average has 2 s and is updated once per control interval, which is why the interval is in
    // its exponent.
    energyCoefficient = (float)(1.0 - std::exp (-10.0 / sampleRate));
    holdEnergyCoefficient = (float)(1.0 - std::exp (-(double)controlInterval / (2.0 * sampleRate)));

    // The clearers work on the buffers through these pointers, so the lines must have their final
    // size before this point.
    std::vector<std::vector<float>*> network;
    for (auto& line : networkLines)
        network.push_back (&line.buffer);
    lateClearer.start (std::move (network), sampleRate, 4.0f);
    preDelayClearer.start ({ &preDelayLines[0].buffer, &preDelayLines[1].buffer }, sampleRate, 4.0f);

    // Has to be set first, as reset returns at once on an unprepared object.
    prepared = true;
    reset();
}

void ReverbReference::reset()
{
    if (!prepared)
        return;
    // A clear still in progress is dropped, because all lines are emptied right here.
    lateClearer.stop();
    preDelayClearer.stop();
    snapAfterClear = false;
    // Loads the requested row at once, without a fade. It has to come before snapSmoothers, whose
    // control update reads the row and the line delays.
    setMode (requestedMode());
    for (auto& line : networkLines)
        line.clear();
    for (auto& line : preDelayLines)
        line.clear();
    clearState();
    snapSmoothers();

    // Every generator starts from its seed again, so that the same input after a reset gives
    // the same output.
    for (int i = 0; i < numModulatedLines; ++i)
    {
        auto& m = modulators[i];
        // Each line gets a different seed, so the random parts of the modulation do not move
        // together.
        m.rng = nonZeroSeed ((std::uint32_t) (i + 1) * 0x9E3779B9u);
        // The sines start 30 degrees apart from one line to the next.
        m.sine = std::sin ((float)i * pi / 6.0f);
        m.cosine = std::cos ((float)i * pi / 6.0f);
        const float first = xorshiftBipolar (m.rng); // advances the stream once
        m.randomTarget = first;
        // Target and both filter stages begin at the same value, so the random curve starts at
        // rest instead of sliding up from zero.
        m.randomStage1 = first;
        m.randomStage2 = first;
        m.counter = 0;
    }
    loFiRng = 24301;
}

// Restarts without emptying the long lines in one go. The short states are cleared now, the
// clearers work through the rest during process, and the output stays silent until
// switchModeAfterClear finds both of them done.
void ReverbReference::softReset()
{
    if (!prepared)
        return;
    snapAfterClear = true;
    clearState();
    // Must follow clearState, which sets the gain to 1.
    modeGain = 0.0f;
    lateClearer.restart();
    preDelayClearer.restart();
}

int ReverbReference::requestedMode() const
{
    // Clamped, so a mode of -1 counts as 0. Compared unclamped with the loaded mode, such a value
    // would differ for ever and keep the output fading.
    return std::clamp (params.mode, 0, numReverbModeProfiles - 1);
}

// Covers everything except the pre-delay and network lines, which the callers empty at once or
// leave to the clearers.
void ReverbReference::clearState()
{
    clearShortLines();
    for (int c = 0; c < 2; ++c)
    {
        inputHighPass[c].state = 0.0f;
        inputLowPass[c].state = 0.0f;
        lowShelfSplit[c].state = 0.0f;
        highShelfSplit[c].state = 0.0f;
        earlyTone[c].state = 0.0f;
        lateTone[c].state = 0.0f;
    }
    modeGain = 1.0f;
    inputFade = 1.0f;
    controlCounter = 0;
    tailEnergy = 0.0f;
    holdEnergy = 0.0f;
    holdGain = 0.0f;
    holdIntegral = 0.0f;
    // A negative countdown means that no hold has begun, while zero means that the wait is over
    // and the hold is running.
    holdCountdown = -1.0f;
    fadeDirection = 0;
}

// Also the last step of setMode: filter states and short delays filled under the old row's lengths
// would sound as clicks under the new ones.
void ReverbReference::clearShortLines()
{
    for (int i = 0; i < numNetworkLines; ++i)
    {
        lowSplit[i].state = 0.0f;
        highSplit[i].state = 0.0f;
    }
    clearFrozenReads();
    for (auto& channel : diffusers)
        for (auto& stage : channel)
            stage.line.clear();
    for (auto& line : spreadLines)
        line.clear();
    // Every followed tail comes to the same zero state: keep one.
    loFiTails.resize (1);
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 2; ++s)
        {
            clearStates (loFiPreFilter[c][s]);
            clearStates (loFiTails[0].post[c][s]);
        }
    dcBlocker[0].state = 0.0f;
    dcBlocker[1].state = 0.0f;
    loFiPhase = 0.0f;
    loFiTails[0].held[0] = 0.0f;
    loFiTails[0].held[1] = 0.0f;
    shimmerLine.clear();
    shimmerPhase = 0.0f;
    clearStates (shimmerLowPass);
    shimmerHighPass.state = 0.0f;
    shimmerOut = 0.0f;
}

//==============================================================================
// Mode rows

void ReverbReference::setMode (int mode)
{
    const float sr = (float)sampleRate;
    const float spms = samplesPerMs;

    // 1.
    currentMode = mode;
    profile = &reverbModeProfiles[mode];
    pattern = &patterns[mode];
    // Starts above any real delay, so the first line replaces it.
    minLineDelay = 1.0e9f;
    const auto& row = *profile;

    // 2. Network lines and their damping splits.
    float maxLineDelay = 0.0f;
    for (int i = 0; i < numNetworkLines; ++i)
    {
        // The permutation spreads short and long lines over the indices. p sets the length: with a
        // spread of 4, p = 0 gives half the base length and p = 15 twice, before the detune.
        const int p = fdnLinePermutation[i];
        lineDelay[i] =
            row.fdnBaseMs * std::pow (row.fdnSpread, (float)p * 0.06666667f - 0.5f) * fdnLineDetune[p] * spms;
        minLineDelay = std::min (minLineDelay, lineDelay[i]);
        maxLineDelay = std::max (maxLineDelay, lineDelay[i]);
        lowSplit[i].setCutoff (limitHz (row.lowCrossoverHz, 1.0f, sr), sampleRate);
        highSplit[i].setCutoff (limitHz (row.highCrossoverHz, 1.0f, sr), sampleRate);
    }

    // 3., 4. Diffusers: every stage gets its delay, whatever the count.
    diffuserStageCount = std::clamp (row.diffuserStages, 0, maxDiffuserStages);
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < maxDiffuserStages; ++s)
        {
            auto& stage = diffusers[c][s];
            const float ratio = c == 0 ? allpassLengthRatios[s] : allpassLengthRatiosRight[s];
            const int len = (int)(ratio * row.diffuserMs * spms) + 1;
            // Kept a few slots below the line's capacity and at least 1 sample long.
            stage.delaySamples = len <= stage.line.mask - 3 ? std::max (len, 1) : stage.line.mask - 3;
        }

    // 5. Input filters.
    for (int c = 0; c < 2; ++c)
    {
        inputHighPass[c].setCutoff (limitHz (row.inputHighPassHz, 1.0f, sr), sampleRate);
        inputLowPass[c].setCutoff (limitHz (row.inputLowPassHz, 1.0f, sr), sampleRate);
    }

    // 6. Swell taps.
    if (row.swellMs > 0.0f)
    {
        swellTapCount = maxSwellTaps;
        for (int k = 0; k < maxSwellTaps; ++k)
        {
            // The taps are spaced evenly from 0 up to the full swell time, which tap 7 reaches.
            swellDelay[k] = row.swellMs * spms * ((float)k / 7.0f);
            swellGain[k] = swellTapGains[k];
        }
    }
    else
    {
        // Without a swell, a single tap of gain 1 and no delay lets processSample run the same
        // loop.
        swellTapCount = 1;
        swellDelay[0] = 0.0f;
        swellGain[0] = 1.0f;
    }

    // 7. Spread combs.
    spreadDelay[0] = std::max (1, (int)(row.spreadMs * spms));
    // At least 1, because the comb reads at the delay minus one. The right channel is 13 percent
    // longer, so the two sides do not ring at the same pitch.
    spreadDelay[1] = std::max (1, (int)(row.spreadMs * 1.13f * spms));

    // 8. Lo-fi.
    const bool loFiOn = row.loFiRateHz > 0.0f && row.loFiRateHz < 0.95f * sr;
    // Zero switches the whole lo-fi stage off, which loFiAndOutput tests for. Rates close to the
    // sample rate count as off.
    loFiRate = loFiOn ? row.loFiRateHz / sr : 0.0f;
    // With 8 bits the step is 2^-7, or 0.0078125, which makes 256 steps from -1 to 1. Zero means
    // no quantiser.
    loFiQuantum = row.loFiBits > 0 ? std::pow (2.0f, (float)(1 - row.loFiBits)) : 0.0f;
    const float loFiCutoff =
        limitHz (loFiOn ? std::min (0.42f * row.loFiRateHz, 13000.0f) : 0.45f * sr, 5.0f, sr);
    // The tangent maps the cutoff to the filters' own frequency scale, so it lands where it was
    // asked for.
    const float g = std::tan (pi * loFiCutoff / sr);
    for (int c = 0; c < 2; ++c)
    {
        setButterworthSections (loFiPreFilter[c], g);
        // Each followed tail carries its own output filters, coefficients included, so all of them
        // are set.
        for (auto& tail : loFiTails)
            setButterworthSections (tail.post[c], g);
        dcBlocker[c].setCutoff (std::min (0.49f * sr, 8.0f), sampleRate);
    }

    // 9. Modulators: the phase, the random state and the counters stay.
    for (int i = 0; i < numModulatedLines; ++i)
    {
        auto& m = modulators[i];
        const float rate = (0.6f + 0.0727273f * (float)i) * row.modRateHz;
        const float omega = ((float)i * 0.45695898f + 3.7699115f) * row.modRateHz / sr;
        m.cosStep = std::cos (omega);
        m.sinStep = std::sin (omega);
        m.randomBlend = row.modRandomBlend;
        m.randomCoef = 1.0f - std::exp (-4.0f * pi * rate / sr);
        // Two new targets per cycle: at 1 Hz and 48000 Hz one every 24000 samples. The floor of
        // 0.05 keeps a rate of zero from dividing by zero.
        m.period = std::max (1, (int)(sr / std::max (2.0f * rate, 0.05f)));
    }

    // 10., 11. Step limits of the size and depth smoothers.
    float maxErMs = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < pattern->numTaps; ++j)
            maxErMs = std::max (maxErMs, pattern->delayMs[c][j]);
    // Size multiplies the delays, so dividing 0.2 by the longest of them keeps each read from
    // sliding by more than about 0.2 samples per sample. The factor 1.3 is the early taps' stretch
    // at full depth.
    smoothers[sizeSmoother].maxStep = 0.2f / std::max (std::max (maxLineDelay, 1.3f * maxErMs * spms),
                                                       std::max (row.lateStartMs * spms, 1.0f));
    // Depth moves an early tap by 0.6 * size, at most 1.2 times its delay, and the late start by
    // 25 ms. The sum bounds both, and the added 1 keeps the divisor above zero.
    smoothers[depthSmoother].maxStep = 0.2f / ((1.2f * maxErMs + 25.0f) * spms + 1.0f);

    // 12.
    clearShortLines();
}

void ReverbReference::generateEarlyReflections (const ReverbModeProfile& row,
                                                EarlyReflectionPattern& out) const
{
    // At least one tap, so the divisions by the count below are defined.
    const int n = std::clamp (row.erTaps, 1, maxEarlyTaps);
    const float taps = (float)n;
    out = EarlyReflectionPattern{};
    out.numTaps = n;
    for (int c = 0; c < 2; ++c)
    {
        // The same row gives the same pattern each time. The channel's offset gives the right side
        // a sequence of its own.
        std::uint32_t state =
            nonZeroSeed ((std::uint32_t)row.erSeed * 2654435761u + 1u + 40503u * (std::uint32_t)c);
        float energy = 0.0f;
        for (int j = 0; j < n; ++j)
        {
            const float r = xorshiftUnit (state);
            // Each tap is moved by up to 0.4 of a slot around the slot's middle, so the taps stay
            // in order: tap 3 of 10 lies between 0.31 and 0.39.
            const float t = std::clamp (((float)j + 0.5f + 0.8f * r - 0.4f) / taps, 0.0f, 1.0f);
            const float a = xorshiftUnit (state);
            const float b = xorshiftUnit (state);
            // The draws are made before the switch, whether or not the pattern uses them. Their
            // order is part of the result, as a change would give every mode other reflections.
            const float cDraw = xorshiftUnit (state);
            bool negate = cDraw < 0.5f;
            bool cross = false;
            float g = 1.0f;
            float pos = t;
            switch (row.erPattern)
            {
                case 0:
                    // An exponent below 1 moves the taps towards the end of the spread; the 1.8 in
                    // the next case gathers them at the start.
                    pos = std::pow (t, 0.7f);
                    // The same as (0.6 + 0.4 * a) * (1 - 0.65 * t), a level that falls in a
                    // straight line to 35 percent.
                    g = (0.6f + 0.4f * a) - t * (0.39f + 0.26f * a);
                    cross = b < 0.35f;
                    break;
                case 1:
                    pos = std::pow (t, 1.8f);
                    g = std::exp (-2.5f * t) * (0.6f + 0.4f * a);
                    cross = b < 0.3f;
                    break;
                case 2:
                    g = std::exp (-2.0f * t) * (0.7f + 0.3f * a);
                    cross = b < 0.5f;
                    break;
                case 3:
                    pos = std::pow (t, 0.8f);
                    // Half an arch: the angle runs from 0.47 to about 2.98, so the level rises,
                    // peaks near t = 0.44 and falls almost to zero.
                    g = std::sin (2.5132742f * t + 0.47123894f) * (0.6f + 0.4f * a);
                    cross = b < 0.4f;
                    break;
                case 4:
                    pos = std::clamp (((float)j + 0.5f + 0.4f * (a - 0.5f)) / taps, 0.0f, 1.0f);
                    g = std::exp (-1.2f * pos) * (b + 1.0f) * 0.5f;
                    // Alternates between the sides from tap to tap, with the two outputs taking
                    // opposite sides.
                    cross = (j + c) % 2 == 1;
                    break;
                case 5:
                    // Positions are drawn freely here, so the taps of this pattern are not in
                    // order of time.
                    pos = a;
                    g = 0.7f * b + 0.3f;
                    cross = xorshiftUnit (state) < 0.5f;
                    break;
                case 6:
                    // Regular echoes, the right ones 0.15 of a gap later. A single tap would
                    // divide by zero, hence the test; the last right tap passes 1 and is clamped
                    // below.
                    pos = n > 1 ? ((float)j + 0.15f * (float)c) / (taps - 1.0f) : 0.0f;
                    g = std::pow (0.88f, (float)j);
                    cross = j % 2 == 1;
                    negate = false;
                    break;
                default:
                    break;
            }
            out.delayMs[c][j] = row.erStartMs + row.erSpreadMs * std::clamp (pos, 0.0f, 1.0f);
            out.gain[c][j] = negate ? -g : g;
            out.source[c][j] = cross ? 1 - c : c;
            energy += g * g;
        }
        // Brings each channel to unit energy, so the tap count does not set the level: four taps
        // of gain 1 become 0.5 each. The floor keeps the division defined when all gains are near
        // zero.
        const float norm = 1.0f / std::sqrt (std::max (energy, 1.0e-6f));
        for (int j = 0; j < n; ++j)
            out.gain[c][j] *= norm;
    }
}

//==============================================================================
// Control

void ReverbReference::updateTargets()
{
    smoothers[preDelaySmoother].target = clampOrLow (params.preDelayMs, 0.0f, 500.0f) * samplesPerMs;
    // Maps 0 .. 1 to 0.5 .. 2 in octaves, with 0.5 giving the original length.
    smoothers[sizeSmoother].target = std::exp2 (2.0f * clampOrLow (params.size, 0.0f, 1.0f) - 1.0f);
    smoothers[depthSmoother].target = clampOrLow (params.depth, 0.0f, 1.0f);
    // Smoothed as a logarithm, so the time glides by equal ratios; updateControl takes the
    // exponential again.
    smoothers[decaySmoother].target = std::log (clampOrLow (params.timeSeconds, 0.2f, 75.0f));
    smoothers[freezeSmoother].target = params.freeze ? 1.0f : 0.0f;
    smoothers[lowColorSmoother].target = clampOrLow (params.lowColor, -1.0f, 1.0f);
    smoothers[highColorSmoother].target = clampOrLow (params.highColor, -1.0f, 1.0f);
    smoothers[diffusionSmoother].target = clampOrLow (params.diffusion, 0.0f, 1.0f);
    smoothers[modulationSmoother].target = clampOrLow (params.modulation, 0.0f, 1.0f);
}

// The order matters: new targets, then the jump to them, then the gains computed from the values
// reached.
void ReverbReference::snapSmoothers()
{
    updateTargets();
    for (auto& s : smoothers)
        s.snap();
    updateControl();
}

void ReverbReference::updateControl()
{
    const float sr = (float)sampleRate;
    const float spms = samplesPerMs;
    const auto& row = *profile;
    const float T = std::exp (smoothers[decaySmoother].current) * row.decayScale;
    const float f = smoothers[freezeSmoother].current;
    const float size = smoothers[sizeSmoother].current;
    const float depth = smoothers[depthSmoother].current;
    const float lowC = smoothers[lowColorSmoother].current;
    const float highC = smoothers[highColorSmoother].current;
    const float diffusion = smoothers[diffusionSmoother].current;
    const float modulation = smoothers[modulationSmoother].current;

    // 1. ln(0.001): a 60 dB decay in T; a full freeze stops it.
    const float k = -6.9077554f / (sr * T) * (1.0f - f);

    // 2. Band factors.
    const float L = std::clamp (std::exp2 (lowC) * row.lowDecay, 0.1f, 4.0f);
    // Both factors are kept above zero, as the loop gains below divide by them.
    const float H = std::clamp (std::exp2 (1.2f * highC) * row.highDecay, 0.05f, 2.0f);

    // 3. The hold, and the frozen reads that it starts.
    updateFreezeHold (f, size);
    // Comes after the hold, whose countdown it reads. Both come before the loop gains, which use
    // the hold's correction.
    updateFrozenReads (f, size);

    // 4. Loop gains.
    for (int i = 0; i < numNetworkLines; ++i)
    {
        const float len = size * lineDelay[i] + 1.0f;
        // One pass through a line has to lose its share of the decay. At 48000 Hz and T = 2 s, a
        // line of 4800 samples gets exp (-0.345), about 0.708: 3 dB in 0.1 s, so 60 dB in 2 s.
        lineGain[i] = std::exp (len * (k + holdGain / sr));
        // Multiplied by the line gain this makes exp (len * k / L), a decay time of L * T for the
        // band. The factor is 1 when L is 1.
        lowFactor[i] = std::exp (len * k * (1.0f / L - 1.0f));
        highFactor[i] = std::exp (len * k * (1.0f / H - 1.0f));
    }

    // 5. Shimmer send.
    shimmerSend = (1.0f - f) * row.shimmer;
    // Takes from the feedback the energy that the shimmer adds: a send of 0.6 leaves 0.8, and the
    // squares add up to 1. The send must therefore not exceed 1.
    feedbackScale = std::sqrt (1.0f - shimmerSend * shimmerSend);

    // 6. Tone.
    const float toneHz = limitHz (20000.0f * std::pow (0.2f, depth), 1.0f, sr);
    for (int c = 0; c < 2; ++c)
    {
        earlyTone[c].setCutoff (toneHz, sampleRate);
        lateTone[c].setCutoff (toneHz, sampleRate);
    }

    // 7. to 10.
    allpassGain = std::min (2.0f * row.diffusionScale * diffusion, 0.85f);
    // Depth shifts the balance: the early gain runs from 2^0.8 at depth 0 to 2^-0.8 at depth 1,
    // the late gain the other way with half the exponent. At 0.5 both factors are 1.
    earlyGain = std::exp2 ((0.5f - depth) * 1.6f) * row.erLevel * row.outputLevel;
    lateGain = std::exp2 ((depth - 0.5f) * 0.8f) * row.outputLevel;
    // A long decay piles up more energy in the network, so its input is turned down: about 0.165
    // at T = 10 s against nearly 0.35 for very short times.
    networkInputGain = 0.35f / std::sqrt (0.35f * T + 1.0f);
    // Limited to 0.45 of the shortest line, so the modulation cannot swing a read past the write
    // position.
    modDepthSamples = std::min (2.0f * spms * row.modDepthMs * modulation, 0.45f * minLineDelay * size);

    // 11. Back onto the unit circle.
    for (auto& m : modulators)
    {
        // Rounding slowly changes the length of the rotating pair. This approximates 1 / sqrt of
        // its squared length without a root: for 1.002 it gives 0.999.
        const float g = 1.5f - 0.5f * (m.sine * m.sine + m.cosine * m.cosine);
        m.sine *= g;
        m.cosine *= g;
    }
}

// Keeps a frozen tail at its level. Below a freeze of 0.999 it is off; then it waits for sound
// still on its way to arrive; after that it steers the loop gain towards the energy found at the
// end of the wait.
void ReverbReference::updateFreezeHold (float freeze, float size)
{
    const float sr = (float)sampleRate;
    if (freeze < 0.999f)
    {
        holdCountdown = -1.0f;
        holdGain = 0.0f;
        holdIntegral = 0.0f;
        return;
    }
    if (holdCountdown < 0.0f)
    {
        holdReference = 0.0f;
        // The longest way through the pre-delay to the network, plus 0.6 s for the energy average
        // to settle.
        holdCountdown = (size * profile->lateStartMs + 25.0f + profile->swellMs) * samplesPerMs +
                        smoothers[preDelaySmoother].current + 0.6f * sr + 1.0f;
    }
    if (holdCountdown > 0.0f)
    {
        holdCountdown = std::max (holdCountdown - (float)controlInterval, 0.0f);
        // Overwritten on each update of the wait, so the value from the last one stays as the
        // level to hold.
        holdReference = tailEnergy;
        holdEnergy = tailEnergy;
        return;
    }
    // The controller works on the tail's energy over 2 s.
    holdEnergy = flushTiny (holdEnergy + (tailEnergy - holdEnergy) * holdEnergyCoefficient);
    // A near-silent tail gives no usable ratio, and the division and logarithm need positive
    // values. The correction then stays as it was.
    if (holdReference >= 1.0e-12f && holdEnergy >= 1.0e-15f)
    {
        // The half turns an energy ratio into one of amplitude: energy down to a quarter gives 0.5
        // * ln 4, about 0.69.
        const float r = 0.5f * std::log (holdReference / holdEnergy);
        // Grows by a quarter of the error per second. The limits are uneven on purpose of the
        // loop: the gain may rise by only 0.05 a second in natural-log units but fall by 0.5, so a
        // held tail cannot run away quickly.
        holdIntegral = std::clamp (holdIntegral + r * 4.0f / sr, -0.5f, 0.05f);
        holdGain = std::clamp (holdIntegral + r, -0.5f, 0.05f);
    }
}

void ReverbReference::updateFrozenReads (float freeze, float size)
{
    // While the hold runs, the reads cross over into the allpass reads in 100 ms; after it, back.
    const float sr = (float)sampleRate;
    // At 48000 Hz this is 16 / 4800, so 300 control updates make the whole cross-over.
    const float step = (float)controlInterval / (0.1f * sr);
    if (freeze >= 0.999f && holdCountdown == 0.0f)
        frozenBlend = std::min (frozenBlend + step, 1.0f);
    else if (frozenBlend > 0.0f)
    {
        // The clamp makes the blend end at exactly zero, which the next test relies on. The states
        // are then cleared, and a later freeze starts its high-pass schedule again.
        frozenBlend = std::max (frozenBlend - step, 0.0f);
        if (frozenBlend == 0.0f)
            clearFrozenReads();
    }
    // Held fully frozen, the bands do not decay: the splits rest and start again from zero.
    const bool wasDamped = damped;
    damped = !(freeze == 1.0f && frozenBlend > 0.0f);
    // Done only on the change from damped to undamped. While undamped, processSample does not run
    // the splits.
    if (wasDamped && !damped)
        for (int i = 0; i < numNetworkLines; ++i)
            lowSplit[i].state = highSplit[i].state = 0.0f;
    if (frozenBlend == 0.0f)
        return;

    // readFrozen does not flush these integrators at each sample, so tiny values are removed here
    // once per control update.
    for (auto& line : guard)
        for (auto& f : line)
            f.ic1 = flushTiny (f.ic1), f.ic2 = flushTiny (f.ic2);

    // The high-pass: a 4th-order inverse Chebyshev response, its stopband edge at 20 Hz, where
    // every pass takes the share that makes 2 dB a second for the first 30 s, then 0.5 dB.
    const bool clearing = frozenControlUpdates * controlInterval < 30.0 * sampleRate;
    // Stops counting once the first 30 s are over: 90000 updates at 48000 Hz.
    frozenControlUpdates += clearing ? 1 : 0;
    double meanLength = 0.0;
    for (int i = 0; i < numNetworkLines; ++i)
        meanLength += (size * lineDelay[i] + 1.0f) / 16.0;
    // The loss per second times the average time of one pass. A mean length of 4800 samples at
    // 48000 Hz takes 0.1 s, so each pass gets 0.2 dB at first.
    const double lossDb = (clearing ? 2.0 : 0.5) * meanLength / sampleRate;
    // The decibels as a share of power: 0.2 dB is a loss of about 0.045. From it epsilon is about
    // 4.6, which sets how deep the filter's stopband is.
    const double loss = 1.0 - std::pow (10.0, -lossDb / 10.0);
    const double epsilon = std::sqrt (1.0 / loss - 1.0);
    const double a = std::asinh (1.0 / epsilon) / 4.0;
    const double edge = std::tan (3.14159265358979323846 * 20.0 / sampleRate);
    for (int s = 0; s < guardSections; ++s)
    {
        // Low-pass prototype: poles at the reciprocals of a Chebyshev filter's, zeros at
        // 1 / cos theta; the high-pass takes s to edge / s.
        const double theta = (2 * s + 1) * 3.14159265358979323846 / 8.0;
        const double sigma = std::sinh (a) * std::sin (theta), omega = std::cosh (a) * std::cos (theta);
        const double magnitude = std::sqrt (sigma * sigma + omega * omega);
        // Section frequency and damping follow from the pole: its distance from the origin scales
        // the edge, and twice its real part over that distance is the damping.
        guardG[s] = (float)(edge * magnitude);
        guardK[s] = (float)(2.0 * sigma / magnitude);
        const double zero = std::cos (theta) / magnitude;
        // The section's zero lies at this fraction of its own frequency. What is stored is the
        // share of the low output to remove, so that the zero's square is left.
        guardLowLoss[s] = (float)(1.0 - zero * zero);
    }
}

void ReverbReference::clearFrozenReads()
{
    frozenBlend = 0.0f;
    damped = true;
    frozenControlUpdates = 0;
    for (int i = 0; i < numNetworkLines; ++i)
    {
        allpassState[i] = 0.0f;
        for (auto& f : guard[i])
            f = {};
    }
}

float ReverbReference::readFrozen (int line, float delay)
{
    auto& l = networkLines[line];
    // Without a frozen share the plain read is the result, and the allpass and guard states rest.
    if (!(frozenBlend > 0.0f))
        return l.readCubic (delay);

    // A first-order allpass from the slot at or one newer than the read, its delay beyond that
    // slot within 0.1 .. 1.1 samples.
    const int whole = (int)delay;
    const float t = delay - (float)whole;
    // A fraction near zero would bring the coefficient near 1 and make the allpass ring for long.
    // At 10.05 the base is therefore slot 9 with 1.05 beyond it, and the coefficient is about
    // -0.024; at 10.5 it is slot 10, 0.5 and 1/3.
    const bool newerBase = t < 0.1f;
    const float base = l.read (newerBase ? whole - 1 : whole);
    const float older = l.read (newerBase ? whole : whole + 1);
    const float beyond = newerBase ? t + 1.0f : t;
    const float coefficient = (1.0f - beyond) / (1.0f + beyond);
    const float allpass = flushTiny (older + coefficient * (base - allpassState[line]));
    // Kept for the line's next read. A line must thus be read exactly once per sample.
    allpassState[line] = allpass;

    // Two state-variable sections, each with the zeros its low-pass share sets.
    float x = allpass;
    for (int s = 0; s < guardSections; ++s)
    {
        auto& f = guard[line][s];
        const float g = guardG[s], k = guardK[s];
        // Solves the section for its new band value directly, so no delay enters its inner loop.
        const float band = (f.ic1 + g * (x - f.ic2)) / (1.0f + g * (g + k));
        const float low = f.ic2 + g * band;
        f.ic1 = 2.0f * band - f.ic1;
        f.ic2 = 2.0f * low - f.ic2;
        // Subtracting the whole low output would leave a plain high-pass. Taking only the stored
        // share keeps some low signal in, which creates the zero in the stopband.
        x = x - k * band - guardLowLoss[s] * low;
    }
    if (frozenBlend >= 1.0f)
        return x;
    // During the cross-over both reads are needed; at a full blend the function has already
    // returned.
    const float plain = l.readCubic (delay);
    return plain + frozenBlend * (x - plain);
}

// Moves both clears on by the samples from start to end. While one is still running it writes
// silence there and returns false; once both are done it loads the requested mode and returns
// true, and the caller goes on with the sample at start.
bool ReverbReference::switchModeAfterClear (float* left, float* right, int start, int end)
{
    preDelayClearer.step (end - start);
    lateClearer.step (end - start);
    if (!preDelayClearer.active && !lateClearer.active)
    {
        setMode (requestedMode());
        if (snapAfterClear)
        {
            snapSmoothers();
            snapAfterClear = false;
        }
        fadeDirection = 1;
        modeGain = 0.0f;
        inputFade = 0.0f;
        // Makes the next processSample run its control update first, so no sample is computed with
        // the old mode's gains.
        controlCounter = controlInterval;
        return true;
    }
    for (int n = start; n < end; ++n)
    {
        // When the pre-delay is not being cleared, as in a mode change, input goes on being
        // recorded, so the new mode starts with the recent past in its pre-delay.
        if (!preDelayClearer.active)
            processInput (left[n], right[n], smoothers[lowColorSmoother].current,
                          smoothers[highColorSmoother].current, smoothers[freezeSmoother].current);
        left[n] = 0.0f;
        right[n] = 0.0f;
    }
    return false;
}

//==============================================================================
// Signal path

void ReverbReference::process (float* left, float* right, int numSamples)
{
    if (!prepared || left == nullptr || right == nullptr)
        return;
    updateTargets();
    if (lateClearer.active || preDelayClearer.active)
        if (!switchModeAfterClear (left, right, 0, numSamples))
            return;

    for (int n = 0; n < numSamples; ++n)
    {
        // 1. Mode fade and clear.
        if (requestedMode() != currentMode && fadeDirection != -1)
            fadeDirection = -1;
        if (fadeDirection != 0)
        {
            // A fade-out runs to its end even if the old mode is chosen again on the way; the mode
            // requested when the clear is done is the one loaded.
            modeGain += (float)fadeDirection * modeFadeStep;
            if (!(modeGain > 0.0f))
            {
                modeGain = 0.0f;
                // Only the network is cleared for a mode change. The pre-delay holds input that
                // does not depend on the network and is kept.
                lateClearer.restart();
            }
            else if (modeGain >= 1.0f)
            {
                modeGain = 1.0f;
                fadeDirection = 0;
            }
        }
        // The rest of the block counts towards the clear. If that is enough to finish it, sample n
        // is already processed in the new mode.
        if (lateClearer.active || preDelayClearer.active)
            if (!switchModeAfterClear (left, right, n, numSamples))
                return;

        processSample (left[n], right[n], n);
    }
}

void ReverbReference::processInput (float inLeft, float inRight, float lowColor, float highColor,
                                    float freeze)
{
    // A NaN or an infinity would stay in the recursive filters for good, so it enters as silence.
    const float in[2] = { std::isfinite (inLeft) ? inLeft : 0.0f, std::isfinite (inRight) ? inRight : 0.0f };
    for (int c = 0; c < 2; ++c)
    {
        const float x = in[c];
        // The high-pass is the input minus its low-pass.
        const float h = x - inputHighPass[c].process (x);
        const float b = inputLowPass[c].process (h);
        const float low = lowShelfSplit[c].process (b);
        const float high = b - highShelfSplit[c].process (b);
        // A color of 1 adds half of its band and -1 takes half away, so a band is scaled between
        // 0.5 and 1.5. As freeze rises, new input fades out of the line.
        preDelayLines[c].write (
            flushTiny ((b + 0.5f * lowColor * low + 0.5f * highColor * high) * (1.0f - freeze)));
    }
}

void ReverbReference::processSample (float& left, float& right, int indexInBlock)
{
    const auto& row = *profile;

    // 2. Control update, on the smoother values of the previous sample.
    if (++controlCounter >= controlInterval)
    {
        controlCounter = 0;
        updateControl();
    }

    // 3. Smoothers.
    const float P = smoothers[preDelaySmoother].next();
    const float S = smoothers[sizeSmoother].next();
    const float D = smoothers[depthSmoother].next();
    const float F = smoothers[freezeSmoother].next();
    const float lowC = smoothers[lowColorSmoother].next();
    const float highC = smoothers[highColorSmoother].next();
    // These three are read only as current values in updateControl, but they must advance at every
    // sample to keep their timing.
    smoothers[diffusionSmoother].next();
    smoothers[modulationSmoother].next();
    smoothers[decaySmoother].next();

    // 4., 5. Input stage and the network input's fade.
    processInput (left, right, lowC, highC, F);
    inputFade = std::min (inputFade + modeFadeStep, 1.0f);

    // 6. Early reflections and the diffused late input.
    float early[2], d[2];
    for (int c = 0; c < 2; ++c)
    {
        // The reflections spread out with depth, from 0.7 to 1.3 times their delay, and with size.
        const float erScale = (0.7f + 0.6f * D) * S * samplesPerMs;
        float er = 0.0f;
        for (int j = 0; j < pattern->numTaps; ++j)
            er += pattern->gain[c][j] *
                  preDelayLines[pattern->source[c][j]].readLinear (erScale * pattern->delayMs[c][j] + P);
        const float lateStart = (S * row.lateStartMs + 25.0f * D) * samplesPerMs + P;
        float swell = 0.0f;
        for (int k = 0; k < swellTapCount; ++k)
            swell += swellGain[k] * preDelayLines[c].readLinear (lateStart + swellDelay[k]);
        const float lateIn = row.erToLate * er + swell;
        early[c] = earlyTone[c].process (er);
        // The fade acts on the network's input alone; the early reflections do not pass through
        // it.
        float x = lateTone[c].process (lateIn) * inputFade;
        for (int s = 0; s < diffuserStageCount; ++s)
            x = diffusers[c][s].process (x, allpassGain);
        d[c] = x;
    }

    // 7. Network read and three-band damping.
    float y[numNetworkLines], v[numNetworkLines];
    float sumL = 0.0f, sumR = 0.0f;
    for (int i = 0; i < numNetworkLines; ++i)
    {
        float delay = S * lineDelay[i];
        // Only the first lines are modulated; the others are read at a steady delay.
        if (i < numModulatedLines)
            delay += modulators[i].next() * modDepthSamples;
        y[i] = readFrozen (i, delay);
        sumL += y[i] * fdnOutputSignsLeft[i];
        sumR += y[i] * fdnOutputSignsRight[i];
        if (!damped)
        {
            v[i] = lineGain[i] * y[i];
            continue;
        }
        const float lo = lowSplit[i].process (y[i]);
        const float hi = highSplit[i].process (y[i]);
        // The three bands add up to the line's output, so with both factors at 1 only the line
        // gain remains.
        v[i] = lineGain[i] * (lowFactor[i] * lo + (hi - lo) + highFactor[i] * (y[i] - hi));
    }

    // 8., 9.
    tailEnergy =
        flushTiny (tailEnergy + ((sumL * sumL + sumR * sumR) * 0.0625f - tailEnergy) * energyCoefficient);
    const float lateL = 0.25f * sumL;
    const float lateR = 0.25f * sumR;

    // 10. Feedback matrix.
    if (row.hadamardMatrix != 0)
        hadamard16 (v);
    else
    {
        // A reflection that takes 2 / 16 of the sum from each line and keeps the energy: sixteen
        // ones have the sum 16 and all become -1.
        float sum = 0.0f;
        for (float x : v)
            sum += x;
        for (auto& x : v)
            x -= 0.125f * sum;
    }

    // 11. Network write.
    for (int i = 0; i < numNetworkLines; ++i)
    {
        // Even lines take the left input and odd ones the right. The shimmer is the value from the
        // previous sample, as the new one is computed further down.
        float w = v[i] * feedbackScale + d[i % 2] * networkInputGain * fdnInputSigns[i] +
                  shimmerSend * shimmerOut * shimmerInputSigns[i];
        w = w < -64.0f ? -64.0f : (w > 64.0f ? 64.0f : w);
        networkLines[i].write (flushTiny (w));
    }

    // 12. Shimmer: two crossfaded heads an octave up.
    if (row.shimmer > 0.0f)
    {
        // Low-passed before the pitch is raised: the cutoff is at most 0.2 of the rate, so an
        // octave up it is still below half the rate.
        shimmerLine.write (shimmerLowPass.processSample ((lateL + lateR) * 0.5f).low);
        shimmerPhase += shimmerPhaseStep;
        if (shimmerPhase >= 1.0f)
            shimmerPhase -= 1.0f;
        const float p2 = shimmerPhase >= 0.5f ? shimmerPhase - 0.5f : shimmerPhase + 0.5f;
        // The delay shrinks by one sample per sample while the line is written at normal speed, so
        // the head covers two samples at a time: an octave up.
        const float a = shimmerLine.readLinear ((1.0f - shimmerPhase) * shimmerWindow + 1.0f);
        const float b = shimmerLine.readLinear ((1.0f - p2) * shimmerWindow + 1.0f);
        // Each head jumps back when its phase wraps. At phase 0 the first head has weight 0, and
        // at 0.5, where the second one jumps, the second has weight 0.
        const float fade = std::abs (2.0f * shimmerPhase - 1.0f);
        const float o = a * (1.0f - fade) + b * fade;
        shimmerOut = flushTiny (o - shimmerHighPass.process (o));
    }

    // 13. Output sum.
    float out[2] = { lateGain * lateL + earlyGain * early[0], lateGain * lateR + earlyGain * early[1] };

    // 14. Spread combs.
    if (row.spreadFeedback > 0.0f)
    {
        const float g = row.spreadFeedback;
        for (int c = 0; c < 2; ++c)
        {
            // The read comes before the write, so slot 0 is still the previous sample and the
            // delay is one less here.
            const float delayed = spreadLines[c].read (spreadDelay[c] - 1);
            const float w = flushTiny (g * delayed + out[c]);
            spreadLines[c].write (w);
            // The comb raises the average energy by 1 / (1 - g * g), and this root takes it back:
            // 0.8 for g = 0.6.
            out[c] = w * std::sqrt (1.0f - g * g);
        }
    }

    // 15., 16.
    loFiAndOutput (out, left, right, indexInBlock);
}

void ReverbReference::loFiAndOutput (const float (&out)[2], float& left, float& right, int indexInBlock)
{
    // 16. Mid/side and the mode fade.
    const float sideGain = profile->sideGain;
    auto finish = [&] (const float (&pair)[2], float& l, float& r)
    {
        // sideGain sets the width: 0 leaves both channels with the mid signal, and 1 gives back
        // the pair as it came.
        const float mid = (pair[0] + pair[1]) * 0.5f;
        const float side = (pair[0] - pair[1]) * 0.5f * sideGain;
        l = flushTiny ((mid + side) * modeGain);
        r = flushTiny ((mid - side) * modeGain);
    };
    if (!(loFiRate > 0.0f))
    {
        finish (out, left, right);
        return;
    }

    // 15. Lo-fi: a jittered sample-and-hold between two 4th-order low-passes.
    loFiPhase += (0.7f + 0.6f * xorshiftUnit (loFiRng)) * loFiRate;
    // The phase advances by 0.7 to 1.3 times the rate, so samples are taken at uneven distances
    // but at the set rate on average. The draw is made whether or not a hold follows.
    const bool hold = loFiPhase >= 1.0f;
    if (hold)
        loFiPhase -= 1.0f;

    const bool followTies = tieReference[0] != nullptr && tieReference[1] != nullptr;
    float candidates[2][2]{};
    int numCandidates[2] = { 1, 1 };
    for (int c = 0; c < 2; ++c)
    {
        // The filters must run at every sample, although their output is used only on a hold.
        const float x = lowPass (loFiPreFilter[c], out[c] - dcBlocker[c].process (out[c]));
        if (!hold)
            continue;
        if (!(loFiQuantum > 0.0f))
        {
            candidates[c][0] = x;
            continue;
        }
        // With a quantum of 0.25, x = 0.375 is 1.5 steps: rounding gives 2, or 0.5, and the second
        // candidate is 1 step, or 0.25.
        const float steps = x / loFiQuantum;
        candidates[c][0] = std::round (steps) * loFiQuantum; // halves away from zero
        const float below = std::floor (steps);
        if (followTies && std::abs (steps - (below + 0.5f)) * loFiQuantum <= quantiserTieBand)
        {
            // Takes the neighbour that round did not choose. At -1.5 steps, round and floor both
            // give -2, so the other one is -1.
            candidates[c][1] = (std::round (steps) == below ? below + 1.0f : below) * loFiQuantum;
            numCandidates[c] = 2;
        }
    }

    // One possible continuation: the tail after this sample, the output it gives and its distance
    // from the reference.
    struct Outcome
    {
        LoFiTail tail;
        float left, right, miss;
    };
    std::vector<Outcome> outcomes;
    for (const auto& tail : loFiTails)
        for (int a = 0; a < numCandidates[0]; ++a)
            for (int b = 0; b < numCandidates[1]; ++b)
            {
                Outcome o{ tail, 0.0f, 0.0f, 0.0f };
                if (hold)
                {
                    o.tail.held[0] = candidates[0][a];
                    o.tail.held[1] = candidates[1][b];
                    // a and b are 1 where the second candidate was taken, so up to two steps are
                    // counted per held sample.
                    o.tail.stepsTaken += a + b;
                }
                float filtered[2];
                for (int c = 0; c < 2; ++c)
                    filtered[c] = lowPass (o.tail.post[c], o.tail.held[c]);
                finish (filtered, o.left, o.right);
                // Without a reference the miss stays 0; there is then one candidate per channel,
                // so no tail branches.
                if (followTies)
                    o.miss = std::max (std::abs (o.left - tieReference[0][indexInBlock]),
                                       std::abs (o.right - tieReference[1][indexInBlock]));
                outcomes.push_back (o);
            }

    // Best match first; keep every outcome that still matches, or the best one when none does.
    std::stable_sort (outcomes.begin(), outcomes.end(),
                      [] (const Outcome& a, const Outcome& b) { return a.miss < b.miss; });
    loFiTails.clear();
    for (const auto& o : outcomes)
    {
        // The list is sorted, so the first outcome beyond the tolerance ends the loop. The best
        // one goes in whatever its miss, which keeps at least one tail for the next sample.
        if (!loFiTails.empty() && (o.miss > tieTolerance || (int)loFiTails.size() >= maxLoFiTails))
            break;
        // Tails whose states have come together again are one tail.
        const bool same =
            std::any_of (loFiTails.begin(), loFiTails.end(),
                         [&] (const LoFiTail& t)
                         {
                             for (int c = 0; c < 2; ++c)
                             {
                                 // The held values must be equal, as they go on feeding the
                                 // filters; the filter states may differ by a rounding.
                                 if (t.held[c] != o.tail.held[c])
                                     return false;
                                 for (int s = 0; s < 2; ++s)
                                     if (std::abs (t.post[c][s].ic1 - o.tail.post[c][s].ic1) > 1.0e-9f ||
                                         std::abs (t.post[c][s].ic2 - o.tail.post[c][s].ic2) > 1.0e-9f)
                                         return false;
                             }
                             return true;
                         });
        if (!same)
            loFiTails.push_back (o.tail);
    }
    // The output is that of the best match. There is at least one outcome, since there is at least
    // one tail and one candidate per channel.
    left = outcomes.front().left;
    right = outcomes.front().right;
}
} // namespace talvex::test
