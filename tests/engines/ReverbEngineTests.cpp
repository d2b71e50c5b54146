/*
 * Renders noise, impulses and silence through the reverb engine and checks what comes out: arrival
 * times, decay, freeze, mode changes, resets and bad input. Most tests build an engine with
 * makeEngine, run a signal through render and reduce the result to a first non-zero sample, an
 * energy or a level. Noise comes from fixed seeds, so two renders can be compared bit for bit, and
 * many checks ask for exact equality or exact zero. An engine carries its tail from one render to
 * the next, so a test that reuses one has to prepare or reset it, unless the old tail is what it
 * examines.
 */
#include "engines/ReverbEngine.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace talvex
{
namespace
{
    // Values for ReverbParameters::mode. They are positions in the mode table, so inserting or
    // moving a row there means updating them.
    constexpr int hallway = 17;
    constexpr int room = 14;
    constexpr int ambiance = 23;
    constexpr int goldHall = 8;
    constexpr int vintageHall = 0;
    constexpr int plate = 6;

    // Two channels of equal length; size() reads the left one and relies on that.
    struct Stereo
    {
        std::vector<float> left, right;

        // The vectors start at zero, so Stereo (n) is also how the tests make n samples of
        // silence.
        explicit Stereo (size_t n = 0)
            : left (n)
            , right (n)
        {
        }

        size_t size() const { return left.size(); }
    };

    // The seed is passed by value, so equal arguments give equal signals, and a longer one begins
    // with the samples of a shorter one. Left and right draw in turn from one sequence, which
    // makes the channels differ.
    Stereo noise (size_t n, float amplitude, std::uint32_t seed = 7)
    {
        Stereo s (n);
        for (size_t i = 0; i < n; ++i)
        {
            s.left[i] = xorshiftBipolar (seed) * amplitude;
            s.right[i] = xorshiftBipolar (seed) * amplitude;
        }
        return s;
    }

    // Needs n of at least 1, as sample 0 is written without a check.
    Stereo impulse (size_t n)
    {
        Stereo s (n);
        s.left[0] = s.right[0] = 1.0f;
        return s;
    }

    // The parameters go in first, so prepare and reset already run with the wanted mode set.
    std::unique_ptr<ReverbEngine> makeEngine (const ReverbParameters& params, double rate = 48000.0)
    {
        auto engine = std::make_unique<ReverbEngine>();
        engine->setParameters (params);
        engine->prepare (rate, 512);
        engine->reset();
        return engine;
    }

    ReverbParameters withMode (int mode)
    {
        ReverbParameters p;
        p.mode = mode;
        return p;
    }

    // Runs the signal through in blocks, in place on a copy; setParameters before every block.
    Stereo render (ReverbEngine& engine, const ReverbParameters& params, Stereo signal, int blockSize)
    {
        for (size_t start = 0; start < signal.size(); start += (size_t)blockSize)
        {
            // The last block may be short: 1000 samples in blocks of 512 run as 512 and 488.
            const int n = (int)std::min ((size_t)blockSize, signal.size() - start);
            engine.setParameters (params);
            engine.process (signal.left.data() + start, signal.right.data() + start, n);
        }
        return signal;
    }

    // Compares with exact zero, so the faintest residue counts as sound. Complete silence returns
    // size(), one past the last sample.
    size_t firstNonZero (const Stereo& s)
    {
        for (size_t i = 0; i < s.size(); ++i)
            if (s.left[i] != 0.0f || s.right[i] != 0.0f)
                return i;
        return s.size();
    }

    // Sums both channels over [from, to), where to must not exceed the length. Squares of the
    // smallest floats do not underflow in double, so a result of 0.0 means that every sample is
    // zero.
    double energy (const Stereo& s, size_t from, size_t to)
    {
        double e = 0.0;
        for (size_t i = from; i < to; ++i)
            e += (double)s.left[i] * s.left[i] + (double)s.right[i] * s.right[i];
        return e;
    }

    double levelDb (const Stereo& s, size_t from, size_t to)
    {
        // The mean over the window makes windows of different lengths comparable, so to must be
        // greater than from. The added 1e-30 keeps the logarithm finite: silence reads as -300 dB.
        return 10.0 * std::log10 (energy (s, from, to) / (double)(to - from) + 1.0e-30);
    }

    // RT60 from the backward-integrated energy of a mono impulse response, fitted between -5 and -25 dB.
    double rt60Seconds (const std::vector<float>& response, double rate)
    {
        // remaining[i] is the energy from sample i to the end. The extra last element stays zero
        // and starts the backward sum.
        std::vector<double> remaining (response.size() + 1, 0.0);
        // Tests before decrementing, so the unsigned index runs from size - 1 down to 0 without
        // wrapping.
        for (size_t i = response.size(); i-- > 0;)
            remaining[i] = remaining[i + 1] + (double)response[i] * response[i];
        // The first time at which the remaining energy has dropped by the given number of
        // decibels, or the full length if it never does.
        auto timeAt = [&] (double db)
        {
            const double threshold = remaining[0] * std::pow (10.0, db / 10.0);
            for (size_t i = 0; i < response.size(); ++i)
                if (remaining[i] < threshold)
                    return (double)i / rate;
            return (double)response.size() / rate;
        };
        // The fall from -5 to -25 dB is 20 dB, so three times its duration gives 60 dB. Crossings
        // at 0.125 s and 0.625 s give 1.5 s. Starting at -5 dB keeps the first reflections from
        // weighing on the slope.
        return 3.0 * (timeAt (-25.0) - timeAt (-5.0));
    }

    // The sum is not halved; the decay measurements that use it work on ratios, where a constant
    // factor cancels.
    std::vector<float> mono (const Stereo& s)
    {
        std::vector<float> m (s.size());
        for (size_t i = 0; i < s.size(); ++i)
            m[i] = s.left[i] + s.right[i];
        return m;
    }

    // A one-pole band split of a mono signal: the part below (low) or above (high) the cut-off.
    std::vector<float> band (const std::vector<float>& x, float cutoffHz, bool high)
    {
        OnePole split;
        split.setCutoff (cutoffHz, 48000.0);
        // Copied after the cut-off is set and before any sample has run, so both poles share a
        // setting but keep their own state. The rate is fixed at 48 kHz, which the signal passed
        // in must match.
        OnePole second = split;
        std::vector<float> y (x.size());
        for (size_t i = 0; i < x.size(); ++i)
        {
            const float low = second.process (split.process (x[i]));
            // The high part is what the low part leaves over, so the two add up to the input apart
            // from rounding.
            y[i] = high ? x[i] - low : low;
        }
        return y;
    }

    // Decay of a signal in dB per second, from the energies of two windows.
    double decayDbPerSecond (const std::vector<float>& x, double rate, double t0, double t1, double window)
    {
        // Energy of the window that starts at t seconds. There is no bounds check: t1 + window
        // must lie within the signal.
        auto e = [&] (double t)
        {
            double sum = 0.0;
            for (size_t i = (size_t)(t * rate); i < (size_t)((t + window) * rate); ++i)
                sum += (double)x[i] * x[i];
            return sum;
        };
        // Negative for a decaying signal. If the energy falls to a ten-thousandth between 0.4 s
        // and 1.2 s, that is -40 dB in 0.8 s, or -50 dB per second.
        return 10.0 * std::log10 (e (t1) / e (t0)) / (t1 - t0);
    }
} // namespace

TEST (ReverbEngineTest, HadamardIsOrthonormalAndItsOwnInverse)
{
    float v[16], original[16];
    std::uint32_t seed = 3;
    double inEnergy = 0.0;
    for (int i = 0; i < 16; ++i)
    {
        v[i] = original[i] = xorshiftBipolar (seed);
        inEnergy += (double)v[i] * v[i];
    }
    hadamard16 (v);
    double outEnergy = 0.0;
    for (float x : v)
        outEnergy += (double)x * x;
    // An orthonormal transform keeps the sum of squares; the tolerance covers float rounding.
    EXPECT_NEAR (outEnergy, inEnergy, 1.0e-5);
    // The second pass must bring back the input, which also catches a wrong order or sign that
    // would still keep the energy.
    hadamard16 (v);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR (v[i], original[i], 1.0e-6f);

    // A single 1 spreads evenly as 1 / sqrt (16) = 0.25 with positive signs. A float holds 0.25
    // exactly, hence the comparison without tolerance.
    float unit[16] = { 1.0f };
    hadamard16 (unit);
    for (float x : unit)
        EXPECT_EQ (x, 0.25f);
}

TEST (ReverbEngineTest, EveryModeStaysFiniteAndBoundedOnLoudNoise)
{
    for (double rate : { 8000.0, 44100.0, 96000.0, 384000.0 })
    {
        // 0.4 s at the rate under test: 3200 samples at 8 kHz, 153600 at 384 kHz.
        const auto input = noise ((size_t)(0.4 * rate), 8.0f);
        for (int mode = 0; mode < numReverbModeProfiles; ++mode)
        {
            auto params = withMode (mode);
            // A decay far longer than the run lets energy pile up in the feedback network, the
            // hardest case for staying bounded.
            params.timeSeconds = 75.0f;
            params.size = 1.0f;
            auto engine = makeEngine (params, rate);
            const auto out = render (*engine, params, input, 480);
            float peak = 0.0f;
            for (size_t i = 0; i < out.size(); ++i)
            {
                // Checked before the peak, because comparisons with NaN are false and std::max
                // could pass over one.
                ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i]))
                    << "mode " << mode << " at " << rate;
                peak = std::max ({ peak, std::abs (out.left[i]), std::abs (out.right[i]) });
            }
            // 200 is 25 times the noise amplitude of 8, which leaves room for build-up but not for
            // runaway feedback. The lower bound below it fails a mode that stays silent.
            EXPECT_LT (peak, 200.0f) << "mode " << mode << " at " << rate;
            EXPECT_GT (peak, 0.01f) << "mode " << mode << " at " << rate;
        }
    }
}

