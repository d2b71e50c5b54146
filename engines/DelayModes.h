#pragma once

namespace talvex
{
/** How a delay mode reads its output from the lines. */
enum class DelayPlayback : int
{
    normal = 0,
    reverse = 1,
    stereoReverse = 2,
    scrambler = 3
};

/** One delay mode: a fixed row of design constants. A stage whose field is 0 is skipped. */
struct DelayModeProfile
{
    float timeScaleLeft;
    float timeScaleRight;
    float maxTimeMsLeft; // cap after scaling; 0 = none
    float maxTimeMsRight;
    float offsetMsLeft; // extra output read offset of plain normal playback; 0 = none
    float offsetMsRight;
    float onePoleHighPassHz;
    float onePoleLowPassHz;
    float bandHighPassHz;
    float bandLowPassHz;
    float bandQ;
    float drive;
    float asymmetry; // above 0 it also switches on the feedback DC blocker
    int crushBits;
    float decimateHz;
    float wowHz;
    float wowMs;
    float flutterHz;
    float flutterMs;
    float driftMs;
    float wowRateRight;
    float wowPhaseRight; // cycles
    float hiss;
    float crackle;
    float pitchCentsLeft;
    float pitchCentsRight;
    float pitchLfoCents;
    float pitchLfoHz;
    float chorusDepth; // in units of 0.5 ms
    float chorusHz;
    int phaserStages; // clamped to 0..8
    float phaserHz;
    float phaserMinHz;
    float phaserMaxHz;
    float phaserFeedback;
    float phaserPhaseRight; // cycles
    float shelfLift;
    float shelfHz;
    int taps;     // 1 = plain read, 2, 4, 8 or 16
    int playback; // a DelayPlayback value
    bool forcePingPong;

    /** The feedback voice's pitch shifter runs, and the read is moved earlier by its latency. */
    bool usesPitchShifter() const noexcept
    {
        return pitchCentsLeft != 0.0f || pitchCentsRight != 0.0f || pitchLfoCents != 0.0f;
    }
};

inline constexpr int numDelayModeProfiles = 33;

/** Row index = the value of "dly_mode". */
extern const DelayModeProfile delayModeProfiles[numDelayModeProfiles];
} // namespace talvex
