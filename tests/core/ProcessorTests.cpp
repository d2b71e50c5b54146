/*
 * Tests the processor as a host drives it: bus layouts, processing and bypass, tempo, tap tempo,
 * parameter gestures and meters. Most tests build a fresh processor per case, prepare it, run
 * blocks through it and then read the samples or the atomic meter values. Blocks larger than the
 * prepared size and blocks without samples or channels are part of what must work. Other tests
 * count allocations in the audio callbacks, pass values between two threads through the level FIFO
 * and feed in NaN, infinity and huge samples to see that nothing of them lingers.
 */
#include "core/TalvexProcessor.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

using talvex::test::makePreparedProcessor;
using talvex::test::setPlainValue;

namespace
{
/** A play head that reports a fixed tempo, or no tempo at all. */
struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<double> bpm;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        // Without a tempo the position is still reported, only with its tempo left empty, which is
        // a different case from having no play head.
        if (bpm)
            info.setBpm (*bpm);
        return info;
    }
};

// One number stands for four meters: a NaN or an infinity in one of them makes the sum non-finite,
// and with levels that are not negative a sum of 0 means that each one is 0.
float meterSum (TalvexProcessor& p)
{
    return p.meters.inputLeft.load() + p.meters.inputRight.load() + p.meters.outputLeft.load() +
           p.meters.outputRight.load();
}
} // namespace

TEST (Processor, DescribesItselfToTheHost)
{
    TalvexProcessor p;
    EXPECT_EQ (p.getName(), "Talvex");
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 77.5);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_EQ (p.getLatencySamples(), 0);
    // The tempo that holds until a host reports a usable one.
    EXPECT_EQ (p.hostBpm.load(), 120.0);
    EXPECT_EQ (p.currentSlot, 0);
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
}

TEST (Processor, SupportsStereoOutWithStereoOrMonoInOnly)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool supported;
    };
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::mono(), Set::mono(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::create5point1(), Set::stereo(), false },
        { Set::stereo(), Set::create5point1(), false },
        { Set::stereo(), Set::disabled(), false },
    };
    // One processor serves all the cases, because the check only asks about a layout and does not
    // apply it.
    TalvexProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (Processor, BlockBeforePrepareIsSilentAndLeavesMetersAlone)
{
    TalvexProcessor p;
    auto buffer = talvex::test::makeSine (2, 256, 48000.0, 440.0, 0.5f);
    juce::MidiBuffer midi;
    // prepareToPlay has not been called, so the sine in the buffer must be replaced by silence,
    // with nothing metered or pushed to the FIFO.
    p.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
    EXPECT_EQ (meterSum (p), 0.0f);
    EXPECT_EQ (p.levelFifo.writeIndex.load(), 0);
}

namespace
{
/** Takes any bus layout, so that a host's disabled input bus (no input channel) can be tried. */
struct AnyLayoutProcessor : TalvexProcessor
{
    // Lifts the limit to stereo or mono input, which would otherwise make setBusesLayout refuse
    // the disabled bus.
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
};
} // namespace