TEST (ReverbEngineTest, FirstArrivalFollowsTheEarlyPatternAndThePreDelay)
{
    // Hallway's regular pattern puts the first left tap at its start time, 8 ms; at the default
    // depth and size that is 8 ms of samples behind the pre-delay. One engine, prepared again
    // for each case: the pattern does not depend on the rate.
    struct Case
    {
        double rate;
        float preDelayMs;
        // Pre-delay plus 8 ms, in samples: 20 ms at 48 kHz gives 960 + 384 = 1344, and at 8 kHz
        // 160 + 64 = 224.
        size_t expected;
    };
    ReverbEngine engine;
    for (auto c :
         { Case{ 48000.0, 0.0f, 384 }, Case{ 48000.0, 20.0f, 1344 }, Case{ 48000.0, 100.0f, 5184 },
           Case{ 48000.0, 500.0f, 24384 }, Case{ 96000.0, 20.0f, 2688 }, Case{ 8000.0, 20.0f, 224 } })
    {
        auto params = withMode (hallway);
        params.preDelayMs = c.preDelayMs;
        engine.setParameters (params);
        // There is no reset here, so prepare alone has to clear the previous case's tail; a
        // leftover would show up as an arrival that is too early.
        engine.prepare (c.rate, 64);
        // The buffer ends 200 samples after the expected arrival. If nothing arrives, firstNonZero
        // returns that length and the check fails. The impulse itself must not appear at sample 0,
        // so the output carries no dry signal.
        const auto out = render (engine, params, impulse (c.expected + 200), 64);
        EXPECT_EQ (firstNonZero (out), c.expected) << c.preDelayMs << " ms at " << c.rate;
    }
}

