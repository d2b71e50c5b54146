/*
 * Turns a stereo input, in place, into the wet output of a reverb: early reflections plus a late
 * tail from a feedback network of 16 delay lines. process cuts each block into short chunks that
 * end at a control update, at the chunk limit, or where a clear begins. processInputChunk filters
 * the input into the pre-delay lines, and renderChunk reads taps from them, diffuses the late
 * part, runs readLines and feedLines, then applies the output stages. Smoothers glide the
 * parameters per sample, while updateControl turns their current values into gains at intervals.
 * prepare must run first because it sizes the buffers; a mode change fades out, clears the network
 * over several calls and fades back in. The SSE2 and scalar paths share the same state, so a
 * change to one needs the same change in the other.
 */
#include "engines/ReverbEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#ifndef TALVEX_REVERB_SSE2
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
// A build that defines this macro itself keeps its value, because of the #ifndef above. Defining
// it as 0 selects the scalar paths on x86-64 too.
#define TALVEX_REVERB_SSE2 1
#else
#define TALVEX_REVERB_SSE2 0
#endif
#endif
#if TALVEX_REVERB_SSE2
#include "engines/SimdKernels.h"
#endif

namespace talvex
{
namespace
{
    constexpr float pi = 3.14159265358979f;
    // The natural logarithm of 0.001, that is a fall of 60 dB. updateControl divides it by a decay
    // time in samples to get the loss per sample.
    constexpr float lnOneThousandth = -6.9077554f;

    // Clamps with NaN going to the lower bound, which std::clamp would pass through.
    float clampOrLow (float v, float lo, float hi) noexcept
    {
        // A comparison with NaN is false, so NaN takes the outer else branch and gives lo. With
        // the range 0 to 1, 1.5 gives 1, and both -3 and NaN give 0.
        return v >= lo ? (v <= hi ? v : hi) : lo;
    }

    // A frequency kept between a floor and just below Nyquist.
    float limitHz (float hz, float floorHz, float sampleRate) noexcept
    {
        // At 48 kHz the ceiling is 23520 Hz. Staying below half the sample rate keeps the tangent
        // in setMode finite and positive.
        const float ceiling = 0.49f * sampleRate;
        return hz > ceiling ? ceiling : std::max (hz, floorHz);
    }

    // Gives two filter sections one shared g and a different k each, so that in series they act as
    // one steeper low pass. The divisions happen here, once per mode, and not per sample. The
    // integrator states are left alone.
    void setLowPassSections (StateVariableFilter (&sections)[2], float g) noexcept
    {
        const float k[2] = { 1.8477458f, 0.76534516f };
        for (int s = 0; s < 2; ++s)
        {
            auto& f = sections[s];
            f.g = g;
            f.k = k[s];
            // With g = 1 and the first k this is 1 / (1 + 2.8477) = 0.26; a2 and a3 then equal a1.
            // The denominator stays above 1 while g is positive.
            f.a1 = 1.0f / (1.0f + g * (g + f.k));
            f.a2 = g * f.a1;
            f.a3 = g * f.a2;
        }
    }

#if !TALVEX_REVERB_SSE2
    float lowPassCascade (StateVariableFilter (&sections)[2], float x) noexcept
    {
        // Only the low output of each section is passed on, the first section feeding the second.
        // The lowPass lambda in processLoFi does the same for four lanes.
        return sections[1].processSample (sections[0].processSample (x).low).low;
    }
#endif

    void clearStates (StateVariableFilter& f) noexcept
    {
        f.ic1 = f.ic2 = 0.0f;
    }

    // Gives the smallest power of two not below the request: 5 gives 8, 8 gives 8, and 1 or less
    // gives 1. Sizes of this kind let an index wrap with a bit mask.
    int powerOfTwoAtLeast (int required) noexcept
    {
        int size = 1;
        while (size < required)
            size *= 2;
        return size;
    }

    constexpr int lineStagger = 80; // floats: five cache lines
    // Each line keeps copies of its last two samples before its start and of its first after its
    // end, so that a cubic read never wraps.
    constexpr int lineGuard = 2;

#if !TALVEX_REVERB_SSE2
    // std::round without the library call and without branches: to the nearest whole number,
    // halves away from zero (exact below 2^31; the quantiser never sees more).
    inline float roundHalfAway (float x) noexcept
    {
        const float limited = x >= -1.0e9f ? (x <= 1.0e9f ? x : 1.0e9f) : -1.0e9f; // NaN too
        // The limit above matters here: converting a float outside the range of int is undefined.
        // The cast cuts toward zero, so the rest keeps the sign of x.
        const float whole = (float)(int)limited;
        const float rest = limited - whole;
        // 2.5 splits into 2 and 0.5 and gives 3; -2.5 splits into -2 and -0.5 and gives -3; 2.4
        // stays 2.
        return whole + (rest >= 0.5f ? 1.0f : 0.0f) - (rest <= -0.5f ? 1.0f : 0.0f);
    }
#endif

#if TALVEX_REVERB_SSE2
    // flushTiny on four values.
    inline __m128 flushTiny4 (__m128 x) noexcept
    {
        // Clearing the sign bit gives the magnitude. NaN fails the comparison below, so its mask
        // is zero and it also becomes 0; an infinity passes through.
        const __m128 magnitude = _mm_and_ps (x, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
        return _mm_and_ps (x, _mm_cmpge_ps (magnitude, _mm_set1_ps (1.0e-20f)));
    }

    inline float horizontalSum (__m128 x) noexcept
    {
        // Adds lanes as (0 + 1) + (2 + 3). The scalar readLines joins its four partial sums in
        // this same order, and float sums depend on the order.
        const __m128 pairs = _mm_add_ps (x, _mm_shuffle_ps (x, x, _MM_SHUFFLE (2, 3, 0, 1)));
        return _mm_cvtss_f32 (_mm_add_ss (pairs, _mm_movehl_ps (pairs, pairs)));
    }
#endif
} // namespace

// Applies a 16-point Hadamard transform in place by four rounds of sums and differences, at
// distances 1, 2, 4 and 8. The result mixes every line into every other without changing the total
// energy.
void hadamard16 (float* v) noexcept
{
    for (int h = 1; h < 16; h *= 2)
        for (int i = 0; i < 16; i += 2 * h)
            for (int j = i; j < i + h; ++j)
            {
                const float a = v[j];
                const float b = v[j + h];
                v[j] = a + b;
                v[j + h] = a - b;
            }
    // A quarter is 1 / sqrt (16), which makes the transform keep energy. A single 1 at the input
    // becomes sixteen values of ±0.25, whose squares add up to 1. Without it each pass round the
    // loop would be 4 times louder.
    for (int i = 0; i < 16; ++i)
        v[i] *= 0.25f;
}

// Sets neutral values that hold until prepare and setMode compute real ones. process returns at
// once before prepare, so no audio runs on them.
ReverbEngine::ReverbEngine()
{
    for (auto& m : modulators.cosine)
        m = 1.0f;
    for (auto& m : modulators.cosStep)
        m = 1.0f;
    // A xorshift generator never leaves the state 0, so the seed must not be 0.
    for (auto& m : modulators.rng)
        m = 0x1234567u;
    for (auto& p : modulators.period)
        p = 1;
    for (int i = 0; i < numLines; ++i)
    {
        lowSplit.inputGain[i] = 1.0f;
        highSplit.inputGain[i] = 1.0f;
        // The vector readLines fetches these members with aligned loads, so they must stay 16-byte
        // aligned.
        outputSignsLeft[i] = fdnOutputSignsLeft[i];
        outputSignsRight[i] = fdnOutputSignsRight[i];
    }
}

ReverbEngine::~ReverbEngine() = default;

// Sizes every buffer for the worst case over all mode rows, so that a later mode change needs no
// allocation. It also builds the reflection pattern of each row, sets the coefficients that depend
// only on the rate, and ends in a full reset. Because it resizes vectors it must not run while
// process does. A rate that is not above 0, NaN included, counts as 48000.
void ReverbEngine::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    const float sr = (float)sampleRate;
    samplesPerMs = sr * 0.001f;
    const float spms = samplesPerMs;
    // A full fade takes 20 ms: at 48 kHz the step is 0.05 / 48, so it needs 960 samples.
    modeFadeStep = 0.05f / spms;

    // Each of these is the longest delay in milliseconds that some row can ask for, with the
    // scaling by size, depth and modulation already at its maximum.
    float preDelayNeed = 0.0f, lineNeed = 0.0f, modNeed = 0.0f, diffuserNeed = 0.0f, spreadNeed = 0.0f;
    for (int row = 0; row < numReverbModeProfiles; ++row)
    {
        const auto& p = reverbModeProfiles[row];
        // 2.6 is the largest factor in updateTapPositions: 1.3 at full depth times 2 at full size.
        // The late start is doubled by size as well and gains up to 25 ms from depth, while the
        // swell is not scaled.
        preDelayNeed = std::max (
            { preDelayNeed, (p.erStartMs + p.erSpreadMs) * 2.6f, 2.0f * p.lateStartMs + p.swellMs + 25.0f });
        // The longest line in setMode is the base time times the root of the spread times its
        // detune. A detune above 1.08 would outgrow this estimate. The size factor of 2 is applied
        // further down.
        lineNeed = std::max (lineNeed, p.fdnBaseMs * std::sqrt (p.fdnSpread) * 1.08f);
        // The 2 matches the factor in modDepthSamples at full modulation.
        modNeed = std::max (modNeed, 2.0f * p.modDepthMs);
        diffuserNeed = std::max (diffuserNeed, p.diffuserMs * 1.07f);
        spreadNeed = std::max (spreadNeed, p.spreadMs * 1.13f);
        generateEarlyReflections (p, patterns[row]);
    }

    // 500 ms is the largest pre-delay.
    for (auto& line : preDelayLines)
        line.resize ((int)((preDelayNeed + 500.0f) * spms) + 20);
    // All 16 lines in one block, each offset by a few cache lines more than the last: written at
    // the same index every sample, equally aligned lines would all fall into one cache set.
    const int networkSize = powerOfTwoAtLeast ((int)((2.0f * lineNeed + modNeed) * spms) + 20);
    // The extra 80 floats also hold the guard samples: each line uses two before its start and one
    // after its end, so neighbouring lines never overlap.
    const int lineStride = networkSize + lineStagger;
    networkMemory.assign ((size_t)lineStride * numLines, 0.0f);
    for (auto& channel : diffusers)
        for (auto& stage : channel)
            stage.line.resize ((int)(diffuserNeed * spms) + 10);
    for (auto& line : spreadLines)
        line.resize ((int)(spreadNeed * spms) + 12);
    // The octave shifter uses a window of 60 ms, 2880 samples at 48 kHz, and its phase crosses 0
    // to 1 once per window.
    shimmerWindow = sr * 0.06f;
    shimmerLine.resize ((int)shimmerWindow + 12);
    shimmerPhaseStep = 1.0f / shimmerWindow;

