#include "tests/core/SignalGraphSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace talvex::test;

namespace
{
// The wet gain is sin(π/2) = 1 here, but the dry gain is only nearly zero in float, so tests at
// this mix allow for the small rest, subtract it or compare two renders that both contain it.
constexpr float mixFullyWet = 100.0f;
// "Plate": a reverb mode without lo-fi quantiser, so a chained render carries no rounding step.
constexpr float linearReverbMode = 6.0f;

// One row of settings with the gain expected from them. Row five: 12 dB - 24 dB = -12 dB, or
// 0.251189, times the dry gain 0.852640 at mix 35 gives 0.214174. With the pass-through reverb,
// dry and wet carry the same signal and add up: at mix 50, 0.707107 + 0.707107 = 1.414214.
struct GainCase
{
    float inputDb, outputDb, mix;
    bool passThroughReverb; // otherwise both engines off: the dry path alone
    float factor;           // output / input
};

// Dry gain cos(mix × π/2), wet gain sin(mix × π/2), both scaled by input and output gain.
const GainCase gainCases[] = {
    { 6.0f, -6.0f, 35.0f, false, 0.852640f },   { 0.0f, 0.0f, 50.0f, false, 0.707107f },
    { 0.0f, 0.0f, 50.0f, true, 1.414214f },     { 12.0f, -24.0f, 0.0f, false, 0.251189f },
    { 12.0f, -24.0f, 35.0f, false, 0.214174f }, { 6.0f, -6.0f, 35.0f, true, 1.375139f },
};
} // namespace

// Because the pass-through engine returns the input itself, the whole graph shrinks to one factor,
// and a single comparison per row covers the input, output, dry and wet gains together.
TEST (SignalGraphGains, OutputFollowsEqualPowerMixAndGainsExactly)
{
    const auto input = makeSine (2, 4096, 48000.0, 440.0, 0.5f);
    for (const auto& c : gainCases)
    {
        SCOPED_TRACE (testing::Message() << "in " << c.inputDb << " out " << c.outputDb << " mix " << c.mix
                                         << (c.passThroughReverb ? " with pass-through reverb" : ""));
        auto processor = makeGraphProcessor ({ { "input_gain", c.inputDb },
                                               { "output_gain", c.outputDb },
                                               { "mix", c.mix },
                                               { "reverb_on", c.passThroughReverb ? 1.0f : 0.0f },
                                               { "delay_on", 0.0f } });
        PassThroughEngine passThrough;
        // Set for the rows with the reverb off too, where it must not be heard: their factor is
        // the dry path alone.
        processor->getImpl().reverbStandIn = &passThrough;

        const auto output = render (*processor, input, 512);
        // The factors are rounded to six decimals, which at a peak of 0.5 costs at most 2.5e-7, so
        // the limit leaves room for that and for float rounding.
        EXPECT_LT (maxDeviation (output, c.factor, &input), 1.0e-6f);
    }
}

// Uses the real engines, so equality holds only if the dry gain is exactly 1 and the wet gain
// exactly 0. A wet gain that was merely tiny would let engine output alter the last bits.
TEST (SignalGraphGains, MixZeroIsBitExactDryWhateverTheEnginesDo)
{
    const auto input = makeSine (2, 4096, 48000.0, 440.0, 0.5f);
    for (const float delayOn : { 0.0f, 1.0f })
    {
        auto processor =
            makeGraphProcessor ({ { "mix", 0.0f }, { "reverb_on", 1.0f }, { "delay_on", delayOn } });
        const auto output = render (*processor, input, 512);
        // ASSERT rather than EXPECT, so that a broken gain reports its first sample and stops
        // instead of printing thousands of failures.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i))
                    << "channel " << ch << " sample " << i;
    }
}

namespace
{
/** Every smoother of the graph, named for the failure message. */
std::vector<std::pair<const char*, const GainSmoother*>> smoothersOf (TalvexProcessor::Impl& graph)
{
    // The entries point into the graph, so they show the values at the moment they are read and
    // are valid only while the processor lives. A smoother added to the graph has to be listed
    // here too, or the landing test does not look at it.
    return { { "input", &graph.inputGain },
             { "output", &graph.outputGain },
             { "dry", &graph.dryGain },
             { "wet", &graph.wetGain },
             { "width", &graph.widthGain },
             { "blend reverb", &graph.blendReverb },
             { "blend delay", &graph.blendDelay },
             { "reverb fader", &graph.reverbFader },
             { "delay fader", &graph.delayFader } };
}

// Exact comparison with one float product per sample. A failed ASSERT leaves only this helper, so
// the calling test goes on with its next step.
void expectEveryOutputSampleIs (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input,
                                float gain)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i) * gain)
                << "channel " << ch << " sample " << i;
}
} // namespace

