#include "tests/core/SignalGraphSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace talvex::test;

namespace
{
void setAllPeaks (TalvexProcessor::MeterValues& meters, float value)
{
    for (auto* m : { &meters.inputLeft, &meters.inputRight, &meters.outputLeft, &meters.outputRight })
        m->store (value);
}
} // namespace

// The decay has to depend on elapsed samples, not on the number of calls. The factor for n samples
// is exp(-23 n / rate), and such factors multiply: 30 calls of 480 samples, 225 of 64 or a single
// one of 14400 all end at exp(-6.9), about 0.001 or -60 dB.
TEST (SignalGraphMeters, PeaksFallBy60DecibelsInPointThreeSecondsWhateverTheBlockLength)
{
    auto processor = makeGraphProcessor ({});
    auto& impl = processor->getImpl();

    for (int blockSize : { 480, 14400, 64 })
    {
        SCOPED_TRACE (testing::Message() << "blocks of " << blockSize);
        TalvexProcessor::MeterValues meters;
        setAllPeaks (meters, 1.0f);
        for (int done = 0; done < 14400; done += blockSize)
            impl.updateMeters (meters, BlockPeaks{}, std::min (blockSize, 14400 - done), true);
        EXPECT_NEAR (meters.inputLeft.load(), std::exp (-6.9f), 2.0e-5f);
        EXPECT_EQ (meters.outputRight.load(), meters.inputLeft.load());
    }

    // One 10 ms block: 2.0 dB lower; after a new prepare at twice the rate the same 480 samples
    // are 5 ms, 1.0 dB.
    for (const double rate : { 48000.0, 96000.0 })
    {
        // The decay rate comes from the last prepare. The meters are local, so preparing again
        // cannot disturb the value under test, and each pass starts from 1.0.
        processor->prepareToPlay (rate, 512);
        TalvexProcessor::MeterValues meters;
        setAllPeaks (meters, 1.0f);
        impl.updateMeters (meters, BlockPeaks{}, 480, true);
        EXPECT_NEAR (20.0f * std::log10 (meters.inputRight.load()), -2.0f * 48000.0 / rate, 0.01f) << rate;
    }
}

TEST (SignalGraphMeters, NewPeaksFloorAndNonFinitePeaks)
{
    auto processor = makeGraphProcessor ({});
    auto& impl = processor->getImpl();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float k = std::exp (-0.23f); // one 10 ms block

    TalvexProcessor::MeterValues meters;
    setAllPeaks (meters, 0.5f);
    // The four peaks are given in the order input left, input right, output left, output right.
    // The three that don't win must still decay by k, from 0.5 to about 0.397; a bad peak must
    // neither freeze the meter nor stick in it.
    impl.updateMeters (meters, BlockPeaks{ 0.9f, 0.1f, nan, inf }, 480, true);
    EXPECT_FLOAT_EQ (meters.inputLeft.load(), 0.9f);       // a higher peak takes over
    EXPECT_FLOAT_EQ (meters.inputRight.load(), 0.5f * k);  // a lower one leaves the decay
    EXPECT_FLOAT_EQ (meters.outputLeft.load(), 0.5f * k);  // NaN is ignored
    EXPECT_FLOAT_EQ (meters.outputRight.load(), 0.5f * k); // so is infinity

    // Below 1e-6 after decay reads exactly 0.
    setAllPeaks (meters, 1.1e-6f);
    // The start lies above the floor and only the decayed value, 1.1e-6 × 0.795 = 8.7e-7, lies
    // below it, so the floor is seen to apply after the decay.
    impl.updateMeters (meters, BlockPeaks{}, 480, true);
    EXPECT_EQ (meters.inputLeft.load(), 0.0f);
}

TEST (SignalGraphMeters, OneRmsValuePerTenMillisecondsReachesTheLevelFifo)
{
    struct Case
    {
        bool reverbOn;
        float expectedRms;
    };
    // With both engines off the history must read 0 although the input stands at 0.5, and it must
    // still receive a value for every window: silence advances it like sound.
    for (const auto& c : { Case{ true, 0.5f }, Case{ false, 0.0f } })
    {
        SCOPED_TRACE (c.reverbOn ? "pass-through reverb" : "both engines off");
        auto processor = makeGraphProcessor (
            { { "mix", 100.0f }, { "reverb_on", c.reverbOn ? 1.0f : 0.0f }, { "delay_on", 0.0f } }, 48000.0,
            256);
        PassThroughEngine passThrough;
        processor->getImpl().reverbStandIn = &passThrough;

        // 10 blocks of 256 samples: values after 480, 960, 1440, 1920 and 2400 samples.
        std::vector<int> blocksWithValue;
        std::vector<float> values;
        for (int block = 0; block < 10; ++block)
        {
            // The channels have opposite signs, so averaging them before squaring would give 0;
            // squaring first gives 0.5. Windows run across blocks: the first 480 samples end
            // inside block 1, which covers samples 256 to 511.
            render (*processor, constantBuffer (256, 0.5f, -0.5f), 256);
            const auto drained = drainLevelFifo (*processor);
            if (!drained.empty())
                blocksWithValue.push_back (block);
            values.insert (values.end(), drained.begin(), drained.end());
        }
        EXPECT_EQ (blocksWithValue, (std::vector<int>{ 1, 3, 5, 7, 9 }));
        ASSERT_EQ (values.size(), 5u);
        for (float v : values)
            EXPECT_NEAR (v, c.expectedRms, 1.0e-6f);
    }
}