    // The pointer is moved past the leading guards, so lineData[i][-2] and [-1] are valid
    // addresses. These pointers go stale if networkMemory is ever reallocated, so they are set
    // after the assign.
    for (int i = 0; i < numLines; ++i)
        lineData[i] = networkMemory.data() + (size_t)i * (size_t)lineStride + lineGuard;
    // An index combined with this mask wraps in both directions: with 16384 samples, -3 becomes
    // 16381.
    networkMask = networkSize - 1;
    networkWriteIndex = 0;

    // The shifter doubles every frequency. With the cutoff at 0.2 of the rate or lower, what it
    // mainly passes still lies below half the rate once doubled.
    shimmerLowPass.setup (sampleRate, std::min (0.2f * sr, 7000.0f), 0.6f);
    shimmerHighPass.setCutoff (std::min (0.49f * sr, 400.0f), sampleRate);

    for (int i = 0; i < numModulators; ++i)
    {
        // Each modulator gets its own seed, and the same one at every prepare, so the random
        // movement repeats from run to run.
        modulators.rng[i] = nonZeroSeed ((std::uint32_t) (i + 1) * 0x9E3779B9u);
        const float phase = (float)i * pi / 6.0f; // the twelve oscillators start 30 degrees apart
        modulators.sine[i] = std::sin (phase);
        modulators.cosine[i] = std::cos (phase);
        const float first = xorshiftBipolar (modulators.rng[i]);
        // The target and both smoothing stages start on the same value, so the random part begins
        // at rest and does not glide up from 0.
        modulators.randomTarget[i] = first;
        modulators.randomStage1[i] = first;
        modulators.randomStage2[i] = first;
        modulators.counter[i] = 0;
    }

    for (int c = 0; c < 2; ++c)
    {
        lowShelfSplit[c].setCutoff (std::min (0.49f * sr, 300.0f), sampleRate);
        highShelfSplit[c].setCutoff (std::min (0.49f * sr, 4000.0f), sampleRate);
    }

    const float timeConstantsMs[numSmoothers] = { 100.0f, 150.0f, 120.0f, 80.0f, 40.0f,
                                                  30.0f,  30.0f,  30.0f,  50.0f };
    for (int s = 0; s < numSmoothers; ++s)
        smoothers[s].coefficient = SlewSmoother::coefficientForMs (timeConstantsMs[s], sampleRate);
    // The pre-delay is smoothed in samples. A read position that moves 0.2 samples per sample
    // shifts the pitch by a fifth at most; a change of 4800 samples then takes at least 24000
    // samples.
    smoothers[preDelaySmoother].maxStep = 0.2f;
    // Averages the tail's energy with a time constant of 100 ms. At 48 kHz the coefficient is
    // about 0.00021.
    energyCoefficient = (float)(1.0 - std::exp (-10.0 / sampleRate));

    lateClearer.start ({ &networkMemory }, sampleRate, 4.0f);
    preDelayClearer.start ({ &preDelayLines[0].buffer, &preDelayLines[1].buffer }, sampleRate, 4.0f);

    // This must be set before reset, which does nothing on an unprepared engine. reset then
    // chooses the mode and fetches the new buffer addresses.
    prepared = true;
    reset();
}

// Out-of-range modes land on the nearest row: -1 gives 0. The result is the index that setMode
// uses without checking it.
int ReverbEngine::targetMode() const noexcept
{
    return std::clamp (params.mode, 0, numReverbModeProfiles - 1);
}

// Clears everything at once, the large buffers included, and jumps to the current parameters.
// softReset reaches the same state but spreads the large clears over later process calls.
void ReverbEngine::reset() noexcept
{
    if (!prepared)
        return;
    lateClearer.stop();
    preDelayClearer.stop();
    snapAfterClear = false;
    // The mode comes before snapSmoothers, because updateControl reads the row, the line delays
    // and the shortest delay that setMode computes.
    setMode (targetMode());
    std::fill (networkMemory.begin(), networkMemory.end(), 0.0f);
    for (auto& line : preDelayLines)
        line.clear();
    clearState();
    snapSmoothers();
}

// Silences the engine without touching the large buffers here. process outputs zeros until both
// clearers finish; switchModeAfterClear then loads the mode, snaps the smoothers and starts a
// fade-in.
void ReverbEngine::softReset() noexcept
{
    if (!prepared)
        return;
    snapAfterClear = true;
    clearState();
    // clearState has just set the gain to 1, so this line must follow it.
    modeGain = 0.0f;
    lateClearer.restart();
    preDelayClearer.restart();
}

// Only stores the values. updateTargets clamps them at the start of the next process call or at a
// snap.
void ReverbEngine::setParameters (const ReverbParameters& newParameters) noexcept
{
    params = newParameters;
}

// Returns the filters, fades and freeze hold to their starting values. The pre-delay lines and the
// network are left to the caller, which either fills them with zeros or starts the clearers.
void ReverbEngine::clearState() noexcept
{
    clearShortLines();
    // Each name is an array of two filters, one per channel.
    for (auto* filters : { inputHighPass, inputLowPass, lowShelfSplit, highShelfSplit, earlyTone, lateTone })
        filters[0].state = filters[1].state = 0.0f;
    modeGain = 1.0f;
    inputFade = 1.0f;
    controlCounter = 0;
    tailEnergy = 0.0f;
    holdGain = 0.0f;
    holdIntegral = 0.0f;
    // A negative countdown means that no hold is running; 0 means that the reference is taken and
    // the correction is active.
    holdCountdown = -1.0f;
    fadeDirection = 0;
}

// Clears the lines that are short enough to be wiped in one go on the audio thread, plus the
// filter states inside the loop and output stages. The input filters and pre-delay lines are left
// out on purpose: they keep recording through a mode change.
void ReverbEngine::clearShortLines() noexcept
{
    std::fill (std::begin (lowSplit.state), std::end (lowSplit.state), 0.0f);
    std::fill (std::begin (highSplit.state), std::end (highSplit.state), 0.0f);
    for (auto& channel : diffusers)
        for (auto& stage : channel)
            stage.line.clear();
    for (auto& line : spreadLines)
        line.clear();
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 2; ++s)
        {
            clearStates (loFiPreFilter[c][s]);
            clearStates (loFiPostFilter[c][s]);
        }
    dcBlocker[0].state = dcBlocker[1].state = 0.0f;
    loFiPhase = 0.0f;
    loFiHeld[0] = loFiHeld[1] = 0.0f;
    shimmerLine.clear();
    shimmerPhase = 0.0f;
    clearStates (shimmerLowPass);
    shimmerHighPass.state = 0.0f;
    // feedLines adds this value to the network on the next sample, so a leftover would leak the
    // old tail into the new one. In a row without shimmer nothing rewrites it, and it stays 0.
    shimmerOut = 0.0f;
}

// Loads a mode row: delay lengths, filter coefficients, tap pointers and modulator speeds. The
// index must be a valid row. Call it only while the output is silent, since it jumps the delays
// and wipes the short lines. Afterwards updateControl has to run before any audio, because the
// gains still belong to the old row.
void ReverbEngine::setMode (int mode) noexcept
{
    const float sr = (float)sampleRate;
    const float spms = samplesPerMs;
    currentMode = mode;
    profile = &reverbModeProfiles[mode];
    pattern = &patterns[mode];
    const auto& row = *profile;

    minLineDelay = 1.0e9f;
    float maxLineDelay = 0.0f;
    for (int i = 0; i < numLines; ++i)
    {
        const int p = fdnLinePermutation[i];
        // Spreads the lines evenly in ratio around the base time. With a spread of 4, p = 0 gives
        // half the base, p = 15 gives twice the base, and steps between have equal ratios. The
        // detune then shifts each length slightly.
        lineDelay[i] =
            row.fdnBaseMs * std::pow (row.fdnSpread, (float)p * 0.06666667f - 0.5f) * fdnLineDetune[p] * spms;
        // renderChunk uses the shortest line to decide whether a whole chunk can be read ahead,
        // and updateControl uses it to limit the modulation.
        minLineDelay = std::min (minLineDelay, lineDelay[i]);
        maxLineDelay = std::max (maxLineDelay, lineDelay[i]);

        OnePole low, high;
        low.setCutoff (limitHz (row.lowCrossoverHz, 1.0f, sr), sampleRate);
        high.setCutoff (limitHz (row.highCrossoverHz, 1.0f, sr), sampleRate);
        // Every line gets the same coefficients. They are stored per line so that feedLines can
        // load four at a time.
        lowSplit.pole[i] = low.pole;
        lowSplit.inputGain[i] = low.inputGain;
        highSplit.pole[i] = high.pole;
        highSplit.inputGain[i] = high.inputGain;
    }

    diffuserStageCount = std::clamp (row.diffuserStages, 0, maxDiffuserStages);
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < maxDiffuserStages; ++s)
        {
            auto& stage = diffusers[c][s];
            const float ratio = c == 0 ? allpassLengthRatios[s] : allpassLengthRatiosRight[s];
            const int len = (int)(ratio * row.diffuserMs * spms) + 1;
            // A longer delay would wrap round the buffer and read newer samples, so a stage is cut
            // to what its line can hold, with a few samples to spare.
            const int longest = stage.line.mask - 3;
            stage.delaySamples = len <= longest ? std::max (len, 1) : longest;
        }

    for (int c = 0; c < 2; ++c)
    {
        inputHighPass[c].setCutoff (limitHz (row.inputHighPassHz, 1.0f, sr), sampleRate);
        inputLowPass[c].setCutoff (limitHz (row.inputLowPassHz, 1.0f, sr), sampleRate);
    }

    if (row.swellMs > 0.0f)
    {
        swellTapCount = maxSwellTaps;
        for (int k = 0; k < maxSwellTaps; ++k)
        {
            // The taps lie evenly between 0 and the swell time: a swell of 140 ms puts them 20 ms
            // apart, and k = 7 lands on 140 ms.
            swellDelay[k] = row.swellMs * spms * ((float)k / 7.0f);
            swellGain[k] = swellTapGains[k];
        }
    }
    else
    {
        // Without a swell, one tap at full gain passes the late input unchanged, so the readers
        // need no special case.
        swellTapCount = 1;
        swellDelay[0] = 0.0f;
        swellGain[0] = 1.0f;
    }

    // At least 1, because the spread stage reads at the delay minus 1. The right line is 13 %
    // longer than the left, which makes the two channels differ.
    spreadDelay[0] = std::max (1, (int)(row.spreadMs * spms));
    spreadDelay[1] = std::max (1, (int)(row.spreadMs * 1.13f * spms));

    // A hold rate near or above the sample rate would change nothing useful, so the stage is off
    // from 0.95 of the rate on. At 44.1 kHz that is 41895 Hz.
    const bool loFiOn = row.loFiRateHz > 0.0f && row.loFiRateHz < 0.95f * sr;
    loFiRate = loFiOn ? row.loFiRateHz / sr : 0.0f;
    // The range -1 to 1 divided into 2^bits steps: 12 bits give 2^-11, about 0.00049. With 0 bits
    // the quantum is 0 and the held samples are not rounded.
    loFiQuantum = row.loFiBits > 0 ? std::ldexp (1.0f, 1 - row.loFiBits) : 0.0f;
    // The cutoff stays under half the hold rate, so the filter before the hold removes what would
    // alias and the one after it smooths the steps.
    float loFiCutoff = loFiOn ? std::min (0.42f * row.loFiRateHz, 13000.0f) : 0.45f * sr;
    loFiCutoff = limitHz (loFiCutoff, 5.0f, sr);
    const float loFiG = std::tan (pi * loFiCutoff / sr);
    for (int c = 0; c < 2; ++c)
    {
        setLowPassSections (loFiPreFilter[c], loFiG);
        setLowPassSections (loFiPostFilter[c], loFiG);
        dcBlocker[c].setCutoff (std::min (0.49f * sr, 8.0f), sampleRate);
    }

    for (int i = 0; i < numModulators; ++i)
    {
        // The modulators run at 0.6 to 1.4 times the row's rate, so that the lines do not move
        // together. At 1 Hz the first runs at 0.6 Hz and the twelfth at 1.4 Hz.
        const float rate = (0.6f + 0.0727273f * (float)i) * row.modRateHz;
        // This is 2 pi times the rate above divided by the sample rate, the angle per sample, with
        // 2 pi multiplied into both constants. If the spacing of the rates changes, both lines
        // must change.
        const float omega = ((float)i * 0.45695898f + 3.7699115f) * row.modRateHz / sr;
        modulators.cosStep[i] = std::cos (omega);
        modulators.sinStep[i] = std::sin (omega);
        modulators.randomBlend[i] = row.modRandomBlend;
        modulators.randomCoef[i] = 1.0f - std::exp (-4.0f * pi * rate / sr);
        // A new random target arrives twice per cycle: at 48 kHz and 0.6 Hz, every 40000 samples.
        // The floor of 0.05 avoids a division by zero and caps the wait at 20 s.
        modulators.period[i] = std::max (1, (int)(sr / std::max (2.0f * rate, 0.05f)));
    }

    float maxErMs = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < pattern->numTaps; ++j)
            maxErMs = std::max (maxErMs, pattern->delayMs[c][j]);

    // Size multiplies these delays, so a step of 0.2 divided by the longest moves no read by more
    // than 0.2 samples. For 4000 samples that is 0.00005 per sample, and a move from 0.5 to 2
    // takes at least 30000 samples. The 1 guards against a division by zero.
    smoothers[sizeSmoother].maxStep =
        0.2f / std::max ({ maxLineDelay, 1.3f * maxErMs * spms, row.lateStartMs * spms, 1.0f });
    // The same limit for depth. Depth moves a reflection by 0.6 times its time times size, which
    // is 1.2 at the largest size, and the late start by up to 25 ms; the sum of both is a safe
    // bound.
    smoothers[depthSmoother].maxStep = 0.2f / ((1.2f * maxErMs + 25.0f) * spms + 1.0f);

    // Keeps the buffer address of the channel each tap reads. The pointers hold until prepare
    // resizes the pre-delay lines, and the reset at its end sets them again. The loop covers
    // unused taps too, whose source is a valid channel.
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < maxEarlyTaps; ++j)
            earlyTapData[c][j] = preDelayLines[pattern->source[c][j] == 0 ? 0 : 1].buffer.data();
    // Drops the values cached for the old row: the tap positions, the derived gains and, through a
    // depth that can never occur, the tone cutoff.
    tapsValid = false;
    derivedValid = false;
    toneKeyDepth = -1.0f;

    clearShortLines();
}