// An exponential glide closes in on its target without reaching it by itself, and in float it can
// stop a step short. This test therefore demands equality, not nearness, and does so at widely
// spaced rates because the size of a step depends on the rate.
TEST (SignalGraphGains, SmoothersLandExactlyOnTheirTargetsAtEveryRate)
{
    for (const double rate : { 8000.0, 48000.0, 384000.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        // One second is 100 time constants of 10 ms. Only exp(-100) of the distance is then left
        // in theory, far below float resolution, so any remaining difference is not a matter of
        // waiting longer.
        const int oneSecond = (int)rate;
        auto processor = makeGraphProcessor ({}, rate, 512);
        auto& graph = processor->getImpl();
        // Kept apart from the settling signal: it is rendered only after the smoothers have
        // landed, so no sample of it meets a moving gain.
        const auto tone = makeSine (2, 512, rate, 1234.5, 0.5f);

        // Gains rising towards 1 are the ones that stalled a float step short.
        setPlainValue (*processor, "mix", 0.0f);
        setPlainValue (*processor, "width", 150.0f);
        setPlainValue (*processor, "blend", 30.0f);
        setPlainValue (*processor, "delay_on", 1.0f);
        // The output is dropped; this render only moves the smoothers on, since they advance with
        // the samples processed.
        render (*processor, makeSine (2, oneSecond, rate, 220.0, 0.5f), 512);
        for (const auto& [name, smoother] : smoothersOf (graph))
            EXPECT_EQ (smoother->current, smoother->target) << name;
        // Equality of current and target alone would also pass with a wrong target, so the values
        // that follow from these settings are checked as well.
        EXPECT_EQ (graph.inputGain.current, 1.0f);
        EXPECT_EQ (graph.outputGain.current, 1.0f);
        EXPECT_EQ (graph.dryGain.current, 1.0f);
        EXPECT_EQ (graph.wetGain.current, 0.0f);
        EXPECT_EQ (graph.delayFader.current, 1.0f);
        // Mix 0 % with both engines running is the dry signal, bit for bit.
        expectEveryOutputSampleIs (render (*processor, tone, 512), tone, 1.0f);

        // The second round moves a gain away from 1 and a fader down to 0, so landing is checked
        // in the other direction too.
        setPlainValue (*processor, "input_gain", -24.0f);
        setPlainValue (*processor, "reverb_on", 0.0f);
        render (*processor, makeSine (2, oneSecond, rate, 220.0, 0.5f), 512);
        for (const auto& [name, smoother] : smoothersOf (graph))
            EXPECT_EQ (smoother->current, smoother->target) << name;
        const float minus24 = juce::Decibels::decibelsToGain (-24.0f);
        EXPECT_EQ (graph.inputGain.current, minus24);
        // Dry and output gain are still exactly 1 and the wet gain is 0, which leaves the input
        // gain as the only factor.
        expectEveryOutputSampleIs (render (*processor, tone, 512), tone, minus24);
    }
}

// Compares the same change made before and after prepareToPlay: the first must jump, the second
// must glide.
TEST (SignalGraphGains, GainChangesGlideWithTenMillisecondTimeConstantButNotAfterPrepare)
{
    // 480 samples are 10 ms at the default 48 kHz, one time constant. With a constant 1 as input,
    // each output sample is the gain itself.
    const auto ones = constantBuffer (480, 1.0f, 1.0f);
    const float minus6 = std::pow (10.0f, -0.3f);

    // Set before prepare: the first sample already has the new gain.
    auto snapped = makeGraphProcessor ({ { "output_gain", -6.0f }, { "mix", 0.0f }, { "reverb_on", 0.0f } });
    EXPECT_NEAR (render (*snapped, ones, 480).getSample (0, 0), minus6, 1.0e-6f);

    auto gliding = makeGraphProcessor ({ { "mix", 0.0f }, { "reverb_on", 0.0f } });
    setPlainValue (*gliding, "output_gain", -6.0f);
    const auto output = render (*gliding, ones, 480);
    // The gain moves before it is applied, so sample n has made n + 1 steps. The way from 1 to
    // 0.501187 is -0.498813 long: sample 0 has done 0.002081 of it and reads 0.998962, and sample
    // 479 has done 0.632121 and reads 0.684690.
    EXPECT_NEAR (output.getSample (0, 0), 1.0f + (minus6 - 1.0f) * (1.0f - std::exp (-1.0f / 480.0f)),
                 1.0e-6f);
    // 63 % of the way after 10 ms.
    EXPECT_NEAR (output.getSample (0, 479), 1.0f + (minus6 - 1.0f) * (1.0f - std::exp (-1.0f)), 1.0e-4f);
}

// Parallel routing must be a plain weighted sum of what each engine gives alone. At blend 70 the
// weights are cos(0.3 × π/2) = 0.891007 for the reverb and sin(0.3 × π/2) = 0.453990 for the
// delay.
TEST (SignalGraphRouting, ParallelBlendWeighsTheSingleEngineRenders)
{
    const auto input = makeSine (2, 24000, 48000.0, 220.0, 0.5f);
    auto renderWith = [&input] (bool reverbOn, bool delayOn)
    {
        // A new processor for each render, so no tail or engine state from one render reaches the
        // next.
        auto processor = makeGraphProcessor ({ { "mix", mixFullyWet },
                                               { "blend", 70.0f },
                                               { "routing", 0.0f },
                                               { "reverb_on", reverbOn ? 1.0f : 0.0f },
                                               { "delay_on", delayOn ? 1.0f : 0.0f },
                                               { "dly_time", 50.0f },
                                               { "rev_mode", linearReverbMode } });
        return render (*processor, input, 512);
    };

    // Blend stays at 70 in the single renders as well. The sum below fits only if an engine
    // running alone is heard at full level, without its blend weight.
    const auto reverbOnly = renderWith (true, false);
    const auto delayOnly = renderWith (false, true);
    const auto both = renderWith (true, true);
    EXPECT_LT (maxDeviation (both, 0.891007f, &reverbOnly, 0.453990f, &delayOnly), 1.0e-5f);
}

// In a chain the first engine is both heard and fed to the second, so the output is g1 × E1(input)
// + g2 × E2(E1(input)). The feed has to be at full level: scaled by g1, it would make the second
// term too small.
TEST (SignalGraphRouting, SerialRoutingsFeedOneEngineIntoTheOther)
{
    struct Case
    {
        float routing;
        bool reverbFirst;
    };
    const auto input = makeSine (2, 24000, 48000.0, 220.0, 0.5f);
    // Takes its input as an argument, unlike the parallel test, because the second stage is fed
    // with the output of the first.
    auto renderWith = [] (const juce::AudioBuffer<float>& in, float routing, bool reverbOn, bool delayOn)
    {
        auto processor = makeGraphProcessor ({ { "mix", mixFullyWet },
                                               { "blend", 70.0f },
                                               { "routing", routing },
                                               { "reverb_on", reverbOn ? 1.0f : 0.0f },
                                               { "delay_on", delayOn ? 1.0f : 0.0f },
                                               { "dly_time", 50.0f },
                                               { "rev_mode", linearReverbMode } });
        return render (*processor, in, 512);
    };

    for (const auto& c : { Case{ 1.0f, false }, Case{ 2.0f, true } })
    {
        SCOPED_TRACE (c.reverbFirst ? "Reverb > Delay" : "Delay > Reverb");
        // The chain rebuilt from single-engine renders: E1(input), then E2(E1(input)).
        const auto first = renderWith (input, 0.0f, c.reverbFirst, !c.reverbFirst);
        // Swapping the two flags switches on the engine that was off in the first render. Routing
        // 0 keeps both stages plain single-engine renders.
        const auto second = renderWith (first, 0.0f, !c.reverbFirst, c.reverbFirst);
        // The blend weight belongs to the engine, not to its place in the chain: the reverb has
        // 0.891007 whether it comes first or second.
        const float g1 = c.reverbFirst ? 0.891007f : 0.453990f;
        const float g2 = c.reverbFirst ? 0.453990f : 0.891007f;

        const auto serial = renderWith (input, c.routing, true, true);
        EXPECT_LT (maxDeviation (serial, g1, &first, g2, &second), 1.0e-4f);
    }
}

// With one engine off, a chain must neither mute the other engine nor lower it by its blend
// weight. With both off, nothing but the dry rest may remain, as in parallel.
TEST (SignalGraphRouting, SerialRoutingsFollowTheFaderLawWithOneEngineOff)
{
    struct Case
    {
        float routing;
        bool reverbOn, delayOn;
    };
    const Case cases[] = { { 1.0f, true, false }, { 1.0f, false, true },  { 2.0f, true, false },
                           { 2.0f, false, true }, { 1.0f, false, false }, { 2.0f, false, false } };
    const auto input = makeSine (2, 12000, 48000.0, 220.0, 0.5f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message()
                      << "routing " << c.routing << " reverb " << c.reverbOn << " delay " << c.delayOn);
        auto renderWith = [&] (float routing)
        {
            auto processor = makeGraphProcessor ({ { "mix", mixFullyWet },
                                                   { "routing", routing },
                                                   { "reverb_on", c.reverbOn ? 1.0f : 0.0f },
                                                   { "delay_on", c.delayOn ? 1.0f : 0.0f } });
            return render (*processor, input, 512);
        };
        // The engine that is on is heard alone, exactly as in "Parallel".
        const auto parallel = renderWith (0.0f);
        const auto serial = renderWith (c.routing);
        // Both renders use the same engine settings and start fresh, so the results can be
        // compared for equality without a tolerance.
        EXPECT_EQ (maxDeviation (serial, 1.0f, &parallel), 0.0f);
    }
}