// What the graph hears and what leaves the block, for each input bus and buffer width, through
// both callbacks: no input channel is silence, a mono input is heard on both sides, and channels
// past the second come back empty.
TEST (Processor, FixesUpChannels)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* name;
        Set inputBus;
        int channels;
        bool silent, rightHearsLeft;
    };
    const Case cases[] = {
        { "stereo in, two channels", Set::stereo(), 2, false, false },
        { "stereo in, four channels", Set::stereo(), 4, false, false },
        { "stereo in, one channel", Set::stereo(), 1, false, true },
        { "mono in, two channels", Set::mono(), 2, false, true },
        { "mono in, one channel", Set::mono(), 1, false, true },
        { "mono in, three channels", Set::mono(), 3, false, true },
        { "no input, two channels", Set::disabled(), 2, true, false },
        { "no input, three channels", Set::disabled(), 3, true, false },
    };
    // Longer than a sub-block, so that the graph walks it in two pieces; the engines are off and
    // the mix all dry, so what is processed comes out unchanged.
    constexpr int subBlock = 256, length = 300;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AnyLayoutProcessor p;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.inputBus);
        layout.outputBuses.add (Set::stereo());
        ASSERT_TRUE (p.setBusesLayout (layout));
        for (auto* id : { "reverb_on", "delay_on", "mix" })
            setPlainValue (p, id, 0.0f);
        // Only 256 samples are announced, while the blocks below hold 300.
        p.prepareToPlay (48000.0, subBlock);

        // A different rising ramp on each channel, so that a copy from the wrong channel or the
        // wrong place shows in the samples and in the input meters.
        juce::AudioBuffer<float> input (c.channels, length);
        // The ramps end at 1, -0.5, 3 and -1 on channels 0 to 3, so no two channels share a peak
        // or a slope.
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < length; ++i)
                input.setSample (ch, i,
                                 (ch % 2 == 0 ? 1.0f : -0.25f) * (float)(ch + 1) * (float)(i + 1) / length);
        // Gives the sample expected on an output channel. With a mono input and three channels,
        // channel 1 reads input channel 0 and channel 2 is silent. The meter check below also asks
        // for channel 1 of one-channel buffers; those cases have rightHearsLeft set, so no missing
        // channel is read.
        auto heard = [&] (int ch, int i)
        {
            if (c.silent || ch >= 2)
                return 0.0f;
            return input.getSample (ch == 1 && c.rightHearsLeft ? 0 : ch, i);
        };

        // The bypassed pass has to come first: bypass lets the meters fall, and the exact peaks
        // checked after this loop must be those of the processed pass.
        for (bool bypassed : { true, false })
        {
            SCOPED_TRACE (bypassed ? "bypassed" : "processed");
            // Both callbacks work in place, so each pass starts from its own copy of the input.
            juce::AudioBuffer<float> buffer (input);
            juce::MidiBuffer midi;
            if (bypassed)
                p.processBlockBypassed (buffer, midi);
            else
                p.processBlock (buffer, midi);
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ (buffer.getSample (ch, i), heard (ch, i))
                        << "channel " << ch << ", sample " << i;
        }

        float peakLeft = 0.0f, peakRight = 0.0f;
        for (int i = 0; i < length; ++i)
        {
            peakLeft = std::max (peakLeft, std::abs (heard (0, i)));
            peakRight = std::max (peakRight, std::abs (heard (1, i)));
        }
        EXPECT_EQ (p.meters.inputLeft.load(), peakLeft);
        EXPECT_EQ (p.meters.inputRight.load(), peakRight);
    }
}

TEST (Processor, StoresOnlyPositiveFiniteHostTempos)
{
    auto p = makePreparedProcessor();
    TestPlayHead head;
    p->setPlayHead (&head);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    struct Step
    {
        juce::Optional<double> reported;
        double expected;
    };
    // The steps share one processor, so each expected value depends on those before it: after 90
    // is stored, 0, -5 and a missing tempo leave 90 in place until 140 replaces it.
    const Step steps[] = { { {}, 120.0 },
                           { 90.0, 90.0 },
                           { 0.0, 90.0 },
                           { -5.0, 90.0 },
                           { {}, 90.0 },
                           { 140.0, 140.0 },
                           { std::numeric_limits<double>::infinity(), 140.0 },
                           { std::numeric_limits<double>::quiet_NaN(), 140.0 } };
    for (const auto& s : steps)
    {
        head.bpm = s.reported;
        buffer.clear();
        p->processBlock (buffer, midi);
        EXPECT_EQ (p->hostBpm.load(), s.expected);
    }
    // The play head is destroyed before the processor, which must not be left pointing at it.
    p->setPlayHead (nullptr);
}

