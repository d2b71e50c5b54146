// The delay's vector kernels against their scalar paths, on random states and inputs: every output
// and every state they leave must be identical to the bit, since the vector paths do the same
// operations in the same order lane by lane. A difference of one rounding here would let the
// engine's output depend on the machine it runs on.

#include "engines/delay/Kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace talvex::delay
{
namespace
{
    constexpr int rounds = 400;

    struct Random
    {
        std::uint32_t state;

        float between (float lo, float hi) { return lo + (hi - lo) * xorshiftUnit (state); }
        int below (int n) { return (int)(xorshift32 (state) % (std::uint32_t)n); }
        bool chance (float p) { return xorshiftUnit (state) < p; }
        /** Mostly ordinary audio, now and then a value that the flushes must catch or a loud one. */
        float sample()
        {
            if (chance (0.05f))
                return between (-1.0f, 1.0f) * 1.0e-20f;
            if (chance (0.05f))
                return between (-60.0f, 60.0f);
            return between (-1.0f, 1.0f);
        }
    };

    template <typename T>
    bool sameBits (const T& a, const T& b)
    {
        return std::memcmp (&a, &b, sizeof (T)) == 0;
    }

    bool sameBits (const float* a, const float* b, int n)
    {
        return std::memcmp (a, b, sizeof (float) * (size_t)n) == 0;
    }

    // Runs the check on every vector table this CPU runs, against the scalar one.
    template <typename Check>
    void forEachVectorTable (Check check)
    {
        const auto choice = runnableKernels();
        ASSERT_EQ (choice.tables[0], &scalarKernels);
        ASSERT_GT (choice.count, 1) << "no vector kernels to hold to the scalar ones";
        for (int t = 1; t < choice.count; ++t)
        {
            SCOPED_TRACE (choice.tables[t]->name);
            check (*choice.tables[t]);
        }
    }

    /** A short ring of noise (its end comes often), at a random write position. */
    DelayLine noiseLine (Random& r)
    {
        DelayLine line;
        line.resize (256);
        for (auto& x : line.buffer)
            x = r.sample();
        line.writeIndex = r.chance (0.2f) ? r.below (4) : r.below (256);
        return line;
    }

    /** A delay for a cubic read: whole now and then, else anywhere in 1 .. size - 3. */
    float readDelay (Random& r, float lowest)
    {
        const float d = r.between (lowest, 253.0f);
        return r.chance (0.15f) ? (float)(int)d : d;
    }

    StateVariableFilter randomFilter (Random& r)
    {
        StateVariableFilter f;
        f.setup (48000.0, r.between (5.0f, 23000.0f), r.between (0.05f, 4.0f));
        f.ic1 = r.chance (0.1f) ? 0.0f : r.sample();
        f.ic2 = r.chance (0.1f) ? 0.0f : r.sample();
        return f;
    }

    OnePole randomPole (Random& r)
    {
        OnePole p;
        p.setCutoff (r.between (1.0f, 23000.0f), 48000.0);
        p.state = r.chance (0.1f) ? 0.0f : r.sample();
        return p;
    }

    Lfo randomLfo (Random& r)
    {
        Lfo lfo;
        lfo.phase = r.chance (0.1f) ? largestBelowOne : r.between (0.0f, 1.0f);
        // Wraps within a run; now and then by a step that lands the phase on 1 exactly.
        lfo.increment = r.chance (0.2f) ? 1.0f - largestBelowOne : r.between (0.0f, 0.2f);
        return lfo;
    }
} // namespace

TEST (DelayKernels, CubicReadsMatchTheScalarPath)
{
    forEachVectorTable (
        [] (const KernelTable& vector)
        {
            Random r{ 21 };
            for (int round = 0; round < rounds; ++round)
            {
                const DelayLine line = noiseLine (r);
                const int n = 1 + r.below (maxChunk);
                // Shortly after a clear now and then: the slots from fresh samples on read as zero.
                const int fresh = r.chance (0.5f) ? 256 + r.below (2) : r.below (256);
                float scalarOut[maxChunk + 1], vectorOut[maxChunk + 1];
                scalarOut[n] = vectorOut[n] = 7.0f; // nothing is written past n

                // A held run: the delay shrinks by one per sample, as the writes are still to come.
                const float held = readDelay (r, (float)n);
                scalarKernels.readCubicRun (line, held, scalarOut, n, fresh);
                vector.readCubicRun (line, held, vectorOut, n, fresh);
                ASSERT_TRUE (sameBits (scalarOut, vectorOut, n + 1))
                    << "round " << round << ", run at " << held << ", fresh " << fresh;

                float delays[maxChunk];
                for (int j = 0; j < n; ++j)
                    delays[j] = readDelay (r, 1.0f);
                scalarKernels.readCubicAt (line, delays, scalarOut, n, fresh);
                vector.readCubicAt (line, delays, vectorOut, n, fresh);
                ASSERT_TRUE (sameBits (scalarOut, vectorOut, n + 1))
                    << "round " << round << ", fresh " << fresh;
            }
        });
}

// Shortly after a clear every slot fresh or more samples old reads as zero: each path must give
// exactly the plain reads of a line zeroed at that moment, at every write position near the
// ring's ends, for fresh counts at their bounds (none, one, the size less one, the size and
// beyond), for held runs of every whole delay up to the far end of the line and for single reads.
TEST (DelayKernels, ReadsAfterAClearMatchALineZeroedThen)
{
    constexpr int size = 64;
    Random r{ 25 };
    DelayLine line;
    line.resize (size);
    for (auto& x : line.buffer)
        x = r.between (-1.0f, 1.0f);
    const auto choice = runnableKernels();
    for (int t = 0; t < choice.count; ++t)
    {
        const KernelTable& table = *choice.tables[t];
        SCOPED_TRACE (table.name);
        for (const int writeIndex : { 0, 1, 2, 3, 30, size - 18, size - 17, size - 2, size - 1 })
            for (const int fresh : { 0, 1, 2, 17, size - 2, size - 1, size, size + 1 })
            {
                line.writeIndex = writeIndex;
                DelayLine zeroed = line;
                for (int age = fresh; age < size; ++age)
                    zeroed.buffer[(size_t)((writeIndex - age) & zeroed.mask)] = 0.0f;
                for (const int n : { 1, 4, 5, maxChunk })
                {
                    float out[maxChunk], expected[maxChunk];
                    for (int whole = n; whole <= size - 3; ++whole)
                        for (const float fraction : { 0.0f, 0.25f })
                        {
                            const float d = (float)whole + (whole < size - 3 ? fraction : 0.0f);
                            table.readCubicRun (line, d, out, n, fresh);
                            for (int j = 0; j < n; ++j)
                                expected[j] = zeroed.readCubic (d - (float)j);
                            ASSERT_TRUE (sameBits (out, expected, n))
                                << "run of " << n << " at " << d << ", write index " << writeIndex
                                << ", fresh " << fresh;
                        }
                    float delays[maxChunk];
                    for (int j = 0; j < n; ++j)
                        delays[j] = j == 0 ? (float)(size - 3) : (j == 1 ? 1.0f : readDelay (r, 1.0f));
                    table.readCubicAt (line, delays, out, n, fresh);
                    for (int j = 0; j < n; ++j)
                        expected[j] = zeroed.readCubic (delays[j]);
                    ASSERT_TRUE (sameBits (out, expected, n))
                        << n << " reads, write index " << writeIndex << ", fresh " << fresh;
                }
            }
    }
}

TEST (DelayKernels, ModulatorsMatchTheScalarPath)
{
    forEachVectorTable (
        [] (const KernelTable& vector)
        {
            Random r{ 22 };
            for (int round = 0; round < rounds; ++round)
            {
                const int n = 1 + r.below (maxChunk);
                {
                    Lfo scalarLfo = randomLfo (r), vectorLfo = scalarLfo;
                    float scalarOut[maxChunk], vectorOut[maxChunk];
                    scalarKernels.lfoRun (scalarLfo, scalarOut, n);
                    vector.lfoRun (vectorLfo, vectorOut, n);
                    ASSERT_TRUE (sameBits (scalarOut, vectorOut, n) && sameBits (scalarLfo, vectorLfo))
                        << "round " << round;
                }

                // Each source on or off; drift targets due inside the run.
                Lfo lfos[2][4];
                Drift drifts[2][2];
                for (auto& lfo : lfos[0])
                    lfo = randomLfo (r);
                for (int c = 0; c < 2; ++c)
                {
                    auto& d = drifts[0][c];
                    d.rng = nonZeroSeed (xorshift32 (r.state));
                    d.period = 1 + r.below (20);
                    d.countdown = r.below (d.period + 1);
                    d.coef = r.between (0.0f, 0.2f);
                    d.target = r.between (-1.0f, 1.0f);
                    d.stage1 = r.between (-1.0f, 1.0f);
                    d.stage2 = r.chance (0.1f) ? 1.0e-21f : r.between (-1.0f, 1.0f);
                    if (round % 4 == 3) // settling on a target of about zero, where the flushes decide
                    {
                        d.countdown = d.period = 100;
                        d.target *= 1.0e-20f;
                        d.stage1 *= 3.0e-20f;
                        d.stage2 *= 3.0e-20f;
                    }
                }
                std::copy (std::begin (lfos[0]), std::end (lfos[0]), std::begin (lfos[1]));
                std::copy (std::begin (drifts[0]), std::end (drifts[0]), std::begin (drifts[1]));
                const float wowMs = r.chance (0.5f) ? r.between (0.1f, 2.0f) : 0.0f;
                const float flutterMs = r.chance (0.5f) ? r.between (0.01f, 0.2f) : 0.0f;
                const float driftMs = r.chance (0.5f) ? r.between (0.1f, 1.0f) : 0.0f;
                float m[2][2][maxChunk];
                for (int path = 0; path < 2; ++path)
                {
                    auto& l = lfos[path];
                    const ModulationSources sources{
                        { &l[0], &l[1] }, { &l[2], &l[3] }, { &drifts[path][0], &drifts[path][1] }, wowMs,
                        flutterMs,        driftMs
                    };
                    (path == 0 ? scalarKernels : vector).modulation (sources, m[path], n);
                }
                for (int c = 0; c < 2; ++c)
                    ASSERT_TRUE (sameBits (m[0][c], m[1][c], n)) << "round " << round << ", channel " << c;
                ASSERT_TRUE (sameBits (lfos[0], lfos[1]) && sameBits (drifts[0], drifts[1]))
                    << "round " << round;
            }
        });
}

TEST (DelayKernels, VoiceFiltersMatchTheScalarPath)
{
    forEachVectorTable (
        [] (const KernelTable& vector)
        {
            Random r{ 23 };
            for (int round = 0; round < rounds; ++round)
            {
                const int n = 1 + r.below (maxChunk);
                // Every fourth round a tail dying away, where the flushes decide; every eighth at
                // their bounds: filters that pass values through as they are, so that states and
                // inputs of exactly the flush level reach the flushes, and followers that start at
                // the very level of the first output.
                const bool bounds = round % 8 == 7;
                const float scale = round % 4 == 3 ? 3.0e-20f : 1.0f;
                float input[2][maxChunk];
                for (auto& channel : input)
                    for (int j = 0; j < n; ++j)
                        channel[j] = bounds ? (r.chance (0.5f) ? 1.0e-20f : -1.0e-20f) : r.sample() * scale;

                // The band limit, with its envelope followers and without.
                StateVariableFilter filters[2][4];
                for (int k = 0; k < 4; ++k)
                {
                    auto& f = filters[0][k];
                    f = randomFilter (r);
                    f.ic1 *= scale;
                    f.ic2 *= scale;
                    if (bounds) // the low cuts pass their input to the high cuts, which pass it on
                    {
                        f.a1 = f.a2 = 0.0f;
                        f.a3 = k < 2 ? 0.0f : 1.0f;
                        f.ic1 = r.chance (0.5f) ? 1.0e-20f : -1.0e-20f;
                        f.ic2 = 0.0f;
                    }
                }
                std::copy (std::begin (filters[0]), std::end (filters[0]), std::begin (filters[1]));
                const bool follow = r.chance (0.5f);
                const float coefficient = r.between (0.99f, 1.0f);
                float envelopes[2][2] = {};
                envelopes[0][0] = envelopes[1][0] = bounds ? std::abs (input[0][0]) : r.between (0.0f, 1.0f);
                envelopes[0][1] = envelopes[1][1] =
                    bounds ? std::abs (input[1][0]) : (r.chance (0.2f) ? 1.5e-20f : r.between (0.0f, 1.0f));
                float out[2][2][maxChunk], values[2][2][maxChunk];
                for (int path = 0; path < 2; ++path)
                {
                    auto& f = filters[path];
                    EnvelopeRun run{ envelopes[path][0], envelopes[path][1], coefficient, values[path][0],
                                     values[path][1] };
                    (path == 0 ? scalarKernels : vector)
                        .bandLimit (f[0], f[1], f[2], f[3], input[0], input[1], out[path][0], out[path][1], n,
                                    follow ? &run : nullptr);
                }
                for (int c = 0; c < 2; ++c)
                {
                    ASSERT_TRUE (sameBits (out[0][c], out[1][c], n)) << "round " << round;
                    if (follow)
                    {
                        ASSERT_TRUE (sameBits (values[0][c], values[1][c], n)) << "round " << round;
                    }
                }
                ASSERT_TRUE (sameBits (filters[0], filters[1]) && sameBits (envelopes[0], envelopes[1]))
                    << "round " << round;

                // The one-pole band, in place.
                OnePole poles[2][4];
                for (auto& p : poles[0])
                {
                    p = randomPole (r);
                    p.state *= scale;
                    if (bounds) // the input as it is, at the flush level
                    {
                        p.pole = 0.0f;
                        p.inputGain = 1.0f;
                    }
                }
                std::copy (std::begin (poles[0]), std::end (poles[0]), std::begin (poles[1]));
                float io[2][2][maxChunk];
                for (int path = 0; path < 2; ++path)
                {
                    std::copy (input[0], input[0] + n, io[path][0]);
                    std::copy (input[1], input[1] + n, io[path][1]);
                    auto& p = poles[path];
                    (path == 0 ? scalarKernels : vector)
                        .onePoleBand (p[0], p[1], p[2], p[3], io[path][0], io[path][1], n);
                }
                for (int c = 0; c < 2; ++c)
                    ASSERT_TRUE (sameBits (io[0][c], io[1][c], n)) << "round " << round;
                ASSERT_TRUE (sameBits (poles[0], poles[1])) << "round " << round;
            }
        });
}

TEST (DelayKernels, PhasersMatchTheScalarPathAtEveryStageCount)
{
    forEachVectorTable (
        [] (const KernelTable& vector)
        {
            Random r{ 24 };
            for (int round = 0; round < rounds; ++round)
            {
                const int stages = 1 + (round / 4) % maxPhaserStages;
                const int n = 1 + r.below (maxChunk);
                float state[2][2][maxPhaserStages], feedback[2][2], coefficients[2][maxChunk],
                    io[2][2][maxChunk];
                for (int c = 0; c < 2; ++c)
                {
                    for (auto& s : state[0][c])
                        s = r.chance (0.1f) ? 0.0f : r.sample();
                    feedback[0][c] = r.sample();
                    for (int j = 0; j < n; ++j)
                    {
                        coefficients[c][j] = r.between (-0.99f, 0.99f);
                        io[0][c][j] = r.sample();
                    }
                }
                if (round % 8 == 7) // at the flush level exactly, through stages that pass it on
                {
                    for (int c = 0; c < 2; ++c)
                    {
                        feedback[0][c] = 0.0f;
                        for (int j = 0; j < n; ++j)
                        {
                            coefficients[c][j] = 0.0f;
                            io[0][c][j] = r.chance (0.5f) ? 1.0e-20f : -1.0e-20f;
                        }
                    }
                }
                else if (round % 4 == 3) // a tail dying away, where the flushes decide
                {
                    for (int c = 0; c < 2; ++c)
                    {
                        for (auto& s : state[0][c])
                            s *= 3.0e-20f;
                        feedback[0][c] *= 3.0e-20f;
                        for (int j = 0; j < n; ++j)
                            io[0][c][j] *= 3.0e-20f;
                    }
                }
                std::memcpy (state[1], state[0], sizeof (state[0]));
                std::memcpy (feedback[1], feedback[0], sizeof (feedback[0]));
                std::memcpy (io[1], io[0], sizeof (io[0]));
                const float gains[2] = { r.between (0.0f, 0.6f),
                                         r.chance (0.2f) ? 0.0f : r.between (0.0f, 0.6f) };
                for (int path = 0; path < 2; ++path)
                {
                    const PhaserRun run{ { state[path][0], state[path][1] },
                                         { &feedback[path][0], &feedback[path][1] },
                                         { gains[0], gains[1] },
                                         { coefficients[0], coefficients[1] },
                                         { io[path][0], io[path][1] } };
                    (path == 0 ? scalarKernels : vector).phaser[stages](run, n);
                }
                ASSERT_TRUE (sameBits (io[0], io[1]) && sameBits (state[0], state[1]) &&
                             sameBits (feedback[0], feedback[1]))
                    << "round " << round << ", " << stages << " stages";
            }
        });
}
} // namespace talvex::delay
