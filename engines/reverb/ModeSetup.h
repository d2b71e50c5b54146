#pragma once

// A mode row turned into the values the engine runs on at the prepared sample rate. All 29 are
// worked out when the engine is prepared, so that a mode change on the audio thread only copies.

#include "engines/DspBlocks.h"
#include "engines/ReverbModes.h"

namespace talvex::reverb
{
struct ModeSetup
{
    float lineDelay[numNetworkLines]; // samples at size factor 1
    float minLineDelay;
    OnePole lowSplit;  // the same for every line
    OnePole highSplit; // the same for every line
    int diffuserStageCount;
    int diffuserDelay[2][maxDiffuserStages];
    OnePole inputHighPass;
    OnePole inputLowPass;
    int swellTapCount;
    float swellDelay[maxSwellTaps];
    float swellGain[maxSwellTaps];
    int spreadDelay[2];
    float loFiRate;
    float loFiQuantum;
    StateVariableFilter loFiSections[2]; // coefficients of the two sections of every lo-fi filter
    OnePole dcBlocker;
    float cosStep[numModulatedLines];
    float sinStep[numModulatedLines];
    float randomBlend[numModulatedLines];
    float randomCoef[numModulatedLines];
    int period[numModulatedLines];
    float sizeMaxStep;
    float depthMaxStep;
};
} // namespace talvex::reverb