TEST (Processor, BypassPassesAudioAndLetsMetersFall)
{
    auto p = makePreparedProcessor (48000.0, 480);
    juce::MidiBuffer midi;
    auto loud = talvex::test::makeSine (2, 480, 48000.0, 440.0, 1.0f);
    p->processBlock (loud, midi);
    const float before = p->meters.inputLeft.load();
    // The fall below can only be measured from a level clearly above zero.
    ASSERT_GT (before, 0.5f);

    auto original = talvex::test::makeSine (2, 480, 48000.0, 1000.0, 0.3f);
    auto buffer = original;
    p->processBlockBypassed (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 480; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));

    // One 10 ms block falls by e^(-6.9 * 0.01 / 0.3); the gain reduction reads 0 at once.
    EXPECT_NEAR (p->meters.inputLeft.load(), before * std::exp (-6.9f * 0.01f / 0.3f), 1.0e-5f);
    EXPECT_EQ (p->meters.gainReductionDb.load(), 0.0f);

    // These blocks last one second. The exponential fall alone would still leave about 1e-10 of
    // the level, so an exact 0 also requires very small levels to be cut to zero. It shows too
    // that bypassed audio does not feed the meters, since the buffer still holds a sine.
    for (int i = 0; i < 100; ++i)
        p->processBlockBypassed (buffer, midi);
    EXPECT_EQ (meterSum (*p), 0.0f);
}

TEST (Processor, TapTempoSetsTheMeanSpacingOfTheLastTaps)
{
    struct Case
    {
        std::vector<double> taps;
        float expectedMs; // 0: nothing set
    };
    // The mean covers at most the last three spacings: with five taps, 400, 400 and 500 give 433.3
    // ms, where all four spacings would give 425. A gap of 2500 ms starts over and sets nothing,
    // while 1900 ms still counts. A spacing of 0.5 ms ends at the delay time's lower limit of 1
    // ms.
    const Case cases[] = {
        { { 0.0 }, 0.0f },
        { { 0.0, 500.0 }, 500.0f },
        { { 0.0, 500.0, 1000.0 }, 500.0f },
        { { 0.0, 400.0, 800.0, 1200.0, 1700.0 }, 1300.0f / 3.0f },
        { { 0.0, 2500.0 }, 0.0f },
        { { 0.0, 0.5 }, 1.0f },
        { { 0.0, 1900.0, 3800.0 }, 1900.0f },
    };
    for (const auto& c : cases)
    {
        // Taps are remembered between calls, so each case needs its own processor.
        TalvexProcessor p;
        auto* time = p.apvts.getParameter ("dly_time");
        auto* sync = p.apvts.getParameter ("dly_sync");
        const float timeBefore = time->getValue();
        for (double t : c.taps)
            p.tapTempoAt (10000.0 + t);

        if (c.expectedMs == 0.0f)
        {
            EXPECT_EQ (time->getValue(), timeBefore);
            // A tap that sets no time must leave the sync setting alone as well.
            EXPECT_EQ (sync->getValue(), sync->getDefaultValue());
        }
        else
        {
            EXPECT_NEAR (time->convertFrom0to1 (time->getValue()), c.expectedMs, 0.01f);
            EXPECT_EQ (sync->convertFrom0to1 (sync->getValue()), 0.0f); // Free
        }
    }
}

TEST (Processor, SettingAParameterToItsValueSendsNoGesture)
{
    struct Listener : juce::AudioProcessorListener
    {
        int gestures = 0, changes = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
    } listener;

    TalvexProcessor p;
    p.addListener (&listener);
    auto* mix = p.apvts.getParameter ("mix");
    // The mix already stands at 35 here, so the host must hear nothing.
    TalvexProcessor::setParameterNotifyingHost (mix, 35.0f);
    EXPECT_EQ (listener.gestures, 0);
    EXPECT_EQ (listener.changes, 0);
    TalvexProcessor::setParameterNotifyingHost (mix, 60.0f);
    EXPECT_EQ (listener.gestures, 1);
    EXPECT_EQ (listener.changes, 1);
    EXPECT_NEAR (mix->convertFrom0to1 (mix->getValue()), 60.0f, 1.0e-4f);
    // A null parameter must be accepted and ignored.
    TalvexProcessor::setParameterNotifyingHost (nullptr, 1.0f);
    p.removeListener (&listener);
}