// Builds one row's reflection taps: time, signed gain and source channel for each output channel.
// The generator is seeded from the row and the channel, so a row gives the same pattern every time
// while left and right differ.
void ReverbEngine::generateEarlyReflections (const ReverbModeProfile& row,
                                             EarlyReflectionPattern& pattern) noexcept
{
    const int n = std::clamp (row.erTaps, 1, maxEarlyTaps);
    const float taps = (float)n;
    pattern.numTaps = n;
    for (int c = 0; c < 2; ++c)
    {
        std::uint32_t state =
            nonZeroSeed ((std::uint32_t)row.erSeed * 2654435761u + 1u + 40503u * (std::uint32_t)c);
        float energy = 0.0f;
        for (int j = 0; j < n; ++j)
        {
            // The draws must keep their order and number. One draw more or less would shift the
            // sequence and change every later tap of the channel.
            const float r = xorshiftUnit (state);
            // Evenly spaced taps, each jittered by up to 0.4 of a slot.
            const float t = std::clamp (((float)j + 0.5f + 0.8f * r - 0.4f) / taps, 0.0f, 1.0f);
            const float a = xorshiftUnit (state);
            const float b = xorshiftUnit (state);
            const float cDraw = xorshiftUnit (state);
            // About half of the taps are inverted, which keeps them from adding up at low
            // frequencies. Pattern 6 cancels this below.
            bool negate = cDraw < 0.5f;
            bool cross = false;
            float g = 1.0f;
            float pos = t;
            switch (row.erPattern)
            {
                case 0:
                    // An exponent below 1 moves the taps later: t = 0.25 lands at 0.38. Pattern 1
                    // does the opposite with 1.8, where 0.25 lands at 0.08 and the taps crowd at
                    // the start.
                    pos = std::pow (t, 0.7f);
                    // Equals (0.6 + 0.4 a) times (1 - 0.65 t), a straight fade to 35 % with a
                    // random level.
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
                    // The sine's angle runs from 0.15 pi to 0.95 pi, so the level rises from 0.45,
                    // peaks at t = 0.44 and falls to 0.16: a swell in place of a decay.
                    g = std::sin (2.5132742f * t + 0.47123894f) * (0.6f + 0.4f * a);
                    cross = b < 0.4f;
                    break;
                case 4:
                    pos = std::clamp (((float)j + 0.5f + 0.4f * (a - 0.5f)) / taps, 0.0f, 1.0f);
                    g = std::exp (-1.2f * pos) * (b + 1.0f) * 0.5f;
                    // The opposite parity of the two channels makes both read the same input side
                    // for each tap: both left at j = 0, both right at j = 1, and so on.
                    cross = (j + c) % 2 == 1;
                    break;
                case 5:
                    // Times are fully random, so the taps are not in order of time. Since a and b
                    // are used up here, the source needs a fifth draw.
                    pos = a;
                    g = 0.7f * b + 0.3f;
                    cross = xorshiftUnit (state) < 0.5f;
                    break;
                case 6:
                    // A regular comb-like pattern, the right channel offset by 0.15 of a slot.
                    pos = n > 1 ? ((float)j + 0.15f * (float)c) / (taps - 1.0f) : 0.0f;
                    // Each tap is 12 % quieter than the one before, starting at 1.
                    g = std::pow (0.88f, (float)j);
                    cross = j % 2 == 1;
                    negate = false;
                    break;
                default:
                    break;
            }
            // The clamp matters for pattern 6, where the right channel's last tap passes the end:
            // with 5 taps it lies at 4.15 / 4 and is pulled back to 1. It bounds a tap by start
            // plus spread, as prepare assumes.
            pattern.delayMs[c][j] = row.erStartMs + row.erSpreadMs * std::clamp (pos, 0.0f, 1.0f);
            pattern.gain[c][j] = negate ? -g : g;
            pattern.source[c][j] = cross ? 1 - c : c;
            energy += g * g;
        }
        // Scales each channel to a summed square of 1, so rows with few and many taps are about
        // equally loud. Four taps of gain 1 become 0.5 each. The floor avoids a division by zero.
        const float norm = 1.0f / std::sqrt (std::max (energy, 1.0e-6f));
        for (int j = 0; j < n; ++j)
            pattern.gain[c][j] *= norm;
        // Unused slots stay silent but keep a valid source, because setMode looks up a pointer for
        // each slot.
        for (int j = n; j < maxEarlyTaps; ++j)
        {
            pattern.delayMs[c][j] = 0.0f;
            pattern.gain[c][j] = 0.0f;
            pattern.source[c][j] = c;
        }
    }
}

// Clamps the stored parameters and hands them to the smoothers as targets. process calls it once
// per block, and a NaN becomes the lower bound before it can enter a smoother.
void ReverbEngine::updateTargets() noexcept
{
    const float size = clampOrLow (params.size, 0.0f, 1.0f);
    smoothers[preDelaySmoother].target = clampOrLow (params.preDelayMs, 0.0f, 500.0f) * samplesPerMs;
    // exp2 here and the logarithm below run only when their input has changed.
    if (size != targetKeySize)
    {
        targetKeySize = size;
        // Maps size to a delay factor: 0 gives 0.5, 0.5 gives 1 and 1 gives 2. The buffer sizes in
        // prepare rely on this maximum of 2.
        sizeFactorTarget = std::exp2 (2.0f * size - 1.0f);
    }
    smoothers[sizeSmoother].target = sizeFactorTarget;
    smoothers[depthSmoother].target = clampOrLow (params.depth, 0.0f, 1.0f);
    const float timeSeconds = clampOrLow (params.timeSeconds, 0.2f, 75.0f);
    if (timeSeconds != targetKeyTime)
    {
        targetKeyTime = timeSeconds;
        // The decay time is smoothed as a logarithm, so that it glides in equal ratios.
        // updateControl turns it back with exp.
        logTimeTarget = std::log (timeSeconds);
    }
    smoothers[decaySmoother].target = logTimeTarget;
    // Freeze glides between 0 and 1, so the input closes and the loop loss vanishes gradually.
    smoothers[freezeSmoother].target = params.freeze ? 1.0f : 0.0f;
    smoothers[lowColorSmoother].target = clampOrLow (params.lowColor, -1.0f, 1.0f);
    smoothers[highColorSmoother].target = clampOrLow (params.highColor, -1.0f, 1.0f);
    smoothers[diffusionSmoother].target = clampOrLow (params.diffusion, 0.0f, 1.0f);
    smoothers[modulationSmoother].target = clampOrLow (params.modulation, 0.0f, 1.0f);
}

// Jumps every smoother to its target and recomputes the gains at once. It is meant for moments of
// silence, since the jump would be audible in a running tail.
void ReverbEngine::snapSmoothers() noexcept
{
    updateTargets();
    for (auto& s : smoothers)
        s.snap();
    updateControl();
}