TEST (ReverbEngineTest, DecayTimeMatchesTheTimeControlScaledByTheMode)
{
    struct Case
    {
        int mode;
        float timeSeconds;
        double expectedSeconds;
    };
    // The last case shows the scaling by the mode: 4 s on the control must measure as 1.2 s, a
    // factor of 0.3.
    for (auto c : { Case{ room, 1.5f, 1.5 }, Case{ room, 4.0f, 4.0 }, Case{ ambiance, 4.0f, 1.2 } })
    {
        auto params = withMode (c.mode);
        params.timeSeconds = c.timeSeconds;
        auto engine = makeEngine (params);
        // Half as long again as the expected decay, plus 0.5 s: 2.75 s for 1.5 s. That leaves
        // ample room to pass the -25 dB point that rt60Seconds needs.
        const auto out =
            render (*engine, params, impulse ((size_t)(48000 * (c.expectedSeconds * 1.5 + 0.5))), 512);
        const double measured = rt60Seconds (mono (out), 48000.0);
        // A tolerance of 15 percent: 4 s may measure anywhere from 3.4 s to 4.6 s.
        EXPECT_NEAR (measured, c.expectedSeconds, 0.15 * c.expectedSeconds) << "mode " << c.mode;
    }
}

TEST (ReverbEngineTest, ColourControlsSetTheDecayOfTheirBands)
{
    // More colour, slower decay of that band (a smaller negative slope).
    auto slope = [] (float lowColor, float highColor, bool high)
    {
        auto params = withMode (plate);
        params.timeSeconds = 2.0f;
        params.lowColor = lowColor;
        params.highColor = highColor;
        auto engine = makeEngine (params);
        const auto out = render (*engine, params, impulse (48000 * 2), 512);
        // Cuts at 6 kHz for the high band and 150 Hz for the low one, so the slope reflects the
        // band whose colour is varied.
        const auto part = band (mono (out), high ? 6000.0f : 150.0f, high);
        // The windows cover 0.4 to 0.6 s and 1.2 to 1.4 s, well inside the 2 s render.
        return decayDbPerSecond (part, 48000.0, 0.4, 1.2, 0.2);
    };
    // The other colour stays at 0, so a change in slope comes from the control under test.
    const double lowDark = slope (-1.0f, 0.0f, false), lowMid = slope (0.0f, 0.0f, false),
                 lowBright = slope (1.0f, 0.0f, false);
    EXPECT_LT (lowDark, lowMid);
    EXPECT_LT (lowMid, lowBright);
    const double highDark = slope (0.0f, -1.0f, true), highMid = slope (0.0f, 0.0f, true),
                 highBright = slope (0.0f, 1.0f, true);
    EXPECT_LT (highDark, highMid);
    EXPECT_LT (highMid, highBright);
}