namespace
{
/** Constant 1 in, pass-through reverb, delay off, fully wet: the output less the dry part that
    the fully wet mix still leaks (cos of the float π/2, -4.4e-8) is the graph's wet gain. */
struct WetGainProbe
{
    explicit WetGainProbe (double sampleRate, int blockSize = 64)
        : processor (makeGraphProcessor (
              { { "mix", mixFullyWet }, { "reverb_on", 1.0f }, { "delay_on", 0.0f } }, sampleRate, blockSize))
        , blockSize (blockSize)
    {
        processor->getImpl().reverbStandIn = &passThrough;
    }

    // Goes on from the state the previous call left, so a test can change a parameter between two
    // calls and follow one continuous curve. The mix must stay as it is, because a single dry
    // gain, read after the render, is subtracted from all samples. In silence the output is just
    // that dry gain, so the difference is exactly 0.
    std::vector<float> run (int numSamples)
    {
        const auto output = render (*processor, constantBuffer (numSamples, 1.0f, 1.0f), blockSize);
        const float dryLeak = processor->getImpl().dryGain.current;
        std::vector<float> gain;
        for (int i = 0; i < numSamples; ++i)
            gain.push_back (output.getSample (0, i) - dryLeak);
        return gain;
    }

    std::unique_ptr<TalvexProcessor> processor;
    PassThroughEngine passThrough;
    int blockSize;
};

// Compares with exact zero, so a gain that is only very small does not count as silence. Returns
// the size of the vector if there is no zero.
int firstSilentIndex (const std::vector<float>& gain)
{
    return (int)(std::find (gain.begin(), gain.end(), 0.0f) - gain.begin());
}
} // namespace