// Keeps the level of a frozen tail steady. After a wait it takes the tail's energy as reference,
// then compares each later reading with it and returns a small correction through holdGain.
// Rounding and interpolation in the loop would otherwise let the tail drift over minutes.
void ReverbEngine::updateFreezeHold (float freeze, float size) noexcept
{
    // Leaving the freeze discards the reference and the correction, so the next freeze measures
    // afresh.
    if (freeze < 0.999f)
    {
        holdCountdown = -1.0f;
        holdGain = 0.0f;
        holdIntegral = 0.0f;
        return;
    }
    const float sr = (float)sampleRate;
    if (holdCountdown < 0.0f)
    {
        // Wait for the last unfrozen input to reach the network, plus 0.6 s.
        holdReference = 0.0f;
        // The wait adds up the late start, the largest depth offset of 25 ms, the swell and the
        // pre-delay. The 0.6 s is six time constants of the energy average.
        holdCountdown = (size * profile->lateStartMs + 25.0f + profile->swellMs) * samplesPerMs +
                        smoothers[preDelaySmoother].current + 0.6f * sr + 1.0f;
    }
    if (holdCountdown > 0.0f)
    {
        holdCountdown = std::max (holdCountdown - (float)controlInterval, 0.0f);
        // Taken again at each update until the countdown reaches 0; the last reading stays as the
        // reference.
        holdReference = tailEnergy;
    }
    // A tail that is almost silent is left alone, which also keeps zero out of the division and
    // the logarithm.
    if (holdCountdown == 0.0f && holdReference >= 1.0e-12f && tailEnergy >= 1.0e-15f)
    {
        // Half the log of an energy ratio is the log of the level ratio. If the energy has fallen
        // by 2 %, r is 0.01 and holdGain asks for growth of about 0.09 dB per second, plus the
        // slowly summed part.
        const float r = 0.5f * std::log (holdReference / tailEnergy);
        holdIntegral = std::clamp (holdIntegral + r * 4.0f / sr, -0.5f, 0.05f);
        // The limits are uneven: the loop may be turned down by up to 0.5 per second, in natural
        // log units, but up by 0.05 only, so that a wrong reading cannot build up loudness fast.
        holdGain = std::clamp (holdIntegral + r, -0.5f, 0.05f);
    }
}

// Turns the current smoother values into the gains used by the sample loops. process calls it at
// the first sample of a chunk, so a chunk never sees two sets of gains. It needs a row loaded by
// setMode.
void ReverbEngine::updateControl() noexcept
{
    const float sr = (float)sampleRate;
    const float decay = smoothers[decaySmoother].current;
    const float freeze = smoothers[freezeSmoother].current;
    const float size = smoothers[sizeSmoother].current;
    const float depth = smoothers[depthSmoother].current;
    const float lowColor = smoothers[lowColorSmoother].current;
    const float highColor = smoothers[highColorSmoother].current;
    const float diffusion = smoothers[diffusionSmoother].current;
    const float modulation = smoothers[modulationSmoother].current;

    updateFreezeHold (freeze, size);

    // Everything the gains depend on, apart from the row itself. A new input must be added here,
    // or its changes would be missed while the others stand still.
    const float key[numDerivedInputs] = { decay,     freeze,    size,       depth,   lowColor,
                                          highColor, diffusion, modulation, holdGain };
    if (derivedValid && std::equal (std::begin (key), std::end (key), std::begin (derivedKey)))
    {
        // The modulators turn whether or not the gains change, so their drift is corrected on this
        // path too.
        renormaliseOscillators();
        return;
    }
    std::copy (std::begin (key), std::end (key), std::begin (derivedKey));
    derivedValid = true;

    const auto& row = *profile;
    const float decaySeconds = std::exp (decay) * row.decayScale;
    // The loss per sample as a logarithm. At 48 kHz and 2 s it is -6.9078 / 96000; a line of 4800
    // samples then gets exp (-0.345) = 0.71, or 3 dB per pass, which makes 60 dB in 2 s. A full
    // freeze makes it 0 and the gain 1.
    const float k = lnOneThousandth / (sr * decaySeconds) * (1.0f - freeze);
    // Decay time of the low band relative to the middle, limited so that extreme colours neither
    // kill the band nor let it ring on. The high band below works the same way.
    const float lowBand = std::clamp (std::exp2 (lowColor) * row.lowDecay, 0.1f, 4.0f);
    const float highBand = std::clamp (std::exp2 (1.2f * highColor) * row.highDecay, 0.05f, 2.0f);
    const float loopExponent = k + holdGain / sr;
    for (int i = 0; i < numLines; ++i)
    {
        const float len = size * lineDelay[i] + 1.0f; // the 1 is the write step
        lineGain[i] = std::exp (len * loopExponent);
        // Multiplied by the line gain this gives exp (len k / lowBand), so the low band decays in
        // lowBand times the middle's time. For lowBand = 2 the loss in dB halves. When frozen, k
        // is 0 and the factor is 1.
        lowFactor[i] = std::exp (len * k * (1.0f / lowBand - 1.0f));
        highFactor[i] = std::exp (len * k * (1.0f / highBand - 1.0f));
    }

    shimmerSend = (1.0f - freeze) * row.shimmer;
    // Feedback and shimmer share the energy: a send of 0.6 leaves 0.8 for the loop, and the
    // squares add up to 1. Without this the shimmer would be added on top of a loop already near
    // unity.
    feedbackScale = std::sqrt (1.0f - shimmerSend * shimmerSend);

    if (depth != toneKeyDepth)
    {
        toneKeyDepth = depth;
        // Depth darkens the sound: the cutoff falls from 20 kHz at 0 to 4 kHz at 1. It does not
        // depend on the row, and all four filters share the result.
        const float toneHz = limitHz (20000.0f * std::pow (0.2f, depth), 1.0f, sr);
        earlyTone[0].setCutoff (toneHz, sampleRate);
        for (auto* tone : { &earlyTone[1], &lateTone[0], &lateTone[1] })
        {
            tone->pole = earlyTone[0].pole;
            tone->inputGain = earlyTone[0].inputGain;
        }
    }

    // The diffusers' feedback gain must stay below 1, or they would ring without end.
    allpassGain = std::min (2.0f * row.diffusionScale * diffusion, 0.85f);
    // Depth moves energy from the early to the late part.
    earlyGain = std::exp2 ((0.5f - depth) * 1.6f) * row.erLevel * row.outputLevel;
    // At depth 0.5 early and late are both neutral. At depth 1 the late part is 2^0.4 = 1.32 times
    // as loud and the early part 2^-0.8 = 0.57 times.
    lateGain = std::exp2 ((depth - 0.5f) * 0.8f) * row.outputLevel;
    networkInputGain = 0.35f / std::sqrt (0.35f * decaySeconds + 1.0f); // longer decays, quieter input
    // The limit keeps the shortest line at 0.55 of its length or more while the modulators stay
    // within ±1, so a read cannot run into the write position.
    modDepthSamples =
        std::min (2.0f * samplesPerMs * row.modDepthMs * modulation, 0.45f * minLineDelay * size);

    for (int i = 0; i < numLines; ++i)
    {
        lineInputGain[i] = networkInputGain * fdnInputSigns[i];
        lineShimmerGain[i] = shimmerSend * shimmerInputSigns[i];
    }

    renormaliseOscillators();
}

// Repeated rotation lets rounding change the radius slowly. The factor is one Newton step towards
// 1 / radius without a square root: a squared radius of 1.002 gives 0.999 and lands almost on 1.
// It works only for pairs already near the circle.
void ReverbEngine::renormaliseOscillators() noexcept
{
    // Keeps each rotating pair on the unit circle.
    for (int i = 0; i < numModulators; ++i)
    {
        const float g = 1.5f - 0.5f * (modulators.sine[i] * modulators.sine[i] +
                                       modulators.cosine[i] * modulators.cosine[i]);
        modulators.sine[i] *= g;
        modulators.cosine[i] *= g;
    }
}

// Advances the clears by the length of the given stretch. While they run it silences that stretch
// and returns false. Once both are done it loads the requested mode, arms the fades and returns
// true; the stretch is then untouched and the caller must render it.
bool ReverbEngine::switchModeAfterClear (float* left, float* right, int start, int end) noexcept
{
    preDelayClearer.step (end - start);
    lateClearer.step (end - start);
    if (!preDelayClearer.active && !lateClearer.active)
    {
        // The mode is read at this moment, so the newest request wins even if it changed during
        // the clear.
        setMode (targetMode());
        // Only softReset asks for the snap. After a plain mode change the parameters go on
        // gliding.
        if (snapAfterClear)
        {
            snapSmoothers();
            snapAfterClear = false;
        }
        fadeDirection = 1;
        modeGain = 0.0f;
        inputFade = 0.0f;
        controlCounter = controlInterval; // the sample now being processed updates at once
        return true;
    }

    // During a mode change only the network is cleared: keep recording the input.
    const bool record = !preDelayClearer.active;
    // The smoothers stand still during a clear, so the input is filtered with their current
    // values.
    for (int n = start; n < end; ++n)
    {
        if (record)
            processInput (left[n], right[n], smoothers[lowColorSmoother].current,
                          smoothers[highColorSmoother].current, smoothers[freezeSmoother].current);
        // The buffers are input and output at once, so silence may be written only after the input
        // has been read.
        left[n] = 0.0f;
        right[n] = 0.0f;
    }
    return false;
}

void ReverbEngine::processInput (float inLeft, float inRight, float lowColor, float highColor,
                                 float freeze) noexcept
{
    // A single NaN or infinity would stay in the filter states for good, so it is replaced by 0
    // before the first filter.
    const float in[2] = { std::isfinite (inLeft) ? inLeft : 0.0f, std::isfinite (inRight) ? inRight : 0.0f };
    for (int c = 0; c < 2; ++c)
    {
        const float x = in[c];
        // The filters are low passes; subtracting their output leaves the part above the cutoff.
        // The high band three lines down is made the same way.
        const float h = x - inputHighPass[c].process (x);
        const float b = inputLowPass[c].process (h);
        const float low = lowShelfSplit[c].process (b);
        const float high = b - highShelfSplit[c].process (b);
        // Each colour adds or removes up to half of its band; a full freeze shuts the input.
        preDelayLines[c].write (
            flushTiny ((b + 0.5f * lowColor * low + 0.5f * highColor * high) * (1.0f - freeze)));
    }
}

// Feeds a run of input into the pre-delay lines with the per-sample colours and freeze from the
// chunk. It reads the whole run before renderChunk overwrites the same buffers.
void ReverbEngine::processInputChunk (const float* left, const float* right, int count) noexcept
{
#if TALVEX_REVERB_SSE2
    // processInput for both channels at once: they share every coefficient.
    auto pair = [] (float l, float r) { return _mm_setr_ps (l, r, 0.0f, 0.0f); };
    auto broadcast = [] (float x) { return _mm_set1_ps (x); };
    struct Pole
    {
        __m128 pole, gain, state;
    };
    // Coefficients come from the first channel alone, because prepare and setMode give both
    // channels the same. Only the states differ.
    auto load = [&] (const OnePole (&f)[2]) {
        return Pole{ broadcast (f[0].pole), broadcast (f[0].inputGain), pair (f[0].state, f[1].state) };
    };
    auto run = [] (Pole& f, __m128 x)
    {
        f.state = flushTiny4 (_mm_add_ps (_mm_mul_ps (f.pole, f.state), _mm_mul_ps (f.gain, x)));
        return f.state;
    };
    auto store = [] (OnePole (&f)[2], const Pole& v)
    {
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, v.state);
        f[0].state = lanes[0];
        f[1].state = lanes[1];
    };
    Pole highPass = load (inputHighPass), lowPass = load (inputLowPass);
    Pole lowShelf = load (lowShelfSplit), highShelf = load (highShelfSplit);
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 largest = broadcast (std::numeric_limits<float>::max());
    const __m128 half = broadcast (0.5f), one = broadcast (1.0f);
    for (int k = 0; k < count; ++k)
    {
        __m128 x = pair (left[k], right[k]);
        // NaN fails the comparison and an infinity exceeds the largest float, so both get a zero
        // mask.
        x = _mm_and_ps (x, _mm_cmple_ps (_mm_and_ps (x, magnitude), largest)); // infinite or NaN: 0
        const __m128 h = _mm_sub_ps (x, run (highPass, x));
        const __m128 b = run (lowPass, h);
        const __m128 low = run (lowShelf, b);
        const __m128 high = _mm_sub_ps (b, run (highShelf, b));
        const __m128 colored =
            _mm_add_ps (_mm_add_ps (b, _mm_mul_ps (_mm_mul_ps (half, broadcast (chunk.lowColor[k])), low)),
                        _mm_mul_ps (_mm_mul_ps (half, broadcast (chunk.highColor[k])), high));
        alignas (16) float y[4];
        _mm_store_ps (y, flushTiny4 (_mm_mul_ps (colored, _mm_sub_ps (one, broadcast (chunk.freeze[k])))));
        preDelayLines[0].write (y[0]);
        preDelayLines[1].write (y[1]);
    }
    // The states go back to the members, since the scalar processInput continues from them during
    // a clear.
    store (inputHighPass, highPass);
    store (inputLowPass, lowPass);
    store (lowShelfSplit, lowShelf);
    store (highShelfSplit, highShelf);
