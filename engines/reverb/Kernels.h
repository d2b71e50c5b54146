#pragma once

// The reverb's inner loops ("kernels") and the plain state they work on. Each kernel has a
// scalar path and vector paths of identical output: the same operations on the same values in
// the same order, lane by lane; only the grouping into registers differs. The engine picks one
// table of kernels when it is prepared (the widest the CPU runs) and calls nothing else in its
// inner loops. Kernels allocate nothing, take no locks and keep no state of their own.

#include "engines/DspBlocks.h"
#include "engines/KernelChoice.h"
#include "engines/ReverbModes.h"

#include <cstdint>

namespace talvex::reverb
{
inline constexpr int numLines = numNetworkLines;
inline constexpr int numModulators = numModulatedLines;
inline constexpr int maxChunk = 16; // samples between two control updates
inline constexpr int frozenGuardSections = 2;

/** The four input one-poles of each channel. */
struct InputFilters
{
    OnePole highPass[2]; // the residue is used
    OnePole lowPass[2];
    OnePole lowShelf[2];  // 300 Hz split of the low colour
    OnePole highShelf[2]; // 4 kHz split of the high colour
};

/** The 16 lines' one-poles side by side. */
struct OnePoleBank
{
    alignas (32) float pole[numLines];
    alignas (32) float inputGain[numLines];
    alignas (32) float state[numLines];
};

/** The feedback delay network. The lines share one write position, as all are written every
    sample; each line has two guard floats before its start and one after its end holding copies
    of the ring's ends, so that a cubic read of four neighbours never wraps. */
struct NetworkState
{
    float* lineData[numLines]{};
    int mask = 0;
    int writeIndex = 0;
    OnePoleBank lowSplit{};
    OnePoleBank highSplit{};
    alignas (32) float lineDelay[numLines]{}; // samples at size factor 1
    alignas (32) float lineGain[numLines]{};
    alignas (32) float lowFactor[numLines]{};
    alignas (32) float highFactor[numLines]{};
    alignas (32) float outputSignsLeft[numLines]{};
    alignas (32) float outputSignsRight[numLines]{};
    alignas (32) float lineInputGain[numLines]{};   // input gain with its sign
    alignas (32) float lineShimmerGain[numLines]{}; // shimmer send with its sign
    float modDepthSamples = 0.0f;
    float feedbackScale = 1.0f;
    bool hadamard = true; // else the Householder reflection
    // False while held frozen: every band's factor is then 1, and the band splits are not run.
    bool damped = true;

