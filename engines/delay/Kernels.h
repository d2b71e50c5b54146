#pragma once

// The delay's inner loops ("kernels") and the plain state they work on. Each kernel has a scalar
// path and vector paths of identical output: the same operations on the same values in the same
// order, lane by lane; only the grouping into registers differs. The engine picks one table of
// kernels when it is prepared (the widest the CPU runs) and calls them for every run of samples.
// Kernels allocate nothing, take no locks and keep no state of their own.

#include "engines/DspBlocks.h"
#include "engines/KernelChoice.h"

#include <cmath>
#include <cstdint>

namespace talvex::delay
{
inline constexpr int maxChunk = 16; // longest run of samples processed stage by stage
inline constexpr int maxPhaserStages = 8;

/** DelayLine::readCubic (d) of a line whose slots fresh or more samples old (0 = the newest)
    read as zero, as if the line had been zeroed fresh samples ago; a fresh count of the line's
    size or more reads every slot. The same arithmetic as readCubic. */
inline float readCubicFresh (const DelayLine& line, float d, int fresh) noexcept
{
    if (fresh > line.mask)
        return line.readCubic (d);
    const int i = (int)d;
    const auto tap = [&line, fresh] (int age) { return (age & line.mask) < fresh ? line.read (age) : 0.0f; };
    return DelayLine::hermite (tap (i - 1), tap (i), tap (i + 1), tap (i + 2), d - (float)i);
}

/** Sine oscillator in cycles; next() returns the value, then advances. */
struct Lfo
{
    float sampleRate = 48000.0f;
    float phase = 0.0f;
    float increment = 0.0f;

    float next() noexcept;
    /** Moves on by n calls of next() without working out their values. */
    void advance (int n) noexcept
    {
        float p = phase;
        for (int j = 0; j < n; ++j)
        {
            p += increment;
            p = p >= 1.0f ? p - 1.0f : p;
        }
        phase = p;
    }
};

/** Random steps smoothed by two one-poles: the drift of a read delay. */
struct Drift
{
    std::uint32_t rng = 0x1234567u;
    int period = 1; // samples between targets
    int countdown = 0;
    float coef = 0.0f;
    float target = 0.0f;
    float stage1 = 0.0f;
    float stage2 = 0.0f; // the drift
};

/** What moves both channels' read delays, for the modulation kernel. A depth of 0 is off: its
    sources do not advance. */
struct ModulationSources
{
    Lfo* wow[2];
    Lfo* flutter[2];
    Drift* drift[2];
    float wowMs;
    float flutterMs;
    float driftMs;
};

/** Peak followers of a band limit's output: their states, and their value after each sample. */
struct EnvelopeRun
{
    float& left;
    float& right;
    float coefficient;
    float* valuesL;
    float* valuesR;

    /** |x| if it is above the envelope, else the envelope decayed, flushed. */
    static float next (float envelope, float x, float coefficient) noexcept
    {
        const float level = std::abs (x);
        const float decayed = flushTiny (envelope * coefficient);
        return level > envelope ? level : decayed;
    }
};

/** The output phasers of both channels over a run: their stage states, fed-back outputs,
    feedback gains (not negative) and per-sample allpass coefficients; io is processed in place. */
struct PhaserRun
{
    float* state[2];
    float* feedback[2];
    float gain[2];
    const float* coefficient[2];
    float* io[2];
};

using PhaserKernel = void (*) (const PhaserRun& run, int n) noexcept;

struct KernelTable
{
    const char* name;

    // Lines and reads
    /** out[j] = readCubicFresh (line, d - j, fresh), j < n: one delay held over a run whose writes
        are still to come. */
    void (*readCubicRun) (const DelayLine& line, float d, float* out, int n, int fresh) noexcept;
    /** out[j] = readCubicFresh (line, delays[j], fresh), j < n. */
    void (*readCubicAt) (const DelayLine& line, const float* delays, float* out, int n, int fresh) noexcept;

    // Modulation
    /** The next n values of an LFO, as n calls of Lfo::next would give them. */
    void (*lfoRun) (Lfo& lfo, float* out, int n) noexcept;
    /** m[c][j] = the read modulation of channel c in ms: wow, then flutter, then drift. */
    void (*modulation) (const ModulationSources& sources, float (&m)[2][maxChunk], int n) noexcept;

    // Voices
    /** Both channels' first filters' high-pass into their second filters' low-pass; out may be in;
        follow, if not null, tracks the envelopes of the output. */
    void (*bandLimit) (StateVariableFilter& firstL, StateVariableFilter& firstR, StateVariableFilter& secondL,
                       StateVariableFilter& secondR, const float* inL, const float* inR, float* outL,
                       float* outR, int n, EnvelopeRun* follow) noexcept;
    /** Both channels' one-pole high-pass (the input less its low-pass) into a one-pole low-pass,
        in place. */
    void (*onePoleBand) (OnePole& highPassL, OnePole& highPassR, OnePole& lowPassL, OnePole& lowPassR,
                         float* left, float* right, int n) noexcept;
    /** The phaser by stage count, 1 to 8 (entry 0 is unused). */
    const PhaserKernel* phaser;
};

// Each path's kernels, for the tables and for the tests that hold the paths to one another.
#define TALVEX_DELAY_DECLARE_KERNELS                                                                         \
    void readCubicRun (const DelayLine& line, float d, float* out, int n, int fresh) noexcept;               \
    void readCubicAt (const DelayLine& line, const float* delays, float* out, int n, int fresh) noexcept;    \
    void lfoRun (Lfo& lfo, float* out, int n) noexcept;                                                      \
    void modulation (const ModulationSources& sources, float (&m)[2][maxChunk], int n) noexcept;             \
    void bandLimit (StateVariableFilter& firstL, StateVariableFilter& firstR, StateVariableFilter& secondL,  \
                    StateVariableFilter& secondR, const float* inL, const float* inR, float* outL,           \
                    float* outR, int n, EnvelopeRun* follow) noexcept;                                       \
    void onePoleBand (OnePole& highPassL, OnePole& highPassR, OnePole& lowPassL, OnePole& lowPassR,          \
                      float* left, float* right, int n) noexcept;                                            \
    extern const PhaserKernel phasers[maxPhaserStages + 1];

namespace scalar
{
    TALVEX_DELAY_DECLARE_KERNELS
}
#if TALVEX_SSE2
namespace sse2
{
    TALVEX_DELAY_DECLARE_KERNELS
}
#endif
#undef TALVEX_DELAY_DECLARE_KERNELS

extern const KernelTable scalarKernels;
#if TALVEX_SSE2
extern const KernelTable sse2Kernels;
#endif

/** The widest table this CPU runs. */
const KernelTable& fastestKernels() noexcept;

using KernelChoice = talvex::KernelChoice<KernelTable>;
KernelChoice runnableKernels() noexcept;
} // namespace talvex::delay
