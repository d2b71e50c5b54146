#pragma once

#include "engines/DspBlocks.h"
#include "engines/EngineParameters.h"
#include "engines/ReverbModes.h"
#include "engines/reverb/Clearing.h"
#include "engines/reverb/Kernels.h"
#include "engines/reverb/ModeSetup.h"

#include <cstdint>
#include <vector>

namespace talvex
{
/** In-place 16-point fast Walsh-Hadamard transform scaled by 0.25 (orthonormal). */
void hadamard16 (float* v) noexcept;

/** The algorithmic reverb. Allocates: constructor and prepare only.
    Audio thread (setParameters, softReset, process): no locks, no allocation. */
class ReverbEngine
{
public:
    ReverbEngine();
    ~ReverbEngine();

    /** Sizes every line for the sample rate and ends with a full reset. */
    void prepare (double sampleRate, int maximumBlockSize);
    /** Immediate silence; keeps all memory. Does nothing before prepare. */
    void reset() noexcept;
    /** Drops the old tail progressively over the next few milliseconds, then fades in. */
    void softReset() noexcept;
    /** Takes a copy, applied from the next process call on. */
    void setParameters (const ReverbParameters& newParameters) noexcept;
    /** In place; leaves only the effect signal in the buffers. */
    void process (float* left, float* right, int numSamples) noexcept;

private:
    friend struct ReverbEngineSeams; // engines/reverb/Seams.h, for tests

    static constexpr int numLines = reverb::numLines;
    static constexpr int numModulators = reverb::numModulators;
    static constexpr int controlInterval = 16;
    static constexpr int maxChunk = reverb::maxChunk;

    enum SmootherIndex
    {
        preDelaySmoother,
        sizeSmoother,
        depthSmoother,
        decaySmoother,
        freezeSmoother,
        lowColorSmoother,
        highColorSmoother,
        diffusionSmoother,
        modulationSmoother,
        numSmoothers
    };

    void updateTargets() noexcept;
    void snapSmoothers() noexcept;
    void updateControl() noexcept;
    void updateFreezeHold (float freeze, float size) noexcept;
    void updateFrozenReads (float freeze, float size) noexcept;
    void renormaliseOscillators() noexcept;
    bool switchModeAfterClear (float* left, float* right, int start, int end) noexcept;
    void clearState() noexcept;
    void clearShortLines() noexcept;
    void clearFrozenReads() noexcept;
    void clearAllLines() noexcept;
    /** The line modulators and the lo-fi jitter back at their seeds, as at the first prepare. */
    void restartGenerators() noexcept;
    void setMode (int mode) noexcept;
    void computeModeSetup (int mode, reverb::ModeSetup& setup) const noexcept;
    void processInput (float inLeft, float inRight, float lowColor, float highColor, float freeze) noexcept;
    void advanceModeFade (int requestedMode) noexcept;
    void readEarlyAndSwell (int count) noexcept;
    void gatherRuns (int firstWrite, int fresh) noexcept;
    void renderChunk (float* left, float* right, int count) noexcept;
    void diffuseChunk (int count) noexcept;
    void processShimmer (float lateL, float lateR) noexcept;
    void advanceShimmerPhase (int count) noexcept;
    void processSpread (int count) noexcept;
    void processLoFi (int count) noexcept;
    void processInputChunk (const float* left, const float* right, int count) noexcept;
    bool canSleep() const noexcept;
    bool statesAreZero() const noexcept;
    int diffuserReach() const noexcept;
    bool frozenInputSilent() const noexcept;
    void skipSilentInput (int count) noexcept;
    void sleepChunk (float* left, float* right, int count) noexcept;
    void wake() noexcept;
    void updateTapPositions (float preDelay, float size, float depth) noexcept;
    static void generateEarlyReflections (const ReverbModeProfile& row,
                                          EarlyReflectionPattern& pattern) noexcept;
    int targetMode() const noexcept;

    double sampleRate = 48000.0;
    float samplesPerMs = 48.0f;
    bool prepared = false;
    ReverbParameters params;

    EarlyReflectionPattern patterns[numReverbModeProfiles]{};
    reverb::ModeSetup modeSetups[numReverbModeProfiles]{};
    const ReverbModeProfile* profile = &reverbModeProfiles[0];
    const EarlyReflectionPattern* pattern = &patterns[0];
    int currentMode = 0;
    int fadeDirection = 0;
    float modeGain = 1.0f;
    float modeFadeStep = 0.001f;
    float inputFade = 1.0f;
    int controlCounter = 0;
    // Clears take the time of zeroing the lines incrementally, but only count the writes since
    // (reverb/Clearing.h): the network and pre-delay lines, and the short lines.
    reverb::ClearCountdown lateClearer;
    reverb::ClearCountdown preDelayClearer;
    reverb::FreshCount networkFresh;
    reverb::FreshCount preDelayFresh;
    int chunkPreDelayFresh = 0; // preDelayFresh before the chunk's input was written
    reverb::FreshCount diffuserFresh[2][maxDiffuserStages];
    reverb::FreshCount spreadFresh[2];
    reverb::FreshCount shimmerFresh;

