// The graph's short way through silence (an idle instance writes zeros without running its mix)
// must be invisible: the same output bits, meters and level history as the full way, through
// sound, long silence, settings moved while silent and sound again.

#include "tests/core/SignalGraphSupport.h"

#include <gtest/gtest.h>

#include <cstring>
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
    };

    struct Trace
    {
        std::vector<float> output, levels, meters;
        std::uint64_t shortSubBlocks = 0;
    };

    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;

    Trace run (const IdleCase& c, bool shortWayAllowed)
    {
        auto processor = makeGraphProcessor (c.settings, rate, blockSize);
        processor->getImpl().silentShortcutAllowed = shortWayAllowed;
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

            juce::MidiBuffer midi;
            for (int start = 0; start < length; start += blockSize)
            {
                const int count = std::min (blockSize, length - start);
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, count);
                processor->processBlock (block, midi);
                const auto& m = processor->meters;
                for (const auto* meter :
                     { &m.inputLeft, &m.inputRight, &m.outputLeft, &m.outputRight, &m.gainReductionDb })
                    trace.meters.push_back (meter->load());
                for (float v : drainLevelFifo (*processor))
                    trace.levels.push_back (v);
            }
            for (int ch = 0; ch < 2; ++ch)
                trace.output.insert (trace.output.end(), buffer.getReadPointer (ch),
                                     buffer.getReadPointer (ch) + length);
        }
        trace.shortSubBlocks = processor->getImpl().silentSubBlocks;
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
} // namespace talvex::test
