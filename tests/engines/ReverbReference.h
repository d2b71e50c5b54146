#pragma once

// A plain model of ReverbEngine, kept only as a test oracle: one sample at a time, every step in
// its documented order, scalar code, nothing cached, batched or vectorised. It shares the mode
// tables and the small DSP blocks with the engine and nothing else, so that a faster engine can
// be checked against it sample for sample.

#include "engines/DspBlocks.h"
#include "engines/EngineParameters.h"
#include "engines/ReverbModes.h"

#include <cstdint>
#include <vector>

namespace talvex::test
{
class ReverbReference
{
public:
    ReverbReference();

    void prepare (double sampleRate);
    void reset();
    void softReset();
    void setParameters (const ReverbParameters& newParameters) { params = newParameters; }
    void process (float* left, float* right, int numSamples);

    /** The lo-fi quantiser turns a difference of one rounding error into a whole step when its
        input lies on a rounding boundary. While a reference is given (the engine's output of
        the block about to be processed), a held value within quantiserTieBand of a boundary may
        take either neighbouring step: both outcomes are followed through the post-filters, and
        the ones that stop matching the reference within matchTolerance are dropped. Everything
        else is computed exactly as without a reference. nullptr for a plain run. */
    void followQuantiserTies (const float* referenceLeft, const float* referenceRight,
                              float matchTolerance) noexcept;
    /** Held values that took the other step at a tie, on the path that matched best so far. */
    int quantiserStepsTaken() const noexcept;

    static constexpr float quantiserTieBand = 2.0e-6f;

private:
    struct LineModulator
    {
        std::uint32_t rng = 0x1234567u;
        float sampleRate = 48000.0f;
        float sine = 0.0f;
        float cosine = 1.0f;
        float cosStep = 1.0f;
        float sinStep = 0.0f;
        float randomTarget = 0.0f;
        float randomStage1 = 0.0f;
        float randomStage2 = 0.0f;
        float randomCoef = 0.0f;
        float randomBlend = 0.0f;
        int period = 1;
        int counter = 0;

        float next();
    };

    // What follows the sample-and-hold: the held pair and the post-filters. One of them in a
    // plain run; more only while a quantiser tie is being followed.
    struct LoFiTail
    {
        float held[2]{};
        StateVariableFilter post[2][2];
        int stepsTaken = 0;
    };

    enum Smoother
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

    void generateEarlyReflections (const ReverbModeProfile& row, EarlyReflectionPattern& out) const;
    void setMode (int mode);
    void clearState();
    void clearShortLines();
    void updateTargets();
    void snapSmoothers();
    void updateControl();
    void updateFreezeHold (float freeze, float size);
    void updateFrozenReads (float freeze, float size);
    void clearFrozenReads();
    float readFrozen (int line, float delay);
    bool switchModeAfterClear (float* left, float* right, int start, int end);
    void processInput (float inLeft, float inRight, float lowColor, float highColor, float freeze);
    void processSample (float& left, float& right, int indexInBlock);
    void loFiAndOutput (const float (&out)[2], float& left, float& right, int indexInBlock);
    int requestedMode() const;

    double sampleRate = 48000.0;
    float samplesPerMs = 48.0f;
    bool prepared = false;
    ReverbParameters params;

    EarlyReflectionPattern patterns[numReverbModeProfiles]{};
    const ReverbModeProfile* profile = &reverbModeProfiles[0];
    const EarlyReflectionPattern* pattern = &patterns[0];
    int currentMode = 0;
    int fadeDirection = 0;
    float modeGain = 1.0f;
    float modeFadeStep = 0.001f;
    float inputFade = 1.0f;
    int controlCounter = 0;
    BufferClearer lateClearer;
    BufferClearer preDelayClearer;
    bool snapAfterClear = false;

    DelayLine preDelayLines[2];
    OnePole inputHighPass[2];
    OnePole inputLowPass[2];
    OnePole lowShelfSplit[2];
    OnePole highShelfSplit[2];
    OnePole earlyTone[2];
    OnePole lateTone[2];
    AllpassStage diffusers[2][maxDiffuserStages];
    int diffuserStageCount = 0;
    DelayLine networkLines[numNetworkLines];
    OnePole lowSplit[numNetworkLines];
    OnePole highSplit[numNetworkLines];
    float lineDelay[numNetworkLines]{};
    float lineGain[numNetworkLines]{};
    float lowFactor[numNetworkLines]{};
    float highFactor[numNetworkLines]{};
    LineModulator modulators[numModulatedLines];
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
    StateVariableFilter loFiPreFilter[2][2];
    OnePole dcBlocker[2];
    std::uint32_t loFiRng = 24301;
    float loFiPhase = 0.0f;
    float loFiRate = 0.0f;
    float loFiQuantum = 0.0f;
    std::vector<LoFiTail> loFiTails{ LoFiTail{} }; // the held pair and the post-filters
    SlewSmoother smoothers[numSmoothers];
    float allpassGain = 0.5f;
    float earlyGain = 0.0f;
    float lateGain = 1.0f;
    float networkInputGain = 0.5f;
    float feedbackScale = 1.0f;
    float shimmerSend = 0.0f;
    float modDepthSamples = 0.0f;
    float tailEnergy = 0.0f;
    float energyCoefficient = 0.0f;
    float holdReference = 0.0f;
    float holdGain = 0.0f;
    float holdIntegral = 0.0f;
    float holdCountdown = -1.0f;
    float holdEnergy = 0.0f;
    float holdEnergyCoefficient = 0.0f;

    // The frozen reads: the cubic reads crossed over into allpass reads, each through a 4th-order
    // high-pass far below the audio band; held fully frozen, no band splits.
    static constexpr int guardSections = 2;
    struct GuardStates
    {
        float ic1 = 0.0f, ic2 = 0.0f;
    };
    float frozenBlend = 0.0f;
    bool damped = true;
    long frozenControlUpdates = 0;
    float allpassState[numNetworkLines]{};
    float guardG[guardSections]{}, guardK[guardSections]{}, guardLowLoss[guardSections]{};
    GuardStates guard[numNetworkLines][guardSections];

    const float* tieReference[2]{};
    float tieTolerance = 0.0f;
};
} // namespace talvex::test
