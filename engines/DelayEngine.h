#pragma once

#include "engines/DelayModes.h"
#include "engines/DspBlocks.h"
#include "engines/EngineParameters.h"
#include "engines/delay/Clearing.h"
#include "engines/delay/Kernels.h"
#include "engines/delay/ModeSetup.h"

#include <cstdint>

namespace talvex
{
/** The stereo delay: a left and a right line with cross-feed for ping-pong, a character voice in
    the feedback path and another on the output, 33 modes.
    Allocates: constructor and prepare only.
    Audio thread (setParameters, softReset, process): no locks, no allocation. */
class DelayEngine
{
public:
    DelayEngine();
    ~DelayEngine();

    /** Sizes every line for the sample rate and ends with a full reset. */
    void prepare (double sampleRate, int maximumBlockSize);
    /** Immediate silence; keeps all memory. Does nothing before prepare. */
    void reset() noexcept;
    /** Drops the old tail progressively over the next 4 ms of processing (silent meanwhile),
        then resumes at full level. Does nothing before prepare. */
    void softReset() noexcept;
    /** Takes a copy, validated here, applied from the next process call on. */
    void setParameters (const DelayParameters& newParameters) noexcept;
    /** In place; leaves only the effect signal in the buffers. */
    void process (float* left, float* right, int numSamples) noexcept;

private:
    friend struct DelayEngineSeams; // engines/delay/Seams.h, for tests

    static constexpr int maxChunk = delay::maxChunk;
    using Lfo = delay::Lfo;

    struct DcBlocker
    {
        float pole = 0.999f;
        float lastInput = 0.0f;
        float lastOutput = 0.0f;

        float process (float x) noexcept;
        void clear() noexcept { lastInput = lastOutput = 0.0f; }
    };

    /** One-pole glide; coefficient is the share of the distance kept per step. */
    struct DelaySmoother
    {
        float coefficient = 0.0f;
        float current = 0.0f;
        float target = 0.0f;

        float next() noexcept;
        void snapTo (float value) noexcept { current = target = value; }
    };

    /** The read delay glides in double: in float a long glide stalls short of its target once a
        step falls below half an ulp of the position. */
    struct ReadDelayGlide
    {
        double coefficient = 1.0;
        double maxStep = 1.0;
        double current = 0.0;
        double target = 0.0;

        double next() noexcept;
    };

    struct ScramblerState
    {
        uint32_t rng = 1;
        float crossfadeStep = 0.01f;
        float minSegment = 1000.0f; // samples
        float counter = 0.0f;       // samples since the segment began
        float crossfade = 1.0f;
        int currentSegment = 0;
        int previousSegment = 0;
    };

    struct DelayChannel
    {
        static constexpr int maxTaps = delay::maxTaps;
        static constexpr int maxPhaserStages = delay::maxPhaserStages;

        DelayLine line;
        delay::FreshCount lineFresh; // samples written into line since it was last cleared
        int zeroRun = 0;             // the latest writes into line that were all exact zero, up to its size
        ReadDelayGlide readDelay;
        StateVariableFilter lowCutFilter;
        StateVariableFilter highCutFilter;
        StateVariableFilter bandHighPass;
        StateVariableFilter bandLowPass;
        OnePole onePoleHighPass;
        OnePole onePoleLowPass;
        OnePole shelfSplit;
        OnePole hissFilter;
        DcBlocker feedbackDcBlocker;
        DcBlocker outputDcBlocker;
        float decimatorPhase = 1.0f;
        float decimatorHeld = 0.0f;
        DelayLine pitchLine;
        delay::FreshCount pitchFresh;
        int pitchZeroRun = 0;
        float pitchWindow = 1000.0f;
        float pitchPhase = 0.0f;
        Lfo phaserLfo;
        float phaserStageState[maxPhaserStages] = {};
        float phaserSampleRate = 48000.0f;
        float phaserMinHz = 200.0f;
        float phaserRatio = 10.0f;
        float phaserLog2Ratio = 3.321928f; // the sweep as a power of two
        float phaserGain = 0.0f;
        float phaserCoefficient = 0.0f;
        float phaserFeedbackState = 0.0f;
        int phaserStageCount = 0;
        int phaserCountdown = 0;
        float reversePhase = 0.0f;
        float envelopeCoef = 0.999f;
        float envelope = 0.0f;
        delay::Drift drift;
        Lfo wowLfo;
        Lfo flutterLfo;
        Lfo chorusLfo;
        Lfo pitchLfo;
        int tapCount = 0;
        float tapPosition[maxTaps] = {};
        float tapWeight[maxTaps] = {};
        uint32_t noiseRng = 0x1234567u;
        float crackleImpulse = 0.0f;
        float pitchRatio = 1.0f;
        float offsetSamples = 0.0f;
        float readPosition = 1.0f;
    };

