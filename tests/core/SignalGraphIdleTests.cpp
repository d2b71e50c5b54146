// The graph's short way through silence (an idle instance writes zeros without running its mix)
// must be invisible: the same output bits, meters and level history as the full way, through
// sound, long silence, settings moved while silent and sound again.

#include "tests/core/SignalGraphSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace talvex::test
{
namespace
{
    struct Segment
    {
        double seconds;
        float level;                  // 0: silence; negative: silence written as -0
        std::vector<Setting> changes; // applied before the segment
    };

    struct IdleCase
    {
        const char* name;
        std::vector<Setting> settings;
        std::vector<Segment> segments;
        int reverbEcho = 0, delayEcho = 0; // > 0: the engine is an EchoStandIn of that delay
    };

    struct Trace
    {
        std::vector<float> output, levels, meters;
        std::uint64_t shortSubBlocks = 0;
    };

    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;

    /** Stands in for an engine: each channel comes out delaySamples later and on its own, as a
        hard-panned echo would, and nothing else. Exact zeros follow as soon as it has passed. */
    struct EchoStandIn : TalvexProcessor::Impl::EngineStandIn
    {
        explicit EchoStandIn (int delaySamples)
            : left ((size_t)delaySamples)
            , right ((size_t)delaySamples)
        {
        }

        void process (float* l, float* r, int n) noexcept override
        {
            for (int i = 0; i < n; ++i)
            {
                std::swap (l[i], left[position]);
                std::swap (r[i], right[position]);
                position = (position + 1) % left.size();
            }
        }

        std::vector<float> left, right;
        size_t position = 0;
    };

    /** Runs input through processBlock in blocks of hostBlock samples and appends what it gives
        to the trace: the output, the meters after each block and the level history. */
    void play (TalvexProcessor& processor, juce::AudioBuffer<float>& input, int hostBlock, Trace& trace)
    {
        juce::MidiBuffer midi;
        const int length = input.getNumSamples();
        for (int start = 0; start < length; start += hostBlock)
        {
            const int count = std::min (hostBlock, length - start);
            juce::AudioBuffer<float> block (input.getArrayOfWritePointers(), 2, start, count);
            processor.processBlock (block, midi);
            const auto& m = processor.meters;
            for (const auto* meter :
                 { &m.inputLeft, &m.inputRight, &m.outputLeft, &m.outputRight, &m.gainReductionDb })
                trace.meters.push_back (meter->load());
            for (float v : drainLevelFifo (processor))
                trace.levels.push_back (v);
        }
        for (int ch = 0; ch < 2; ++ch)
            trace.output.insert (trace.output.end(), input.getReadPointer (ch),
                                 input.getReadPointer (ch) + length);
        trace.shortSubBlocks = processor.getImpl().silentSubBlocks;
    }

    Trace run (const IdleCase& c, bool shortWayAllowed)
    {
        auto processor = makeGraphProcessor (c.settings, rate, blockSize);
        auto& graph = processor->getImpl();
        graph.silentShortcutAllowed = shortWayAllowed;
        EchoStandIn reverbEcho (std::max (1, c.reverbEcho)), delayEcho (std::max (1, c.delayEcho));
        if (c.reverbEcho > 0)
            graph.reverbStandIn = &reverbEcho;
        if (c.delayEcho > 0)
            graph.delayStandIn = &delayEcho;

        juce::Random random (17);
        Trace trace;
        for (const auto& segment : c.segments)
        {
            for (const auto& [id, value] : segment.changes)
                setPlainValue (*processor, id, value);

            const int length = (int)(segment.seconds * rate);
            juce::AudioBuffer<float> buffer (2, length);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                    buffer.setSample (ch, i,
                                      segment.level > 0.0f
                                          ? segment.level * (2.0f * random.nextFloat() - 1.0f)
                                      : segment.level < 0.0f ? -0.0f
                                                             : 0.0f);
            play (*processor, buffer, blockSize, trace);
        }
        graph.reverbStandIn = graph.delayStandIn = nullptr;
        return trace;
    }

    /** Index of the first value whose bits differ, or -1. */
    long firstDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        if (a.size() != b.size())
            return (long)std::min (a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
            if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
                return (long)i;
        return -1;
    }

    const std::vector<IdleCase> idleCases{
        { "engines off, the ducker releasing into silence, gains moved while silent",
          { { "reverb_on", 0.0f }, { "delay_on", 0.0f }, { "duck_amount", 100.0f } },
          { { 0.3, 0.8f, {} },
            { 1.0, 0.0f, {} },
            { 0.5, -1.0f, { { "mix", 20.0f }, { "output_gain", -6.0f }, { "input_gain", 6.0f } } },
            { 0.2, 0.5f, {} },
            { 0.5, 0.0f, {} } } },
        { "reverb alone: its tail and sleep, then width, output and the switch moved while silent",
          { { "reverb_on", 1.0f }, { "delay_on", 0.0f }, { "rev_time", 0.2f }, { "rev_predelay", 0.0f } },
          { { 0.2, 0.5f, {} },
            { 9.0, 0.0f, {} },
            { 0.5, -1.0f, { { "width", 40.0f } } },
            { 0.05, 0.5f, {} },
            { 1.0, -1.0f, { { "reverb_on", 0.0f } } },
            { 1.0, 0.0f, { { "reverb_on", 1.0f } } },
            { 0.5, 0.0f, { { "output_gain", -12.0f } } },
            { 0.1, 0.5f, {} },
            { 3.0, 0.0f, {} } } },
        { "delay alone, then the routing changed while silent and both engines on",
          { { "reverb_on", 0.0f }, { "delay_on", 1.0f }, { "dly_time", 30.0f }, { "dly_feedback", 0.0f } },
          { { 0.2, 0.5f, {} },
            { 7.0, 0.0f, {} },
            { 1.0, 0.0f, { { "routing", 1.0f }, { "reverb_on", 1.0f }, { "rev_time", 0.2f } } },
            { 0.1, 0.5f, {} },
            { 12.0, -1.0f, { { "duck_amount", 60.0f } } },
            { 1.0, 0.0f, { { "routing", 2.0f } } },
            { 0.1, 0.5f, {} },
            { 12.0, 0.0f, {} } } },
        // Each setting alone, so that no other smoother in motion hides one that the short way
        // forgot. A mix or blend change moves its two gains by different amounts and one of them
        // comes to rest first, so each goes both ways; the engines are switched in parallel,
        // where neither fader moves on the short way. The stand-ins fall silent right after their
        // echo, so the short way is taken while the setting still glides.
        { "echoes: each setting moved alone while silent",
          { { "reverb_on", 1.0f }, { "delay_on", 1.0f } },
          { { 0.05, 0.5f, {} },
            { 0.25, 0.0f, { { "blend", 20.0f } } },
            { 0.05, 0.5f, {} },
            { 0.25, 0.0f, { { "blend", 95.0f } } },
            { 0.05, 0.5f, {} },
            { 0.25, -1.0f, { { "mix", 20.0f } } },
            { 0.05, 0.5f, {} },
            { 0.25, 0.0f, { { "mix", 90.0f } } },
            { 0.05, 0.5f, {} },
            { 0.25, 0.0f, { { "routing", 2.0f } } },
            { 0.05, 0.5f, {} },
            { 0.25, 0.0f, { { "routing", 0.0f } } },
            { 0.05, 0.5f, {} },
            { 0.25, 0.0f, { { "delay_on", 0.0f } } },
            { 0.05, 0.5f, {} },
            { 0.25, 0.0f, { { "reverb_on", 0.0f } } },
            { 0.05, 0.5f, {} } },
          70,
          110 },
    };
} // namespace

TEST (SignalGraphIdle, TheShortWayThroughSilenceChangesNoBitOfOutputMetersOrLevels)
{
    for (const auto& c : idleCases)
    {
        SCOPED_TRACE (c.name);
        const auto full = run (c, false);
        const auto shortWay = run (c, true);

        // The case must reach the short way, or it proves nothing.
        EXPECT_GT (shortWay.shortSubBlocks, 100u);
        EXPECT_EQ (full.shortSubBlocks, 0u);
        EXPECT_EQ (firstDifference (full.output, shortWay.output), -1) << "output sample";
        EXPECT_EQ (firstDifference (full.meters, shortWay.meters), -1) << "meter value";
        EXPECT_EQ (firstDifference (full.levels, shortWay.levels), -1) << "level history value";
    }
}

// Every decision of the short way looks at both channels of a whole stretch: the input, each
// engine's stage in each routing. One sample on one channel, at any place in a sub-block or a
// block, must take the full way, and so must an echo of it that arrives in a silent stretch.
TEST (SignalGraphIdle, OneSampleOnEitherChannelAnywhereIsHeardAsOnTheFullWay)
{
    // Sub-blocks of 32 in blocks of 48: each 48 samples hold a sub-block of 32, one of 16 and a
    // block boundary, so a click at each of 48 offsets (and its echoes, shifted by 70 and 110)
    // meets every place in both.
    constexpr int subBlock = 32, hostBlock = 48, slot = 8 * hostBlock;
    constexpr int reverbDelay = 70, delayDelay = 110;
    struct Path
    {
        const char* name;
        float routing;
        bool reverb, delay;
        std::vector<int> heardAt; // where a click comes out: dry, then each echo
    };
    const Path paths[] = {
        { "engines off: the input alone", 0, false, false, { 0 } },
        { "parallel, reverb", 0, true, false, { 0, reverbDelay } },
        { "parallel, delay", 0, false, true, { 0, delayDelay } },
        { "parallel, both", 0, true, true, { 0, reverbDelay, delayDelay } },
        { "delay > reverb, the delay first", 1, false, true, { 0, delayDelay } },
        { "delay > reverb, the reverb second", 1, true, false, { 0, reverbDelay } },
        { "delay > reverb, both", 1, true, true, { 0, delayDelay, delayDelay + reverbDelay } },
        { "reverb > delay, the reverb first", 2, true, false, { 0, reverbDelay } },
        { "reverb > delay, the delay second", 2, false, true, { 0, delayDelay } },
        { "reverb > delay, both", 2, true, true, { 0, reverbDelay, reverbDelay + delayDelay } },
    };
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Left, right, both, opposite polarity; a non-finite sample is sound to the scan, and 0 after
    // the input stage.
    const std::pair<float, float> clicks[] = { { 0.5f, 0.0f },  { 0.0f, 0.5f }, { 0.5f, 0.5f },
                                               { 0.5f, -0.5f }, { nan, 0.0f },  { 0.0f, -inf } };

    const int length = (int)std::size (clicks) * hostBlock * slot;
    // The silence around the clicks is +0 on the left and -0 on the right, which is silence too.
    auto input = constantBuffer (length, 0.0f, -0.0f);
    for (int c = 0; c < (int)std::size (clicks); ++c)
        for (int offset = 0; offset < hostBlock; ++offset)
        {
            const int at = (c * hostBlock + offset) * slot + offset;
            input.setSample (0, at, clicks[c].first);
            input.setSample (1, at, clicks[c].second);
        }

    for (const auto& path : paths)
    {
        SCOPED_TRACE (path.name);
        auto trace = [&] (bool shortWayAllowed)
        {
            auto processor = makeGraphProcessor ({ { "routing", path.routing },
                                                   { "reverb_on", path.reverb ? 1.0f : 0.0f },
                                                   { "delay_on", path.delay ? 1.0f : 0.0f } },
                                                 rate, subBlock);
            auto& graph = processor->getImpl();
            graph.silentShortcutAllowed = shortWayAllowed;
            EchoStandIn reverbEcho (reverbDelay), delayEcho (delayDelay);
            graph.reverbStandIn = &reverbEcho;
            graph.delayStandIn = &delayEcho;
            juce::AudioBuffer<float> buffer (input);
            Trace t;
            play (*processor, buffer, hostBlock, t);
            graph.reverbStandIn = graph.delayStandIn = nullptr;
            return t;
        };
        const auto full = trace (false);
        const auto shortWay = trace (true);

        // Between the clicks the short way must be taken, and each click and echo must be heard
        // on the full way, or the case proves nothing.
        EXPECT_GT (shortWay.shortSubBlocks, (std::uint64_t) (length / subBlock / 2));
        for (int c = 0; c < (int)std::size (clicks); ++c)
        {
            const auto [left, right] = clicks[c];
            if (!std::isfinite (left + right))
                continue; // the input stage makes it silence
            for (int offset = 0; offset < hostBlock; ++offset)
                for (int delay : path.heardAt)
                {
                    const int at = (c * hostBlock + offset) * slot + offset + delay;
                    EXPECT_EQ (full.output[(size_t)at] != 0.0f, left != 0.0f)
                        << "left, click " << c << " at offset " << offset << ", " << delay << " later";
                    EXPECT_EQ (full.output[(size_t)(length + at)] != 0.0f, right != 0.0f)
                        << "right, click " << c << " at offset " << offset << ", " << delay << " later";
                }
        }

        const long sample = firstDifference (full.output, shortWay.output);
        EXPECT_EQ (sample, -1) << "output sample (channel " << sample / length << ", offset "
                               << sample % length % slot << " in its slot)";
        EXPECT_EQ (firstDifference (full.meters, shortWay.meters), -1) << "meter value";
        EXPECT_EQ (firstDifference (full.levels, shortWay.levels), -1) << "level history value";
    }
}
} // namespace talvex::test