TEST (Processor, ProcessBlockAllocatesNothing)
{
    struct Case
    {
        int prepared, block;
    };
    {
        // Zero counts below mean something only if the counter works, so one known allocation has
        // to be seen first. The extra scope ends this counter before the cases start.
        talvex::test::ScopedAllocationCounter live;
        juce::MemoryBlock block (64); // the compiler may not elide this one
        ASSERT_EQ (live.count(), 1u) << "the counter must see allocations";
    }

    // The last case passes blocks of 5000 samples after preparing for 256, so splitting a large
    // block must not allocate either.
    const Case cases[] = { { 1, 1 }, { 32, 32 }, { 480, 480 }, { 4096, 4096 }, { 256, 5000 } };
    for (const auto& c : cases)
    {
        auto p = makePreparedProcessor (48000.0, c.prepared);
        for (auto* id : { "reverb_on", "delay_on", "rev_freeze", "dly_pingpong" })
            setPlainValue (*p, id, 1.0f);
        setPlainValue (*p, "duck_amount", 50.0f);
        auto buffer = talvex::test::makeSine (2, c.block, 48000.0, 220.0, 0.5f);
        juce::MidiBuffer midi;
        p->processBlock (buffer, midi); // first block soft-resets the engines

        // Starts after the setup and the first block, so only the loop is counted. The parameter
        // change inside the loop is counted too and must not allocate.
        talvex::test::ScopedAllocationCounter counter;
        for (int i = 0; i < 8; ++i)
        {
            if (i == 4)
                setPlainValue (*p, "routing", 1.0f); // a routing change mid-stream
            p->processBlock (buffer, midi);
            p->processBlockBypassed (buffer, midi);
        }
        EXPECT_EQ (counter.count(), 0u) << "prepared " << c.prepared << ", block " << c.block;
    }
}

TEST (Processor, SurvivesBadInputAndOddFormats)
{
    struct Case
    {
        double sampleRate;
        int prepared, block, channels;
    };
    // Includes blocks with no samples or no channels, a block of 333 after preparing for 100, and
    // a prepared size far beyond the blocks that follow.
    const Case cases[] = {
        { 8000.0, 512, 512, 2 },       { 384000.0, 512, 512, 2 }, { 44100.0, 1, 1, 2 },
        { 48000.0, 8192, 8192, 2 },    { 48000.0, 512, 0, 2 },    { 48000.0, 512, 64, 0 },
        { 48000.0, 1000000, 2048, 2 }, { 96000.0, 64, 64, 1 },    { 60000.0, 100, 333, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + " Hz, block " + juce::String (c.block));
        auto p = makePreparedProcessor (c.sampleRate, c.prepared);
        setPlainValue (*p, "delay_on", 1.0f);
        juce::AudioBuffer<float> buffer (c.channels, c.block);
        juce::MidiBuffer midi;
        const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1.0e30f, 0.5f };
        for (int round = 0; round < 20; ++round)
        {
            // The values move on by one each round and differ between channels, so even a block of
            // one sample meets all five of them within five rounds.
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < c.block; ++i)
                    buffer.setSample (ch, i, bad[(i + round + ch) % 5]);
            p->processBlock (buffer, midi);
        }
        // Peaks taken from NaN or infinite input must not reach the meters, where a value that is
        // not finite could stay.
        EXPECT_TRUE (std::isfinite (meterSum (*p)));
        EXPECT_TRUE (std::isfinite (p->meters.gainReductionDb.load()));
    }
}