// The routing may switch only while the wet signal is silent, otherwise the jump between two
// chains would be heard. The curve is followed through all of it: down, hold, switch, up.
TEST (SignalGraphRouting, RoutingChangeFadesOutLinearlyHoldsAndFadesIn)
{
    struct Case
    {
        double sampleRate;
        int fadeSamples;
    };
    // The fade lasts 15 ms: 720 samples at 48 kHz and 5760 at 384 kHz. At 8 kHz that is 120
    // samples; the entry of 121 with a tolerance of 1 accepts 120 to 122.
    const Case cases[] = { { 48000.0, 720 }, { 8000.0, 121 }, { 384000.0, 5760 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz");
        WetGainProbe probe (c.sampleRate);
        setPlainValue (*probe.processor, "routing", 1.0f);
        // Four fade lengths hold the fade out, the wait for the next sub-block and the whole fade
        // in. At 48 kHz the last index read is 768 + 721 = 1489 of 2880.
        const auto gain = probe.run (4 * c.fadeSamples);

        const int silentAt = firstSilentIndex (gain);
        EXPECT_NEAR (silentAt + 1, c.fadeSamples, 1) << "steps to silence";
        EXPECT_NEAR (gain[(size_t)c.fadeSamples / 2], 0.5f, 0.01f);

        // Silent to the end of that sub-block; the new routing starts with the next one.
        const int nextSubBlock = (silentAt / probe.blockSize + 1) * probe.blockSize;
        for (int i = silentAt; i < nextSubBlock; ++i)
            ASSERT_EQ (gain[(size_t)i], 0.0f) << "sample " << i;
        EXPECT_EQ (probe.processor->getImpl().currentRouting, 1);
        EXPECT_GT (gain[(size_t)nextSubBlock], 0.0f);
        EXPECT_NEAR (gain[(size_t)nextSubBlock + c.fadeSamples / 2], 0.5f, 0.01f);
        EXPECT_NEAR (gain[(size_t)nextSubBlock + c.fadeSamples + 1], 1.0f, 1.0e-6f);
    }
}

// Going back to the routing still in use needs no switch, so the fade has no reason to reach zero.
// It must turn round where it is, without a jump to either end.
TEST (SignalGraphRouting, ChangeBackMidFadeTurnsRoundWithoutReachingSilence)
{
    WetGainProbe probe (48000.0);
    setPlainValue (*probe.processor, "routing", 2.0f);
    // 320 samples are five whole blocks of 64, so the change back arrives at a block boundary with
    // 320 of 720 steps done and the gain at 0.5556.
    const auto out = probe.run (320);
    setPlainValue (*probe.processor, "routing", 0.0f);
    const auto back = probe.run (720);

    // Down for 320 samples, then straight back up at the same rate, never touching 0.
    EXPECT_NEAR (out.back(), 1.0f - 320.0f / 720.0f, 1.0e-4f);
    // The first sample after the turn is already one step up, 1 - 319 / 720 = 0.5569, and sample
    // 319 has made up all 320 steps.
    EXPECT_NEAR (back[0], 1.0f - 319.0f / 720.0f, 1.0e-4f);
    EXPECT_NEAR (back[159], 1.0f - 160.0f / 720.0f, 1.0e-4f);
    EXPECT_NEAR (back[319], 1.0f, 1.0e-4f);
    EXPECT_GT (*std::min_element (back.begin(), back.end()), 0.5f);
    EXPECT_EQ (back.back(), 1.0f);
    EXPECT_EQ (probe.processor->getImpl().currentRouting, 0);
}

TEST (SignalGraphFaders, SwitchingAnEngineOffDecaysExponentiallyThenStopsIt)
{
    WetGainProbe probe (48000.0);
    setPlainValue (*probe.processor, "reverb_on", 0.0f);
    // 9600 samples are 200 ms, enough to pass the point where the fader snaps to zero.
    const auto gain = probe.run (9600);

    for (int t : { 0, 240, 480, 960, 2400 })
        EXPECT_NEAR (gain[(size_t)t], std::exp (-(t + 1) / 480.0f), 1.0e-4f) << "sample " << t;

    // Past the snap threshold (about 160 ms) the engine is no longer run at all.
    EXPECT_FALSE (probe.processor->getImpl().reverbFader.engineActive);
    const int callsWhenStopped = probe.passThrough.calls;
    probe.run (1024);
    EXPECT_EQ (probe.passThrough.calls, callsWhenStopped);
    EXPECT_EQ (probe.run (64).back(), 0.0f);
}

// An engine that is no longer run keeps its delay memory as it was. Unless that is cleared before
// the restart, the old repeats would come back.
TEST (SignalGraphFaders, EngineSwitchedOnAgainAfterItsStopBringsNoOldEchoes)
{
    auto renderTail = [] (bool switchOffAndOn)
    {
        auto processor = makeGraphProcessor ({ { "reverb_on", 0 },
                                               { "delay_on", 1 },
                                               { "mix", mixFullyWet },
                                               { "dly_mode", 3 },
                                               { "dly_sync", 0 },
                                               { "dly_time", 100 },
                                               { "dly_feedback", 90 } });
        // Fills the delay line before the switch, so there are repeats that could return.
        render (*processor, impulseBuffer (2400), 480);
        if (switchOffAndOn)
        {
            setPlainValue (*processor, "delay_on", 0);
            // 14400 samples are 300 ms, longer than the fader needs to stop the engine. The other
            // branch renders the same length, so both cases are measured at the same time after
            // the impulse.
            render (*processor, constantBuffer (14400, 0, 0), 480);
            EXPECT_FALSE (processor->getImpl().delayFader.engineActive);
            setPlainValue (*processor, "delay_on", 1);
        }
        else
        {
            render (*processor, constantBuffer (14400, 0, 0), 480);
        }
        return render (*processor, constantBuffer (48000, 0, 0), 480).getMagnitude (0, 48000);
    };

    // Left on, the repeats of the impulse go on; switched off until it stopped and on again, the
    // delay starts from silence.
    EXPECT_GT (renderTail (false), 0.05f);
    EXPECT_LT (renderTail (true), 1.0e-6f);
}

// Width scales side = (L - R) / 2 and leaves mid = (L + R) / 2 alone, in the wet path only. At 200
// with input 1 and 0.5, the left output is 0.707107 × 1 + 0.707107 × 1.25 = 1.590991; the dry term
// keeps the original 1.
TEST (SignalGraphWidth, WidthScalesTheWetSidePartOnly)
{
    struct Case
    {
        float widthPercent, inLeft, inRight, wetLeft, wetRight;
    };
    const Case cases[] = {
        { 0.0f, 1.0f, -1.0f, 0.0f, 0.0f },
        { 100.0f, 1.0f, 0.5f, 1.0f, 0.5f },
        { 200.0f, 1.0f, 0.5f, 1.25f, 0.25f }, // mid 0.75 unchanged, side 0.25 doubled
        { 200.0f, 1.0f, -1.0f, 2.0f, -2.0f },
    };
    const float dry = 0.707107f, wet = 0.707107f; // mix 50

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message()
                      << "width " << c.widthPercent << " in " << c.inLeft << ", " << c.inRight);
        auto processor = makeGraphProcessor (
            { { "mix", 50.0f }, { "width", c.widthPercent }, { "reverb_on", 1.0f }, { "delay_on", 0.0f } });
        PassThroughEngine passThrough;
        processor->getImpl().reverbStandIn = &passThrough;

        const auto output = render (*processor, constantBuffer (256, c.inLeft, c.inRight), 256);
        EXPECT_NEAR (output.getSample (0, 255), dry * c.inLeft + wet * c.wetLeft, 1.0e-6f);
        EXPECT_NEAR (output.getSample (1, 255), dry * c.inRight + wet * c.wetRight, 1.0e-6f);
    }
}

