#include "tests/core/SignalGraphSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace talvex::test;

namespace
{
constexpr float nanValue = std::numeric_limits<float>::quiet_NaN();
constexpr float infValue = std::numeric_limits<float>::infinity();

// Note value indexes in "dly_div" / "rev_predelay_div" order.
constexpr float note1_64 = 0, note1_64T = 2, note1_8 = 9, note1_8D = 10, note1_4 = 12, note1_1D = 19;

struct TestPlayHead : juce::AudioPlayHead
{
    std::optional<double> bpm;

    // A position is returned even without a tempo, so the empty case tests a host that answers but
    // names no tempo, not a host without a position.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm.has_value())
            info.setBpm (*bpm);
        return info;
    }
};

void storeRaw (TalvexProcessor& processor, const char* id, float raw)
{
    // Writes into the atomic the processor reads, without the conversion and clamping that setting
    // the parameter would bring; only so can NaN or 1e9 arrive. The id must be one the parameter
    // tree knows, since the returned pointer is used unchecked.
    processor.apvts.getRawParameterValue (id)->store (raw);
}

/** One block through the processor with the play head reporting the given tempo (none: no tempo). */
void processOneBlock (TalvexProcessor& processor, std::optional<double> hostBpm)
{
    TestPlayHead playHead;
    playHead.bpm = hostBpm;
    processor.setPlayHead (&playHead);
    auto buffer = constantBuffer (256, 0.0f, 0.0f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    // The processor holds only a pointer to the play head, which is a local here, so it must be
    // detached before this function returns.
    processor.setPlayHead (nullptr);
}
} // namespace

TEST (SignalGraphSettings, ChoicesAreRoundedAndClampedAndNonFiniteValuesTakeTheirDefault)
{
    struct Case
    {
        const char* id;
        float raw;
        int expectedRouting;
        float expectedDryGain;
        bool expectedReverbOn;
    };
    // The dry gain at a mix of 35 %: cos(0.35 × π/2) = 0.85264. Rows that leave the mix alone
    // expect it, and so does the NaN mix, as 35 is the default. A mix of 250 is clamped to 100,
    // where the cosine comes to 0.
    const float dryAt35 = 0.852640f;
    const Case cases[] = {
        { "routing", 1.6f, 2, dryAt35, true },
        { "routing", -3.0f, 0, dryAt35, true },
        { "routing", 7.0f, 2, dryAt35, true },
        { "routing", 0.5f, 1, dryAt35, true }, // halves away from zero
        { "routing", nanValue, 0, dryAt35, true },
        { "mix", nanValue, 0, dryAt35, true },
        { "mix", 250.0f, 0, 0.0f, true },
        { "reverb_on", nanValue, 0, dryAt35, false },
        { "reverb_on", 0.49f, 0, dryAt35, false },
        { "reverb_on", 0.5f, 0, dryAt35, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.id << " = " << c.raw);
        auto processor = makeGraphProcessor ({});
        storeRaw (*processor, c.id, c.raw);
        auto& impl = processor->getImpl();
        // Only the targets are compared. No audio runs, so the smoothers have not moved and their
        // current values would still show the state from prepare.
        impl.updateParameters();
        EXPECT_EQ (impl.targetRouting, c.expectedRouting);
        EXPECT_NEAR (impl.dryGain.target, c.expectedDryGain, 1.0e-6f);
        // A switch counts as on from 0.5 upwards, and NaN reads as off.
        EXPECT_EQ (impl.reverbFader.target, c.expectedReverbOn ? 1.0f : 0.0f);
    }

    struct ModeCase
    {
        float raw;
        int reverbMode, delayMode;
    };
    auto processor = makeGraphProcessor ({});
    // The two mode lists differ in length: the last reverb mode is 28, the last delay mode 32, so
    // a raw 40 ends at 28 and 32. -0.6 rounds to -1 and is then clamped to 0. Infinity takes the
    // default, 0, and not the top of the range.
    for (const auto& c : { ModeCase{ 28.4f, 28, 28 }, ModeCase{ 40.0f, 28, 32 }, ModeCase{ -0.6f, 0, 0 },
                           ModeCase{ infValue, 0, 0 } })
    {
        storeRaw (*processor, "rev_mode", c.raw);
        storeRaw (*processor, "dly_mode", c.raw);
        processor->getImpl().updateEngines (120.0);
        EXPECT_EQ (processor->getImpl().reverbParameters.mode, c.reverbMode) << "raw " << c.raw;
        EXPECT_EQ (processor->getImpl().delayParameters.mode, c.delayMode) << "raw " << c.raw;
    }
}

