// The reverb engine: loading a mode row, the mode fade and the clearing of the lines.

#include "engines/ReverbEngine.h"
#include "engines/reverb/ReverbInternals.h"

namespace talvex
{
using namespace reverb;

// Resets without zeroing the long lines at once: the two clearers are restarted and do that in
// steps from switchModeAfterClear. modeGain is set to 0 after clearState, which would otherwise
// leave it at 1.
void ReverbEngine::softReset() noexcept
{
    if (!prepared)
        return;
    // Tells switchModeAfterClear to snap the smoothers once the clear is done; after a plain mode
    // change they keep gliding.
    snapAfterClear = true;
    asleep = false;
    clearState();
    modeGain = 0.0f;
    lateClearer.restart();
    preDelayClearer.restart();
}

// Resets filter states, fades and energy meters, but neither zeroes the network and pre-delay
// lines nor touches their clearers. Callers deal with those themselves.
void ReverbEngine::clearState() noexcept
{
    clearShortLines();
    // Each entry is a pair of filters, one per channel.
    for (auto* filters :
         { input.highPass, input.lowPass, input.lowShelf, input.highShelf, earlyTone, lateTone })
        filters[0].state = filters[1].state = 0.0f;
    modeGain = 1.0f;
    inputFade = 1.0f;
    controlCounter = 0;
    tailEnergy = 0.0f;
    holdEnergy = 0.0f;
    holdGain = 0.0f;
    holdIntegral = 0.0f;
    holdCountdown = -1.0f;
    fadeDirection = 0;
}

// Resets the band splits, the lo-fi stage, the shimmer and the trackers of the short lines. The
// lines themselves aren't zeroed here: their trackers are cleared. The diffuser and spread delays
// must be set before the call, since they are handed to the trackers, which is why setMode calls
// this last.
void ReverbEngine::clearShortLines() noexcept
{
    std::fill (std::begin (network.lowSplit.state), std::end (network.lowSplit.state), 0.0f);
    std::fill (std::begin (network.highSplit.state), std::end (network.highSplit.state), 0.0f);
    clearFrozenReads();
    inputSkipped = false;
    for (int c = 0; c < 2; ++c)
    {
        // A stage, and a comb, reads at one fixed age: its delay.
        for (int s = 0; s < maxDiffuserStages; ++s)
            diffuserFresh[c][s].clear (diffusers[c][s].delaySamples);
        spreadFresh[c].clear (spreadDelay[c]);
    }
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 2; ++s)
        {
            clearStates (loFi.pre[c][s]);
            clearStates (loFi.post[c][s]);
        }
    loFi.dcBlocker[0].state = loFi.dcBlocker[1].state = 0.0f;
    loFiPhase = 0.0f;
    loFi.held[0] = loFi.held[1] = 0.0f;
    shimmerFresh.clear();
    shimmerPhase = 0.0f;
    clearStates (shimmerLowPass);
    shimmerHighPass.state = 0.0f;
    shimmerOut = 0.0f;
}

void ReverbEngine::clearFrozenReads() noexcept
{
    network.frozenBlend = 0.0f;
    network.damped = true;
    guardKeySize = -1.0f;
    frozenUpdates = 0;
    std::fill (std::begin (network.allpassState), std::end (network.allpassState), 0.0f);
    for (int section = 0; section < frozenGuardSections; ++section)
    {
        std::fill (std::begin (network.guardIc1[section]), std::end (network.guardIc1[section]), 0.0f);
        std::fill (std::begin (network.guardIc2[section]), std::end (network.guardIc2[section]), 0.0f);
    }
}

