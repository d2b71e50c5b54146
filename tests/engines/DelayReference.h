#pragma once

#include "engines/DelayModes.h"
#include "engines/DspBlocks.h"
#include "engines/EngineParameters.h"

#include <cstdint>

namespace talvex::test
{
/** The delay engine written out plainly, as the oracle the real engine is compared with: one
    sample at a time, each step in the order the engine's design gives it, scalar code. It shares
    only the mode table and the small DSP blocks with the engine. Written to be read, not to be
    fast; never use it for audio.

    Where the engine's design leaves a choice or the engine mends it, this model does the same:
    the read delay and its target are worked out in double (a float glide stalls short of a long
    target), and the scrambler seed is the engine's constant. The modulators and the phaser sweep
    use the shared polynomial sine (its error is pinned on its own), because a read position or an
    allpass coefficient one bit off moves the output by more than the tolerance; the read heads'
    crossfades use the library sine. */
class DelayReference
{
public:
    /** Allocates. A rate that is not above 0 counts as 48000. Ends with a full reset. */
    void prepare (double sampleRate);
    void reset();
    void softReset();
    void setParameters (const DelayParameters& p);

    /** Processes in place, as DelayEngine::process does.
        The output quantiser is the one place where a last-bit difference of its input may round
        the other way and so move the output by a whole quantiser step. Given the output of the
        engine under test for the same block (guideLeft, guideRight), a quantiser input within
        quantiserSlack of a rounding boundary takes whichever of the two roundings reproduces the
        guide; every other sample is computed without looking at it. */
    void process (float* left, float* right, int numSamples, const float* guideLeft = nullptr,
                  const float* guideRight = nullptr);

    /** Width of the band around a rounding boundary in which either rounding is accepted, in
        units of the quantiser input. */
    static constexpr float quantiserSlack = 1.0e-5f;

    /** Samples so far at which the quantiser followed the guide instead of its own rounding. */
    int quantiserFlips() const { return flips; }

    /** The mode row in use now (during a fade, the one being left until it is silent). */
    int modeInUse() const { return currentMode; }

private:
    /** Sine oscillator; phase in cycles. */
    struct Lfo
    {
        float phase = 0.0f;
        float increment = 0.0f;

        float next();
    };

    struct DcBlocker
    {
        float pole = 0.999f;
        float lastInput = 0.0f;
        float lastOutput = 0.0f;

        float step (float x);
    };

    /** One-pole glide: the distance to the target shrinks by coefficient per step. */
    struct Smoother
    {
        float coefficient = 0.0f;
        float current = 0.0f;
        float target = 0.0f;

        float step();
        void snap (float value) { current = target = value; }
    };

    /** The read delay's step-limited glide, in double. */
    struct ReadGlide
    {
        double coefficient = 1.0;
        double maxStep = 1.0;
        double current = 0.0;
        double target = 0.0;

        double step();
    };

    /** What an output voice carries from sample to sample after its quantiser. */
    struct OutputVoice
    {
        float crackleImpulse = 0.0f;
        Lfo phaserLfo;
        float phaserStageState[8] = {};
        float phaserMinHz = 200.0f;
        float phaserRatio = 10.0f;
        float phaserGain = 0.0f;
        float phaserCoefficient = 0.0f;
        float phaserFeedbackState = 0.0f;
        int phaserStageCount = 0;
        int phaserCountdown = 0;
        OnePole shelfSplit;
        DcBlocker dcBlocker;
        std::uint32_t noiseRng = 0x1234567u; // shared with the hiss, which draws first
    };

    struct Channel
    {
        DelayLine line;
        ReadGlide readDelay;
        StateVariableFilter lowCutFilter;
        StateVariableFilter highCutFilter;
        StateVariableFilter bandHighPass;
        StateVariableFilter bandLowPass;
        OnePole onePoleHighPass;
        OnePole onePoleLowPass;
        OnePole hissFilter;
        DcBlocker feedbackDcBlocker;
        float decimatorPhase = 1.0f;
        float decimatorHeld = 0.0f;
        DelayLine pitchLine;
        float pitchWindow = 1000.0f;
        float pitchPhase = 0.0f;
        float pitchRatio = 1.0f;
        float reversePhase = 0.0f;
        float envelopeCoef = 0.999f;
        float envelope = 0.0f;
        std::uint32_t driftRng = 0x1234567u;
        int driftPeriod = 1;
        int driftCountdown = 0;
        float driftCoef = 0.0f;
        float driftTarget = 0.0f;
        float driftStage1 = 0.0f;
        float driftStage2 = 0.0f;
        Lfo wowLfo;
        Lfo flutterLfo;
        Lfo chorusLfo;
        Lfo pitchLfo;
        int tapCount = 0;
        float tapPosition[8] = {};
        float tapWeight[8] = {};
        float offsetSamples = 0.0f;
        float readPosition = 1.0f;
        OutputVoice output;
    };

    struct Scrambler
    {
        std::uint32_t rng = 1;
        float crossfadeStep = 0.01f;
        float minSegment = 1000.0f;
        float counter = 0.0f;
        float crossfade = 1.0f;
        int currentSegment = 0;
        int previousSegment = 0;
    };

    void setMode (int mode);
    void buildTapPattern (int c);
    double readDelayFor (int c) const;
    void updateReadOffsets();
    void resetState();
    void updateControl();
    void stepModeFade();
    float modulationMs (Channel& ch);
    void readPlayback (const float (&plain)[2], float fade, float (&outRead)[2], float (&fbRead)[2]);
    float readReverse (float& phase, const DelayLine& line, float window) const;
    float readScrambled (const Channel& ch, float position, float previousOffset, float currentOffset) const;
    float processFeedback (Channel& ch, float x, float fade);
    /** The output voice and then the engine's output gain and clip: the finished output sample. */
    float processOutput (Channel& ch, float x, const float* guide);
    float outputAfterQuantiser (Channel& ch, float y);
    float finish (float voiceOutput) const;

    double sampleRate = 48000.0;
    float fs = 48000.0f;
    bool prepared = false;
    Channel channels[2];
    Scrambler scrambler;
    Smoother feedbackSmoother;
    Smoother pingPongSmoother;
    Smoother lowCutSmoother;  // log2 Hz
    Smoother highCutSmoother; // log2 Hz
    DelayParameters params;
    int currentMode = 0;
    const DelayModeProfile* profile = &delayModeProfiles[0];
    float modeGain = 1.0f;
    float modeFadeStep = 0.001f;
    float maxDelaySamples = 1000.0f;
    float decimationRatio = 1.0f;
    float pitchLatencyMs = 0.0f;
    float crackleProbability = 0.0f;
    float crackleDecay = 0.0f;
    int controlCountdown = 0;
    BufferClearer clearer;
    int flips = 0;
};
} // namespace talvex::test