TEST (ReverbEngineTest, FreezeHoldsTheTailAndShutsOutNewInput)
{
    constexpr int rate = 48000;
    auto run = [&] (bool inputWhileFrozen)
    {
        auto params = withMode (goldHall);
        auto engine = makeEngine (params);
        // Both runs start from the same noise and are identical up to 1.5 s, so a later difference
        // comes from input that arrived while frozen.
        Stereo signal = noise ((size_t)rate * 20, 0.5f);
        // Noise for the first second, freeze from then on; after 1.5 s either noise or silence.
        for (size_t i = (size_t)(rate * 3 / 2); i < signal.size(); ++i)
            if (!inputWhileFrozen)
                signal.left[i] = signal.right[i] = 0.0f;
        Stereo out (signal.size());
        for (size_t start = 0; start < signal.size(); start += 512)
        {
            // Freeze changes at block borders: the first frozen block starts at 94 * 512 = 48128,
            // 128 samples after the full second.
            params.freeze = start >= (size_t)rate;
            const int n = (int)std::min ((size_t)512, signal.size() - start);
            std::copy_n (signal.left.begin() + (long)start, n, out.left.begin() + (long)start);
            std::copy_n (signal.right.begin() + (long)start, n, out.right.begin() + (long)start);
            engine->setParameters (params);
            engine->process (out.left.data() + start, out.right.data() + start, n);
        }
        return out;
    };
    const auto quiet = run (false);
    const auto fed = run (true);

    // Measured from 2.0 to 2.5 s, when the quiet run has had no input for half a second and plays
    // the held tail alone.
    const double reference = levelDb (quiet, 2 * rate, 2 * rate + rate / 2);
    // A held tail must stay within 1 dB of that level up to 19.5 s, so both a slow decay and a
    // slow build-up fail.
    for (int second : { 4, 8, 12, 16, 19 })
        EXPECT_NEAR (levelDb (quiet, (size_t)second * rate, (size_t)second * rate + rate / 2), reference, 1.0)
            << second << " s";

    // Subtracting the quiet run removes the held tail and leaves what the extra input added.
    Stereo difference (quiet.size());
    for (size_t i = 0; i < quiet.size(); ++i)
    {
        difference.left[i] = fed.left[i] - quiet.left[i];
        difference.right[i] = fed.right[i] - quiet.right[i];
    }
    // That remainder must lie at least 60 dB below the held tail, averaged over the 18 s.
    EXPECT_LT (levelDb (difference, 2 * rate, 20 * rate), reference - 60.0);
}