// Has to run after clearShortLines, whose cleared trackers it overrides by marking every line as
// written through.
void ReverbEngine::clearAllLines() noexcept
{
    // Not on the audio thread: zeroed for real, so that the reads need no care at all.
    std::fill (networkMemory.begin(), networkMemory.end(), 0.0f);
    for (auto* line :
         { &preDelayLines[0], &preDelayLines[1], &spreadLines[0], &spreadLines[1], &shimmerLine })
        line->clear();
    for (auto& channel : diffusers)
        for (auto& stage : channel)
            stage.line.clear();
    for (auto* fresh : { &networkFresh, &preDelayFresh, &shimmerFresh, &spreadFresh[0], &spreadFresh[1] })
        fresh->markWrittenThrough();
    for (auto& channel : diffuserFresh)
        for (auto& fresh : channel)
            fresh.markWrittenThrough();
    for (auto* quiet : { &preDelayQuiet, &networkQuiet, &diffuserQuiet, &shimmerQuiet, &spreadQuiet })
        *quiet = quietAfter (0, false, 1 << 30);
    asleep = false;
}

// Works out one row's values into m and changes nothing in the engine. It relies on prepare having
// set the sample rate, made the early patterns and sized the diffuser lines.
void ReverbEngine::computeModeSetup (int mode, ModeSetup& m) const noexcept
{
    const float sr = (float)sampleRate;
    const float spms = samplesPerMs;
    const auto& row = reverbModeProfiles[mode];
    const auto& erPattern = patterns[mode];

    m.minLineDelay = 1.0e9f;
    float maxLineDelay = 0.0f;
    for (int i = 0; i < numLines; ++i)
    {
        const int p = fdnLinePermutation[i];
        // Spaces the lines geometrically around fdnBaseMs. With a spread of 4, p = 0 gives 4 to
        // the power -0.5, half the base, and p = 15 gives twice the base, each before the detune.
        // The permutation decides which line gets which length.
        m.lineDelay[i] =
            row.fdnBaseMs * std::pow (row.fdnSpread, (float)p * 0.06666667f - 0.5f) * fdnLineDetune[p] * spms;
        m.minLineDelay = std::min (m.minLineDelay, m.lineDelay[i]);
        maxLineDelay = std::max (maxLineDelay, m.lineDelay[i]);
    }
    m.lowSplit.setCutoff (limitHz (row.lowCrossoverHz, 1.0f, sr), sampleRate);
    m.highSplit.setCutoff (limitHz (row.highCrossoverHz, 1.0f, sr), sampleRate);

    m.diffuserStageCount = std::clamp (row.diffuserStages, 0, maxDiffuserStages);
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < maxDiffuserStages; ++s)
        {
            const float ratio = c == 0 ? allpassLengthRatios[s] : allpassLengthRatiosRight[s];
            const int len = (int)(ratio * row.diffuserMs * spms) + 1;
            // Caps the delay a few samples short of the buffer's end, so that a stage can't reach
            // past its line.
            const int longest = diffusers[c][s].line.mask - 3;
            m.diffuserDelay[c][s] = len <= longest ? std::max (len, 1) : longest;
        }

    m.inputHighPass.setCutoff (limitHz (row.inputHighPassHz, 1.0f, sr), sampleRate);
    m.inputLowPass.setCutoff (limitHz (row.inputLowPassHz, 1.0f, sr), sampleRate);

    if (row.swellMs > 0.0f)
    {
        m.swellTapCount = maxSwellTaps;
        for (int k = 0; k < maxSwellTaps; ++k)
        {
            // Tap k sits k sevenths into the swell: 140 ms puts tap 1 at 20 ms and tap 2 at 40 ms.
            m.swellDelay[k] = row.swellMs * spms * ((float)k / 7.0f);
            m.swellGain[k] = swellTapGains[k];
        }
    }
    else
    {
        // Without a swell, a single tap at delay 0 and gain 1 lets the same tap list describe the
        // plain case.
        m.swellTapCount = 1;
        m.swellDelay[0] = 0.0f;
        m.swellGain[0] = 1.0f;
    }

    // At least one sample, even when a row has no spread at all.
    m.spreadDelay[0] = std::max (1, (int)(row.spreadMs * spms));
    m.spreadDelay[1] = std::max (1, (int)(row.spreadMs * 1.13f * spms));

    // The hold is off for a rate of zero and for one close to or above the sample rate. loFiRate
    // is then 0, so the clock's phase no longer advances.
    const bool loFiOn = row.loFiRateHz > 0.0f && row.loFiRateHz < 0.95f * sr;
    m.loFiRate = loFiOn ? row.loFiRateHz / sr : 0.0f;
    // The step for a range of -1 to 1: 8 bits give 2 to the power -7, or 0.0078125. It must stay a
    // power of two, because the kernels multiply by its inverse and count on that being exact.
    // Zero bits or fewer switch the rounding off.
    m.loFiQuantum = row.loFiBits > 0 ? std::ldexp (1.0f, 1 - row.loFiBits) : 0.0f;
    // Just under half the hold rate: 10000 Hz gives a cutoff of 4200 Hz. Without a hold it goes
    // close to the top of the band instead.
    float loFiCutoff = loFiOn ? std::min (0.42f * row.loFiRateHz, 13000.0f) : 0.45f * sr;
    loFiCutoff = limitHz (loFiCutoff, 5.0f, sr);
    setLowPassSections (m.loFiSections, std::tan (pi * loFiCutoff / sr));
    m.dcBlocker.setCutoff (std::min (0.49f * sr, 8.0f), sampleRate);

    for (int i = 0; i < numModulators; ++i)
    {
        const float rate = (0.6f + 0.0727273f * (float)i) * row.modRateHz;
        // This is 2 pi times rate / sr with the constants multiplied out, so it must change
        // together with rate. The rates run from 0.6 times modRateHz for the first modulator to
        // 1.4 times for the twelfth.
        const float omega = ((float)i * 0.45695898f + 3.7699115f) * row.modRateHz / sr;
        m.cosStep[i] = std::cos (omega);
        m.sinStep[i] = std::sin (omega);
        m.randomBlend[i] = row.modRandomBlend;
        m.randomCoef[i] = 1.0f - std::exp (-4.0f * pi * rate / sr);
        // Two random targets per cycle: 1 Hz at 48 kHz gives 24000 samples. The floor of 0.05
        // avoids a division by zero when modRateHz is 0, and gives one target every 20 s.
        m.period[i] = std::max (1, (int)(sr / std::max (2.0f * rate, 0.05f)));
    }

    float maxErMs = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < erPattern.numTaps; ++j)
            maxErMs = std::max (maxErMs, erPattern.delayMs[c][j]);
    // Limits the size factor so that the longest delay it scales moves by at most 0.2 samples per
    // step: for 4000 samples the limit is 0.00005. The 1.0 keeps the divisor from reaching zero.
    m.sizeMaxStep = 0.2f / std::max ({ maxLineDelay, 1.3f * maxErMs * spms, row.lateStartMs * spms, 1.0f });
    m.depthMaxStep = 0.2f / ((1.2f * maxErMs + 25.0f) * spms + 1.0f);
}

