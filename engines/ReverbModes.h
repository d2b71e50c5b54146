#pragma once

// The reverb's 29 fixed mode rows and the small constant tables that go with them.

namespace talvex
{
inline constexpr int numReverbModeProfiles = 29;
inline constexpr int numNetworkLines = 16;
inline constexpr int numModulatedLines = 12;
inline constexpr int maxEarlyTaps = 24;
inline constexpr int maxDiffuserStages = 8;
inline constexpr int maxSwellTaps = 8;

/** One mode's design constants, in the row order of "rev_mode". */
struct ReverbModeProfile
{
    float fdnBaseMs;       // base length of the 16 network lines
    float fdnSpread;       // longest / shortest line before detune
    int hadamardMatrix;    // 1: Hadamard feedback matrix, 0: Householder
    float modRateHz;       // base rate of the 12 line modulators
    float modDepthMs;      // per unit of modulation, halved
    float modRandomBlend;  // 0 pure sine .. 1 smoothed random steps
    int diffuserStages;    // allpass stages per channel, 0..8
    float diffuserMs;      // length of the first diffuser stage
    float diffusionScale;  // allpass coefficient per unit of diffusion
    int erPattern;         // early-reflection law 0..6
    int erTaps;            // early taps per channel, 1..24
    float erStartMs;       // time of the first reflection
    float erSpreadMs;      // span of the reflections
    float erLevel;         // early level at the output
    float erToLate;        // early reflections into the late network
    float lateStartMs;     // late input behind the pre-delay
    int erSeed;            // seed of the reflection generator
    float lowDecay;        // decay-time factor of the low band
    float highDecay;       // decay-time factor of the high band
    float lowCrossoverHz;  // low/mid damping split
    float highCrossoverHz; // mid/high damping split
    float inputHighPassHz;
    float inputLowPassHz;
    float swellMs;        // span of the eight swell taps; 0 = one plain tap
    float shimmer;        // octave-up send; 0 = stage off
    float loFiRateHz;     // sample-and-hold rate; 0 = off
    int loFiBits;         // quantiser bits; 0 = none
    float spreadMs;       // left spread comb (right x 1.13)
    float spreadFeedback; // 0 = spread stage off
    float decayScale;     // factor on the decay time
    float sideGain;       // gain of the output side signal
    float outputLevel;    // level of early and late output
};

extern const ReverbModeProfile reverbModeProfiles[numReverbModeProfiles];

/** A mode's generated early reflections; [channel][tap], channel 0 left. */
struct EarlyReflectionPattern
{
    float delayMs[2][maxEarlyTaps];
    float gain[2][maxEarlyTaps];
    int source[2][maxEarlyTaps]; // pre-delay line read: 0 left input, 1 right input
    int numTaps;
};

// Position of network line i in the length series: the 4-bit bit reversal of i.
inline constexpr int fdnLinePermutation[numNetworkLines] = { 0, 8, 4, 12, 2, 10, 6, 14,
                                                             1, 9, 5, 13, 3, 11, 7, 15 };

// Length factor, indexed by position in the series.
inline constexpr float fdnLineDetune[numNetworkLines] = { 1.0f,   1.031f, 0.973f, 1.047f, 0.989f, 1.019f,
                                                          0.957f, 1.061f, 0.977f, 1.013f, 0.967f, 1.037f,
                                                          0.993f, 1.053f, 0.981f, 1.009f };

inline constexpr float allpassLengthRatios[maxDiffuserStages] = { 1.0f,   0.771f, 0.594f, 0.457f,
                                                                  0.352f, 0.271f, 0.209f, 0.161f };

inline constexpr float allpassLengthRatiosRight[maxDiffuserStages] = {
    1.07f, 0.82497f, 0.63558f, 0.48899f, 0.37664f, 0.28997f, 0.22363f, 0.17227f
};

inline constexpr float fdnOutputSignsLeft[numNetworkLines] = { 1, -1, 1, -1, -1, 1, -1, 1,
                                                               1, -1, 1, -1, -1, 1, -1, 1 };
inline constexpr float fdnOutputSignsRight[numNetworkLines] = { 1,  1,  -1, -1, 1,  1,  -1, -1,
                                                                -1, -1, 1,  1,  -1, -1, 1,  1 };
// Even lines take the left diffused input, odd lines the right.
inline constexpr float fdnInputSigns[numNetworkLines] = { 1, -1, -1, 1, 1, -1, -1, 1,
                                                          1, -1, -1, 1, 1, -1, -1, 1 };
inline constexpr float shimmerInputSigns[numNetworkLines] = { 1, 1, -1, -1, -1, -1, 1, 1,
                                                              1, 1, -1, -1, -1, -1, 1, 1 };

/** (0.15 + k/7)^2 for k = 0..7, scaled to unit energy. */
extern const float swellTapGains[maxSwellTaps];
} // namespace talvex