    // Silence: samples since each group of lines was last written anything but zero. Once every
    // line holds nothing but zeros as far back as a read can reach, every filter state is zero
    // and the input is silent, the engine sleeps (reverb/Idle.cpp).
    bool asleep = false;
    bool sleepAllowed = true; // off only for tests
    int preDelayReach = 0;
    int preDelayQuiet = 0;
    int networkQuiet = 0;
    int diffuserQuiet = 0;
    int shimmerQuiet = 0;
    int spreadQuiet = 0;
    // Held frozen, the early taps, swell taps and diffusers are skipped once they read nothing but
    // zeros (reverb/Idle.cpp); the diffusers' skipped slots read as zero when they run again.
    bool inputSkipped = false;
    bool snapAfterClear = false;

    const reverb::KernelTable* kernels = &reverb::fastestKernels();
    bool kernelsChosen = false; // by a test, instead of by prepare

    DelayLine preDelayLines[2];
    reverb::InputFilters input;
    OnePole earlyTone[2];
    OnePole lateTone[2];
    AllpassStage diffusers[2][maxDiffuserStages];
    int diffuserStageCount = 0;

    std::vector<float> networkMemory; // the 16 lines, each with its guards
    reverb::NetworkState network;
    reverb::ModulatorBank modulators{};
    float minLineDelay = 1.0f;

    float swellDelay[maxSwellTaps]{};
    float swellGain[maxSwellTaps]{};
    int swellTapCount = 1;

    DelayLine shimmerLine;
    float shimmerWindow = 2880.0f;
    float shimmerPhaseStep = 1.0f / 2880.0f;
    float shimmerPhase = 0.0f;
    StateVariableFilter shimmerLowPass;
    OnePole shimmerHighPass;
    float shimmerOut = 0.0f;

    DelayLine spreadLines[2];
    int spreadDelay[2]{ 1, 1 };

    reverb::LoFiFilters loFi;
    static constexpr std::uint32_t loFiSeed = 24301;
    std::uint32_t loFiRng = loFiSeed;
    float loFiPhase = 0.0f;
    float loFiRate = 0.0f;

    SlewSmoother smoothers[numSmoothers];
    // The size and decay targets need a power and a logarithm: only when their fields change.
    float targetKeySize = -1.0f, sizeFactorTarget = 1.0f, targetKeyTime = -1.0f, logTimeTarget = 0.0f;
    float allpassGain = 0.5f;
    float earlyGain = 0.0f;
    float lateGain = 1.0f;
    float networkInputGain = 0.5f;
    float shimmerSend = 0.0f;
    float tailEnergy = 0.0f;
    float energyCoefficient = 0.0f;
    float holdReference = 0.0f;
    float holdGain = 0.0f;
    float holdIntegral = 0.0f;
    float holdCountdown = -1.0f;
    float holdEnergy = 0.0f;            // tailEnergy over 2 s, for the hold
    float holdEnergyCoefficient = 0.0f; // per control update
    float guardKeySize = -1.0f;         // size factor of the frozen reads' high-pass coefficients
    double guardKeyDbPerSecond = 0.0;   // and what they take off below 20 Hz
    int frozenUpdates = 0;              // control updates of the frozen reads, up to 30 s

    // The control update recomputes its exponentials only when the smoothed values it reads
    // have moved.
    bool derivedValid = false;
    static constexpr int numDerivedInputs = 9;
    float derivedKey[numDerivedInputs]{};
    float toneKeyDepth = -1.0f;

    // Early and swell tap read positions, as whole samples and fractions, for the last
    // pre-delay, size and depth; they stay put while those controls rest.
    bool tapsValid = false;
    float tapKeyPreDelay = 0.0f, tapKeySize = 0.0f, tapKeyDepth = 0.0f;
    int earlyTapWhole[2][maxEarlyTaps]{};
    float earlyTapFraction[2][maxEarlyTaps]{};
    const float* earlyTapData[2][maxEarlyTaps]{};
    reverb::TapRuns tapRuns[2]{};   // early taps per channel
    reverb::TapRuns swellRuns[2]{}; // swell taps per channel
    // Copies of the runs that wrap around a line's end or reach slots older than its last clear.
    float runCopies[2][maxEarlyTaps + maxSwellTaps][maxChunk + 1]{};
    int swellTapWhole[maxSwellTaps]{};

    // Per-sample values of the samples between two control updates, handed from stage to stage.
    struct Chunk
    {
        float preDelay[maxChunk];
        float size[maxChunk];
        float depth[maxChunk];
        float inputFade[maxChunk];
        float freeze[maxChunk];
        float lowColor[maxChunk];
        float highColor[maxChunk];
        float modeGain[maxChunk];
        float early[2][maxChunk];
        float swell[2][maxChunk];
        float diffused[2][maxChunk];
        float out[2][maxChunk];
        float preDelayIn[2][maxChunk];
        alignas (32) float lineOutputs[maxChunk][numNetworkLines];
        alignas (32) reverb::ModulationChunk modulation;
        float sumL[maxChunk];
        float sumR[maxChunk];
    };
    Chunk chunk{};
    float swellTapFraction[maxSwellTaps]{};
};
} // namespace talvex