TEST (SignalGraphSettings, EngineRecordsAreClampedAndRepaired)
{
    using Impl = TalvexProcessor::Impl;
    struct Case
    {
        const char* id;
        // Reads the one record field the row is about. The lambdas capture nothing, so they
        // convert to plain function pointers and the table can stay const data.
        float (*field) (const Impl&);
        float whenNaN, whenHuge, whenTiny;
    };
    const Case cases[] = {
        { "rev_time", [] (const Impl& g) { return g.reverbParameters.timeSeconds; }, 2.5f, 75.0f, 0.2f },
        { "rev_predelay", [] (const Impl& g) { return g.reverbParameters.preDelayMs; }, 20.0f, 500.0f, 0.0f },
        { "rev_lowcolor", [] (const Impl& g) { return g.reverbParameters.lowColor; }, 0.0f, 1.0f, -1.0f },
        { "rev_depth", [] (const Impl& g) { return g.reverbParameters.depth; }, 0.5f, 1.0f, 0.0f },
        { "dly_time", [] (const Impl& g) { return g.delayParameters.timeMs; }, 375.0f, 2000.0f, 1.0f },
        { "dly_feedback", [] (const Impl& g) { return g.delayParameters.feedback; }, 0.35f, 1.1f, 0.0f },
        { "dly_lowcut", [] (const Impl& g) { return g.delayParameters.lowCutHz; }, 80.0f, 2000.0f, 20.0f },
        { "dly_highcut", [] (const Impl& g) { return g.delayParameters.highCutHz; }, 12000.0f, 20000.0f,
          1000.0f },
    };

    // Sync is off so that the delay time comes from "dly_time"; when synced it would follow the
    // tempo and the "dly_time" row would test nothing.
    auto processor = makeGraphProcessor ({ { "dly_sync", 0 } });
    auto& impl = processor->getImpl();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // NaN falls back to the default, while huge finite values go to the nearer end of the
        // range. The processor is shared by all rows: each write replaces the last one, and each
        // row reads only its own field.
        const std::pair<float, float> rawAndExpected[] = { { nanValue, c.whenNaN },
                                                           { 1.0e9f, c.whenHuge },
                                                           { -1.0e9f, c.whenTiny } };
        for (const auto& [raw, expected] : rawAndExpected)
        {
            storeRaw (*processor, c.id, raw);
            impl.updateEngines (120.0);
            EXPECT_FLOAT_EQ (c.field (impl), expected) << "raw " << raw;
        }
    }
}