#else
    for (int k = 0; k < count; ++k)
        processInput (left[k], right[k], chunk.lowColor[k], chunk.highColor[k], chunk.freeze[k]);
#endif
}

// Splits each tap's delay into whole samples and a fraction, and notes the inputs it was computed
// for, so that readEarlyAndSwell repeats this only when one has changed.
void ReverbEngine::updateTapPositions (float preDelay, float size, float depth) noexcept
{
    tapsValid = true;
    tapKeyPreDelay = preDelay;
    tapKeySize = size;
    tapKeyDepth = depth;

    // Depth widens the spacing from 0.7 to 1.3 times, size from 0.5 to 2 times.
    const float erScale = (0.7f + 0.6f * depth) * size * samplesPerMs;
    const int numTaps = pattern->numTaps;
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < numTaps; ++j)
        {
            // A 10 ms tap at 48 kHz, size 1 and depth 0.5 gives 480; a pre-delay of 960.5 makes it
            // 1440.5, stored as 1440 and 0.5.
            const float d = erScale * pattern->delayMs[c][j] + preDelay;
            const int whole = (int)d;
            earlyTapWhole[c][j] = whole;
            earlyTapFraction[c][j] = d - (float)whole;
        }

    // Size stretches the late start, depth adds up to 25 ms, and the swell taps keep their spacing
    // at any size.
    const float lateStart = (size * profile->lateStartMs + 25.0f * depth) * samplesPerMs + preDelay;
    for (int k = 0; k < swellTapCount; ++k)
    {
        const float d = lateStart + swellDelay[k];
        const int whole = (int)d;
        swellTapWhole[k] = whole;
        swellTapFraction[k] = d - (float)whole;
    }
}

void ReverbEngine::writeLineGuards() noexcept
{
    const int w = networkWriteIndex;
    // Only three write positions have a copy: index 0 and the last two. All others return here.
    if (w != 0 && w < networkMask - 1)
        return;
    const int size = networkMask + 1;
    // With 16384 samples, index 0 is copied to 16384, 16382 to -2 and 16383 to -1.
    const int guard = w == 0 ? size : w - size; // after the end, or one of the two before the start
    for (int i = 0; i < numLines; ++i)
        lineData[i][guard] = lineData[i][w];
}

#if TALVEX_REVERB_SSE2
// Reads the 16 lines at fractional, modulated delays, stores their outputs for feedLines and sums
// them with signs into left and right. It changes no state, which is what lets renderChunk run it
// for a whole chunk ahead of the writes.
void ReverbEngine::readLines (float size, const float* modulation, int writeIndex, float* y, float& sumL,
                              float& sumR) noexcept
{
    // Four lines per vector; the same operations in the same order as one line at a time, except
    // that the output sums and the Householder sum add in a different order.
    const __m128 sizeV = _mm_set1_ps (size);
    const __m128 depthV = _mm_set1_ps (modDepthSamples);
    const __m128i writeV = _mm_set1_epi32 (writeIndex);
    const __m128i maskV = _mm_set1_epi32 (networkMask);

    __m128 accL = _mm_setzero_ps(), accR = _mm_setzero_ps();
    for (int q = 0; q < 4; ++q)
    {
        const int first = 4 * q;
        __m128 delay = _mm_mul_ps (sizeV, _mm_load_ps (lineDelay + first));
        // There are fewer modulators than lines, so the last group keeps a fixed delay apart from
        // size.
        if (first < numModulators)
            delay = _mm_add_ps (delay, _mm_mul_ps (_mm_load_ps (modulation + first), depthV));

        // Cuts toward zero, which equals rounding down here since delays are positive. The
        // fraction t is then in 0 to 1.
        const __m128i whole = _mm_cvttps_epi32 (delay);
        const __m128 t = _mm_sub_ps (delay, _mm_cvtepi32_ps (whole));
        const __m128i index = _mm_and_si128 (_mm_sub_epi32 (writeV, whole), maskV);
        // Per line: the samples two older, one older, at and one newer than the read. The lane
        // numbers are immediates, so they are spelt out.
        const int read[4] = { _mm_cvtsi128_si32 (index),
                              _mm_cvtsi128_si32 (_mm_shuffle_epi32 (index, _MM_SHUFFLE (1, 1, 1, 1))),
                              _mm_cvtsi128_si32 (_mm_shuffle_epi32 (index, _MM_SHUFFLE (2, 2, 2, 2))),
                              _mm_cvtsi128_si32 (_mm_shuffle_epi32 (index, _MM_SHUFFLE (3, 3, 3, 3))) };
        __m128 rows[4];
        for (int l = 0; l < 4; ++l)
            rows[l] = _mm_loadu_ps (lineData[first + l] + read[l] - 2);
        // Each row held four neighbouring samples of one line, oldest first. After the transpose
        // each row holds samples of the same age from four lines.
        _MM_TRANSPOSE4_PS (rows[0], rows[1], rows[2], rows[3]);
        const __m128 y2 = rows[0], y1 = rows[1], y0 = rows[2], newer = rows[3];

        const __m128 out = simd::cubicRead (newer, y0, y1, y2, t);
        _mm_store_ps (y + first, out);
        accL = _mm_add_ps (accL, _mm_mul_ps (out, _mm_load_ps (outputSignsLeft + first)));
        accR = _mm_add_ps (accR, _mm_mul_ps (out, _mm_load_ps (outputSignsRight + first)));
    }
    sumL = horizontalSum (accL);
    sumR = horizontalSum (accR);
}

// Closes the loop for one sample: splits each line's output into three bands and damps them, mixes
// the lines, adds input and shimmer, and writes the result. It must run exactly once per sample,
// because it moves the filter states and the write index.
void ReverbEngine::feedLines (const float* lineOutputs, const float* diffused) noexcept
{
    __m128 v[4];
    for (int q = 0; q < 4; ++q)
    {
        const int first = 4 * q;
        const __m128 y = _mm_load_ps (lineOutputs + first);
        const __m128 lo = flushTiny4 (_mm_add_ps (
            _mm_mul_ps (_mm_load_ps (lowSplit.pole + first), _mm_load_ps (lowSplit.state + first)),
            _mm_mul_ps (_mm_load_ps (lowSplit.inputGain + first), y)));
        const __m128 hi = flushTiny4 (_mm_add_ps (
            _mm_mul_ps (_mm_load_ps (highSplit.pole + first), _mm_load_ps (highSplit.state + first)),
            _mm_mul_ps (_mm_load_ps (highSplit.inputGain + first), y)));
        _mm_store_ps (lowSplit.state + first, lo);
        _mm_store_ps (highSplit.state + first, hi);
        // The low band is lo, the middle hi - lo and the high band y - hi. Together they give y
        // back exactly up to rounding, so with both factors at 1 only the line gain acts.
        v[q] = _mm_mul_ps (
            _mm_load_ps (lineGain + first),
            _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_load_ps (lowFactor + first), lo), _mm_sub_ps (hi, lo)),
                        _mm_mul_ps (_mm_load_ps (highFactor + first), _mm_sub_ps (y, hi))));
    }

    if (profile->hadamardMatrix != 0)
    {
        const __m128 oddNegative = _mm_castsi128_ps (_mm_setr_epi32 (0, (int)0x80000000, 0, (int)0x80000000));
        const __m128 upperNegative =
            _mm_castsi128_ps (_mm_setr_epi32 (0, 0, (int)0x80000000, (int)0x80000000));
        for (auto& x : v)
        {
            // Pairs one apart, then two apart, inside each vector: a + b and a - b.
            x = _mm_add_ps (_mm_shuffle_ps (x, x, _MM_SHUFFLE (2, 3, 0, 1)), _mm_xor_ps (x, oddNegative));
            x = _mm_add_ps (_mm_shuffle_ps (x, x, _MM_SHUFFLE (1, 0, 3, 2)), _mm_xor_ps (x, upperNegative));
        }
        // The four vectors lie 4 lines apart, so these sums and differences are the rounds of
        // hadamard16 at distances 4 and 8.
        const __m128 a0 = _mm_add_ps (v[0], v[1]), a1 = _mm_sub_ps (v[0], v[1]);
        const __m128 a2 = _mm_add_ps (v[2], v[3]), a3 = _mm_sub_ps (v[2], v[3]);
        const __m128 quarter = _mm_set1_ps (0.25f);
        v[0] = _mm_mul_ps (_mm_add_ps (a0, a2), quarter);
        v[1] = _mm_mul_ps (_mm_add_ps (a1, a3), quarter);
        v[2] = _mm_mul_ps (_mm_sub_ps (a0, a2), quarter);
        v[3] = _mm_mul_ps (_mm_sub_ps (a1, a3), quarter);
    }
    else
    {
        // Householder reflection I - (2/16) 11^T.
        const __m128 reflected = _mm_set1_ps (
            0.125f * horizontalSum (_mm_add_ps (_mm_add_ps (v[0], v[1]), _mm_add_ps (v[2], v[3]))));
        for (auto& x : v)
            x = _mm_sub_ps (x, reflected);
    }

    const __m128 feedback = _mm_set1_ps (feedbackScale);
    // Even lines take the left diffused signal and odd lines the right.
    const __m128 input = _mm_setr_ps (diffused[0], diffused[1], diffused[0], diffused[1]);
    const __m128 shimmer = _mm_set1_ps (shimmerOut);
    const __m128 lowest = _mm_set1_ps (-64.0f), highest = _mm_set1_ps (64.0f);
    // The index moves before the write, so between samples it points at the newest sample.
    // readLines counts its delays from there.
    networkWriteIndex = (networkWriteIndex + 1) & networkMask;
    for (int q = 0; q < 4; ++q)
    {
        const int first = 4 * q;
        __m128 w = _mm_add_ps (
            _mm_add_ps (_mm_mul_ps (v[q], feedback), _mm_mul_ps (input, _mm_load_ps (lineInputGain + first))),
            _mm_mul_ps (shimmer, _mm_load_ps (lineShimmerGain + first)));
        // max and min with the limit first keep a NaN, which flushTiny4 then turns into 0.
        w = flushTiny4 (_mm_min_ps (highest, _mm_max_ps (lowest, w)));
        for (int l = 0; l < 4; ++l)
        {
            _mm_store_ss (lineData[first + l] + networkWriteIndex, w);
            // Rotates the lanes by one, so the next line's value arrives in lane 0.
            w = _mm_shuffle_ps (w, w, _MM_SHUFFLE (0, 3, 2, 1));
        }
    }
    // The guards must be fresh before the next read, because the vector readLines does not wrap.
    writeLineGuards();
}
#else
void ReverbEngine::readLines (float size, const float* modulation, int writeIndex, float* y, float& sumL,
                              float& sumR) noexcept
{
    float delay[numLines];
    for (int i = 0; i < numLines; ++i)
        delay[i] = size * lineDelay[i];
    for (int i = 0; i < numModulators; ++i)
        delay[i] += modulation[i] * modDepthSamples;

    int whole[numLines];
    float frac[numLines];
    for (int i = 0; i < numLines; ++i)
    {
        whole[i] = (int)delay[i];
        frac[i] = delay[i] - (float)whole[i];
    }
    float newer[numLines], y0[numLines], y1[numLines], y2[numLines];
    for (int i = 0; i < numLines; ++i)
    {
        const float* data = lineData[i];
        // Counts back from the newest sample and wraps. The read also needs the sample one newer,
        // so a delay below 1 would fetch the oldest sample of the ring instead.
        const int index = (writeIndex - whole[i]) & networkMask;
        newer[i] = data[(index + 1) & networkMask];
        y0[i] = data[index];
        y1[i] = data[(index - 1) & networkMask];
        y2[i] = data[(index - 2) & networkMask];
    }
    for (int i = 0; i < numLines; ++i)
    {
        const float t = frac[i];
        const float c = (y1[i] - newer[i]) * 0.5f;
        const float v = y0[i] - y1[i];
        const float w = c + v;
        const float a = w + v + (y2[i] - y0[i]) * 0.5f;
        const float bNeg = w + a;
        // A cubic through y0 at t = 0 and y1 at t = 1, with slopes taken from the outer samples.
        // For 1, 2, 3, 4 from newest to oldest, t = 0.25 gives 2.25, as on a straight line.
        y[i] = ((a * t - bNeg) * t + c) * t + y0[i];
    }

    // Four partial sums per side, so that the additions run side by side.
    float partL[4] = {}, partR[4] = {};
    for (int i = 0; i < numLines; i += 4)
        for (int k = 0; k < 4; ++k)
        {
            partL[k] += y[i + k] * outputSignsLeft[i + k];
            partR[k] += y[i + k] * outputSignsRight[i + k];
        }
    // Partial sum k holds the lines of vector lane k, so the total is formed like horizontalSum.
    sumL = (partL[0] + partL[1]) + (partL[2] + partL[3]);
    sumR = (partR[0] + partR[1]) + (partR[2] + partR[3]);
}

