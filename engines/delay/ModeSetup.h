#pragma once

// A delay mode row turned into the values the engine runs on at the prepared sample rate. All 33
// are worked out when the engine is prepared, so that loading a row on the audio thread only
// copies.

#include "engines/DspBlocks.h"
#include "engines/delay/Kernels.h"

namespace talvex::delay
{
inline constexpr int maxTaps = 8; // per channel

struct ModeSetup
{
    struct Channel
    {
        // Coefficients, with cleared states.
        OnePole onePoleHighPass;
        OnePole onePoleLowPass;
        OnePole shelfSplit;
        StateVariableFilter bandHighPass;
        StateVariableFilter bandLowPass;
        int phaserStageCount;
        float phaserMinHz;
        float phaserRatio;
        float phaserLog2Ratio;
        float phaserGain;
        float reversePhase;
        // Increments and start phases.
        Lfo phaserLfo;
        Lfo wowLfo;
        Lfo flutterLfo;
        Lfo chorusLfo;
        Lfo pitchLfo;
        float offsetSamples;
        int tapCount;
        float tapPosition[maxTaps];
        float tapWeight[maxTaps];
    };

    float decimationRatio;
    Channel channel[2];
};
} // namespace talvex::delay