TEST (SignalGraphTempo, SyncedTimesFollowHostOrManualTempo)
{
    struct Case
    {
        const char* what;
        float sync; // 0 Free, 1 Host, 2 BPM
        float division;
        std::optional<double> hostBpm;
        float manualBpm;
        float expectedDelayMs;
    };
    // A quarter note lasts 60000 / bpm ms. 1/64T at 300 is 200 / 16 × 2/3 = 8.33 ms. Tempos are
    // held within 20 to 999 first, so host 10 gives 3000 / 16 = 187.5 ms. The finished time is
    // clamped last: 1/1D at 60 is 6000 ms and becomes 2000. In the first two manual rows the host
    // reports another tempo, which must not be used.
    const Case cases[] = {
        { "host 120, 1/8D", 1, note1_8D, 120.0, 120, 375.0f },
        { "manual 100, 1/4", 2, note1_4, 120.0, 100, 600.0f },
        { "manual 300, 1/64T", 2, note1_64T, 120.0, 300, 8.333333f },
        { "manual NaN reads 120, 1/4", 2, note1_4, 120.0, nanValue, 500.0f },
        { "host 10 reads as 20, 1/64", 1, note1_64, 10.0, 120, 187.5f },
        { "host 1200 reads as 999, 1/4", 1, note1_4, 1200.0, 120, 60.06006f },
        { "host 60, 1/1D clamps to 2000", 1, note1_1D, 60.0, 120, 2000.0f },
        { "no host tempo: 120, 1/4", 1, note1_4, std::nullopt, 120, 500.0f },
        { "free ignores tempo", 0, note1_4, 60.0, 120, 375.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto processor = makeGraphProcessor ({ { "dly_sync", c.sync }, { "dly_div", c.division } });
        // The manual tempo is stored raw because one row needs NaN to reach the processor.
        storeRaw (*processor, "dly_bpm", c.manualBpm);
        processOneBlock (*processor, c.hostBpm);
        EXPECT_NEAR (processor->getImpl().delayParameters.timeMs, c.expectedDelayMs, 1.0e-3f);
    }
}

TEST (SignalGraphTempo, EchoesLandAtTheSyncedTime)
{
    struct Case
    {
        const char* what;
        float sync, division;
        double hostBpm;
        float manualBpm;
        int expectedSamples;
    };
    const Case cases[] = { { "host 120, 1/8D", 1, note1_8D, 120.0, 120.0f, 18000 },
                           { "manual 100, 1/4", 2, note1_4, 120.0, 100.0f, 28800 } };
    // At 48 kHz the expected positions are 375 ms × 48 = 18000 and 600 ms × 48 = 28800 samples,
    // both within the 36000 rendered. Unlike the test above, this one hears the echo itself and
    // not just the record.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto processor = makeGraphProcessor ({ { "reverb_on", 0 },
                                               { "delay_on", 1 },
                                               { "mix", 100 },
                                               { "dly_mode", 3 }, // "Modern Digital": a clean repeat
                                               { "dly_feedback", 0 },
                                               { "dly_sync", c.sync },
                                               { "dly_div", c.division },
                                               { "dly_bpm", c.manualBpm } });
        TestPlayHead playHead;
        playHead.bpm = c.hostBpm;
        processor->setPlayHead (&playHead);
        // At mix 100 the impulse at the start is all but gone from the output and feedback 0
        // leaves a single repeat, so the largest sample is the echo. The play head stays attached
        // for the whole render, which spans many blocks.
        const auto output = render (*processor, impulseBuffer (36000), 512);
        processor->setPlayHead (nullptr);

        int peakAt = 0;
        for (int i = 0; i < output.getNumSamples(); ++i)
            if (std::abs (output.getSample (0, i)) > std::abs (output.getSample (0, peakAt)))
                peakAt = i;
        EXPECT_NEAR (peakAt, c.expectedSamples, 48); // within 1 ms
        // Keeps a faint residue that happens to peak at the right place from passing as an echo.
        EXPECT_GT (std::abs (output.getSample (0, peakAt)), 0.1f);
    }
}

TEST (SignalGraphTempo, HostTempoZeroKeepsThePreviousOneAndPreDelaySyncClampsAt500)
{
    auto processor = makeGraphProcessor ({ { "dly_sync", 1 },
                                           { "dly_div", note1_4 },
                                           { "rev_predelay_sync", 1 },
                                           { "rev_predelay_div", note1_8 } });
    auto& impl = processor->getImpl();

    // At 90 a quarter lasts 666.67 ms and an eighth half of that, so delay and pre-delay are seen
    // to follow the same tempo with their own divisions.
    processOneBlock (*processor, 90.0);
    EXPECT_NEAR (impl.delayParameters.timeMs, 666.6667f, 1.0e-3f);
    EXPECT_NEAR (impl.reverbParameters.preDelayMs, 333.3333f, 1.0e-3f);

    // A tempo of 0 must be ignored and not clamped: read as 20 it would give 3000 ms, held at
    // 2000, instead of the 666.67 ms from before.
    processOneBlock (*processor, 0.0);
    EXPECT_EQ (processor->hostBpm.load(), 90.0);
    EXPECT_NEAR (impl.delayParameters.timeMs, 666.6667f, 1.0e-3f);

    setPlainValue (*processor, "rev_predelay_div", note1_4);
    processOneBlock (*processor, 60.0);
    EXPECT_FLOAT_EQ (impl.reverbParameters.preDelayMs, 500.0f); // 1000 ms, clamped

    setPlainValue (*processor, "rev_predelay_sync", 0);
    setPlainValue (*processor, "rev_predelay", 120.0f);
    // With sync off the pre-delay returns to its own setting, although the host still reports 60
    // and the division is still a quarter.
    processOneBlock (*processor, 60.0);
    EXPECT_NEAR (impl.reverbParameters.preDelayMs, 120.0f, 1.0e-3f);
}