void ReverbEngine::feedLines (const float* y, const float* diffused) noexcept
{
    float lo[numLines], hi[numLines];
    for (int i = 0; i < numLines; ++i)
        lo[i] = flushTiny (lowSplit.pole[i] * lowSplit.state[i] + lowSplit.inputGain[i] * y[i]);
    for (int i = 0; i < numLines; ++i)
        hi[i] = flushTiny (highSplit.pole[i] * highSplit.state[i] + highSplit.inputGain[i] * y[i]);
    float v[numLines];
    for (int i = 0; i < numLines; ++i)
    {
        lowSplit.state[i] = lo[i];
        highSplit.state[i] = hi[i];
        v[i] = lineGain[i] * (lowFactor[i] * lo[i] + (hi[i] - lo[i]) + highFactor[i] * (y[i] - hi[i]));
    }

    if (profile->hadamardMatrix != 0)
        hadamard16 (v);
    else
    {
        // Householder reflection I - (2/16) 11^T.
        float sum = 0.0f;
        for (int i = 0; i < numLines; ++i)
            sum += v[i];
        // Taking an eighth of the sum from each line mirrors the 16 values and keeps their energy:
        // sixteen ones have the sum 16, and each becomes -1.
        const float reflected = 0.125f * sum;
        for (int i = 0; i < numLines; ++i)
            v[i] -= reflected;
    }

    networkWriteIndex = (networkWriteIndex + 1) & networkMask;
    for (int i = 0; i < numLines; ++i)
    {
        float w = v[i] * feedbackScale + diffused[i & 1] * lineInputGain[i] + shimmerOut * lineShimmerGain[i];
        w = flushTiny (w < -64.0f ? -64.0f : (w > 64.0f ? 64.0f : w)); // NaN stays NaN, then 0
        lineData[i][networkWriteIndex] = w;
    }
}
#endif

// Moves the output gain one step. fadeDirection is 0 at rest, -1 while fading out and 1 while
// fading in. A request during a fade-in turns it round from the gain reached so far.
void ReverbEngine::advanceModeFade (int requestedMode) noexcept
{
    // A fade-out, once started, always runs to 0 and clears the network.
    if (requestedMode != currentMode && fadeDirection != -1)
        fadeDirection = -1;
    if (fadeDirection != 0)
    {
        modeGain += (float)fadeDirection * modeFadeStep;
        // Written with a negation so that a NaN gain also ends the fade. Only the network is
        // cleared; the pre-delay lines keep the input recorded so far.
        if (!(modeGain > 0.0f))
        {
            modeGain = 0.0f;
            lateClearer.restart();
        }
        else if (modeGain >= 1.0f)
        {
            modeGain = 1.0f;
            fadeDirection = 0;
        }
    }
}

// Replaces the input by the wet signal, for any block length. Before prepare, with a null pointer
// or without samples it leaves the buffers as they are.
void ReverbEngine::process (float* left, float* right, int numSamples) noexcept
{
    if (!prepared || left == nullptr || right == nullptr || numSamples <= 0)
        return;

    updateTargets();
    // A clear left over from an earlier block may end here; the whole block is then rendered in
    // the new mode.
    if (lateClearer.active || preDelayClearer.active)
        if (!switchModeAfterClear (left, right, 0, numSamples))
            return;

    // The samples between two control updates go through the path stage by stage: the input
    // stage, early reflections and diffusers do not depend on the network, and the network reads
    // nothing younger than its shortest line. Each stage sees the same values in the same order as
    // sample by sample.
    const int requestedMode = targetMode();
    bool fadeApplied = false;
    int n = 0;
    while (n < numSamples)
    {
        const int start = n;
        bool clearPending = false;
        while (n < numSamples && n - start < maxChunk)
        {
            if (!fadeApplied)
            {
                advanceModeFade (requestedMode);
                if (lateClearer.active || preDelayClearer.active)
                {
                    clearPending = true;
                    break;
                }
            }
            fadeApplied = false;
            // A control update may only fall on the first sample of a chunk, since renderChunk
            // uses one set of gains throughout. The chunk therefore ends before this sample, which
            // opens the next one.
            if (controlCounter + 1 >= controlInterval && n > start)
            {
                fadeApplied = true; // this sample's fade step is done; its control update comes first
                break;
            }
            if (++controlCounter >= controlInterval)
            {
                controlCounter = 0;
                updateControl();
            }

            const int k = n - start;
            chunk.preDelay[k] = smoothers[preDelaySmoother].next();
            chunk.size[k] = smoothers[sizeSmoother].next();
            chunk.depth[k] = smoothers[depthSmoother].next();
            chunk.freeze[k] = smoothers[freezeSmoother].next();
            chunk.lowColor[k] = smoothers[lowColorSmoother].next();
            chunk.highColor[k] = smoothers[highColorSmoother].next();
            // These three have no place in the chunk: updateControl reads their current values.
            // They must still advance each sample to reach their targets in time.
            smoothers[diffusionSmoother].next();
            smoothers[modulationSmoother].next();
            smoothers[decaySmoother].next();

            inputFade = std::min (inputFade + modeFadeStep, 1.0f);
            chunk.inputFade[k] = inputFade;
            chunk.modeGain[k] = modeGain;
            ++n;
        }
        // The chunk is empty if the fade reached 0 on its first sample.
        if (n > start)
        {
            processInputChunk (left + start, right + start, n - start);
            renderChunk (left + start, right + start, n - start);
        }
        if (clearPending)
        {
            if (!switchModeAfterClear (left, right, n, numSamples))
                return;
            // The fade step for this sample was taken before the clear began. Skipping it lets the
            // new mode start at a gain of exactly 0.
            fadeApplied = true;
        }
    }
}

#if TALVEX_REVERB_SSE2
// Sums all taps for a chunk whose positions stand still. It returns false, with nothing written,
// if any tap's run touches an end of the ring; the caller then uses the path that wraps.
bool ReverbEngine::readRuns (int firstWrite, int count) noexcept
{
    // Four samples at a time, every tap summed in a register, in the same order as one sample at
    // a time. Whole vectors may run past the count; those lanes are never used.
    const int preMask = preDelayLines[0].mask;
    const int numTaps = pattern->numTaps;
    const float* runs[2][maxEarlyTaps];
    const float* swellRuns[2][maxSwellTaps];
    auto start = [&] (const float* data, int whole, const float*& run)
    {
        const int first = (firstWrite - whole) & preMask;
        run = data + first;
        // Index 0 is excluded because each read also needs the sample before it. The upper check
        // uses maxChunk and not the count, since whole vectors may read past the count.
        return first >= 1 && first + maxChunk - 1 <= preMask;
    };
    bool contiguous = true;
    for (int c = 0; c < 2; ++c)
    {
        for (int j = 0; j < numTaps; ++j)
            contiguous = start (earlyTapData[c][j], earlyTapWhole[c][j], runs[c][j]) && contiguous;
        for (int t = 0; t < swellTapCount; ++t)
            contiguous =
                start (preDelayLines[c].buffer.data(), swellTapWhole[t], swellRuns[c][t]) && contiguous;
    }
    if (!contiguous)
        return false;

    auto tap = [] (__m128 sum, const float* run, int k, float gain, float fraction)
    {
        const __m128 a = _mm_loadu_ps (run + k);
        const __m128 b = _mm_loadu_ps (run + k - 1);
        // b is one sample older than a, so a fraction of 0.25 gives 0.75 a + 0.25 b, a delay
        // longer by a quarter sample.
        const __m128 lerp = _mm_add_ps (a, _mm_mul_ps (_mm_sub_ps (b, a), _mm_set1_ps (fraction)));
        return _mm_add_ps (sum, _mm_mul_ps (_mm_set1_ps (gain), lerp));
    };
    for (int k = 0; k < count; k += 4)
        for (int c = 0; c < 2; ++c)
        {
            __m128 early = _mm_setzero_ps();
            for (int j = 0; j < numTaps; ++j)
                early = tap (early, runs[c][j], k, pattern->gain[c][j], earlyTapFraction[c][j]);
            _mm_storeu_ps (chunk.early[c] + k, early);
            __m128 swell = _mm_setzero_ps();
            for (int t = 0; t < swellTapCount; ++t)
                swell = tap (swell, swellRuns[c][t], k, swellGain[t], swellTapFraction[t]);
            _mm_storeu_ps (chunk.swell[c] + k, swell);
        }
    return true;
}
#endif

