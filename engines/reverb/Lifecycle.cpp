// The reverb engine: construction, preparation, reset and the parameter record.

#include "engines/ReverbEngine.h"
#include "engines/reverb/ReverbInternals.h"

namespace talvex
{
using namespace reverb;

// Puts the modulators and the network into a neutral state before prepare has run: an oscillator
// that stands still at cosine 1, pass-through band splits, and the fixed output signs of the
// network.
ReverbEngine::ReverbEngine()
{
    for (auto& m : modulators.cosine)
        m = 1.0f;
    for (auto& m : modulators.cosStep)
        m = 1.0f;
    // An xorshift generator never leaves the state zero, so the seed must be something else.
    for (auto& m : modulators.rng)
        m = 0x1234567u;
    for (auto& p : modulators.period)
        p = 1;
    for (int i = 0; i < numLines; ++i)
    {
        network.lowSplit.inputGain[i] = 1.0f;
        network.highSplit.inputGain[i] = 1.0f;
        network.outputSignsLeft[i] = fdnOutputSignsLeft[i];
        network.outputSignsRight[i] = fdnOutputSignsRight[i];
    }
}

ReverbEngine::~ReverbEngine() = default;

// Sizes and computes everything that depends on the sample rate, and allocates as it goes. The
// order matters: samplesPerMs, the early patterns and the diffuser lines must exist before
// computeModeSetup reads them.
void ReverbEngine::prepare (double newSampleRate, int)
{
    // A kernel set that was chosen earlier is kept, also when prepare runs again.
    if (!kernelsChosen)
        kernels = &fastestKernels();
    // The comparison is also false for NaN, which therefore falls back to 48000 like zero or a
    // negative rate.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    const float sr = (float)sampleRate;
    samplesPerMs = sr * 0.001f;
    const float spms = samplesPerMs;
    // At 48 kHz this is 0.05 / 48, about 0.00104, so a full fade takes 960 steps, which is 20 ms
    // at one step per sample.
    modeFadeStep = 0.05f / spms;

    // Maxima over all rows: the lines sized from them hold any mode, so that setMode never has to
    // resize one.
    float preDelayNeed = 0.0f, lineNeed = 0.0f, modNeed = 0.0f, diffuserNeed = 0.0f, spreadNeed = 0.0f;
    for (int row = 0; row < numReverbModeProfiles; ++row)
    {
        const auto& p = reverbModeProfiles[row];
        preDelayNeed = std::max (
            { preDelayNeed, (p.erStartMs + p.erSpreadMs) * 2.6f, 2.0f * p.lateStartMs + p.swellMs + 25.0f });
        // The square root matches the largest exponent in computeModeSetup, where p = 15 gives
        // fdnSpread to the power 0.5.
        lineNeed = std::max (lineNeed, p.fdnBaseMs * std::sqrt (p.fdnSpread) * 1.08f);
        modNeed = std::max (modNeed, 2.0f * p.modDepthMs);
        diffuserNeed = std::max (diffuserNeed, p.diffuserMs * 1.07f);
        // The right spread line is 1.13 times as long as the left, as in computeModeSetup.
        spreadNeed = std::max (spreadNeed, p.spreadMs * 1.13f);
        generateEarlyReflections (p, patterns[row]);
    }

    // 500 ms is the largest pre-delay.
    // The oldest sample a tap may read: the longest pattern at the largest depth and size.
    preDelayReach = (int)((preDelayNeed + 500.0f) * spms) + 20;
    for (auto& line : preDelayLines)
        line.resize (preDelayReach);
    // All 16 lines in one block, each offset by a few cache lines more than the last: written at
    // the same index every sample, equally aligned lines would all fall into one cache set.
    const int networkSize = powerOfTwoAtLeast ((int)((2.0f * lineNeed + modNeed) * spms) + 20);
    const int lineStride = networkSize + lineStagger;
    networkMemory.assign ((size_t)lineStride * numLines, 0.0f);
    for (auto& channel : diffusers)
        for (auto& stage : channel)
            stage.line.resize ((int)(diffuserNeed * spms) + 10);
    for (auto& line : spreadLines)
        line.resize ((int)(spreadNeed * spms) + 12);
    shimmerWindow = sr * 0.06f;
    shimmerLine.resize ((int)shimmerWindow + 12);
    shimmerPhaseStep = 1.0f / shimmerWindow;

    // Each pointer starts lineGuard samples into its own stride. The pointers go stale when
    // networkMemory is reassigned, so they are set after it.
    for (int i = 0; i < numLines; ++i)
        network.lineData[i] = networkMemory.data() + (size_t)i * (size_t)lineStride + lineGuard;
    // Works as a wrap only because networkSize is a power of two: a size of 4096 gives the mask
    // 4095.
    network.mask = networkSize - 1;
    network.writeIndex = 0;

    shimmerLowPass.setup (sampleRate, std::min (0.2f * sr, 7000.0f), 0.6f);
    shimmerHighPass.setCutoff (std::min (0.49f * sr, 400.0f), sampleRate);

    for (int c = 0; c < 2; ++c)
    {
        input.lowShelf[c].setCutoff (std::min (0.49f * sr, 300.0f), sampleRate);
        input.highShelf[c].setCutoff (std::min (0.49f * sr, 4000.0f), sampleRate);
    }

    const float timeConstantsMs[numSmoothers] = { 100.0f, 150.0f, 120.0f, 80.0f, 40.0f,
                                                  30.0f,  30.0f,  30.0f,  50.0f };
    for (int s = 0; s < numSmoothers; ++s)
        smoothers[s].coefficient = SlewSmoother::coefficientForMs (timeConstantsMs[s], sampleRate);
    smoothers[preDelaySmoother].maxStep = 0.2f;
    // A time constant of 0.1 s for one update per sample; the next one is 2 s, for one update per
    // controlInterval.
    energyCoefficient = (float)(1.0 - std::exp (-10.0 / sampleRate));
    holdEnergyCoefficient = (float)(1.0 - std::exp (-(double)controlInterval / (2.0 * sampleRate)));

    // The timing of zeroing the 16 network lines, and the two pre-delay lines, in 4 ms.
    lateClearer.start ((size_t)networkSize * numLines, sampleRate, 4.0f);
    preDelayClearer.start (preDelayLines[0].buffer.size() + preDelayLines[1].buffer.size(), sampleRate, 4.0f);
    networkFresh.clear (networkSize);
    preDelayFresh.clear (preDelayLines[0].mask + 1);
    shimmerFresh.clear (shimmerLine.mask + 1);

    for (int mode = 0; mode < numReverbModeProfiles; ++mode)
        computeModeSetup (mode, modeSetups[mode]);

    // Must come before reset, which returns at once while this is false.
    prepared = true;
    reset();
}

int ReverbEngine::targetMode() const noexcept
{
    return std::clamp (params.mode, 0, numReverbModeProfiles - 1);
}

// Returns to the start state of the requested mode, with all lines really zeroed. clearAllLines
// has to follow setMode and clearState: both go through clearShortLines, which marks short lines
// as cleared, and clearAllLines then marks them as readable throughout.
void ReverbEngine::reset() noexcept
{
    if (!prepared)
        return;
    lateClearer.stop();
    preDelayClearer.stop();
    snapAfterClear = false;
    setMode (targetMode());
    clearState();
    clearAllLines();
    snapSmoothers();
    restartGenerators();
}

void ReverbEngine::restartGenerators() noexcept
{
    for (int i = 0; i < numModulators; ++i)
    {
        modulators.rng[i] = nonZeroSeed ((std::uint32_t) (i + 1) * 0x9E3779B9u);
        const float phase = (float)i * pi / 6.0f; // the twelve oscillators start 30 degrees apart
        modulators.sine[i] = std::sin (phase);
        modulators.cosine[i] = std::cos (phase);
        // Target and both smoothing stages start on the same random value, so the random part
        // begins settled and doesn't glide up from zero.
        const float first = xorshiftBipolar (modulators.rng[i]);
        modulators.randomTarget[i] = first;
        modulators.randomStage1[i] = first;
        modulators.randomStage2[i] = first;
        modulators.counter[i] = 0;
    }
    loFiRng = loFiSeed;
}

// Only stores the record. The mode is not checked here; targetMode clamps it whenever it is read.
void ReverbEngine::setParameters (const ReverbParameters& newParameters) noexcept
{
    params = newParameters;
}
} // namespace talvex