TEST (ReverbEngineTest, TailDecaysToExactZeroInEveryMode)
{
    for (int mode = 0; mode < numReverbModeProfiles; ++mode)
    {
        auto params = withMode (mode);
        params.timeSeconds = 0.2f;
        auto engine = makeEngine (params);
        Stereo signal = noise (48000 * 5, 0.5f);
        // Noise for 0.5 s, then silence to the end.
        std::fill (signal.left.begin() + 24000, signal.left.end(), 0.0f);
        std::fill (signal.right.begin() + 24000, signal.right.end(), 0.0f);
        const auto out = render (*engine, params, signal, 256);
        // Shows that the mode sounded at all; otherwise the zero check below would pass on a dead
        // engine.
        EXPECT_GT (energy (out, 0, 24000), 0.0);
        // Exact zero, not just quiet: 3.5 s after the input stops, no tiny residue may still
        // circulate.
        EXPECT_EQ (energy (out, 48000 * 4, out.size()), 0.0) << "mode " << mode;
        size_t lastNonZero = 0;
        for (size_t i = 0; i < out.size(); ++i)
            if (out.left[i] != 0.0f || out.right[i] != 0.0f)
                lastNonZero = i;
        // On a failure this prints the position of the last sound, which the energy check does not
        // tell.
        EXPECT_LT (lastNonZero, (size_t)48000 * 4) << "mode " << mode;
    }
}

TEST (ReverbEngineTest, NonFiniteInputActsAsSilence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto signal = noise (9600, 0.5f);
    auto zeroed = signal;
    auto poisoned = signal;
    // Includes two neighbouring samples, 500 and 501; the odd index receives the negative
    // infinity.
    for (size_t i : { 10u, 500u, 501u, 4000u })
    {
        zeroed.left[i] = zeroed.right[i] = 0.0f;
        poisoned.left[i] = nan;
        poisoned.right[i] = i % 2 == 0 ? inf : -inf;
    }
    const auto params = withMode (vintageHall);
    auto a = makeEngine (params);
    auto b = makeEngine (params);
    const auto expected = render (*a, params, zeroed, 128);
    const auto actual = render (*b, params, poisoned, 128);
    // Bit-exact over the whole render: a NaN that got into a feedback line would keep coming back,
    // and since NaN is unequal to itself, the comparison would fail.
    EXPECT_EQ (actual.left, expected.left);
    EXPECT_EQ (actual.right, expected.right);
}

TEST (ReverbEngineTest, NaNParametersFallToTheLowerBounds)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ReverbParameters poisoned;
    poisoned.mode = plate;
    // Both structs spell out the mode and all eight float controls, so no default takes part in
    // the comparison.
    poisoned.timeSeconds = poisoned.preDelayMs = poisoned.lowColor = poisoned.highColor = nan;
    poisoned.depth = poisoned.size = poisoned.diffusion = poisoned.modulation = nan;
    ReverbParameters lowest;
    lowest.mode = plate;
    lowest.timeSeconds = 0.2f;
    lowest.preDelayMs = 0.0f;
    lowest.lowColor = lowest.highColor = -1.0f;
    lowest.depth = lowest.size = lowest.diffusion = lowest.modulation = 0.0f;

    const auto input = noise (24000, 0.5f);
    auto a = makeEngine (lowest);
    auto b = makeEngine (poisoned);
    const auto expected = render (*a, lowest, input, 256);
    const auto actual = render (*b, poisoned, input, 256);
    EXPECT_EQ (actual.left, expected.left);
    EXPECT_EQ (actual.right, expected.right);
    // Guards against two silent renders passing as equal.
    EXPECT_GT (energy (actual, 0, actual.size()), 0.0);

    // Out-of-range values clamp, a mode out of range included.
    ReverbParameters wild = lowest;
    // Mode 99 must act as the last row, so its partner below is set to numReverbModeProfiles - 1.
    // The other values lie below their ranges and must clamp to the bounds in lowest.
    wild.mode = 99;
    wild.timeSeconds = -5.0f;
    wild.preDelayMs = -1.0f;
    wild.lowColor = wild.highColor = -7.0f;
    wild.depth = wild.size = wild.diffusion = wild.modulation = -2.0f;
    ReverbParameters lastMode = lowest;
    lastMode.mode = numReverbModeProfiles - 1;
    auto c = makeEngine (wild);
    auto d = makeEngine (lastMode);
    EXPECT_EQ (render (*c, wild, input, 256).left, render (*d, lastMode, input, 256).left);
}