// Loads a prepared row by copying, without allocation or heavy maths. The mode must be a valid row
// index, which targetMode ensures. Here it is called from reset and, once the clearers have
// finished, from switchModeAfterClear.
void ReverbEngine::setMode (int mode) noexcept
{
    currentMode = mode;
    profile = &reverbModeProfiles[mode];
    pattern = &patterns[mode];
    network.hadamard = profile->hadamardMatrix != 0;
    const auto& m = modeSetups[mode];

    minLineDelay = m.minLineDelay;
    for (int i = 0; i < numLines; ++i)
    {
        network.lineDelay[i] = m.lineDelay[i];
        network.lowSplit.pole[i] = m.lowSplit.pole;
        network.lowSplit.inputGain[i] = m.lowSplit.inputGain;
        network.highSplit.pole[i] = m.highSplit.pole;
        network.highSplit.inputGain[i] = m.highSplit.inputGain;
    }

    diffuserStageCount = m.diffuserStageCount;
    for (int c = 0; c < 2; ++c)
    {
        for (int s = 0; s < maxDiffuserStages; ++s)
            diffusers[c][s].delaySamples = m.diffuserDelay[c][s];
        // Coefficients only: the filters' states stay.
        auto coefficients = [] (OnePole& to, const OnePole& from)
        {
            to.pole = from.pole;
            to.inputGain = from.inputGain;
        };
        coefficients (input.highPass[c], m.inputHighPass);
        coefficients (input.lowPass[c], m.inputLowPass);
        coefficients (loFi.dcBlocker[c], m.dcBlocker);
        for (auto* sections : { loFi.pre[c], loFi.post[c] })
            for (int s = 0; s < 2; ++s)
            {
                sections[s].g = m.loFiSections[s].g;
                sections[s].k = m.loFiSections[s].k;
                sections[s].a1 = m.loFiSections[s].a1;
                sections[s].a2 = m.loFiSections[s].a2;
                sections[s].a3 = m.loFiSections[s].a3;
            }
        spreadDelay[c] = m.spreadDelay[c];
    }

    swellTapCount = m.swellTapCount;
    std::copy (std::begin (m.swellDelay), std::end (m.swellDelay), std::begin (swellDelay));
    std::copy (std::begin (m.swellGain), std::end (m.swellGain), std::begin (swellGain));
    loFiRate = m.loFiRate;
    loFi.quantum = m.loFiQuantum;

    std::copy (std::begin (m.cosStep), std::end (m.cosStep), std::begin (modulators.cosStep));
    std::copy (std::begin (m.sinStep), std::end (m.sinStep), std::begin (modulators.sinStep));
    std::copy (std::begin (m.randomBlend), std::end (m.randomBlend), std::begin (modulators.randomBlend));
    std::copy (std::begin (m.randomCoef), std::end (m.randomCoef), std::begin (modulators.randomCoef));
    std::copy (std::begin (m.period), std::end (m.period), std::begin (modulators.period));

    smoothers[sizeSmoother].maxStep = m.sizeMaxStep;
    smoothers[depthSmoother].maxStep = m.depthMaxStep;

    // Raw pointers into the pre-delay buffers, where source 0 means the first line and any other
    // value the second. They must be renewed after a resize; prepare does so through reset.
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < maxEarlyTaps; ++j)
            earlyTapData[c][j] = preDelayLines[pattern->source[c][j] == 0 ? 0 : 1].buffer.data();
    tapsValid = false;
    derivedValid = false;
    toneKeyDepth = -1.0f;

    clearShortLines();
}