TEST (LevelFifo, CarriesValuesAcrossThreadsInOrderAndDropsWhenFull)
{
    TalvexProcessor::LevelFifo fifo;

    // Single-threaded: at most 1023 values, then drops.
    int accepted = 0;
    // Values are dropped at the push, so the oldest 1023 survive: the loop below must read 0 to
    // 1022 in order.
    for (int i = 0; i < 2000; ++i)
        accepted += fifo.push ((float)i) ? 1 : 0;
    EXPECT_EQ (accepted, 1023);
    float v = -1.0f;
    for (int i = 0; i < 1023; ++i)
    {
        ASSERT_TRUE (fifo.pop (v));
        ASSERT_EQ (v, (float)i);
    }
    EXPECT_FALSE (fifo.pop (v));

    // Two threads: whatever arrives is in order, complete and never torn; only drops are lost.
    constexpr int total = 200000;
    // Atomic because the producer raises it while this thread reads it.
    std::atomic<int> dropped{ 0 };
    std::thread producer (
        [&]
        {
            for (int i = 1; i <= total; ++i)
                if (!fifo.push ((float)i))
                    ++dropped;
        });
    int received = 0;
    float last = 0.0f;
    bool ordered = true;
    while (true)
    {
        if (fifo.pop (v))
        {
            // Gaps are allowed, since values may be dropped, but each one must be larger than the
            // last. Whole numbers up to 200000 are exact in a float, so a fraction would mean a
            // damaged value.
            ordered = ordered && v > last && v == std::floor (v);
            last = v;
            ++received;
        }
        else if (received + dropped.load() == total)
            break;
        else
            std::this_thread::yield();
    }
    // A thread that is still joinable when destroyed ends the program, so the join comes before
    // the checks.
    producer.join();
    EXPECT_TRUE (ordered);
    EXPECT_EQ (received + dropped.load(), total);
}

TEST (Processor, PoisonedInputBlockLeavesNoLoudOrNonFiniteTail)
{
    struct Case
    {
        double sampleRate;
        int block;
    };
    std::vector<Case> cases;
    // Sixteen cases, each rate with each block size.
    for (double rate : { 8000.0, 44100.0, 96000.0, 384000.0 })
        for (int block : { 1, 17, 256, 4096 })
            cases.push_back ({ rate, block });

    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float poison[] = { nan, inf, 1.0e30f, -1.0e30f };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, block " << c.block);
        auto p = makePreparedProcessor (c.sampleRate, c.block);
        // Seeded from the case, so a failing draw of parameters and noise comes back on the next
        // run.
        juce::Random random ((juce::int64)c.sampleRate + c.block);
        for (auto* parameter : p->getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());
        // Both engines hear the poison and are heard, at unity gain or more, whatever the draw.
        setPlainValue (*p, "reverb_on", 1.0f);
        setPlainValue (*p, "delay_on", 1.0f);
        // These calls must follow the random draw above, which would overwrite them. Both gains
        // land between 0 and 12 dB and the mix between 50 and 100 %.
        setPlainValue (*p, "input_gain", 12.0f * random.nextFloat());
        setPlainValue (*p, "output_gain", 12.0f * random.nextFloat());
        setPlainValue (*p, "mix", 50.0f + 50.0f * random.nextFloat());

        // Noise at -12 dBFS: loud, but a signal a mix makes.
        auto signal = [&random] (juce::AudioBuffer<float>& buffer)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, 0.25f * (2.0f * random.nextFloat() - 1.0f));
        };
        // 50 ms of ordinary signal, so that the engines are already running when the bad block
        // arrives.
        juce::AudioBuffer<float> warmUp (2, (int)(c.sampleRate * 0.05));
        signal (warmUp);
        talvex::test::processInBlocks (*p, warmUp, c.block);

        juce::AudioBuffer<float> poisoned (2, c.block);
        for (int i = 0; i < c.block; ++i)
        {
            // The right channel is two places ahead, so a one-sample block carries NaN on the left
            // and 1e30 on the right.
            poisoned.setSample (0, i, poison[i % 4]);
            poisoned.setSample (1, i, poison[(i + 2) % 4]);
        }
        juce::MidiBuffer midi;
        p->processBlock (poisoned, midi);
        EXPECT_TRUE (talvex::test::allFinite (poisoned));

        // The 200 ms after the bad block show whether anything of it stayed in the delay or reverb
        // memory and comes back later.
        juce::AudioBuffer<float> after (2, (int)(c.sampleRate * 0.2));
        signal (after);
        talvex::test::processInBlocks (*p, after, c.block);
        EXPECT_TRUE (talvex::test::allFinite (after));
        // +40 dBFS: no engine setting gets there from a -12 dBFS signal, with every gain up.
        EXPECT_LE (after.getMagnitude (0, after.getNumSamples()), 100.0f);
    }
}