TEST (ReverbEngineTest, OutputDoesNotDependOnTheBlockSize)
{
    for (int mode : { vintageHall, 20, 21, 22, 28 })
    {
        auto params = withMode (mode);
        params.preDelayMs = 35.0f;
        const auto input = noise (12000, 0.5f);
        auto reference = makeEngine (params);
        const auto expected = render (*reference, params, input, 512);
        // 13 does not divide 512, so its block borders fall at ever different places. With blocks
        // of 1, setParameters runs before every sample and must not disturb the state. The match
        // is bit-exact, so state that advances per block instead of per sample fails here.
        for (int blockSize : { 1, 13, 16 })
        {
            auto engine = makeEngine (params);
            const auto out = render (*engine, params, input, blockSize);
            EXPECT_EQ (out.left, expected.left) << "mode " << mode << ", blocks of " << blockSize;
            EXPECT_EQ (out.right, expected.right) << "mode " << mode << ", blocks of " << blockSize;
        }
    }
}

TEST (ReverbEngineTest, ModeChangeFadesOutClearsAndFadesIn)
{
    struct Case
    {
        bool switchBack; // back to the first mode 256 samples into the fade
    };
    for (auto c : { Case{ false }, Case{ true } })
    {
        auto params = withMode (room);
        auto engine = makeEngine (params);
        // The output is dropped; what matters is the tail it leaves in the engine.
        render (*engine, params, noise (24000, 0.5f), 512); // a running tail

        // 94 whole blocks, 48128 samples, so the fixed length of 512 below never runs past the
        // end.
        auto input = noise (512 * 94, 0.5f, 99);
        Stereo out = input;
        for (size_t start = 0; start < out.size(); start += 512)
        {
            // With switchBack, just the first half block asks for plate; the later blocks all
            // start beyond sample 256 and ask for room.
            params.mode = (c.switchBack && start >= 256) ? room : plate;
            engine->setParameters (params);
            // Split one block so the switch back lands mid-fade.
            if (start == 0 && c.switchBack)
            {
                engine->process (out.left.data(), out.right.data(), 256);
                params.mode = room;
                engine->setParameters (params);
                engine->process (out.left.data() + 256, out.right.data() + 256, 256);
                continue;
            }
            engine->process (out.left.data() + start, out.right.data() + start, 512);
        }

        // 20 ms down in float steps of 0.05 / 48 reach zero on the 961st sample.
        EXPECT_NE (out.left[959], 0.0f);
        EXPECT_EQ (out.left[960], 0.0f);
        EXPECT_EQ (out.right[960], 0.0f);
        // The rest of that block is silent while the network clears ...
        EXPECT_EQ (energy (out, 960, 1024), 0.0);
        // ... which ends within the next block's budget, then the new mode rises over 20 ms.
        const size_t back = 1024;
        bool resumed = false;
        // Looks at eight samples because a single one could be zero by chance.
        for (size_t i = back; i < back + 8; ++i)
            resumed = resumed || out.left[i] != 0.0f;
        EXPECT_TRUE (resumed);
        // The first millisecond must be at least 6 dB quieter than the stretch from 50 to 100 ms
        // after the return, so the sound rises instead of jumping in.
        EXPECT_LT (levelDb (out, back, back + 48), levelDb (out, back + 2400, back + 4800) - 6.0);
    }
}