// Fills the chunk's early reflections and late input from the pre-delay lines. The chunk's input
// is already written, so positions count from the write index each sample had, not from the newest
// one.
void ReverbEngine::readEarlyAndSwell (int count) noexcept
{
    // One mask and one write index serve both lines: they have the same size and are always
    // written together.
    const int preMask = preDelayLines[0].mask;
    const int lastWrite = preDelayLines[0].writeIndex;
    const int firstWrite = (lastWrite - (count - 1)) & preMask; // write position of the chunk's first sample
    const float* const preData[2] = { preDelayLines[0].buffer.data(), preDelayLines[1].buffer.data() };
    const int numTaps = pattern->numTaps;

    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < count; ++k)
            chunk.early[c][k] = chunk.swell[c][k] = 0.0f;

    bool still = count >= 4; // runs are worth their set-up from a few samples on
    // Compares each sample with the first. While a parameter glides, the tap positions change per
    // sample and the slower loop at the end is used.
    for (int k = 1; still && k < count; ++k)
        still = still && chunk.preDelay[k] == chunk.preDelay[0] && chunk.size[k] == chunk.size[0] &&
                chunk.depth[k] == chunk.depth[0];

    if (still)
    {
        // Fixed read positions: each tap reads a run of consecutive samples.
        if (!tapsValid || chunk.preDelay[0] != tapKeyPreDelay || chunk.size[0] != tapKeySize ||
            chunk.depth[0] != tapKeyDepth)
            updateTapPositions (chunk.preDelay[0], chunk.size[0], chunk.depth[0]);
#if TALVEX_REVERB_SSE2
        if (readRuns (firstWrite, count))
            return;
#endif
        auto accumulate = [&] (const float* data, int whole, float fraction, float gain, float* sum)
        {
            const int first = (firstWrite - whole) & preMask;
            if (first >= 1 && first + count - 1 <= preMask)
            {
                const float* a = data + first;
                const float* b = data + first - 1;
                for (int k = 0; k < count; ++k)
                    sum[k] += gain * (a[k] + (b[k] - a[k]) * fraction);
            }
            else
                for (int k = 0; k < count; ++k)
                {
                    const float a = data[(first + k) & preMask];
                    const float b = data[(first + k - 1) & preMask];
                    sum[k] += gain * (a + (b - a) * fraction);
                }
        };
        for (int j = 0; j < numTaps; ++j)
            for (int c = 0; c < 2; ++c)
                accumulate (earlyTapData[c][j], earlyTapWhole[c][j], earlyTapFraction[c][j],
                            pattern->gain[c][j], chunk.early[c]);
        for (int t = 0; t < swellTapCount; ++t)
            for (int c = 0; c < 2; ++c)
                accumulate (preData[c], swellTapWhole[t], swellTapFraction[t], swellGain[t], chunk.swell[c]);
        return;
    }

    // Positions are recomputed only on samples where one of the three values moved.
    for (int k = 0; k < count; ++k)
    {
        if (!tapsValid || chunk.preDelay[k] != tapKeyPreDelay || chunk.size[k] != tapKeySize ||
            chunk.depth[k] != tapKeyDepth)
            updateTapPositions (chunk.preDelay[k], chunk.size[k], chunk.depth[k]);
        const int write = (firstWrite + k) & preMask;
        for (int j = 0; j < numTaps; ++j)
            for (int c = 0; c < 2; ++c)
            {
                const float* data = earlyTapData[c][j];
                const int index = (write - earlyTapWhole[c][j]) & preMask;
                const float a = data[index];
                const float b = data[(index - 1) & preMask];
                chunk.early[c][k] += pattern->gain[c][j] * (a + (b - a) * earlyTapFraction[c][j]);
            }
        for (int t = 0; t < swellTapCount; ++t)
        {
            const int index = (write - swellTapWhole[t]) & preMask;
            const int older = (index - 1) & preMask;
            for (int c = 0; c < 2; ++c)
            {
                const float a = preData[c][index];
                const float b = preData[c][older];
                chunk.swell[c][k] += swellGain[t] * (a + (b - a) * swellTapFraction[t]);
            }
        }
    }
}

// Removes DC, low-passes, holds and rounds samples at a reduced rate, and low-passes again, in
// place on the chunk's output.
void ReverbEngine::processLoFi (int count) noexcept
{
    // The hold moments are drawn once and shared, so both channels step together.
    bool hold[maxChunk];
    for (int k = 0; k < count; ++k)
    {
        // The hold rate wanders between 0.7 and 1.3 times the row's rate.
        loFiPhase += (0.7f + 0.6f * xorshiftUnit (loFiRng)) * loFiRate;
        // At half the sample rate the phase gains 0.5 on average, so a new sample is held about
        // every second one.
        hold[k] = loFiPhase >= 1.0f;
        if (hold[k])
            loFiPhase -= 1.0f;
    }
    // The quantum is a power of two, so multiplying by its inverse divides exactly.
    const float inverseQuantum = loFiQuantum > 0.0f ? 1.0f / loFiQuantum : 0.0f;
#if TALVEX_REVERB_SSE2
    // Left and right share every coefficient. Lanes 0 and 1 run the pre-filter at sample k, lanes
    // 2 and 3 the post-filter one sample behind, so that one vector does two sections' work; the
    // first and last pass of a chunk keep the lanes that have no sample.
    auto broadcast = [] (float x) { return _mm_set1_ps (x); };
    struct Section
    {
        __m128 a1, a2, a3, ic1, ic2;
    };
    auto load = [] (const StateVariableFilter (&pre)[2][2], const StateVariableFilter (&post)[2][2], int s)
    {
        const auto& p = pre[0][s];
        const auto& q = post[0][s];
        return Section{ _mm_setr_ps (p.a1, p.a1, q.a1, q.a1), _mm_setr_ps (p.a2, p.a2, q.a2, q.a2),
                        _mm_setr_ps (p.a3, p.a3, q.a3, q.a3),
                        _mm_setr_ps (pre[0][s].ic1, pre[1][s].ic1, post[0][s].ic1, post[1][s].ic1),
                        _mm_setr_ps (pre[0][s].ic2, pre[1][s].ic2, post[0][s].ic2, post[1][s].ic2) };
    };
    auto store =
        [] (StateVariableFilter (&pre)[2][2], StateVariableFilter (&post)[2][2], int s, const Section& v)
    {
        alignas (16) float ic1[4], ic2[4];
        _mm_store_ps (ic1, v.ic1);
        _mm_store_ps (ic2, v.ic2);
        pre[0][s].ic1 = ic1[0];
        pre[1][s].ic1 = ic1[1];
        post[0][s].ic1 = ic1[2];
        post[1][s].ic1 = ic1[3];
        pre[0][s].ic2 = ic2[0];
        pre[1][s].ic2 = ic2[1];
        post[0][s].ic2 = ic2[2];
        post[1][s].ic2 = ic2[3];
    };
    auto lowPass = [] (Section& f, __m128 x)
    {
        const __m128 two = _mm_set1_ps (2.0f);
        const __m128 d = _mm_sub_ps (x, f.ic2);
        const __m128 bandOut = _mm_add_ps (_mm_mul_ps (f.a1, f.ic1), _mm_mul_ps (f.a2, d));
        const __m128 lowOut = _mm_add_ps (_mm_add_ps (f.ic2, _mm_mul_ps (f.a2, f.ic1)), _mm_mul_ps (f.a3, d));
        f.ic1 = flushTiny4 (_mm_sub_ps (_mm_mul_ps (two, bandOut), f.ic1));
        f.ic2 = flushTiny4 (_mm_sub_ps (_mm_mul_ps (two, lowOut), f.ic2));
        return lowOut;
    };
    auto keep = [] (Section& f, const Section& old, __m128 lanes)
    {
        f.ic1 = _mm_or_ps (_mm_and_ps (lanes, old.ic1), _mm_andnot_ps (lanes, f.ic1));
        f.ic2 = _mm_or_ps (_mm_and_ps (lanes, old.ic2), _mm_andnot_ps (lanes, f.ic2));
    };
    Section first = load (loFiPreFilter, loFiPostFilter, 0), second = load (loFiPreFilter, loFiPostFilter, 1);
    const __m128 dcPole = broadcast (dcBlocker[0].pole), dcGain = broadcast (dcBlocker[0].inputGain);
    __m128 dcState = _mm_setr_ps (dcBlocker[0].state, dcBlocker[1].state, 0.0f, 0.0f);
    __m128 held = _mm_setr_ps (loFiHeld[0], loFiHeld[1], 0.0f, 0.0f);
    const __m128 quantum = broadcast (loFiQuantum), inverse = broadcast (inverseQuantum);
    const __m128 one = broadcast (1.0f), halfUp = broadcast (0.5f), halfDown = broadcast (-0.5f);
    const __m128 postLanes = _mm_castsi128_ps (_mm_setr_epi32 (0, 0, -1, -1));
    const __m128 preLanes = _mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, 0));
    const bool quantise = loFiQuantum > 0.0f;
    // One pass more than there are samples, because the post-filter lags by one. Pass 0 has
    // nothing for the post-filter and the last pass nothing for the pre-filter.
    for (int k = 0; k <= count; ++k)
    {
        __m128 input = _mm_setzero_ps();
        if (k < count)
        {
            const __m128 y = _mm_setr_ps (chunk.out[0][k], chunk.out[1][k], 0.0f, 0.0f);
            dcState = flushTiny4 (_mm_add_ps (_mm_mul_ps (dcPole, dcState), _mm_mul_ps (dcGain, y)));
            input = _mm_sub_ps (y, dcState);
        }
        const Section firstBefore = first, secondBefore = second;
        // held still has the value chosen for sample k - 1, which is what the post-filter lanes
        // need. Its two upper lanes are never read.
        const __m128 outSecond = lowPass (second, lowPass (first, _mm_movelh_ps (input, held)));
        if (k == 0 || k == count)
        {
            const __m128 lanes = k == count ? preLanes : postLanes;
            const __m128 both = k == 0 && k == count ? _mm_or_ps (preLanes, postLanes) : lanes;
            // Restores the states of idle lanes; otherwise the filters would take an extra step
            // with a false input at each chunk border.
            keep (first, firstBefore, both);
            keep (second, secondBefore, both);
        }
        if (k > 0)
        {
            alignas (16) float out[4];
            _mm_store_ps (out, outSecond);
            chunk.out[0][k - 1] = out[2];
            chunk.out[1][k - 1] = out[3];
        }
        // Lanes 0 and 1 of the result are the pre-filtered sample k. With 12 bits, 0.3 scales to
        // 614.4, rounds to 614 and is held as 0.2998.
        if (k < count && hold[k])
        {
            if (quantise)
            {
                // To the nearest multiple, halves away from zero.
                const __m128 scaled = _mm_min_ps (
                    _mm_max_ps (_mm_mul_ps (outSecond, inverse), broadcast (-1.0e9f)), broadcast (1.0e9f));
                const __m128 whole = _mm_cvtepi32_ps (_mm_cvttps_epi32 (scaled));
                const __m128 rest = _mm_sub_ps (scaled, whole);
                const __m128 rounded =
                    _mm_sub_ps (_mm_add_ps (whole, _mm_and_ps (_mm_cmpge_ps (rest, halfUp), one)),
                                _mm_and_ps (_mm_cmple_ps (rest, halfDown), one));
                held = _mm_mul_ps (rounded, quantum);
            }
            else
                held = outSecond;
        }
    }
    store (loFiPreFilter, loFiPostFilter, 0, first);
    store (loFiPreFilter, loFiPostFilter, 1, second);
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, dcState);
    dcBlocker[0].state = lanes[0];
    dcBlocker[1].state = lanes[1];
    _mm_store_ps (lanes, held);
    loFiHeld[0] = lanes[0];
    loFiHeld[1] = lanes[1];
