/*
 * Checks the small signal blocks one at a time against values worked out by hand or from theory:
 * delay reads, filters, smoothing, buffer clearing, random numbers and waveshaping. Each test
 * builds its own objects, so none depends on the order in which they run. Many set or read a
 * block's fields directly, which makes the meaning of those fields part of what is tested, not
 * just the output. Exact comparisons mark results that must not be off by even a rounding step.
 */
#include "engines/DspBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace talvex
{
namespace
{
    constexpr float pi = 3.14159265358979f;

    // Each stored value tells its own age, so a wrong read offset shows in the failure message.
    // The ramp starts at 1 to keep written values apart from the zeros left by resize.
    DelayLine makeRamp (int required, int count)
    {
        DelayLine line;
        line.resize (required);
        for (int i = 1; i <= count; ++i)
            line.write ((float)i); // newest is count, read (d) = count - d
        return line;
    }
} // namespace

TEST (DelayLineTest, ResizeRoundsUpToAPowerOfTwoAndZeroes)
{
    struct Case
    {
        int required;
        std::size_t size;
    };
    for (auto c : { Case{ 0, 1 }, Case{ 1, 1 }, Case{ 20, 32 }, Case{ 32, 32 }, Case{ 33, 64 } })
    {
        DelayLine line;
        line.resize (c.required);
        EXPECT_EQ (line.buffer.size(), c.size) << c.required;
        // With a power-of-two size, size - 1 has all its low bits set, so a bitwise AND can wrap
        // an index. Size 1 gives mask 0, where each index lands on the single slot.
        EXPECT_EQ (line.mask, (int)c.size - 1);
        EXPECT_EQ (line.writeIndex, 0);
        for (float v : line.buffer)
            EXPECT_EQ (v, 0.0f);
    }
}

TEST (DelayLineTest, IntegerReadsWrapBothWays)
{
    auto line = makeRamp (8, 11); // wraps past the end of 8 slots
    EXPECT_EQ (line.read (0), 11.0f);
    EXPECT_EQ (line.read (3), 8.0f);
    // Values 9, 10 and 11 have overwritten 1, 2 and 3, which leaves 4 as the oldest survivor.
    EXPECT_EQ (line.read (7), 4.0f);
    EXPECT_EQ (line.read (8), 11.0f); // a full turn
    EXPECT_EQ (line.read (-1), 4.0f); // negative differences wrap too
}

TEST (DelayLineTest, ClearZeroesButKeepsPosition)
{
    auto line = makeRamp (16, 5);
    line.clear();
    EXPECT_EQ (line.writeIndex, 5);
    EXPECT_EQ (line.mask, 15);
    for (float v : line.buffer)
        EXPECT_EQ (v, 0.0f);
}

TEST (DelayLineTest, LinearReadInterpolatesBetweenNeighbours)
{
    DelayLine line;
    line.resize (16);
    for (float v : { 0.3f, -1.7f, 2.5f, 4.0f, -0.25f })
        line.write (v);
    // The newest sample sits at distance 0, so distances 2 and 3 hold 2.5 and -1.7: 0.75 * 2.5 -
    // 0.25 * 1.7 = 1.45.
    const float expected = 0.75f * line.read (2) + 0.25f * line.read (3);
    EXPECT_FLOAT_EQ (line.readLinear (2.25f), expected);
    EXPECT_EQ (line.readLinear (3.0f), line.read (3));
}

TEST (DelayLineTest, CubicReadHitsSamplesAndFollowsACubicExactly)
{
    DelayLine line;
    line.resize (64);
    // Hermite interpolation reproduces a quadratic exactly.
    auto quadratic = [] (float d) { return 0.5f * d * d - 3.0f * d + 2.0f; };
    // Written from the oldest to the newest, so that the sample at distance d is quadratic (d).
    // The 41 values fit in 64 slots without wrapping, and the reads below stay well inside them.
    for (int n = 40; n >= 0; --n)
        line.write (quadratic ((float)n));

    // Starts at 1 because a cubic read also needs a neighbour on the newer side, and distance 0
    // has none.
    for (int d = 1; d <= 20; ++d)
        EXPECT_EQ (line.readCubic ((float)d), line.read (d)) << d;
    for (float d : { 1.25f, 2.5f, 7.75f, 13.1f })
        EXPECT_NEAR (line.readCubic (d), quadratic (d), 1.0e-4f) << d;
}

TEST (AllpassStageTest, ImpulseResponseIsTheSchroederAllpass)
{
    AllpassStage stage;
    stage.delaySamples = 3;
    stage.line.resize (8);
    const float g = 0.5f;
    // h[0] = -g, h[D] = 1 - g^2, h[2D] = g (1 - g^2), zero elsewhere.
    float response[10];
    for (int n = 0; n < 10; ++n)
        response[n] = stage.process (n == 0 ? 1.0f : 0.0f, g);
    const float expected[10] = { -0.5f, 0, 0, 0.75f, 0, 0, 0.375f, 0, 0, 0.1875f };
    for (int n = 0; n < 10; ++n)
        EXPECT_FLOAT_EQ (response[n], expected[n]) << n;

    // Unit gain at every frequency: the energy of a long response is 1.
    AllpassStage longStage;
    longStage.delaySamples = 7;
    longStage.line.resize (8);
    double energy = 0.0;
    // For g = 0.7 the first sample carries 0.49 of the energy and the decaying echoes 0.51
    // together. An echo comes every 7 samples, so 5000 samples leave a negligible tail out of the
    // sum.
    for (int n = 0; n < 5000; ++n)
    {
        const float y = longStage.process (n == 0 ? 1.0f : 0.0f, 0.7f);
        energy += (double)y * y;
    }
    EXPECT_NEAR (energy, 1.0, 1.0e-4);
}

TEST (OnePoleTest, DefaultsPassThroughAndCutoffSetsPole)
{
    OnePole filter;
    for (float x : { 0.5f, -2.0f, 3.25f })
        EXPECT_EQ (filter.process (x), x);

    OnePole lowPass;
    lowPass.setCutoff (1000.0f, 48000.0);
    // The pole is about 0.877 here, so each step closes about 12 % of the remaining distance and
    // ten steps reach about 0.73.
    EXPECT_NEAR (lowPass.pole, std::exp (-2.0f * pi * 1000.0f / 48000.0f), 1.0e-6f);
    EXPECT_FLOAT_EQ (lowPass.inputGain, 1.0f - lowPass.pole);

    // Step response: 1 - pole^(n+1).
    float y = 0.0f;
    for (int n = 0; n < 10; ++n)
        y = lowPass.process (1.0f);
    EXPECT_NEAR (y, 1.0f - std::pow (lowPass.pole, 10.0f), 1.0e-5f);
}

TEST (OnePoleTest, StateIsFlushedOfNaNAndDenormals)
{
    OnePole filter;
    filter.setCutoff (100.0f, 48000.0);
    // Without the flush a single NaN would stay in the feedback state for good, whatever input
    // followed.
    filter.state = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ (filter.process (0.0f), 0.0f);
    // This start value lies above the flush threshold. Decay alone would leave about 2e-25 after
    // 1000 steps, still an ordinary float, so an exact zero can only come from the flush.
    filter.state = 1.0e-19f;
    for (int n = 0; n < 1000; ++n)
        filter.process (0.0f);
    EXPECT_EQ (filter.state, 0.0f);
}

TEST (StateVariableFilterTest, SetupClampsCutoffAndQ)
{
    struct Case
    {
        float cutoffHz;
        float q;
        float expectedFc;
        float expectedK;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The cases reach both cutoff limits, 0.49 of the sample rate (23520 Hz at 48000) and 5 Hz,
    // and the lower limit of Q, 0.05, which gives k = 20. A NaN Q must end at that same limit.
    // Staying below half the sample rate keeps the tangent in g finite and positive.
    for (auto c : { Case{ 30000.0f, 0.7071f, 23520.0f, 1.0f / 0.7071f }, Case{ 1.0f, 1.0f, 5.0f, 1.0f },
                    Case{ 1000.0f, 0.0f, 1000.0f, 20.0f }, Case{ 1000.0f, nan, 1000.0f, 20.0f } })
    {
        StateVariableFilter svf;
        svf.ic1 = 0.25f;
        svf.setup (48000.0, c.cutoffHz, c.q);
        EXPECT_FLOAT_EQ (svf.g, std::tan (pi * c.expectedFc / 48000.0f)) << c.cutoffHz;
        EXPECT_FLOAT_EQ (svf.k, c.expectedK);
        EXPECT_FLOAT_EQ (svf.a1, 1.0f / (1.0f + svf.g * (svf.g + svf.k)));
        EXPECT_FLOAT_EQ (svf.a2, svf.g * svf.a1);
        EXPECT_FLOAT_EQ (svf.a3, svf.g * svf.a2);
        EXPECT_EQ (svf.ic1, 0.25f); // states survive a coefficient change
    }
}

TEST (StateVariableFilterTest, GainsAtTheCutoffFrequency)
{
    // At the cut-off with Q = 1/sqrt 2 low and high are 3 dB down and k * band is at unity.
    const double rate = 48000.0;
    const float fc = 1000.0f;
    StateVariableFilter svf;
    svf.setup (rate, fc, 0.70710678f);
    double lowSq = 0, bandSq = 0, highSq = 0, inSq = 0;
    const int n = 48000;
    for (int i = 0; i < n; ++i)
    {
        const float x = std::sin (2.0f * pi * fc * (float)i / (float)rate);
        const auto out = svf.processSample (x);
        // Only the second half is measured, once the filter's starting transient has died away.
        if (i >= n / 2)
        {
            inSq += (double)x * x;
            lowSq += (double)out.low * out.low;
            // The raw band output has a gain of 1 / k at the cutoff, hence the factor k on each
            // amplitude before squaring.
            bandSq += (double)out.band * svf.k * out.band * svf.k;
            highSq += (double)out.high * out.high;
        }
    }
    const double halfPower = 0.5;
    EXPECT_NEAR (lowSq / inSq, halfPower, 0.01);
    EXPECT_NEAR (highSq / inSq, halfPower, 0.01);
    EXPECT_NEAR (bandSq / inSq, 1.0, 0.01);
}

TEST (StateVariableFilterTest, TwoSectionsMakeAFourthOrderButterworth)
{
    const double rate = 48000.0;
    StateVariableFilter first, second;
    // The two Q values, about 0.541 and 1.307, are also each section's gain at the cutoff. Their
    // product is 0.707, which is the -3.01 dB expected below; two equal sections with Q = 0.707
    // would give -6 dB.
    first.setup (rate, 2000.0f, 1.0f / 1.8477458f);
    second.setup (rate, 2000.0f, 1.0f / 0.76534516f);
    auto gainAt = [&] (float hz)
    {
        // Both filters are shared by all calls of gainAt, so their states are cleared to keep one
        // frequency's ringing out of the next measurement.
        first.ic1 = first.ic2 = second.ic1 = second.ic2 = 0.0f;
        double inSq = 0, outSq = 0;
        for (int i = 0; i < 24000; ++i)
        {
            const float x = std::sin (2.0f * pi * hz * (float)i / (float)rate);
            const float y = second.processSample (first.processSample (x).low).low;
            if (i >= 12000)
            {
                inSq += (double)x * x;
                outSq += (double)y * y;
            }
        }
        return 10.0 * std::log10 (outSq / inSq);
    };
    EXPECT_NEAR (gainAt (200.0f), 0.0, 0.1);
    EXPECT_NEAR (gainAt (2000.0f), -3.01, 0.1);
    EXPECT_LT (gainAt (8000.0f), -45.0); // 24 dB per octave, steeper still near Nyquist
}

TEST (SlewSmootherTest, DefaultLimitIsAPlainOnePoleThatLandsExactly)
{
    SlewSmoother s;
    s.coefficient = 0.25f;
    s.target = 1.0f;
    float expected = 0.0f;
    for (int i = 0; i < 5; ++i)
    {
        expected += (1.0f - expected) * 0.25f;
        EXPECT_FLOAT_EQ (s.next(), expected);
    }
    // By now the remaining distance would be around 1e-13, far below what a float near 1 can
    // resolve, so the value must sit on the target itself.
    for (int i = 0; i < 100; ++i)
        s.next();
    EXPECT_EQ (s.current, 1.0f);

    s.target = -3.0f;
    s.snap();
    EXPECT_EQ (s.current, -3.0f);
}

TEST (SlewSmootherTest, StepLimitHolds)
{
    SlewSmoother s;
    s.coefficient = 0.9f;
    s.maxStep = 0.2f;
    s.target = 1.5f;
    float previous = 0.0f;
    for (int i = 0; i < 20; ++i)
    {
        const float now = s.next();
        // The first unrestricted step would be 0.9 * 1.5 = 1.35 and is cut to 0.2. The limit stops
        // mattering once less than about 0.22 remains. The small allowance covers rounding in the
        // subtraction.
        EXPECT_LE (std::abs (now - previous), 0.2f + 1.0e-7f);
        previous = now;
    }
    EXPECT_EQ (s.current, 1.5f);
}

TEST (SlewSmootherTest, LandsExactlyWhereStepsFallBelowFloatResolution)
{
    struct Case
    {
        float start;
        float target;
        float timeMs;
        double rate;
    };
    // Large values with slow time constants: the last steps are smaller than half an ulp.
    for (auto c : { Case{ 0.0f, 24000.0f, 50.0f, 48000.0 }, Case{ 0.0f, 192000.0f, 50.0f, 384000.0 },
                    Case{ 0.0f, 1.0f, 200.0f, 384000.0 }, Case{ 1.0f, 0.0f, 200.0f, 384000.0 } })
    {
        SlewSmoother s;
        // For 24000 at 50 ms and 48000 Hz the coefficient is about 1 / 2400, while half an ulp
        // near the target is about 0.001. A plain one-pole would therefore stall some 2.3 short of
        // the target.
        s.coefficient = SlewSmoother::coefficientForMs (c.timeMs, c.rate);
        s.current = c.start;
        s.target = c.target;
        // Allows 40 time constants, 96000 steps in the first case, so a smoother that stalls fails
        // the check instead of hanging the test. Decay alone would leave about 4e-18 when going
        // from 1 to 0, so that case also needs an explicit landing.
        const int limit = (int)(c.timeMs * 0.001 * c.rate * 40.0);
        int i = 0;
        while (s.current != s.target && i < limit)
        {
            s.next();
            ++i;
        }
        EXPECT_EQ (s.current, c.target) << c.target << " at " << c.rate;
    }
}

TEST (SlewSmootherTest, CoefficientFromTimeConstant)
{
    // 20 ms at 48000 Hz is 960 samples, after which a smoother with this coefficient has covered
    // 63 % of the way.
    EXPECT_NEAR (SlewSmoother::coefficientForMs (20.0f, 48000.0), 1.0 - std::exp (-1.0 / 960.0), 1.0e-9);
}

TEST (BufferClearerTest, ClearsEverythingWithinItsBudget)
{
    std::vector<float> a (1000, 1.0f), b (3000, 1.0f), c (37, 1.0f);
    BufferClearer clearer;
    clearer.start ({ &a, &b, &c }, 48000.0, 4.0f); // 192 samples for 4037 floats
    EXPECT_EQ (clearer.floatsPerSample, 22u);      // ceil (4037 / 192)
    EXPECT_FALSE (clearer.active);                 // start only arms it
    clearer.step (500);
    EXPECT_EQ (a[0], 1.0f);

    clearer.restart();
    int processed = 0;
    while (clearer.active)
    {
        clearer.step (13);
        processed += 13;
    }
    // At 22 floats per sample the list needs 184 samples. Steps of 13 pass that at 195, so the
    // bound allows one step of overshoot beyond the budget.
    EXPECT_LE (processed, 192 + 13);
    for (auto* v : { &a, &b, &c })
        for (float x : *v)
            ASSERT_EQ (x, 0.0f);
}

TEST (BufferClearerTest, ZeroLengthStepStillClearsAndStopHalts)
{
    std::vector<float> a (100, 1.0f);
    BufferClearer clearer;
    clearer.start ({ &a }, 1000.0, 4.0f); // 4 samples: 25 floats each
    clearer.restart();
    // A step of no samples still does one sample's worth of work, 25 floats, so clearing makes
    // progress even when it is driven by empty blocks.
    clearer.step (0);
    EXPECT_EQ (a[24], 0.0f);
    EXPECT_EQ (a[25], 1.0f);
    EXPECT_EQ (clearer.position, 25);

    clearer.stop();
    clearer.step (10);
    EXPECT_EQ (a[25], 1.0f);
    EXPECT_FALSE (clearer.active);

    BufferClearer empty;
    empty.start ({}, 48000.0, 4.0f);
    // With nothing to clear, restart must not set active, or code waiting for the clear to finish
    // would wait for no reason.
    empty.restart();
    EXPECT_FALSE (empty.active);
    empty.step (10);
}

// The clears that only count must end on the very step on which the clearer that zeroes would
// have cleared its last float: lists of one float, of an exact budget per sample and one float
// either side of it, of nothing; steps of every length, 0 included; a rate too low for one sample
// in 4 ms; restarted mid-clear and stopped.
TEST (ClearCountdownTest, EndsOnTheStepOnWhichTheClearerEnds)
{
    struct Case
    {
        // Sizes matter only through their sum for the countdown, whereas the clearer has to cross
        // from one buffer into the next. Agreement on the split lists shows that such a crossing
        // costs no extra step.
        std::vector<int> sizes;
        double sampleRate;
        std::vector<int> steps; // repeated until both are done
    };
    const Case cases[] = {
        { { 960 }, 48000.0, { 1 } },         // 5 floats per sample, ending exactly on a step
        { { 959 }, 48000.0, { 1 } },         // one float short of it
        { { 500, 461 }, 48000.0, { 7, 0 } }, // one float over it, in two buffers
        { { 1 }, 48000.0, { 0 } },
        { { 4037, 37 }, 44100.0, { 13, 1, 64, 0, 5 } },
        { { 1000 }, 100.0, { 1 } }, // under one sample in 4 ms: the whole list at once
        { {}, 48000.0, { 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sizes.size() << " buffers, " << c.sampleRate << " Hz");
        std::vector<std::vector<float>> buffers;
        for (int size : c.sizes)
            buffers.emplace_back ((size_t)size, 1.0f);
        std::vector<std::vector<float>*> list;
        std::size_t total = 0;
        // Addresses are taken only after all buffers exist, because growing the outer vector can
        // move its elements and leave earlier pointers dangling.
        for (auto& b : buffers)
        {
            list.push_back (&b);
            total += b.size();
        }
        BufferClearer clearer;
        ClearCountdown countdown;
        clearer.start (list, c.sampleRate, 4.0f);
        countdown.start (total, c.sampleRate, 4.0f);
        EXPECT_FALSE (countdown.active);
        for (int round = 0; round < 2; ++round) // the second time restarted mid-clear
        {
            clearer.restart();
            countdown.restart();
            ASSERT_EQ (countdown.active, clearer.active);
            // Runs until both have finished, so the check inside catches whichever ends early, on
            // the exact step.
            for (int k = 0; clearer.active || countdown.active; ++k)
            {
                const int n = c.steps[(size_t)k % c.steps.size()];
                clearer.step (n);
                countdown.step (n);
                ASSERT_EQ (countdown.active, clearer.active) << "step " << k << " of " << n << " samples";
                // Leaves the first round after three steps if work remains, so the next restart
                // has to begin from the full count. Cases that finish sooner are restarted from
                // their finished state instead.
                if (round == 0 && k == 2 && clearer.active)
                    break;
            }
        }
        countdown.restart();
        countdown.stop();
        EXPECT_FALSE (countdown.active);
        countdown.step (1000);
        EXPECT_FALSE (countdown.active);
    }
}

// A block holds only zeros when neither channel holds anything else at any offset: zeros of
// either sign are silence, while the tiniest value, infinity and NaN are not, in either channel.
TEST (HoldsOnlyZerosTest, FindsAnyOtherValueInEitherChannelAtAnyOffset)
{
    // An odd length leaves a remainder after any vector width, so a scan's tail is exercised as
    // well as its main loop.
    constexpr int n = 37;
    std::vector<float> channels[2];
    for (auto& channel : channels)
    {
        channel.assign ((size_t)n, 0.0f);
        for (int i = 0; i < n; i += 2)
            channel[(size_t)i] = -0.0f;
    }
    EXPECT_TRUE (holdsOnlyZeros (channels[0].data(), channels[1].data(), n));
    EXPECT_TRUE (holdsOnlyZeros (channels[0].data(), channels[1].data(), 0));
    // NaN is the case a magnitude test would miss, since abs (x) > 0 is false for it. The smallest
    // denormal would be missed by a scan that applied a threshold.
    for (const float x : { std::numeric_limits<float>::denorm_min(), -1.0f,
                           std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
        for (int c = 0; c < 2; ++c)
            for (int at = 0; at < n; ++at)
            {
                const float kept = channels[c][(size_t)at];
                channels[c][(size_t)at] = x;
                ASSERT_FALSE (holdsOnlyZeros (channels[0].data(), channels[1].data(), n))
                    << x << " in channel " << c << " at " << at;
                // The same value lies just past the end of this shorter range, so a scan that
                // reads too far would report it.
                ASSERT_TRUE (holdsOnlyZeros (channels[0].data(), channels[1].data(), at)); // not looked at
                // Restoring the zero, with its sign, keeps exactly one non-zero sample in the pair
                // for each check.
                channels[c][(size_t)at] = kept;
            }
}

TEST (RandomTest, XorshiftSequenceFromSeed)
{
    std::uint32_t state = 1;
    // Marsaglia's 13-17-5 generator from 1.
    const std::uint32_t expected[] = { 270369u, 67634689u, 2647435461u, 307599695u, 2398689233u };
    for (auto e : expected)
        EXPECT_EQ (xorshift32 (state), e);
    EXPECT_EQ (state, expected[4]);
    // Zero is a fixed point of the shifts and XORs, so a generator seeded with it would return 0
    // forever.
    EXPECT_EQ (nonZeroSeed (0), 1u);
    EXPECT_EQ (nonZeroSeed (77), 77u);
}

TEST (RandomTest, UnitAndBipolarStayInTheirHalfOpenRanges)
{
    std::uint32_t state = 1;
    EXPECT_FLOAT_EQ (xorshiftUnit (state), 270369.0f / 4294967296.0f);
    state = 1;
    EXPECT_FLOAT_EQ (xorshiftBipolar (state), 270369.0f / 2147483648.0f - 1.0f);

    // The next draw from this state is 0xffffffff, which rounds to 2^32 in float.
    const std::uint32_t beforeTheLargestDraw = 1584200935u;
    state = beforeTheLargestDraw;
    // A plain division by 2^32 would give exactly 1 here, and a caller scaling the result to an
    // index could land one past the end.
    EXPECT_LT (xorshiftUnit (state), 1.0f);
    state = beforeTheLargestDraw;
    EXPECT_LT (xorshiftBipolar (state), 1.0f);

    std::uint32_t s = 12345;
    for (int i = 0; i < 100000; ++i)
    {
        // Both mappings draw from copies so that they see the same number; s itself moves on once
        // per pass, at the end of the loop.
        std::uint32_t copy = s;
        const float unit = xorshiftUnit (copy);
        copy = s;
        const float bipolar = xorshiftBipolar (copy);
        ASSERT_GE (unit, 0.0f);
        ASSERT_LT (unit, 1.0f);
        ASSERT_GE (bipolar, -1.0f);
        ASSERT_LT (bipolar, 1.0f);
        xorshift32 (s);
    }
}

TEST (SoftClipTest, WorkedValuesAndCeiling)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ (softClip (0.5f, 0.8f, 1.5f), 0.5f);
    EXPECT_EQ (softClip (-0.8f, 0.8f, 1.5f), -0.8f);
    EXPECT_EQ (softClip (-10.0f, 0.8f, 1.5f), -1.5f);
    // The excess over the knee is measured in units of the remaining headroom, 1.5 - 0.8 = 0.7. At
    // three units, an input of 2.9, the curve meets the ceiling, and the -10 above shows that it
    // stays there.
    EXPECT_EQ (softClip (0.8f + 3.0f * 0.7f, 0.8f, 1.5f), 1.5f);
    // NaN passes through unchanged, so this function cannot be relied on to repair a signal;
    // flushTiny turns NaN into 0.
    EXPECT_TRUE (std::isnan (softClip (nan, 0.8f, 1.5f)));
    // e = 1: s = 28 / 36.
    EXPECT_FLOAT_EQ (softClip (1.5f, 0.8f, 1.5f), 0.8f + 0.7f * 28.0f / 36.0f);

    float previous = 0.0f;
    for (float x = 0.0f; x < 20.0f; x += 0.01f)
    {
        const float y = softClip (x, 0.8f, 1.5f);
        ASSERT_LE (y, 1.5f);
        ASSERT_GE (y, previous); // monotonic
        // Exact odd symmetry means the curve adds no DC offset to a symmetric signal.
        ASSERT_EQ (softClip (-x, 0.8f, 1.5f), -y);
        previous = y;
    }
}

TEST (SineTest, PolynomialSineStaysWithinThreeStepsOfTheLibrarySine)
{
    // Over a whole cycle, on a grid of 2^22 phases: about 3 float steps at most near the peaks.
    constexpr double exactPi = 3.14159265358979323846;
    double worst = 0.0;
    for (int i = 0; i < (1 << 22); ++i)
    {
        // Every i here is below 2^24 and the divisor is a power of two, so the phase is exact in
        // float and the measured error belongs to sinTurns alone.
        const float turns = (float)i / (float)(1 << 22);
        worst =
            std::max (worst, std::abs ((double)sinTurns (turns) - std::sin (2.0 * exactPi * (double)turns)));
    }
    EXPECT_LT (worst, 2.0e-7);
    EXPECT_EQ (sinTurns (0.0f), 0.0f);
    EXPECT_NEAR (sinTurns (0.25f), 1.0f, 2.0e-7f);
    EXPECT_NEAR (sinTurns (0.75f), -1.0f, 2.0e-7f);
    // The last float before a full turn is 2^-24 short of it, where the true sine is about
    // -3.7e-7, hence the wider tolerance.
    EXPECT_NEAR (sinTurns (std::nextafter (1.0f, 0.0f)), 0.0f, 1.0e-6f);
}

TEST (FlushTinyTest, FlushesTinyAndNaNOnly)
{
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ (flushTiny (1.0e-21f), 0.0f);
    EXPECT_EQ (flushTiny (-1.0e-21f), 0.0f);
    EXPECT_EQ (flushTiny (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ (flushTiny (std::numeric_limits<float>::denorm_min()), 0.0f);
    // Together with the values above, this places the threshold between 1e-21 and 1e-19 for both
    // signs.
    EXPECT_EQ (flushTiny (-1.0e-19f), -1.0e-19f);
    EXPECT_EQ (flushTiny (0.5f), 0.5f);
    // Infinity is kept, so a caller that must have finite output needs its own check for it.
    EXPECT_EQ (flushTiny (inf), inf);
}
} // namespace talvex