TEST (ReverbEngineTest, ResetAndSoftResetLeaveExactSilence)
{
    // No pre-delay and a plate, whose first reflection comes within a millisecond.
    auto params = withMode (plate);
    params.preDelayMs = 0.0f;
    auto engine = makeEngine (params);
    render (*engine, params, noise (48000, 0.5f), 512);

    engine->reset();
    // Silent input, so any output would be tail that survived the reset.
    const auto afterReset = render (*engine, params, Stereo (48000), 512);
    EXPECT_EQ (energy (afterReset, 0, afterReset.size()), 0.0);

    render (*engine, params, noise (48000, 0.5f), 512);
    engine->softReset();
    // Blocks of 64: exact zeros while the lines clear (at most 4 ms, 192 samples), with the input
    // not recorded meanwhile; then the first reflection of new input, rising over 20 ms.
    const auto afterSoft = render (*engine, params, noise (48000, 0.5f, 5), 64);
    const size_t first = firstNonZero (afterSoft);
    // At least one whole block of 64 must be silent. The upper limit allows the 192 samples of
    // clearing plus 1 ms for the plate's first reflection.
    EXPECT_GE (first, 64u);
    EXPECT_LE (first, 192u + 48u);
    // Compares the first 2 ms of sound with the stretch from 40 to 80 ms after it, to show the
    // fade-in.
    EXPECT_LT (levelDb (afterSoft, first, first + 96), levelDb (afterSoft, first + 1920, first + 3840) - 6.0);

    // Soft reset straight after reset behaves the same.
    engine->reset();
    engine->softReset();
    const auto fresh = render (*engine, params, noise (4800, 0.5f, 9), 32);
    const size_t firstFresh = firstNonZero (fresh);
    EXPECT_GE (firstFresh, 32u);
    EXPECT_LE (firstFresh, 192u + 48u);
}

TEST (ReverbEngineTest, PrepareAndResetStartOverAsAFreshEngine)
{
    // Two bounces of one project must match: whatever ran before, the same input after a prepare
    // or a reset gives the output of a fresh engine. The lo-fi rows draw a random hold jitter on
    // every sample; Plate has no lo-fi stage.
    enum class Restart
    {
        prepare,
        reset
    };
    // Another seed and a higher level than the test input, so state that survives a restart
    // changes the output.
    const auto before = noise (24000, 0.7f, 3);
    const auto input = noise (48000, 0.5f);

    for (int mode : { vintageHall, 2, 22, 28, plate })
    {
        const auto params = withMode (mode);
        auto fresh = makeEngine (params);
        const auto expected = render (*fresh, params, input, 512);

        for (auto restart : { Restart::prepare, Restart::reset })
        {
            auto engine = makeEngine (params);
            render (*engine, params, before, 512);
            // Each way of restarting is tried alone on a used engine, so neither can rely on the
            // other to clear something.
            if (restart == Restart::prepare)
                engine->prepare (48000.0, 512);
            else
                engine->reset();

            const auto out = render (*engine, params, input, 512);
            const char* what = restart == Restart::prepare ? "prepared again" : "reset";
            EXPECT_EQ (out.left, expected.left) << "mode " << mode << ", " << what;
            EXPECT_EQ (out.right, expected.right) << "mode " << mode << ", " << what;
        }
    }
}

// A soft reset forgets everything that the lines held, the short ones (diffusers, shimmer, spread
// combs) and the long ones alike, whichever channel the sound was in: in every mode, silence after
// it stays exact silence while every read sweeps across the slots written before it.
TEST (ReverbEngineTest, SoftResetForgetsWhatEveryLineHeldInEveryMode)
{
    constexpr double rate = 16000.0;
    // One engine serves every mode and channel, so each round has to set its mode and reset before
    // it plays.
    ReverbEngine engine;
    engine.prepare (rate, 512);
    for (int mode = 0; mode < numReverbModeProfiles; ++mode)
        for (int channel = 0; channel < 2; ++channel)
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << ", sound on channel " << channel);
            const auto params = withMode (mode);
            engine.setParameters (params);
            engine.reset();
            Stereo loud = noise ((size_t)(0.2 * rate), 0.5f);
            // Silences the channel not under test: for channel 0 the right side is zeroed. This
            // exposes a line that is cleared on one side alone.
            std::fill ((channel == 0 ? loud.right : loud.left).begin(),
                       (channel == 0 ? loud.right : loud.left).end(), 0.0f);
            render (engine, params, loud, 64);
            engine.softReset();
            const auto after = render (engine, params, Stereo ((size_t)(0.6 * rate)), 64);
            // Stops at the first failure; the message gives the sample at which the old sound
            // returned.
            ASSERT_EQ (energy (after, 0, after.size()), 0.0) << "first sound at " << firstNonZero (after);
        }
}

