// The reverb engine: loading a mode row, the mode fade and the clearing of the lines.

#include "engines/ReverbEngine.h"
#include "engines/reverb/ReverbInternals.h"

namespace talvex
{
using namespace reverb;

void ReverbEngine::softReset() noexcept
{
    if (!prepared)
        return;
    snapAfterClear = true;
    clearState();
    modeGain = 0.0f;
    lateClearer.restart();
    preDelayClearer.restart();
}

void ReverbEngine::clearState() noexcept
{
    clearShortLines();
    for (auto* filters :
         { input.highPass, input.lowPass, input.lowShelf, input.highShelf, earlyTone, lateTone })
        filters[0].state = filters[1].state = 0.0f;
    modeGain = 1.0f;
    inputFade = 1.0f;
    controlCounter = 0;
    tailEnergy = 0.0f;
    holdGain = 0.0f;
    holdIntegral = 0.0f;
    holdCountdown = -1.0f;
    fadeDirection = 0;
}

void ReverbEngine::clearShortLines() noexcept
{
    std::fill (std::begin (network.lowSplit.state), std::end (network.lowSplit.state), 0.0f);
    std::fill (std::begin (network.highSplit.state), std::end (network.highSplit.state), 0.0f);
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
}

void ReverbEngine::setMode (int mode) noexcept
{
    const float sr = (float)sampleRate;
    const float spms = samplesPerMs;
    currentMode = mode;
    profile = &reverbModeProfiles[mode];
    pattern = &patterns[mode];
    network.hadamard = profile->hadamardMatrix != 0;
    const auto& row = *profile;

    minLineDelay = 1.0e9f;
    float maxLineDelay = 0.0f;
    for (int i = 0; i < numLines; ++i)
    {
        const int p = fdnLinePermutation[i];
        network.lineDelay[i] =
            row.fdnBaseMs * std::pow (row.fdnSpread, (float)p * 0.06666667f - 0.5f) * fdnLineDetune[p] * spms;
        minLineDelay = std::min (minLineDelay, network.lineDelay[i]);
        maxLineDelay = std::max (maxLineDelay, network.lineDelay[i]);

        OnePole low, high;
        low.setCutoff (limitHz (row.lowCrossoverHz, 1.0f, sr), sampleRate);
        high.setCutoff (limitHz (row.highCrossoverHz, 1.0f, sr), sampleRate);
        network.lowSplit.pole[i] = low.pole;
        network.lowSplit.inputGain[i] = low.inputGain;
        network.highSplit.pole[i] = high.pole;
        network.highSplit.inputGain[i] = high.inputGain;
    }

    diffuserStageCount = std::clamp (row.diffuserStages, 0, maxDiffuserStages);
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < maxDiffuserStages; ++s)
        {
            auto& stage = diffusers[c][s];
            const float ratio = c == 0 ? allpassLengthRatios[s] : allpassLengthRatiosRight[s];
            const int len = (int)(ratio * row.diffuserMs * spms) + 1;
            const int longest = stage.line.mask - 3;
            stage.delaySamples = len <= longest ? std::max (len, 1) : longest;
        }

    for (int c = 0; c < 2; ++c)
    {
        input.highPass[c].setCutoff (limitHz (row.inputHighPassHz, 1.0f, sr), sampleRate);
        input.lowPass[c].setCutoff (limitHz (row.inputLowPassHz, 1.0f, sr), sampleRate);
    }

    if (row.swellMs > 0.0f)
    {
        swellTapCount = maxSwellTaps;
        for (int k = 0; k < maxSwellTaps; ++k)
        {
            swellDelay[k] = row.swellMs * spms * ((float)k / 7.0f);
            swellGain[k] = swellTapGains[k];
        }
    }
    else
    {
        swellTapCount = 1;
        swellDelay[0] = 0.0f;
        swellGain[0] = 1.0f;
    }

    spreadDelay[0] = std::max (1, (int)(row.spreadMs * spms));
    spreadDelay[1] = std::max (1, (int)(row.spreadMs * 1.13f * spms));

    const bool loFiOn = row.loFiRateHz > 0.0f && row.loFiRateHz < 0.95f * sr;
    loFiRate = loFiOn ? row.loFiRateHz / sr : 0.0f;
    loFi.quantum = row.loFiBits > 0 ? std::ldexp (1.0f, 1 - row.loFiBits) : 0.0f;
    float loFiCutoff = loFiOn ? std::min (0.42f * row.loFiRateHz, 13000.0f) : 0.45f * sr;
    loFiCutoff = limitHz (loFiCutoff, 5.0f, sr);
    const float loFiG = std::tan (pi * loFiCutoff / sr);
    for (int c = 0; c < 2; ++c)
    {
        setLowPassSections (loFi.pre[c], loFiG);
        setLowPassSections (loFi.post[c], loFiG);
        loFi.dcBlocker[c].setCutoff (std::min (0.49f * sr, 8.0f), sampleRate);
    }

    for (int i = 0; i < numModulators; ++i)
    {
        const float rate = (0.6f + 0.0727273f * (float)i) * row.modRateHz;
        const float omega = ((float)i * 0.45695898f + 3.7699115f) * row.modRateHz / sr;
        modulators.cosStep[i] = std::cos (omega);
        modulators.sinStep[i] = std::sin (omega);
        modulators.randomBlend[i] = row.modRandomBlend;
        modulators.randomCoef[i] = 1.0f - std::exp (-4.0f * pi * rate / sr);
        modulators.period[i] = std::max (1, (int)(sr / std::max (2.0f * rate, 0.05f)));
    }

    float maxErMs = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < pattern->numTaps; ++j)
            maxErMs = std::max (maxErMs, pattern->delayMs[c][j]);

    smoothers[sizeSmoother].maxStep =
        0.2f / std::max ({ maxLineDelay, 1.3f * maxErMs * spms, row.lateStartMs * spms, 1.0f });
    smoothers[depthSmoother].maxStep = 0.2f / ((1.2f * maxErMs + 25.0f) * spms + 1.0f);

    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < maxEarlyTaps; ++j)
            earlyTapData[c][j] = preDelayLines[pattern->source[c][j] == 0 ? 0 : 1].buffer.data();
    tapsValid = false;
    derivedValid = false;
    toneKeyDepth = -1.0f;

    clearShortLines();
}

void ReverbEngine::advanceModeFade (int requestedMode) noexcept
{
    // A fade-out, once started, always runs to 0 and clears the network.
    if (requestedMode != currentMode && fadeDirection != -1)
        fadeDirection = -1;
    if (fadeDirection != 0)
    {
        modeGain += (float)fadeDirection * modeFadeStep;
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

bool ReverbEngine::switchModeAfterClear (float* left, float* right, int start, int end) noexcept
{
    // Whatever was written before the clear began now reads as zero; nothing cleared is written
    // while the clear runs.
    if (lateClearer.active)
        networkFresh.clear();
    if (preDelayClearer.active)
        preDelayFresh.clear();
    preDelayClearer.step (end - start);
    lateClearer.step (end - start);
    if (!preDelayClearer.active && !lateClearer.active)
    {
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
        if (record)
            processInput (left[n], right[n], smoothers[lowColorSmoother].current,
                          smoothers[highColorSmoother].current, smoothers[freezeSmoother].current);
        left[n] = 0.0f;
        right[n] = 0.0f;
    }
    return false;
}
} // namespace talvex