// Moves modeGain one step towards the end of the running fade, and starts a fade-out when another
// mode is requested. A request during a fade-in turns it round from the gain reached so far.
void ReverbEngine::advanceModeFade (int requestedMode) noexcept
{
    // A fade-out, once started, always runs to 0 and clears the network.
    if (requestedMode != currentMode && fadeDirection != -1)
        fadeDirection = -1;
    if (fadeDirection != 0)
    {
        modeGain += (float)fadeDirection * modeFadeStep;
        // At zero the network clear begins. fadeDirection stays at -1 here; switchModeAfterClear
        // sets it to 1 when the new mode is in place.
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

// Handles the samples from start to end while the engine is silent between two modes. Returns
// false with that stretch of output zeroed while a clear is still running, or true with the
// buffers untouched once the new mode is loaded and can be processed.
bool ReverbEngine::switchModeAfterClear (float* left, float* right, int start, int end) noexcept
{
    // Whatever was written before the clear began now reads as zero; nothing cleared is written
    // while the clear runs.
    if (lateClearer.active)
        networkFresh.clear();
    if (preDelayClearer.active)
        preDelayFresh.clear();
    // The clearers advance by the number of samples in this stretch, which spreads the zeroing
    // over time.
    preDelayClearer.step (end - start);
    lateClearer.step (end - start);
    if (!preDelayClearer.active && !lateClearer.active)
    {
        // The mode is read now and not when the fade began, so the latest request wins.
        setMode (targetMode());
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
    for (int n = start; n < end; ++n)
    {
        // processInput must see the samples before they are zeroed below. After a softReset the
        // pre-delay is being cleared too, so input is dropped until that is finished.
        if (record)
            processInput (left[n], right[n], smoothers[lowColorSmoother].current,
                          smoothers[highColorSmoother].current, smoothers[freezeSmoother].current);
        left[n] = 0.0f;
        right[n] = 0.0f;
    }
    return false;
}
} // namespace talvex