    void setMode (int mode) noexcept;
    using ModeSetup = delay::ModeSetup;
    /** The values of a row at the prepared rate (every row's are worked out by prepare). */
    void computeModeSetup (int mode, ModeSetup& setup) const noexcept;
    static void buildTapPattern (const DelayModeProfile& row, int channel,
                                 ModeSetup::Channel& setup) noexcept;
    void updateReadOffsets() noexcept;
    void resetState() noexcept;
    void updateControl() noexcept;
    /** Read delay in samples of one channel for the stored parameters and the row in use. */
    double readDelayFor (int channel) const noexcept;
    void updateHighCutLag() noexcept;
    /** Wow, flutter and drift of the read delay in ms for the next n samples. */
    void modulationMs (float (&m)[2][maxChunk], int n) noexcept;

    /** Steps the mode fade for the samples that run stage by stage from here (fade gets its gain
        on each) and returns how many they are. */
    int startChunk (int remaining, float (&fade)[maxChunk], bool reads = true) noexcept;
    /** Samples that can run stage by stage from here with the same result, or 1. */
    int chunkLength (int remaining) const noexcept;
    void stepModeFade() noexcept;
    void processChunk (float* left, float* right, int length, const float (&fade)[maxChunk]) noexcept;
    /** The read delays of the next n samples, modulated and faded. */
    void readPositions (const float (&modulation)[2][maxChunk], const float (&fade)[maxChunk],
                        float (&positions)[2][maxChunk], int n) noexcept;
    /** Writes n samples into both lines and keeps their counts. */
    void writeLines (const float (&lineIn)[2][maxChunk], int n) noexcept;
    /** The line inputs of n samples: the input, the feedback reads at their gain and the
        ping-pong cross-feed. */
    void crossFeed (const float* left, const float* right, const float (&fbRead)[2][maxChunk],
                    const float* feedback, const float* pingPong, float (&lineIn)[2][maxChunk],
                    int length) noexcept;

    // Sleeping (engines/delay/Idle.cpp): while the input is silent and nothing that can reach the
    // output holds anything, only the control-rate state moves on.
    /** Whether the engine can fall asleep at the start of this block, which it then does. */
    bool fallAsleep (const float* left, const float* right, int n) noexcept;
    /** The state of n silent samples, as processChunk would leave it, without the audio (n above
        maxChunk only for a normal row without drift). */
    void idleChunk (int n, const float (&fade)[maxChunk], bool pitchToo = true) noexcept;
    /** The pitch heads' phases and lines over n silent samples, at the ratio in use. */
    void idlePitch (int n) noexcept;
    /** The pitch heads' phases alone over n silent samples. */
    void idlePitchHeads (int n) noexcept;
    /** Asleep with nothing in motion that a control update would move on. */
    bool sleepsQuietly() const noexcept;
    /** n silent samples at once, for an engine that sleeps quietly. */
    void sleepQuietly (int n) noexcept;
    bool rowMakesSound() const noexcept { return profile->hiss > 0.0f || profile->crackle > 0.0f; }