TEST (SignalGraphMeters, LongBlockKeepsTheNewestRmsValueInTheLastHistorySlot)
{
    auto processor = makeGraphProcessor ({ { "mix", 100.0f }, { "reverb_on", 1.0f }, { "delay_on", 0.0f } },
                                         48000.0, 8192);
    PassThroughEngine passThrough;
    processor->getImpl().reverbStandIn = &passThrough;

    // 3 s in one host block: 300 windows of 480 samples, window w at level (w + 1) / 1000.
    juce::AudioBuffer<float> input (2, 300 * 480);
    for (int i = 0; i < input.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            input.setSample (ch, i, (float)(i / 480 + 1) * 0.001f);
    // Nothing is drained until all 300 windows are through, so the 256 slots must overflow. The
    // host block is also far longer than the 8192 samples announced to prepare.
    render (*processor, input, input.getNumSamples());

    const auto values = drainLevelFifo (*processor);
    // Slots 0 to 254 keep windows 0 to 254, so slot 254 reads 255 / 1000. Draining earlier would
    // free slots and hide the overflow.
    ASSERT_EQ (values.size(), 256u);
    EXPECT_NEAR (values[254], 0.255f, 1.0e-6f);
    EXPECT_NEAR (values[255], 0.300f, 1.0e-6f); // windows 256 … 299 overwrote the last slot in turn
}

TEST (SignalGraphMeters, GainReductionMeterShowsTheDuckerAndZeroInBypass)
{
    struct Case
    {
        float amount, keyLevel, expectedDb;
    };
    const Case cases[] = { { 100.0f, 1.0f, -24.0f },
                           { 100.0f, 0.1f, -12.0f },
                           { 100.0f, 0.01f, 0.0f },
                           { 50.0f, 1.0f, -12.0f },
                           { 0.0f, 1.0f, 0.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "duck " << c.amount << ", key " << c.keyLevel);
        auto processor = makeGraphProcessor ({ { "mix", 100.0f },
                                               { "reverb_on", 1.0f },
                                               { "delay_on", 0.0f },
                                               { "duck_amount", c.amount },
                                               { "duck_shape", 50.0f } });
        PassThroughEngine passThrough;
        processor->getImpl().reverbStandIn = &passThrough;

        // One second of constant key lets the ducker settle, so the last sample and the meter both
        // show the final reduction. With the pass-through engine the wet signal equals the key: at
        // key 0.1 and -12 dB the output is 0.1 × 0.251 = 0.025.
        const auto output = render (*processor, constantBuffer (48000, c.keyLevel, c.keyLevel), 512);
        EXPECT_NEAR (processor->meters.gainReductionDb.load(), c.expectedDb, 0.01f);
        EXPECT_EQ (processor->meters.gainReductionDb.load(),
                   processor->getImpl().ducker.getGainReductionDb());
        // The wet signal carries the reduction; the key is the dry signal.
        EXPECT_NEAR (output.getSample (0, 47999), c.keyLevel * std::pow (10.0f, c.expectedDb / 20.0f),
                     1.0e-4f);

        // Bypass runs right after a block that left up to -24 dB on the meter, so the 0 shows that
        // bypass clears it.
        auto bypassed = constantBuffer (512, c.keyLevel, c.keyLevel);
        juce::MidiBuffer midi;
        processor->processBlockBypassed (bypassed, midi);
        EXPECT_EQ (processor->meters.gainReductionDb.load(), 0.0f);
    }
}

TEST (SignalGraphMeters, InputMetersShowTheLevelAfterTheInputGain)
{
    auto processor =
        makeGraphProcessor ({ { "input_gain", 6.0f }, { "mix", 0.0f }, { "output_gain", -12.0f } });
    render (*processor, constantBuffer (512, 0.25f, -0.125f), 512);
    // 0.25 raised by 6 dB is 0.499 and the input meter must stay there; the output gain then takes
    // the output meter to 0.125. On the right the input is negative, so the meter must take its
    // magnitude.
    EXPECT_NEAR (processor->meters.inputLeft.load(), 0.25f * std::pow (10.0f, 0.3f), 1.0e-5f);
    EXPECT_NEAR (processor->meters.inputRight.load(), 0.125f * std::pow (10.0f, 0.3f), 1.0e-5f);
    EXPECT_NEAR (processor->meters.outputLeft.load(), 0.25f * std::pow (10.0f, -0.3f), 1.0e-5f);
}
