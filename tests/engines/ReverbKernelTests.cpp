// The reverb's vector kernels against their scalar paths, on random states and inputs: every
// output and every state they leave must be identical to the bit, since the vector paths do the
// same operations in the same order lane by lane. A difference of one rounding here would let
// the engine's output depend on the machine it runs on.

#include "engines/reverb/Kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace talvex::reverb
{
namespace
{
    // Each test seeds its generator anew for every table, so the round number in a failure message
    // names the same data on the next run.
    constexpr int rounds = 300;

    // A generator whose whole state is one 32-bit word. Each draw moves it on, so one draw added
    // or left out in a test changes all the data that follows it.
    struct Random
    {
        std::uint32_t state;

        float between (float lo, float hi) { return lo + (hi - lo) * xorshiftUnit (state); }
        // The remainder gives 0 to n - 1, so below (4) can index an array of four. n has to be
        // positive: zero would divide by zero.
        int below (int n) { return (int)(xorshift32 (state) % (std::uint32_t)n); }
        bool chance (float p) { return xorshiftUnit (state) < p; }
    };

    // Compares the stored bytes, not the values: 0.0 and -0.0 differ here although == calls them
    // equal, and two NaNs with the same bits match although == calls them different. Given two
    // arrays of the same size, T is the array type and all its elements are compared.
    template <typename T>
    bool sameBits (const T& a, const T& b)
    {
        return std::memcmp (&a, &b, sizeof (T)) == 0;
    }

    // With a count, the comparison covers n floats behind the pointers. The tests pass the number
    // of samples a kernel was asked for, because the rest of their buffers may never have been
    // set.
    bool sameBits (const float* a, const float* b, int n)
    {
        return std::memcmp (a, b, sizeof (float) * (size_t)n) == 0;
    }

    // The two coefficients add up to one, as in a pole of 0.75 with an input gain of 0.25. Nothing
    // else is kept consistent, since the state may be any value a signal could have left.
    OnePole randomPole (Random& r)
    {
        OnePole p;
        p.pole = r.between (0.0f, 0.9999f);
        p.inputGain = 1.0f - p.pole;
        // One state in ten is exactly zero, as after a clear. The second draw happens only in the
        // other nine, so the number of draws per pole varies.
        p.state = r.chance (0.1f) ? 0.0f : r.between (-1.0f, 1.0f);
        return p;
    }

    // k is the damping of the section and setup takes its reciprocal: 1.8477458 becomes about
    // 0.541 and 0.76534516 about 1.307.
    StateVariableFilter randomSection (Random& r, float k)
    {
        StateVariableFilter f;
        f.setup (48000.0, r.between (20.0f, 20000.0f), 1.0f / k);
        // The integrators start as if in the middle of a signal, so that the first output samples
        // already depend on the carried state.
        f.ic1 = r.between (-1.0f, 1.0f);
        f.ic2 = r.between (-1.0f, 1.0f);
        return f;
    }

    // Runs the check on every vector table this CPU runs, against the scalar one.
    template <typename Check>
    void forEachVectorTable (Check check)
    {
        const auto choice = runnableKernels();
        // Table 0 has to be the scalar one because the loop starts at 1. On a CPU with no vector
        // table the count is 1, the check is not called and the test passes.
        ASSERT_EQ (choice.tables[0], &scalarKernels);
        for (int t = 1; t < choice.count; ++t)
        {
            // Adds the table's name to each failure reported within this pass of the loop.
            SCOPED_TRACE (choice.tables[t]->name);
            // A failed ASSERT inside the check returns from the check alone, so the remaining
            // tables still run.
            check (*choice.tables[t]);
        }
    }
} // namespace

TEST (ReverbKernels, InputFiltersMatchTheScalarPath)
{
    forEachVectorTable (
        [] (const KernelTable& vector)
        {
            // Created inside the check, so that every table sees the same sequence of rounds.
            Random r{ 11 };
            const float nan = std::numeric_limits<float>::quiet_NaN();
            const float inf = std::numeric_limits<float>::infinity();
            for (int round = 0; round < rounds; ++round)
            {
                InputFilters filters;
                for (int c = 0; c < 2; ++c)
                    for (auto* pole :
                         { filters.highPass, filters.lowPass, filters.lowShelf, filters.highShelf })
                        pole[c] = randomPole (r);
                // Between 1 and maxChunk, so chunks that do not divide evenly into vectors come up
                // as well, and with them the handling of the samples left over.
                const int count = 1 + r.below (maxChunk);
                // Every eighth round at the bounds of the masks: high-passes that take their input
                // as it is, inputs at the flush level and the largest finite ones.
                const bool bounds = round % 8 == 7;
                if (bounds)
                    for (auto& pole : filters.highPass)
                    {
                        pole.pole = 0.0f;
                        pole.inputGain = 1.0f;
                    }
                const float boundValues[] = { 1.0e-20f, -1.0e-20f, std::numeric_limits<float>::max(),
                                              -std::numeric_limits<float>::max() };
                float left[maxChunk], right[maxChunk], low[maxChunk], high[maxChunk], freeze[maxChunk];
                for (int k = 0; k < count; ++k)
                {
                    left[k] = bounds ? boundValues[r.below (4)] : r.between (-2.0f, 2.0f);
                    // About one right sample in twenty is NaN or minus infinity, while the left
                    // sample beside it stays finite. If a path treats the two channels in one
                    // vector, the bad lane must not change its neighbour.
                    right[k] = r.chance (0.05f)
                                   ? (r.chance (0.5f) ? nan : -inf)
                                   : (bounds ? boundValues[r.below (4)] : r.between (-2.0f, 2.0f));
                    low[k] = r.between (-1.0f, 1.0f);
                    high[k] = r.between (-1.0f, 1.0f);
                    // Most samples are not frozen at all; the others take some value between none
                    // and full.
                    freeze[k] = r.chance (0.7f) ? 0.0f : r.between (0.0f, 1.0f);
                }
                // The kernels change the filter states in place, so each path gets its own copy of
                // one starting point.
                InputFilters scalarState = filters, vectorState = filters;
                float scalarOut[2][maxChunk], vectorOut[2][maxChunk];
                scalarKernels.filterInput (scalarState, left, right, low, high, freeze, count, scalarOut[0],
                                           scalarOut[1]);
                vector.filterInput (vectorState, left, right, low, high, freeze, count, vectorOut[0],
                                    vectorOut[1]);
                // Only the first count samples are compared, as the rest of the output arrays is
                // uninitialised.
                ASSERT_TRUE (sameBits (scalarOut[0], vectorOut[0], count) &&
                             sameBits (scalarOut[1], vectorOut[1], count))
                    << "round " << round;
                // Equal output is not enough: a state that differs in its last bit would show up
                // only in a later chunk.
                ASSERT_TRUE (sameBits (scalarState, vectorState)) << "round " << round;
            }
        });
}

TEST (ReverbKernels, TapSumsMatchTheScalarPath)
{
    forEachVectorTable (
        [] (const KernelTable& vector)
        {
            Random r{ 12 };
            // One block of noise serves as the delay memory of all taps. Runs may overlap, since
            // the kernels only read them.
            std::vector<float> memory (4096);
            for (auto& x : memory)
                x = r.between (-1.0f, 1.0f);
            for (int round = 0; round < rounds; ++round)
            {
                TapRuns taps;
                taps.count = 1 + r.below (maxEarlyTaps);
                for (int j = 0; j < taps.count; ++j)
                {
                    // The start lies between 1 and 4096 - maxChunk - 1. That leaves one sample in
                    // front of the run and one after maxChunk samples, so a neighbour needed for
                    // interpolation is inside the block at both ends.
                    taps.run[j] = memory.data() + 1 + r.below ((int)memory.size() - maxChunk - 1);
                    taps.gain[j] = r.between (-1.0f, 1.0f);
                    // One tap in ten sits exactly on a sample, where the interpolation has nothing
                    // to add from the neighbour.
                    taps.fraction[j] = r.chance (0.1f) ? 0.0f : r.between (0.0f, 1.0f);
                }
                const int count = 1 + r.below (maxChunk);
                // One element more than the largest chunk, so that the marker at index count fits
                // even when count is maxChunk.
                float scalarOut[maxChunk + 1], vectorOut[maxChunk + 1];
                scalarOut[count] = vectorOut[count] = 7.0f; // nothing is written past the count
                scalarKernels.sumTaps (taps, count, scalarOut);
                vector.sumTaps (taps, count, vectorOut);
                // The comparison takes in the marker behind the last sample, hence count + 1.
                ASSERT_TRUE (sameBits (scalarOut, vectorOut, count + 1)) << "round " << round;
            }
        });
}

namespace
{
    // A network of short lines (the ends come often) filled with noise, guards as the engine keeps
    // them.
    struct NetworkFixture
    {
        // A power of two, so that the mask of 255 wraps an index into the ring.
        static constexpr int size = 256;
        // Owns the samples that state.lineData points into. A plain copy of the state would go on
        // pointing at the other fixture's memory, which is why copyFrom exists.
        std::vector<float> memory;
        NetworkState state;

        // Each line takes 259 floats: two guards, 256 samples and one more guard.
        explicit NetworkFixture (Random& r)
            : memory ((size_t)(size + 3) * numLines)
        {
            state.mask = size - 1;
            // Three times in ten the write position is put at an end of the ring, half of those at
            // 0 and half at 253 to 255, where reads and writes have to wrap.
            state.writeIndex =
                r.chance (0.3f) ? (r.chance (0.5f) ? 0 : size - 3 + r.below (3)) : r.below (size);
            for (int i = 0; i < numLines; ++i)
            {
                float* line = memory.data() + (size_t)i * (size + 3) + 2;
                state.lineData[i] = line;
                for (int s = 0; s < size; ++s)
                    line[s] = r.between (-1.0f, 1.0f);
                // The guards repeat the samples from the opposite end, so a read of neighbouring
                // slots can run over either end without wrapping each index. They are copied after
                // the noise is in place, otherwise they would hold stale values.
                line[-2] = line[size - 2];
                line[-1] = line[size - 1];
                line[size] = line[0];
                state.lineDelay[i] = r.between (1.0f, 100.0f); // read within the ring at size 2
                state.lineGain[i] = r.between (0.0f, 1.0f);
                state.lowFactor[i] = r.between (0.5f, 1.5f);
                state.highFactor[i] = r.between (0.5f, 1.5f);
                state.outputSignsLeft[i] = r.chance (0.5f) ? 1.0f : -1.0f;
                state.outputSignsRight[i] = r.chance (0.5f) ? 1.0f : -1.0f;
                state.lineInputGain[i] = r.between (-0.5f, 0.5f);
                state.lineShimmerGain[i] = r.between (-0.5f, 0.5f);
                // The banks keep each coefficient in an array across the lines, so a random pole
                // is taken apart into lane i of three arrays.
                for (auto* bank : { &state.lowSplit, &state.highSplit })
                {
                    const auto pole = randomPole (r);
                    bank->pole[i] = pole.pole;
                    bank->inputGain[i] = pole.inputGain;
                    bank->state[i] = pole.state;
                }
            }
            // The longest read is a delay of 100 at size 2 plus a swing of 20: 220 slots, still
            // inside the ring of 256.
            state.modDepthSamples = r.between (0.0f, 20.0f);
            state.feedbackScale = r.between (0.8f, 1.0f);
            state.hadamard = r.chance (0.5f);
        }

        // Another fixture's state on this one's memory.
        void copyFrom (const NetworkFixture& other)
        {
            // The memory goes first, because assigning a vector may move its storage and the
            // pointers below are built from it.
            memory = other.memory;
            const float* base = other.memory.data();
            // For the moment this copies pointers into the other fixture's memory; the loop below
            // replaces every one.
            state = other.state;
            for (int i = 0; i < numLines; ++i)
                state.lineData[i] = memory.data() + (other.state.lineData[i] - base);
        }
    };
} // namespace

TEST (ReverbKernels, NetworkReadsMatchTheScalarPath)
{
    forEachVectorTable (
        [] (const KernelTable& vector)
        {
            Random r{ 13 };
            for (int round = 0; round < rounds; ++round)
            {
                NetworkFixture network (r);
                float modulation[numModulators];
                for (auto& m : modulation)
                    m = r.between (-1.0f, 1.0f);
                const float size = r.between (0.5f, 2.0f);
                // Aligned to 32 bytes, the width of eight floats, so a kernel may use aligned
                // loads and stores on them.
                alignas (32) float scalarY[numLines], vectorY[numLines];
                float scalarSums[2], vectorSums[2];
                // One fixture is enough here: both paths read the same state, and what is compared
                // is the values they return.
                scalarKernels.readLines (network.state, size, modulation, network.state.writeIndex, scalarY,
                                         scalarSums[0], scalarSums[1]);
                vector.readLines (network.state, size, modulation, network.state.writeIndex, vectorY,
                                  vectorSums[0], vectorSums[1]);
                ASSERT_TRUE (sameBits (scalarY, vectorY, numLines)) << "round " << round;
                // The two sums depend on the order in which the lines are added, so they can
                // differ in the last bit even when all lines agree.
                ASSERT_TRUE (sameBits (scalarSums, vectorSums, 2)) << "round " << round;

                // Shortly after a clear: the slots from fresh samples on read as zero.
                const int fresh = r.below (2 * NetworkFixture::size);
                // fresh runs from 0 to 511. Below 256 the border between written and cleared slots
                // falls inside the ring; from 256 on, no slot of the ring counts as cleared.
                scalarKernels.readFreshLines (network.state, size, modulation, network.state.writeIndex,
                                              fresh, scalarY, scalarSums[0], scalarSums[1]);
                vector.readFreshLines (network.state, size, modulation, network.state.writeIndex, fresh,
                                       vectorY, vectorSums[0], vectorSums[1]);
                ASSERT_TRUE (sameBits (scalarY, vectorY, numLines))
                    << "round " << round << ", fresh " << fresh;
                ASSERT_TRUE (sameBits (scalarSums, vectorSums, 2))
                    << "round " << round << ", fresh " << fresh;
            }
        });
}

// The frozen reads carry states from sample to sample (the allpasses and the high-passes): a few
// reads in a row, fresh or not, with the cross-over anywhere between the two kinds of read.
TEST (ReverbKernels, FrozenNetworkReadsMatchTheScalarPath)
{
    forEachVectorTable (
        [] (const KernelTable& vector)
        {
            Random r{ 17 };
            for (int round = 0; round < rounds; ++round)
            {
                NetworkFixture scalarNetwork (r);
                auto& n = scalarNetwork.state;
                // Three rounds in ten use exactly 1, where the frozen read stands alone; the
                // others mix it with the plain read.
                n.frozenBlend = r.chance (0.3f) ? 1.0f : r.between (0.0f, 1.0f);
                for (int s = 0; s < frozenGuardSections; ++s)
                {
                    const float g = r.between (1.0e-4f, 1.0e-2f), k = r.between (0.001f, 0.2f);
                    n.guardG[s] = g;
                    // The next two values are derived from g and k, as the kernels expect to find
                    // them. For g = 0.01 and k = 0.2 the sum is 0.21 and guardA2 is 0.01 / 1.0021,
                    // about 0.00998.
                    n.guardGPlusK[s] = g + k;
                    n.guardA2[s] = g / (1.0f + g * (g + k));
                    n.guardK[s] = k;
                    n.guardLowLoss[s] = r.between (1.0e-5f, 0.1f);
                    for (int i = 0; i < numLines; ++i)
                    {
                        n.guardIc1[s][i] = r.between (-0.1f, 0.1f);
                        n.guardIc2[s][i] = r.between (-1.0f, 1.0f);
                    }
                }
                for (auto& state : n.allpassState)
                    state = r.between (-1.0f, 1.0f);
                // Building it draws another random network, which the next line replaces. The copy
                // has to come after the guard and allpass values are set, or the two paths would
                // start from different states.
                NetworkFixture vectorNetwork (r);
                vectorNetwork.copyFrom (scalarNetwork);

                const float size = r.between (0.5f, 2.0f);
                // Neither network is reset between the steps, so a difference in a carried state
                // would also reach the outputs of later steps. Comparing after each step names the
                // first one that differs.
                for (int step = 0; step < 6; ++step)
                {
                    float modulation[numModulators];
                    for (auto& m : modulation)
                        m = r.between (-1.0f, 1.0f);
                    // Half the steps read a ring with no cleared slots. The other half draw the
                    // border anew, so consecutive steps can change between the two kinds of read.
                    const int fresh =
                        r.chance (0.5f) ? NetworkFixture::size : r.below (2 * NetworkFixture::size);
                    alignas (32) float scalarY[numLines], vectorY[numLines];
                    float scalarSums[2], vectorSums[2];
                    scalarKernels.readFrozenLines (scalarNetwork.state, size, modulation, n.writeIndex, fresh,
                                                   scalarY, scalarSums[0], scalarSums[1]);
                    vector.readFrozenLines (vectorNetwork.state, size, modulation, n.writeIndex, fresh,
                                            vectorY, vectorSums[0], vectorSums[1]);
                    const auto& a = scalarNetwork.state;
                    const auto& b = vectorNetwork.state;
                    ASSERT_TRUE (sameBits (scalarY, vectorY, numLines))
                        << "round " << round << ", step " << step;
                    ASSERT_TRUE (sameBits (scalarSums, vectorSums, 2))
                        << "round " << round << ", step " << step;
                    // These three arrays are what one frozen read hands to the next.
                    ASSERT_TRUE (sameBits (a.allpassState, b.allpassState) &&
                                 sameBits (a.guardIc1, b.guardIc1) && sameBits (a.guardIc2, b.guardIc2))
                        << "round " << round << ", step " << step;
                }
            }
        });
}

TEST (ReverbKernels, NetworkFeedMatchesTheScalarPath)
{
    forEachVectorTable (
        [] (const KernelTable& vector)
        {
            Random r{ 14 };
            int written[2] = {}; // steps that wrote nothing but zeros, and the others
            for (int round = 0; round < rounds; ++round)
            {
                NetworkFixture scalarNetwork (r);
                scalarNetwork.state.damped = !r.chance (0.25f); // held frozen: no band splits
                NetworkFixture vectorNetwork (r);
                // Every fourth round a tail at the flush level, where some lines are written zero and
                // others not, and the kernel must tell whether any was.
                const float scale = round % 4 == 3 ? 3.0e-20f : 1.0f;
                // The filter states are scaled with the input. Left at full size, they would lift
                // the lines far above the flush level and no step would write only zeros.
                for (auto* bank : { &scalarNetwork.state.lowSplit, &scalarNetwork.state.highSplit })
                    for (auto& x : bank->state)
                        x *= scale;
                vectorNetwork.copyFrom (scalarNetwork);
                alignas (32) float y[numLines];
                for (auto& x : y)
                    x = scale * (r.chance (0.05f) ? r.between (-200.0f, 200.0f)
                                                  : r.between (-1.0f, 1.0f)); // the limit too
                // Either feedback matrix mixes all lines into each one, so a single NaN shows how
                // both paths treat it on every line.
                if (r.chance (0.05f))
                    y[r.below (numLines)] = std::numeric_limits<float>::quiet_NaN();
                const float diffused[2] = { scale * r.between (-1.0f, 1.0f),
                                            scale * r.between (-1.0f, 1.0f) };
                const float shimmer = scale * r.between (-1.0f, 1.0f);
                for (int step = 0; step < 4; ++step) // across an end of the lines now and then
                {
                    // The return value tells whether the step wrote anything other than zeros. It
                    // is compared at every step, since it may differ even where the samples agree.
                    const bool scalarWrote =
                        scalarKernels.feedLines (scalarNetwork.state, y, diffused, shimmer);
                    const bool vectorWrote = vector.feedLines (vectorNetwork.state, y, diffused, shimmer);
                    ASSERT_EQ (scalarWrote, vectorWrote) << "round " << round << ", step " << step;
                    ++written[scalarWrote ? 1 : 0];
                }
                // The comparison below takes its length from the scalar side, so the sizes have to
                // agree first. It covers the guards too, which the kernels must refresh when they
                // write near an end.
                ASSERT_EQ (scalarNetwork.memory.size(), vectorNetwork.memory.size());
                ASSERT_TRUE (sameBits (scalarNetwork.memory.data(), vectorNetwork.memory.data(),
                                       (int)scalarNetwork.memory.size()))
                    << "round " << round << (scalarNetwork.state.hadamard ? ", Hadamard" : ", Householder");
                ASSERT_TRUE (sameBits (scalarNetwork.state.lowSplit, vectorNetwork.state.lowSplit) &&
                             sameBits (scalarNetwork.state.highSplit, vectorNetwork.state.highSplit))
                    << "round " << round;
                // The kernel itself moves the write position on, one slot for each of the four
                // steps.
                ASSERT_EQ (scalarNetwork.state.writeIndex, vectorNetwork.state.writeIndex);
            }
            // Checks the test rather than the kernel: without steps of both kinds, the comparison
            // of the return values would say little.
            EXPECT_GT (written[0], 0) << "no step wrote only zeros";
            EXPECT_GT (written[1], 0);
        });
}

TEST (ReverbKernels, ModulatorsMatchTheScalarPath)
{
    forEachVectorTable (
        [] (const KernelTable& vector)
        {
            Random r{ 15 };
            for (int round = 0; round < rounds; ++round)
            {
                // Random steps within the chunk in half the rounds, none in the others.
                const bool steps = round % 2 == 0;
                ModulatorBank bank{};
                for (int i = 0; i < numModulators; ++i)
                {
                    const float phase = r.between (0.0f, 6.28f), step = r.between (0.0f, 0.01f);
                    // A xorshift generator that holds zero stays at zero, so each lane needs a
                    // seed other than that.
                    bank.rng[i] = nonZeroSeed (xorshift32 (r.state));
                    // Sine and cosine come from one angle, which puts the pair on the unit circle;
                    // the step pair below is a rotation in the same way.
                    bank.sine[i] = std::sin (phase);
                    bank.cosine[i] = std::cos (phase);
                    bank.cosStep[i] = std::cos (step);
                    bank.sinStep[i] = std::sin (step);
                    bank.randomTarget[i] = r.between (-1.0f, 1.0f);
                    bank.randomStage1[i] = r.between (-1.0f, 1.0f);
                    // One lane in ten starts close to zero, where flushing tiny states matters.
                    bank.randomStage2[i] = r.chance (0.1f) ? 1.0e-21f : r.between (-1.0f, 1.0f);
                    bank.randomCoef[i] = r.between (0.0f, 0.1f);
                    bank.randomBlend[i] = r.between (0.0f, 1.0f);
                    // Periods of 1 to 20 let several new targets fall into one chunk. In the other
                    // rounds the period is at least 1000 and the counter at most 899, so at least
                    // 101 samples remain before a new target.
                    bank.period[i] = steps ? 1 + r.below (20) : 1000 + r.below (1000);
                    bank.counter[i] = r.below (steps ? bank.period[i] : 900);
                }
                const int count = 1 + r.below (maxChunk);
                ModulatorBank scalarBank = bank, vectorBank = bank, idleBank = bank;
                // Cleared first, so that the whole chunk can be compared, including what lies
                // beyond count.
                alignas (32) ModulationChunk scalarOut{}, vectorOut{};
                scalarKernels.advanceModulators (scalarBank, count, scalarOut);
                vector.advanceModulators (vectorBank, count, vectorOut);
                ASSERT_TRUE (sameBits (scalarBank, vectorBank)) << "round " << round;
                ASSERT_TRUE (sameBits (scalarOut, vectorOut)) << "round " << round;
                // Asleep, the same state without the values.
                vector.idleModulators (idleBank, count);
                // The idle call is held against the scalar bank that did produce values, so a
                // sleeping engine wakes up with the modulation it would have had.
                ASSERT_TRUE (sameBits (scalarBank, idleBank)) << "round " << round;
            }
        });
}

TEST (ReverbKernels, LoFiClockMatchesTheScalarPath)
{
    forEachVectorTable (
        [] (const KernelTable& vector)
        {
            Random r{ 17 };
            for (int round = 0; round < rounds; ++round)
            {
                const float rate = r.between (0.1f, 0.95f);
                float scalarPhase = r.between (0.0f, 1.0f), vectorPhase = scalarPhase;
                std::uint32_t scalarRng = nonZeroSeed (xorshift32 (r.state)), vectorRng = scalarRng;
                if (round % 4 == 3) // a first step that lands on 1 exactly, where the clock wraps
                {
                    // Works on a copy of the generator, so the clock later draws the same number
                    // from the untouched state.
                    std::uint32_t draw = scalarRng;
                    const float step = (0.7f + 0.6f * xorshiftUnit (draw)) * rate;
                    // Rounding can keep 1 - step + step from being 1, so the phase is set only
                    // when the sum is exact. With a step of 0.5 the phase becomes 0.5 and the
                    // first sample reaches 1.
                    if (1.0f - step + step == 1.0f)
                        scalarPhase = vectorPhase = 1.0f - step;
                }
                const int count = 1 + r.below (maxChunk);
                bool scalarHold[maxChunk], vectorHold[maxChunk];
                scalarKernels.loFiClock (scalarPhase, scalarRng, rate, count, scalarHold);
                vector.loFiClock (vectorPhase, vectorRng, rate, count, vectorHold);
                ASSERT_TRUE (sameBits (scalarPhase, vectorPhase) && scalarRng == vectorRng)
                    << "round " << round;
                // Compares the flags of the chunk only; the rest of both arrays is unset.
                ASSERT_EQ (std::memcmp (scalarHold, vectorHold, (size_t)count), 0) << "round " << round;
            }
        });
}

TEST (ReverbKernels, LoFiFiltersMatchTheScalarPath)
{
    forEachVectorTable (
        [] (const KernelTable& vector)
        {
            Random r{ 16 };
            for (int round = 0; round < rounds; ++round)
            {
                LoFiFilters filters;
                for (int c = 0; c < 2; ++c)
                {
                    for (auto* sections : { filters.pre[c], filters.post[c] })
                    {
                        // The two sections of a channel get different damping and separate random
                        // cutoffs, so swapping them would change the result.
                        sections[0] = randomSection (r, 1.8477458f);
                        sections[1] = randomSection (r, 0.76534516f);
                    }
                    filters.dcBlocker[c] = randomPole (r);
                    filters.held[c] = r.between (-1.0f, 1.0f);
                }
                // Zero, in three rounds of ten, means no quantiser. Otherwise the step is a power
                // of two from 1 down to 2^-13, about 0.000122.
                filters.quantum = r.chance (0.3f) ? 0.0f : std::ldexp (1.0f, -r.below (14));
                const int count = 1 + r.below (maxChunk);
                bool hold[maxChunk];
                float left[maxChunk], right[maxChunk];
                for (int k = 0; k < count; ++k)
                {
                    // On samples without a hold the last held value goes on, so the held state
                    // matters in most chunks.
                    hold[k] = r.chance (0.6f);
                    left[k] = r.between (-1.5f, 1.5f);
                    right[k] = r.between (-1.5f, 1.5f);
                }
                LoFiFilters scalarState = filters, vectorState = filters;
                float scalarOut[2][maxChunk], vectorOut[2][maxChunk];
                // loFi works in place, so the input is copied into each path's output buffer
                // first.
                std::copy_n (left, count, scalarOut[0]);
                std::copy_n (right, count, scalarOut[1]);
                std::copy_n (left, count, vectorOut[0]);
                std::copy_n (right, count, vectorOut[1]);
                scalarKernels.loFi (scalarState, hold, count, scalarOut[0], scalarOut[1]);
                vector.loFi (vectorState, hold, count, vectorOut[0], vectorOut[1]);
                ASSERT_TRUE (sameBits (scalarOut[0], vectorOut[0], count) &&
                             sameBits (scalarOut[1], vectorOut[1], count))
                    << "round " << round << ", quantum " << filters.quantum;
                ASSERT_TRUE (sameBits (scalarState, vectorState)) << "round " << round;
            }
        });
}
} // namespace talvex::reverb