#else
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < count; ++k)
        {
            const float y = chunk.out[c][k];
            // process returns the slow part of the signal, so the difference is free of DC, which
            // would otherwise bias the rounding.
            const float x = lowPassCascade (loFiPreFilter[c], y - dcBlocker[c].process (y));
            if (hold[k])
                loFiHeld[c] = loFiQuantum > 0.0f ? roundHalfAway (x * inverseQuantum) * loFiQuantum : x;
            chunk.out[c][k] = lowPassCascade (loFiPostFilter[c], loFiHeld[c]);
        }
#endif
}

// Fills the chunk's modulation values. Each modulator blends a sine with a smoothed random walk; a
// blend of 0 gives the sine alone and 1 the random part alone.
void ReverbEngine::advanceModulators (int count) noexcept
{
    // The modulators hear nothing but themselves: a chunk's worth at once.
    auto& mod = modulators;
#if TALVEX_REVERB_SSE2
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
            // Rotates the pair by the fixed angle, which needs no sine call per sample. The new
            // sine is kept aside, because the cosine must be computed from the old one.
            const __m128 s = _mm_add_ps (_mm_mul_ps (sine, cosStep), _mm_mul_ps (cosine, sinStep));
            cosine = _mm_sub_ps (_mm_mul_ps (cosine, cosStep), _mm_mul_ps (sine, sinStep));
            sine = s;

            counter = _mm_add_epi32 (counter, _mm_set1_epi32 (1));
            const __m128i waiting = _mm_cmplt_epi32 (counter, period);
            // The mask is all ones for lanes still waiting and zero for the others, so this resets
            // exactly the counters that have reached their period.
            counter = _mm_and_si128 (counter, waiting);
            const int due = ~_mm_movemask_ps (_mm_castsi128_ps (waiting)) & 15;
            if (due != 0)
            {
                // The generators are scalar, so the targets go through memory. They are stored
                // first so that lanes not due keep their value.
                _mm_store_ps (mod.randomTarget + first, target);
                for (int l = 0; l < 4; ++l)
                    if ((due >> l) & 1)
                        mod.randomTarget[first + l] = xorshiftBipolar (mod.rng[first + l]);
                target = _mm_load_ps (mod.randomTarget + first);
            }

            stage1 = flushTiny4 (_mm_add_ps (stage1, _mm_mul_ps (_mm_sub_ps (target, stage1), coef)));
            // The second stage follows the first one's new value. Two stages round off the steps
            // of the random targets, so the delays move without kinks.
            stage2 = flushTiny4 (_mm_add_ps (stage2, _mm_mul_ps (_mm_sub_ps (stage1, stage2), coef)));
            _mm_store_ps (chunk.modulation[k] + first,
                          _mm_add_ps (s, _mm_mul_ps (_mm_sub_ps (stage2, s), blend)));
        }
        _mm_store_ps (mod.sine + first, sine);
        _mm_store_ps (mod.cosine + first, cosine);
        _mm_store_ps (mod.randomTarget + first, target);
        _mm_store_ps (mod.randomStage1 + first, stage1);
        _mm_store_ps (mod.randomStage2 + first, stage2);
        _mm_store_si128 ((__m128i*)(mod.counter + first), counter);
    }
#else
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
            mod.randomStage1[i] = flushTiny (mod.randomStage1[i] +
                                             (mod.randomTarget[i] - mod.randomStage1[i]) * mod.randomCoef[i]);
            mod.randomStage2[i] = flushTiny (mod.randomStage2[i] +
                                             (mod.randomStage1[i] - mod.randomStage2[i]) * mod.randomCoef[i]);
            chunk.modulation[k][i] = s + (mod.randomStage2[i] - s) * mod.randomBlend[i];
        }
#endif
}

// Renders a chunk whose input is already in the pre-delay lines. Reflections, tone and diffusers
// run first, then the network sample by sample, then the output stages. The order inside the
// network loop matters, since each sample feeds the next.
void ReverbEngine::renderChunk (float* left, float* right, int count) noexcept
{
    const auto& row = *profile;
    readEarlyAndSwell (count);

    // Tone, then the diffusers, a stage at a time across the chunk.
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < count; ++k)
        {
            // The late part takes the reflections before the early tone filter, so the two tone
            // filters do not add up. inputFade opens the feed to the network after a mode change.
            const float er = chunk.early[c][k];
            chunk.early[c][k] = earlyTone[c].process (er);
            chunk.diffused[c][k] =
                lateTone[c].process (row.erToLate * er + chunk.swell[c][k]) * chunk.inputFade[k];
        }
    for (int s = 0; s < diffuserStageCount; ++s)
    {
        // AllpassStage::process, with the two lines' positions held in registers.
        float* data[2] = { diffusers[0][s].line.buffer.data(), diffusers[1][s].line.buffer.data() };
        const int mask = diffusers[0][s].line.mask;
        int write[2] = { diffusers[0][s].line.writeIndex, diffusers[1][s].line.writeIndex };
        // The write index still points at the previous sample when the read happens, hence the
        // delay minus 1: for a delay of 5, going back 4 gives the sample five before the new one.
        const int back[2] = { diffusers[0][s].delaySamples - 1, diffusers[1][s].delaySamples - 1 };
        const float g = allpassGain;
        for (int k = 0; k < count; ++k)
            for (int c = 0; c < 2; ++c)
            {
                const float delayed = data[c][(write[c] - back[c]) & mask];
                const float v = flushTiny (chunk.diffused[c][k] + g * delayed);
                write[c] = (write[c] + 1) & mask;
                data[c][write[c]] = v;
                // Together with the line above this is an all-pass: it smears the signal in time
                // and keeps the level of each frequency.
                chunk.diffused[c][k] = delayed - g * v;
            }
        diffusers[0][s].line.writeIndex = write[0];
        diffusers[1][s].line.writeIndex = write[1];
    }

    advanceModulators (count);

    // When every read of the chunk lies behind its first write, all reads go first.
    float smallestSize = chunk.size[0];
    for (int k = 1; k < count; ++k)
        smallestSize = std::min (smallestSize, chunk.size[k]);
    // The last sample's read must not reach this chunk's own writes, and the cubic needs one
    // sample newer than its position. With 32 samples and a modulation of 10, the shortest line
    // must be at least 35 + 10.1 = 45.1 samples long.
    const bool readsFirst = smallestSize * minLineDelay - 1.01f * modDepthSamples >= (float)(count + 3);
    if (readsFirst)
        for (int k = 0; k < count; ++k)
            readLines (chunk.size[k], chunk.modulation[k], (networkWriteIndex + k) & networkMask,
                       chunk.lineOutputs[k], chunk.sumL[k], chunk.sumR[k]);

    for (int k = 0; k < count; ++k)
    {
        const float diffused[2] = { chunk.diffused[0][k], chunk.diffused[1][k] };
        const float early[2] = { chunk.early[0][k], chunk.early[1][k] };
        if (!readsFirst)
            readLines (chunk.size[k], chunk.modulation[k], networkWriteIndex, chunk.lineOutputs[k],
                       chunk.sumL[k], chunk.sumR[k]);
        // Shimmer enters here with the value from the previous sample; the new one is computed
        // below from this sample's sums.
        feedLines (chunk.lineOutputs[k], diffused);
        const float sumL = chunk.sumL[k];
        const float sumR = chunk.sumR[k];
        // A sixteenth of the summed squares equals lateL² + lateR². updateFreezeHold reads this
        // average.
        tailEnergy =
            flushTiny (tailEnergy + ((sumL * sumL + sumR * sumR) * 0.0625f - tailEnergy) * energyCoefficient);
        const float lateL = 0.25f * sumL;
        const float lateR = 0.25f * sumR;

        if (row.shimmer > 0.0f)
        {
            shimmerLine.write (shimmerLowPass.processSample ((lateL + lateR) * 0.5f).low);
            shimmerPhase += shimmerPhaseStep;
            if (shimmerPhase >= 1.0f)
                shimmerPhase -= 1.0f;
            // The second read head runs half a window apart from the first.
            const float p2 = shimmerPhase >= 0.5f ? shimmerPhase - 0.5f : shimmerPhase + 0.5f;
            // Each head's delay shrinks by one sample per sample: an octave up.
            const float a = shimmerLine.readLinear ((1.0f - shimmerPhase) * shimmerWindow + 1.0f);
            const float b = shimmerLine.readLinear ((1.0f - p2) * shimmerWindow + 1.0f);
            // At phase 0 the first head jumps back by a whole window and its weight is 0; at 0.5
            // the same holds for the second head. The jumps are thus silent.
            const float fade = std::abs (2.0f * shimmerPhase - 1.0f);
            const float o = a * (1.0f - fade) + b * fade;
            shimmerOut = flushTiny (o - shimmerHighPass.process (o));
        }

        chunk.out[0][k] = lateGain * lateL + earlyGain * early[0];
        chunk.out[1][k] = lateGain * lateR + earlyGain * early[1];
    }

    // The output stages feed nothing back into the network: a channel at a time.
    if (row.spreadFeedback > 0.0f)
    {
        const float g = row.spreadFeedback;
        // A feedback of g raises the power of noise by 1 / (1 - g²), and this factor takes it
        // back. It requires g below 1.
        const float norm = std::sqrt (1.0f - g * g);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < count; ++k)
            {
                // Reading before writing keeps the current sample out of its own feedback.
                const float delayed = spreadLines[c].read (spreadDelay[c] - 1);
                const float w = flushTiny (g * delayed + chunk.out[c][k]);
                spreadLines[c].write (w);
                chunk.out[c][k] = w * norm;
            }
    }

    if (loFiRate > 0.0f)
        processLoFi (count);

    for (int k = 0; k < count; ++k)
    {
        const float mid = (chunk.out[0][k] + chunk.out[1][k]) * 0.5f;
        // sideGain sets the width: 0 gives mono, 1 leaves the signal alone. Left 1 and right 0
        // with a gain of 0.5 give 0.75 and 0.25.
        const float side = (chunk.out[0][k] - chunk.out[1][k]) * 0.5f * row.sideGain;
        // The mode fade is the last step, so it also fades what the output stages still hold.
        left[k] = flushTiny ((mid + side) * chunk.modeGain[k]);
        right[k] = flushTiny ((mid - side) * chunk.modeGain[k]);
    }
}
} // namespace talvex
