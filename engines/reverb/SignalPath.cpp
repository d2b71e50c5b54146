// The reverb engine: the per-sample loop and the order of the stages over a chunk.

#include "engines/ReverbEngine.h"
#include "engines/reverb/ReverbInternals.h"

namespace talvex
{
using namespace reverb;

void ReverbEngine::process (float* left, float* right, int numSamples) noexcept
{
    if (!prepared || left == nullptr || right == nullptr || numSamples <= 0)
        return;

    updateTargets();
    if (lateClearer.active || preDelayClearer.active)
        if (!switchModeAfterClear (left, right, 0, numSamples))
            return;

    // Asleep (reverb/Idle.cpp) up to the first sample that is not silent.
    int n = 0;
    if (!asleep && canSleep())
        asleep = true;
    int wakeAt = numSamples;
    if (asleep)
    {
        wakeAt = 0;
        if (!params.freeze && targetMode() == currentMode)
            wakeAt = firstAudible (left, right, numSamples);
        if (wakeAt == 0)
            wake();
    }

    // Asleep with every smoother at rest, the loop below would only count towards the control
    // updates: do that a chunk at a time.
    if (asleep && inputFade >= 1.0f &&
        std::all_of (std::begin (smoothers), std::end (smoothers),
                     [] (const SlewSmoother& s) { return s.current == s.target; }))
        while (n < wakeAt)
        {
            int count;
            if (controlCounter + 1 >= controlInterval)
            {
                controlCounter = 0;
                updateControl();
                count = std::min (wakeAt - n, controlInterval);
                controlCounter = count - 1;
            }
            else
            {
                count = std::min (wakeAt - n, controlInterval - 1 - controlCounter);
                controlCounter += count;
            }
            sleepChunk (left + n, right + n, count);
            n += count;
        }
    if (asleep && n == wakeAt && n < numSamples)
        wake();

    // The samples between two control updates go through the path stage by stage: the input
    // stage, early reflections and diffusers do not depend on the network, and the network reads
    // nothing younger than its shortest line. Each stage sees the same values in the same order as
    // sample by sample.
    const int requestedMode = targetMode();
    bool fadeApplied = false;
    while (n < numSamples)
    {
        const int start = n;
        bool clearPending = false;
        while (n < numSamples && n - start < maxChunk && !(asleep && n == wakeAt))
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
            smoothers[diffusionSmoother].next();
            smoothers[modulationSmoother].next();
            smoothers[decaySmoother].next();

            inputFade = std::min (inputFade + modeFadeStep, 1.0f);
            chunk.inputFade[k] = inputFade;
            chunk.modeGain[k] = modeGain;
            ++n;
        }
        if (n > start && asleep)
            sleepChunk (left + start, right + start, n - start);
        else if (n > start)
        {
            processInputChunk (left + start, right + start, n - start);
            renderChunk (left + start, right + start, n - start);
        }
        if (asleep && n == wakeAt && n < numSamples)
            wake();
        if (clearPending)
        {
            if (!switchModeAfterClear (left, right, n, numSamples))
                return;
            fadeApplied = true;
        }
    }
}

void ReverbEngine::renderChunk (float* left, float* right, int count) noexcept
{
    const auto& row = *profile;
    if (frozenInputSilent())
        skipSilentInput (count);
    else
    {
        if (inputSkipped)
        {
            // The skipped slots were never written: they read as zero, as written they would.
            inputSkipped = false;
            for (auto& channel : diffuserFresh)
                for (auto& fresh : channel)
                    fresh.clear();
        }
        readEarlyAndSwell (count);

        // Tone, then the diffusers, a stage at a time across the chunk.
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < count; ++k)
            {
                const float er = chunk.early[c][k];
                chunk.early[c][k] = earlyTone[c].process (er);
                chunk.diffused[c][k] =
                    lateTone[c].process (row.erToLate * er + chunk.swell[c][k]) * chunk.inputFade[k];
            }
        diffuseChunk (count);
    }

    kernels->advanceModulators (modulators, count, chunk.modulation);

    // When every read of the chunk lies behind its first write, all reads go first.
    float smallestSize = chunk.size[0];
    for (int k = 1; k < count; ++k)
        smallestSize = std::min (smallestSize, chunk.size[k]);
    const bool readsFirst =
        smallestSize * minLineDelay - 1.01f * network.modDepthSamples >= (float)(count + 3);
    // Shortly after a clear, the slots older than it read as zero (FreshCount).
    const bool fresh = !networkFresh.writtenThrough();
    const bool frozenReads = network.frozenBlend > 0.0f;
    auto read = [&] (int k, int writeIndex)
    {
        if (frozenReads)
            kernels->readFrozenLines (network, chunk.size[k], chunk.modulation[k], writeIndex,
                                      fresh ? networkFresh.count + k : network.mask + 1, chunk.lineOutputs[k],
                                      chunk.sumL[k], chunk.sumR[k]);
        else if (fresh)
            kernels->readFreshLines (network, chunk.size[k], chunk.modulation[k], writeIndex,
                                     networkFresh.count + k, chunk.lineOutputs[k], chunk.sumL[k],
                                     chunk.sumR[k]);
        else
            kernels->readLines (network, chunk.size[k], chunk.modulation[k], writeIndex, chunk.lineOutputs[k],
                                chunk.sumL[k], chunk.sumR[k]);
    };
    if (readsFirst)
        for (int k = 0; k < count; ++k)
            read (k, (network.writeIndex + k) & network.mask);

    bool networkWritten = false;
    for (int k = 0; k < count; ++k)
    {
        const float diffused[2] = { chunk.diffused[0][k], chunk.diffused[1][k] };
        const float early[2] = { chunk.early[0][k], chunk.early[1][k] };
        if (!readsFirst)
            read (k, network.writeIndex);
        networkWritten =
            kernels->feedLines (network, chunk.lineOutputs[k], diffused, shimmerOut) || networkWritten;
        const float sumL = chunk.sumL[k];
        const float sumR = chunk.sumR[k];
        tailEnergy =
            flushTiny (tailEnergy + ((sumL * sumL + sumR * sumR) * 0.0625f - tailEnergy) * energyCoefficient);
        const float lateL = 0.25f * sumL;
        const float lateR = 0.25f * sumR;

        if (row.shimmer > 0.0f)
            processShimmer (lateL, lateR);

        chunk.out[0][k] = lateGain * lateL + earlyGain * early[0];
        chunk.out[1][k] = lateGain * lateR + earlyGain * early[1];
    }
    networkFresh.advance (count);
    networkQuiet = quietAfter (networkQuiet, networkWritten, count);

    // The output stages feed nothing back into the network: a channel at a time.
    if (row.spreadFeedback > 0.0f)
        processSpread (count);

    if (loFiRate > 0.0f)
        processLoFi (count);

    for (int k = 0; k < count; ++k)
    {
        const float mid = (chunk.out[0][k] + chunk.out[1][k]) * 0.5f;
        const float side = (chunk.out[0][k] - chunk.out[1][k]) * 0.5f * row.sideGain;
        left[k] = flushTiny ((mid + side) * chunk.modeGain[k]);
        right[k] = flushTiny ((mid - side) * chunk.modeGain[k]);
    }
}
} // namespace talvex