    // Frozen reads (readFrozenLines): the cubic reads crossed over into first-order allpass
    // reads, whose gain is 1 at every frequency, each through a high-pass far below the audio
    // band: a 4th-order inverse Chebyshev response in two state-variable sections with zeros, the
    // same for every line, in a form whose coefficients keep their precision at such low
    // cut-offs (g, g + k and g / (1 + g (g + k)), and 1 - m for the zeros).
    float frozenBlend = 0.0f; // 0: the cubic reads alone; 1: the allpass reads alone
    alignas (32) float allpassState[numLines]{};
    float guardG[frozenGuardSections]{};
    float guardGPlusK[frozenGuardSections]{};
    float guardA2[frozenGuardSections]{};
    float guardK[frozenGuardSections]{};
    float guardLowLoss[frozenGuardSections]{}; // 1 - m: the part of the low-pass output taken off
    alignas (32) float guardIc1[frozenGuardSections][numLines]{};
    alignas (32) float guardIc2[frozenGuardSections][numLines]{};
};

/** The 12 line modulators, side by side. */
struct ModulatorBank
{
    alignas (32) std::uint32_t rng[numModulators];
    alignas (32) float sine[numModulators];
    alignas (32) float cosine[numModulators];
    alignas (32) float cosStep[numModulators];
    alignas (32) float sinStep[numModulators];
    alignas (32) float randomTarget[numModulators];
    alignas (32) float randomStage1[numModulators];
    alignas (32) float randomStage2[numModulators];
    alignas (32) float randomCoef[numModulators];
    alignas (32) float randomBlend[numModulators];
    alignas (32) int period[numModulators];
    alignas (32) int counter[numModulators];
};

/** What follows the sample-and-hold decision of the lo-fi stage, per channel. */
struct LoFiFilters
{
    StateVariableFilter pre[2][2]; // [channel][section]
    StateVariableFilter post[2][2];
    OnePole dcBlocker[2];
    float held[2]{};
    float quantum = 0.0f; // 0: no quantising
};

/** A tap reading a run of consecutive samples: sample k reads run[k] and the one older,
    run[k - 1], and interpolates by fraction. */
struct TapRuns
{
    const float* run[maxEarlyTaps];
    float gain[maxEarlyTaps];
    float fraction[maxEarlyTaps];
    int count = 0;
};

using ModulationChunk = float[maxChunk][numModulators];

struct KernelTable
{
    const char* name;
    /** The input stage of count sample pairs: filters, colour and freeze; writes the values for
        the pre-delay lines into outLeft and outRight. Non-finite input counts as 0. */
    void (*filterInput) (InputFilters& f, const float* left, const float* right, const float* lowColor,
                         const float* highColor, const float* freeze, int count, float* outLeft,
                         float* outRight) noexcept;
    /** out[k] = sum over taps of gain x (run[k] + (run[k - 1] - run[k]) x fraction), k < count.
        May read up to three samples past count in each run. */
    void (*sumTaps) (const TapRuns& taps, int count, float* out) noexcept;
    /** One sample's 16 cubic reads at size x lineDelay + modulation x depth (lines 0..11
        modulated), behind writeIndex; y gets the outputs, sumL and sumR the signed sums. */
    void (*readLines) (const NetworkState& n, float size, const float* modulation, int writeIndex, float* y,
                       float& sumL, float& sumR) noexcept;
    /** readLines shortly after a clear: a slot that is not younger than fresh samples reads as
        zero (see FreshCount). */
    void (*readFreshLines) (const NetworkState& n, float size, const float* modulation, int writeIndex,
                            int fresh, float* y, float& sumL, float& sumR) noexcept;
    /** readFreshLines while frozen: the outputs are the cubic reads crossed over by frozenBlend
        into the allpass reads through the high-pass, whose states advance (flushTiny on the
        high-pass states is left to the control update). A fresh count of at least the line size
        reads every slot. */
    void (*readFrozenLines) (NetworkState& n, float size, const float* modulation, int writeIndex, int fresh,
                             float* y, float& sumL, float& sumR) noexcept;
    /** One sample's damping (only the loop gains when not damped), feedback matrix and line
        writes (with their guards); false when every line was written zero. */
    bool (*feedLines) (NetworkState& n, const float* y, const float* diffused, float shimmerOut) noexcept;
    /** count samples of all modulators; modulation[k] gets each modulator's value. */
    void (*advanceModulators) (ModulatorBank& m, int count, ModulationChunk& modulation) noexcept;
    /** advanceModulators without the values, for a sleeping engine. */
    void (*idleModulators) (ModulatorBank& m, int count) noexcept;
    /** count samples of the lo-fi sample-and-hold clock, its rate jittered by 0.7 to 1.3 times
        with draws from rng: hold[k] tells whether sample k takes a new value. */
    void (*loFiClock) (float& phase, std::uint32_t& rng, float rate, int count, bool* hold) noexcept;
    /** The lo-fi filters over count samples, in place, with the hold decisions given. */
    void (*loFi) (LoFiFilters& f, const bool* hold, int count, float* left, float* right) noexcept;
};

// Each path's kernels, for the tables and for the tests that hold the paths to one another.
#define TALVEX_REVERB_DECLARE_KERNELS                                                                        \
    void filterInput (InputFilters& f, const float* left, const float* right, const float* lowColor,         \
                      const float* highColor, const float* freeze, int count, float* outLeft,                \
                      float* outRight) noexcept;                                                             \
    void sumTaps (const TapRuns& taps, int count, float* out) noexcept;                                      \
    void readLines (const NetworkState& n, float size, const float* modulation, int writeIndex, float* y,    \
                    float& sumL, float& sumR) noexcept;                                                      \
    void readFreshLines (const NetworkState& n, float size, const float* modulation, int writeIndex,         \
                         int fresh, float* y, float& sumL, float& sumR) noexcept;                            \
    void readFrozenLines (NetworkState& n, float size, const float* modulation, int writeIndex, int fresh,   \
                          float* y, float& sumL, float& sumR) noexcept;                                      \
    bool feedLines (NetworkState& n, const float* y, const float* diffused, float shimmerOut) noexcept;      \
    void advanceModulators (ModulatorBank& m, int count, ModulationChunk& modulation) noexcept;              \
    void idleModulators (ModulatorBank& m, int count) noexcept;                                              \
    void loFiClock (float& phase, std::uint32_t& rng, float rate, int count, bool* hold) noexcept;           \
    void loFi (LoFiFilters& f, const bool* hold, int count, float* left, float* right) noexcept;

namespace scalar
{
    TALVEX_REVERB_DECLARE_KERNELS
}
#if TALVEX_SSE2
namespace sse2
{
    TALVEX_REVERB_DECLARE_KERNELS
}
#endif
#undef TALVEX_REVERB_DECLARE_KERNELS

extern const KernelTable scalarKernels;
#if TALVEX_SSE2
extern const KernelTable sse2Kernels;
#endif

/** The widest table this CPU runs. */
const KernelTable& fastestKernels() noexcept;

using KernelChoice = talvex::KernelChoice<KernelTable>;
KernelChoice runnableKernels() noexcept;
} // namespace talvex::reverb