TEST (ReverbEngineTest, UnpreparedEngineLeavesTheBuffersAlone)
{
    ReverbEngine engine;
    // Both resets must do no harm before prepare has run.
    engine.reset();
    engine.softReset();
    float left[4] = { 1, 2, 3, 4 }, right[4] = { 5, 6, 7, 8 };
    engine.process (left, right, 4);
    EXPECT_EQ (left[3], 4.0f);
    EXPECT_EQ (right[0], 5.0f);

    engine.prepare (48000.0, 4);
    // With one channel missing, the engine must leave the other untouched, even though it is now
    // prepared.
    engine.process (nullptr, right, 4);
    engine.process (left, nullptr, 4);
    EXPECT_EQ (left[0], 1.0f);
    EXPECT_EQ (right[3], 8.0f);
}

TEST (ReverbEngineTest, LoFiStageRunsOnlyBelowItsRateLimit)
{
    // Vintage Hall holds at 31250 Hz: on at 33 kHz, off at 32.8 kHz (0.95 x the rate). When on,
    // its band limit at 13 kHz empties the top of the spectrum.
    auto topBandShare = [] (double rate)
    {
        const auto params = withMode (vintageHall);
        auto engine = makeEngine (params, rate);
        const auto out = render (*engine, params, noise ((size_t)rate, 0.5f), 512);
        StateVariableFilter first, second;
        first.setup (rate, 15500.0f, 0.54f);
        second.setup (rate, 15500.0f, 1.31f);
        double top = 0.0, all = 0.0;
        for (size_t i = 0; i < out.size(); ++i)
        {
            const float x = out.left[i];
            // Two high-pass sections in series give a steeper edge than one. The cut-off stays
            // below half the rate in both runs, 16.4 kHz at the lower one.
            const float h = second.processSample (first.processSample (x).high).high;
            // Skips the first half, where the reverb is still building up and the filters are
            // settling.
            if (i > out.size() / 2)
            {
                top += (double)h * h;
                all += (double)x * x;
            }
        }
        return 10.0 * std::log10 (top / all);
    };
    // 0.95 * 33000 = 31350 lies above 31250, so the stage runs; 0.95 * 32800 = 31160 lies below
    // it, so it does not. The rates are almost equal, so a gap of 20 dB must come from the stage.
    EXPECT_LT (topBandShare (33000.0), topBandShare (32800.0) - 20.0);
}

TEST (ReverbEngineTest, ProcessDoesNotAllocate)
{
    auto params = withMode (21); // shimmer and spread
    auto engine = makeEngine (params);
    auto signal = noise (4096, 0.5f);
    // Created after the engine and the signal, so their own allocations are not counted.
    test::ScopedAllocationCounter counter;
    // Changing modes on a running engine takes process through the fade, the clearing and the
    // start of another mode, all of which must manage without the heap.
    for (int mode : { 21, 0, 3 })
    {
        params.mode = mode;
        params.freeze = mode == 3;
        for (int block = 0; block < 8; ++block)
        {
            // Eight blocks of 512 cover the 4096 samples exactly. The buffer is processed in
            // place, so later modes are fed the output of earlier ones.
            engine->setParameters (params);
            engine->process (signal.left.data() + block * 512, signal.right.data() + block * 512, 512);
        }
    }
    // Both resets fall under the same ban on allocation, as does the clearing in the block after
    // the soft reset.
    engine->softReset();
    engine->process (signal.left.data(), signal.right.data(), 512);
    engine->reset();
    EXPECT_EQ (counter.count(), 0u);
}
} // namespace talvex