    /** Output and feedback reads of n samples from the plain reads, by the row's playback kind.
        Sample j of a run reads with the write index still at the run's start. */
    void readPlayback (const float (&positions)[2][maxChunk], const bool (&held)[2],
                       const float (&plain)[2][maxChunk], const float* fade, float (&outRead)[2][maxChunk],
                       float (&fbRead)[2][maxChunk], int n) noexcept;
    /** The reverse heads' phases over n samples and the window each reads in. */
    void advanceReverseHeads (const float (&positions)[2][maxChunk], float (&phases)[2][maxChunk],
                              float (&windows)[2][maxChunk], int n) noexcept;
    /** Where the scrambler reads over n samples: the offsets before and after the last jump and the
        crossfade between them. */
    struct ScrambledRun
    {
        float previousOffset[maxChunk];
        float currentOffset[maxChunk];
        float crossfade[maxChunk];
    };
    void advanceScrambler (const float* leftPositions, ScrambledRun& run, int n) noexcept;
    /** Runs the feedback voices' band limit, envelope and noise on the line inputs (into x0 and
        hiss) and the output voices' crush, crackle and phaser on the output reads (in place), for
        n <= maxChunk samples. */
    void processVoiceInputs (float (&lineIn)[2][maxChunk], float (&outRead)[2][maxChunk],
                             float (&x0)[2][maxChunk], float (&hiss)[2][maxChunk], int n) noexcept;
    void phaserCoefficients (float (&coefficients)[2][maxChunk], int n) noexcept;
    /** The ticks of a channel's phaser sweep in the next n samples: from the first on, every
        phaserInterval samples; moves its countdown on. */
    int phaserTicks (DelayChannel& channel, int n, int& firstTick) noexcept;
    /** The rest of both feedback voices, from their band-limited inputs x0; the results, ready to
        write into the lines, go to x. */
    void processFeedback (float (&x)[2][maxChunk], const float (&x0)[2][maxChunk],
                          const float (&hiss)[2][maxChunk], const float* fade, int n) noexcept;
    /** The rest of both output voices with the fade gain and the final clip, in place. */
    void processOutput (float (&x)[2][maxChunk], const float* fade, int n) noexcept;

    const delay::KernelTable* kernels = &delay::fastestKernels();
    bool kernelsChosen = false; // by a test, instead of by prepare

    double sampleRate = 48000.0;
    float sampleRateFloat = 48000.0f;
    bool prepared = false;
    DelayChannel channels[2];
    ScramblerState scrambler;
    DelaySmoother feedbackSmoother;
    DelaySmoother pingPongSmoother;
    DelaySmoother lowCutSmoother;  // log2 of the low cut in Hz, stepped at control rate
    DelaySmoother highCutSmoother; // log2 of the high cut in Hz, stepped at control rate
    DelayParameters params;
    int currentMode = 0;
    const DelayModeProfile* profile = &delayModeProfiles[0];
    ModeSetup modeSetups[numDelayModeProfiles]{};
    float modeGain = 1.0f;
    float modeFadeStep = 0.001f;
    float maxDelaySamples = 1000.0f;
    float decimationRatio = 1.0f;
    float pitchLatencyMs = 0.0f;
    float crackleProbability = 0.0f;
    float crackleDecay = 0.0f;
    int controlCountdown = 0;
    bool asleep = false;
    bool sleepAllowed = true;      // a test turns sleeping off to compare
    delay::ClearCountdown clearer; // the silence of a soft reset: the time zeroing both lines would take

    // The cut-offs in Hz whose logarithms the smoothers aim at.
    float lowCutTargetHz = -1.0f;
    float highCutTargetHz = -1.0f;
    // Cut-offs (log2 Hz) the user filters were last set up for, so settled smoothers skip the recompute.
    float appliedLowCutLog2 = -1.0f;
    float appliedHighCutLog2 = -1.0f;

    // The read's allowance for the high cut's delay, for the cut-off and rate it was worked out for.
    double highCutLagSamples = 0.0;
    float lagHighCutHz = -1.0f;
    double lagSampleRate = 0.0;

    DelayEngine (const DelayEngine&) = delete;
    DelayEngine& operator= (const DelayEngine&) = delete;
};
} // namespace talvex