namespace
{
/** An engine that returns only faulty samples: denormal-small, infinite and NaN. */
struct FaultyEngine : TalvexProcessor::Impl::EngineStandIn
{
    void process (float* left, float* right, int n) noexcept override
    {
        const float faults[] = { 1.0e-21f, std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(), -1.0e-30f };
        for (int i = 0; i < n; ++i)
        {
            left[i] = faults[i % 5];
            // Shifted by two places, so the channels are faulty in different ways at the same
            // sample: at i = 0 the left gets 1.0e-21 and the right minus infinity.
            right[i] = faults[(i + 2) % 5];
        }
    }
};
} // namespace

// A faulty wet sample must count as zero, so the output has to equal a render with both engines
// off, bit for bit. One infinity or NaN getting through would spoil the sum with the dry signal.
TEST (SignalGraphCleanUp, FaultyWetSamplesGiveZeroInOutputAndLevelHistory)
{
    const auto input = makeSine (2, 4800, 48000.0, 440.0, 0.5f);
    auto dryOnly = makeGraphProcessor ({ { "mix", 50.0f }, { "reverb_on", 0.0f }, { "delay_on", 0.0f } });
    const auto expected = render (*dryOnly, input, 480);

    struct Case
    {
        float routing;
        bool faultyReverb, faultyDelay;
    };
    // In the two serial rows the engine that is on is the second of the chain; the parallel row
    // has both engines faulty.
    for (const auto& c : { Case{ 0.0f, true, true }, Case{ 1.0f, true, false }, Case{ 2.0f, false, true } })
    {
        SCOPED_TRACE (testing::Message() << "routing " << c.routing);
        auto processor = makeGraphProcessor ({ { "mix", 50.0f },
                                               { "routing", c.routing },
                                               { "reverb_on", c.faultyReverb ? 1.0f : 0.0f },
                                               { "delay_on", c.faultyDelay ? 1.0f : 0.0f },
                                               { "duck_amount", 100.0f } });
        FaultyEngine faulty;
        processor->getImpl().reverbStandIn = &faulty;
        processor->getImpl().delayStandIn = &faulty;

        const auto output = render (*processor, input, 480);
        EXPECT_EQ (maxDeviation (output, 1.0f, &expected), 0.0f);

        // Checked apart from the output, where a value like 1.0e-21 disappears when added to a dry
        // sample of ordinary size. The 4800 samples give ten values, one for every 480.
        const auto levels = drainLevelFifo (*processor);
        ASSERT_EQ (levels.size(), 10u);
        for (float level : levels)
            EXPECT_EQ (level, 0.0f);
    }
}
