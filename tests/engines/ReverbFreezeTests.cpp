// A frozen reverb tail held for minutes keeps its sound: the balance of its octave bands and of
// its channels, its level, and nothing below the audio band (tools/FrozenTail.h has the check;
// tools/TalvexFreezeCheck.cpp runs it for every mode over an hour at 48 kHz). Here at 8 kHz, where a
// drift that takes an hour at 48 kHz shows within minutes: read losses grow with the frequency
// over the sample rate. The network holds fewer modes below 4 kHz than below 24 kHz, so its
// balance wavers more from one window to the next: 10 s windows instead of 5.

#include "engines/ReverbEngine.h"
#include "engines/reverb/Kernels.h"
#include "engines/reverb/ReverbInternals.h"
#include "tools/FrozenTail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace talvex
{
namespace
{
    struct Row
    {
        int mode;
        const char* name;
    };

    // The rows whose frozen tails drifted furthest, a Householder row and a shimmer row.
    const Row rows[] = { { 2, "VintagePlate" },
                         { 6, "Plate" },
                         { 0, "VintageHall" },
                         { 26, "VoidHouseholder" },
                         { 20, "RadialShimmer" } };

    void PrintTo (const Row& row, std::ostream* os)
    {
        *os << row.name;
    }

    class FrozenTail : public ::testing::TestWithParam<Row>
    {
    };

    std::string rowName (const ::testing::TestParamInfo<Row>& info)
    {
        return info.param.name;
    }
} // namespace

TEST_P (FrozenTail, KeepsItsBandsChannelsAndLevelForMinutes)
{
    frozen::Settings settings;
    settings.sampleRate = 8000.0;
    settings.noiseSeconds = 10.0;
    settings.referenceSeconds = 60.0;
    settings.frozenSeconds = 300.0;
    settings.everySeconds = 30.0;
    settings.windowSeconds = 10.0;

    auto engine = std::make_unique<ReverbEngine>();
    ReverbParameters params;
    params.mode = GetParam().mode;
    const auto result = frozen::freezeAndWatch (*engine, params, settings);

    ASSERT_EQ (result.bandCentresHz.size(), 5u); // 62.5 Hz to 1 kHz
    ASSERT_GT (result.reference.totalDb, -40.0) << "no tail to hold";
    const auto drift = result.drift();
    EXPECT_EQ (result.failure(), "") << "worst octave " << drift.worstBandDb << " dB at " << drift.worstBandHz
                                     << " Hz, below 20 Hz " << drift.smallestSubAudioMarginDb
                                     << " dB under the total, channels " << drift.worstChannelRatioDb
                                     << " dB, total " << drift.worstTotalDb << " dB";
}

INSTANTIATE_TEST_SUITE_P (Rows, FrozenTail, ::testing::ValuesIn (rows), rowName);

// The hold takes over about a second after freeze without a click or a thump, the first time and
// again after a release: the output's energy and its sample-to-sample changes (what a click is
// made of) stay at the level of the tail around them.
TEST (FrozenTail, TakesHoldWithoutAClick)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    for (int mode : { 2, 26, 20 })
    {
        SCOPED_TRACE (mode);
        auto engine = std::make_unique<ReverbEngine>();
        ReverbParameters params;
        params.mode = mode;
        engine->setParameters (params);
        engine->prepare (rate, block);
        engine->reset();

        // Noise, freeze, release, noise again, freeze again.
        const int seconds = (int)rate;
        const int freezes[] = { 1 * seconds, 6 * seconds }, releases[] = { 4 * seconds, 8 * seconds };
        const int total = 9 * seconds;
        frozen::PinkNoise noise;
        std::vector<float> left ((size_t)total), right ((size_t)total);
        for (int i = 0; i < total; ++i)
        {
            const bool fed = i < freezes[0] || (i >= releases[0] && i < freezes[1]);
            left[(size_t)i] = fed ? noise.next (0) : 0.0f;
            right[(size_t)i] = fed ? noise.next (1) : 0.0f;
        }
        for (int at = 0; at < total; at += block)
        {
            params.freeze = (at >= freezes[0] && at < releases[0]) || at >= freezes[1];
            engine->setParameters (params);
            engine->process (left.data() + at, right.data() + at, std::min (block, total - at));
        }

        // In 20 ms windows from 0.4 s after each freeze (the early reflections have gone) to 2.5 s
        // after it; the hold starts within. The tail's own beating moves them by under 2 dB.
        for (int f : freezes)
        {
            constexpr int window = 960;
            std::vector<double> level, change;
            for (int start = f + (int)(0.4 * rate); start + window <= f + (int)(2.5 * rate); start += window)
            {
                double sum = 0.0, difference = 0.0;
                for (int i = start; i < start + window; ++i)
                    for (const auto* x : { &left, &right })
                    {
                        sum += std::pow ((double)(*x)[(size_t)i], 2.0);
                        difference += std::pow ((double)(*x)[(size_t)i] - (*x)[(size_t)i - 1], 2.0);
                    }
                level.push_back (sum);
                change.push_back (difference);
            }
            for (auto* series : { &level, &change })
            {
                auto sorted = *series;
                std::nth_element (sorted.begin(), sorted.begin() + (long)sorted.size() / 2, sorted.end());
                const double median = sorted[sorted.size() / 2];
                ASSERT_GT (median, 1.0e-8) << "no tail";
                const double loudest = *std::max_element (series->begin(), series->end());
                EXPECT_LT (10.0 * std::log10 (loudest / median), 3.0)
                    << (series == &level ? "level" : "change") << " after the freeze at " << f / seconds
                    << " s";
            }
        }
    }
}