TEST (SignalGraphTempo, TapTempoSetsTheFreeDelayTime)
{
    // The delay starts synced to the host, where a quarter at 120 would be 500 ms. Reading the
    // tapped time instead shows that tapping also switches the sync to Free.
    auto processor = makeGraphProcessor ({ { "dly_sync", 1 }, { "dly_div", note1_4 } });
    // The intervals are 400, 400, 400 and 500 ms. Averaging all of them would give 425, so the
    // expected 433.33 tells that only the last four taps count.
    for (double tapMs : { 0.0, 400.0, 800.0, 1200.0, 1700.0 })
        processor->tapTempoAt (tapMs);

    processOneBlock (*processor, 120.0);
    // The fifth tap drops the first: (1700 - 400) / 3.
    EXPECT_NEAR (processor->getImpl().delayParameters.timeMs, 433.333f, 0.05f);
}

TEST (SignalGraphPrepare, SubBlockSizeIsBoundedAndSampleRateRepaired)
{
    struct Case
    {
        double sampleRate;
        int announcedBlock;
        double expectedRate;
        int expectedSubBlock;
    };
    // The sub-block is the announced block held within 32 to 8192, whatever the host says. A rate
    // of zero or below is replaced by 48000, and the RMS window must follow the repaired rate: 480
    // samples, not 0.
    const Case cases[] = { { 48000.0, 0, 48000.0, 32 },
                           { 48000.0, 16, 48000.0, 32 },
                           { 0.0, 512, 48000.0, 512 },
                           { -1.0, 1, 48000.0, 32 },
                           { 44100.0, 1000000, 44100.0, 8192 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, block " << c.announcedBlock);
        TalvexProcessor processor;
        processor.prepareToPlay (c.sampleRate, c.announcedBlock);
        auto& impl = processor.getImpl();
        EXPECT_EQ (impl.sampleRate, c.expectedRate);
        EXPECT_EQ (impl.subBlockSize, c.expectedSubBlock);
        // The work buffers hold exactly one sub-block, so no stretch longer than subBlockSize may
        // be processed in one go.
        for (auto* buffer : impl.workBuffers())
            EXPECT_EQ ((int)buffer->size(), c.expectedSubBlock);
        EXPECT_EQ (impl.rmsWindow, (int)(c.expectedRate * 0.01));
    }
}

TEST (SignalGraphBadInput, NoCrashAndFiniteOutputOnBadInputRatesAndBlocks)
{
    struct Case
    {
        const char* what;
        double sampleRate;
        int announcedBlock, hostBlock;
        bool badSamples, badParameters;
    };
    // The last two rows send host blocks longer than a sub-block. Announcing 1 gives sub-blocks of
    // 32, so 100 samples need at least four; announcing 1000000 gives 8192, so 20000 need at least
    // three.
    const Case cases[] = {
        { "NaN and Inf input", 48000.0, 512, 512, true, false },
        { "NaN parameters", 48000.0, 512, 512, false, true },
        { "8 kHz", 8000.0, 64, 64, true, true },
        { "384 kHz", 384000.0, 4096, 4096, true, true },
        { "announced block 1", 48000.0, 1, 100, true, false },
        { "announced block 1000000", 48000.0, 1000000, 20000, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto processor = makeGraphProcessor ({ { "reverb_on", 1 }, { "delay_on", 1 }, { "duck_amount", 50 } },
                                             c.sampleRate, c.announcedBlock);
        // The NaNs are written after prepare, so they meet a running processor whose engines were
        // set up with good values.
        if (c.badParameters)
            for (auto* id : talvex::params::ids)
                storeRaw (*processor, id, nanValue);

        auto input = makeSine (2, 40000, c.sampleRate, 300.0, 0.5f);
        if (c.badSamples)
            for (int i = 0; i < input.getNumSamples(); i += 97)
            {
                input.setSample (0, i, nanValue);
                // The step of 97 is odd, so i is even and odd in turn and both signs of infinity
                // occur. The last i is 39964, which keeps i + 1 inside the 40000 samples.
                input.setSample (1, i + 1, i % 2 == 0 ? infValue : -infValue);
            }

        const auto output = render (*processor, input, c.hostBlock);
        EXPECT_TRUE (allFinite (output));
        // The meters are checked apart from the output because a NaN caught in one could persist
        // from block to block.
        for (float v : { processor->meters.inputLeft.load(), processor->meters.outputRight.load(),
                         processor->meters.gainReductionDb.load() })
            EXPECT_TRUE (std::isfinite (v));
    }
}

TEST (SignalGraphBadInput, NonFiniteInputSamplesBecomeSilenceInTheDryPath)
{
    auto processor = makeGraphProcessor ({ { "mix", 0 }, { "reverb_on", 0 } });
    auto input = constantBuffer (64, 0.25f, 0.25f);
    input.setSample (0, 10, nanValue);
    input.setSample (1, 20, infValue);
    // At mix 0 the dry path has unit gain, so the comparisons below can be exact. Sample 11
    // follows a NaN and must come through untouched: the repair works on single samples and leaves
    // no trace in the next.
    const auto output = render (*processor, input, 64);
    EXPECT_EQ (output.getSample (0, 10), 0.0f);
    EXPECT_EQ (output.getSample (1, 20), 0.0f);
    EXPECT_EQ (output.getSample (0, 11), 0.25f);

    // Bypass leaves the input exactly as it is.
    juce::AudioBuffer<float> bypassed (input);
    juce::MidiBuffer midi;
    processor->processBlockBypassed (bypassed, midi);
    EXPECT_TRUE (std::isnan (bypassed.getSample (0, 10)));
    EXPECT_EQ (bypassed.getSample (1, 20), infValue);
}

namespace
{
/** Stands in for an engine: keeps what it is handed and gives silence back. */
struct RecordingEngine : TalvexProcessor::Impl::EngineStandIn
{
    std::vector<float> left, right;

    void process (float* l, float* r, int n) noexcept override
    {
        // The buffers are processed in place, so the samples must be copied before they are
        // cleared. Blocks are appended, which keeps the record continuous over any number of
        // calls.
        left.insert (left.end(), l, l + n);
        right.insert (right.end(), r, r + n);
        std::fill_n (l, n, 0.0f);
        std::fill_n (r, n, 0.0f);
    }
};
} // namespace

// Each input sample is repaired after the input gain: NaN and infinity become 0, and a finite
// value is held within ±64. The gain decides which samples are held: with it up a sample under
// 64 must be held, with it down one over 64 must pass, so both ends of its range show the order
// of the two steps. The engines hear what the dry path hears.
TEST (SignalGraphBadInput, InputIsHeldWithin64AfterTheInputGainOnTheDryAndTheWetPath)
{
    // Names the formula for the expected value, so that a row states which side of the limit its
    // input falls on.
    enum Outcome
    {
        scaled, // input × gain
        held,   // ±64, with the sign of the input
        zero
    };
    struct Case
    {
        float input;
        Outcome outcome;
    };
    struct GainCase
    {
        float gainDb;
        std::vector<Case> cases;
    };
    // The floats right next to 64. At 0 dB the gain is 1, so they pin the limit to the last bit:
    // the lower one must pass unchanged and the upper one must come out as 64.
    const float below64 = std::nextafter (64.0f, 0.0f), above64 = std::nextafter (64.0f, 100.0f);
    // If the limit came before the gain, 60 at +12 dB would leave as 239 instead of 64, and 100 at
    // -24 dB as 4.0 instead of 6.3. Close to the limit, 16 × 3.981 = 63.7 passes and 16.2 × 3.981
    // = 64.5 is held; 1000 × 0.0631 = 63.1 passes and 1030 × 0.0631 = 65.0 is held.
    const GainCase gainCases[] = {
        // The top, × 3.98: 64 is reached at an input of 16.08.
        { 12.0f,
          { { 16.0f, scaled },
            { 16.2f, held },
            { 60.0f, held },
            { 1.0e30f, held },
            { nanValue, zero },
            { infValue, zero },
            { 0.25f, scaled } } },
        { 0.0f,
          { { below64, scaled },
            { 64.0f, held },
            { above64, held },
            { 1.0e30f, held },
            { std::numeric_limits<float>::max(), held },
            { nanValue, zero },
            { -infValue, zero } } },
        // The bottom, × 0.063: 64 is reached at an input of 1014.
        { -24.0f,
          { { 100.0f, scaled },
            { 1000.0f, scaled },
            { 1030.0f, held },
            { 1.0e30f, held },
            { std::numeric_limits<float>::max(), held },
            { infValue, zero } } },
    };

    for (const auto& g : gainCases)
    {
        SCOPED_TRACE (testing::Message() << "input gain " << g.gainDb << " dB");
        // Dry only in the output (mix 0); the reverb's stand-in shows what the engines hear.
        auto processor = makeGraphProcessor (
            { { "input_gain", g.gainDb }, { "mix", 0.0f }, { "reverb_on", 1.0f }, { "delay_on", 0.0f } });
        auto& graph = processor->getImpl();
        RecordingEngine engine;
        graph.reverbStandIn = &engine;
        // Taken from the graph and not computed again, so that expected values carry the same
        // rounding and can be compared exactly. This relies on the gain being at rest from the
        // first sample.
        const float gain = graph.inputGain.target;

        // Each case on the left, and with the opposite sign on the right.
        const int n = (int)g.cases.size();
        juce::AudioBuffer<float> input (2, n);
        for (int i = 0; i < n; ++i)
        {
            input.setSample (0, i, g.cases[(size_t)i].input);
            input.setSample (1, i, -g.cases[(size_t)i].input);
        }
        // All cases travel in one block of n samples, one case per sample, so index i is the same
        // case in the output and in the recording.
        const auto output = render (*processor, input, n);
        // The processor outlives the engine, which is a local declared after it, so the pointer is
        // cleared while the engine still exists.
        graph.reverbStandIn = nullptr;
        // Has to stop the test on failure, since the loop below indexes the recording up to n. It
        // also shows that the engine was handed each sample once.
        ASSERT_EQ ((int)engine.left.size(), n);

        float peak = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            const auto& c = g.cases[(size_t)i];
            SCOPED_TRACE (testing::Message() << "input " << c.input);
            const float expected = c.outcome == scaled ? c.input * gain
                                   : c.outcome == held ? std::copysign (64.0f, c.input)
                                                       : 0.0f;
            peak = std::max (peak, std::abs (expected));
            EXPECT_EQ (output.getSample (0, i), expected) << "dry, left";
            // For the zero outcomes -expected is -0, which compares equal to 0, so the sign of a
            // zero is not tested.
            EXPECT_EQ (output.getSample (1, i), -expected) << "dry, right";
            EXPECT_EQ (engine.left[(size_t)i], expected) << "wet, left";
            EXPECT_EQ (engine.right[(size_t)i], -expected) << "wet, right";
        }
        // Each gain has at least one held row, so the peak is 64. The input meters must read the
        // repaired samples: infinities and inputs of 1e30 leave no other mark on them.
        EXPECT_EQ (processor->meters.inputLeft.load(), peak);
        EXPECT_EQ (processor->meters.inputRight.load(), peak);
    }
}