// Held for an hour at 48 kHz, a tail of 10 ms lines passes its reads some 360000 times: what a
// read takes from, or adds to, a band above the audio band's edge must stay under about 1e-6 of
// its energy a pass (under 1.5 dB an hour) and far under where the high-pass's coefficients are
// precise. A sine fed through one frozen read of each line for a second, against its own
// energy, over whole periods; the high-pass set for lines of a few lengths at a few rates.
TEST (FrozenTail, ReadsKeepEveryBandAboveTheEdgeAPassAtATime)
{
    struct Case
    {
        double sampleRate;
        float lineSamples;
    };
    const Case cases[] = { { 48000.0, 480.0f }, { 48000.0, 1350.0f }, { 48000.0, 12000.0f },
                           { 44100.0, 700.0f }, { 96000.0, 900.0f },  { 8000.0, 80.0f } };
    for (const auto& c : cases)
    {
        const int rate = (int)c.sampleRate;
        constexpr int ring = 1 << 19;
        std::vector<float> memory ((size_t)(ring + 3) * reverb::numLines);
        reverb::NetworkState n;
        n.mask = ring - 1;
        for (int i = 0; i < reverb::numLines; ++i)
        {
            n.lineData[i] = memory.data() + (size_t)i * (ring + 3) + 2;
            n.lineDelay[i] = 100.0f + 0.37f * (float)i; // every fraction a read can have
            n.outputSignsLeft[i] = n.outputSignsRight[i] = 1.0f;
        }
        n.frozenBlend = 1.0f;
        reverb::FrozenGuardSection sections[reverb::frozenGuardSections];
        const double lossDb = reverb::frozenGuardDbPerSecond * c.lineSamples / c.sampleRate;
        reverb::designFrozenGuard (c.sampleRate, -std::expm1 (-lossDb * std::log (10.0) / 10.0), sections);
        for (int s = 0; s < reverb::frozenGuardSections; ++s)
        {
            n.guardG[s] = sections[s].g;
            n.guardGPlusK[s] = sections[s].gPlusK;
            n.guardA2[s] = sections[s].a2;
            n.guardK[s] = sections[s].k;
            n.guardLowLoss[s] = sections[s].lowLoss;
        }

        for (double hz : { 44.0, 62.0, 125.0, 1000.0, 0.25 * c.sampleRate - 1.0 })
        {
            const int wholeHz = (int)hz;
            for (auto& state : n.allpassState)
                state = 0.0f;
            for (auto* states : { &n.guardIc1, &n.guardIc2 })
                for (auto& section : *states)
                    std::fill (std::begin (section), std::end (section), 0.0f);
            // The sine fades in over a second, so that the high-pass's resonances below 20 Hz,
            // which ring for seconds, are hardly set ringing; a second to settle, one to measure.
            double in = 0.0, out[reverb::numLines] = {};
            for (int t = 0; t < 3 * rate; ++t)
            {
                n.writeIndex = t + 200;
                constexpr double pi = 3.14159265358979323846;
                const double fade = t < rate ? 0.5 - 0.5 * std::cos (pi * t / rate) : 1.0;
                const auto x = (float)(fade * std::sin (2.0 * pi * wholeHz * (double)t / rate));
                for (int i = 0; i < reverb::numLines; ++i)
                    n.lineData[i][n.writeIndex] = x;
                float y[reverb::numLines], sumL, sumR;
                const float modulation[reverb::numModulators] = {};
                reverb::scalarKernels.readFrozenLines (n, 1.0f, modulation, n.writeIndex, ring, y, sumL,
                                                       sumR);
                if (t < 2 * rate)
                    continue;
                in += (double)x * x;
                for (int i = 0; i < reverb::numLines; ++i)
                    out[i] += (double)y[i] * y[i];
            }
            const double passesPerHour = 3600.0 * c.sampleRate / c.lineSamples;
            for (int i = 0; i < reverb::numLines; ++i)
                EXPECT_LT (std::abs (10.0 * std::log10 (out[i] / in) * passesPerHour), 0.5)
                    << wholeHz << " Hz, line " << i << ", " << rate << " Hz, lines of " << c.lineSamples
                    << ": " << 10.0 * std::log10 (out[i] / in) * passesPerHour << " dB an hour";
        }
    }
}
} // namespace talvex
