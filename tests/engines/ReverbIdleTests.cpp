// The reverb asleep on silence: an engine that may sleep against one that never does, fed the
// same input and the same parameter changes. The sleeper must be asleep when the silence has
// lasted, wake at the first sample of new input, and give the same value as the other at every
// sample, long after waking too (a sleeping engine holds exact zeros only, so even a difference
// far below hearing means that it dropped something).

#include "engines/ReverbEngine.h"
#include "engines/reverb/Seams.h"
#include "tests/engines/StereoClicks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace talvex
{
namespace
{
    // One stretch of input: noise (with a few impulses) or silence, and what changes at its start.
    struct Stretch
    {
        double seconds;
        bool sound;
        std::function<void (ReverbParameters&)> change = nullptr;
        int wakeOffset = 0;     // samples into the block at which the sound starts
        bool softReset = false; // at the start, as when the engine is switched on again
    };

    struct Case
    {
        std::string name;
        int mode;
        double rate;
        int blockSize;
        std::vector<Stretch> stretches;
        bool expectSleep = true;
    };

    ReverbParameters shortTail (int mode)
    {
        ReverbParameters p;
        p.mode = mode;
        p.timeSeconds = 0.3f; // the tail is gone within seconds
        return p;
    }

    struct Pair
    {
        ReverbEngine sleeper, awake;
        ReverbParameters params;

        Pair (const ReverbParameters& p, double rate, int blockSize)
            : params (p)
        {
            ReverbEngineSeams::allowSleep (awake, false);
            for (auto* e : { &sleeper, &awake })
            {
                e->setParameters (params);
                e->prepare (rate, blockSize);
            }
        }

        explicit Pair (const Case& c)
            : Pair (shortTail (c.mode), c.rate, c.blockSize)
        {
        }

        /** Both engines from silence again, the sleeper asleep from its first silent sample. */
        void reset()
        {
            for (auto* e : { &sleeper, &awake })
            {
                e->setParameters (params);
                e->reset();
            }
        }

        /** One block of the same input through both; false, naming the sample, where they differ at all. */
        testing::AssertionResult matches (const float* left, const float* right, int n, float& loudest)
        {
            std::vector<float> l[2], r[2];
            for (int e = 0; e < 2; ++e)
            {
                l[e].assign (left, left + n);
                r[e].assign (right, right + n);
            }
            sleeper.setParameters (params);
            awake.setParameters (params);
            sleeper.process (l[0].data(), r[0].data(), n);
            awake.process (l[1].data(), r[1].data(), n);
            for (int i = 0; i < n; ++i)
            {
                loudest = std::max ({ loudest, std::abs (l[1][(size_t)i]), std::abs (r[1][(size_t)i]) });
                if (l[0][(size_t)i] != l[1][(size_t)i] || r[0][(size_t)i] != r[1][(size_t)i])
                    return testing::AssertionFailure()
                           << "sample " << i << " of the block: the sleeper gives " << l[0][(size_t)i]
                           << " / " << r[0][(size_t)i] << ", the engine that never sleeps " << l[1][(size_t)i]
                           << " / " << r[1][(size_t)i];
            }
            return testing::AssertionSuccess();
        }

        void process (std::vector<float>& left, std::vector<float>& right, int n,
                      std::vector<float> (&out)[2])
        {
            std::vector<float> l2 (left.begin(), left.begin() + n), r2 (right.begin(), right.begin() + n);
            sleeper.setParameters (params);
            awake.setParameters (params);
            sleeper.process (left.data(), right.data(), n);
            awake.process (l2.data(), r2.data(), n);
            out[0] = std::move (l2);
            out[1] = std::move (r2);
        }
    };

    using test::StereoClick;

    /** blocks blocks of silence but for the click at sample clickAt, through both engines of the
        pair; false where they differ at all, or if the click is never heard. */
    testing::AssertionResult clickMatches (Pair& pair, const StereoClick& click, int clickAt, int blockSize,
                                           int blocks)
    {
        std::vector<float> left ((size_t)blockSize), right ((size_t)blockSize);
        float loudest = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            std::fill (left.begin(), left.end(), 0.0f);
            std::fill (right.begin(), right.end(), 0.0f);
            if (clickAt / blockSize == b)
            {
                left[(size_t)(clickAt % blockSize)] = click.left;
                right[(size_t)(clickAt % blockSize)] = click.right;
            }
            if (auto result = pair.matches (left.data(), right.data(), blockSize, loudest); !result)
                return result << " (block " << b << ")";
        }
        if (!(loudest > 1.0e-4f))
            return testing::AssertionFailure() << "the click was never heard";
        return testing::AssertionSuccess();
    }

    void PrintTo (const Case& c, std::ostream* os)
    {
        *os << c.name;
    }

    void expectSleeperMatches (const Case& c)
    {
        Pair pair (c);
        std::uint32_t rng = 5;
        std::vector<float> left ((size_t)c.blockSize), right ((size_t)c.blockSize);
        std::vector<float> awakeOut[2];
        long sample = 0;
        bool sleptAtAll = false;
        double heardAfterWake = 0.0;
        for (size_t s = 0; s < c.stretches.size(); ++s)
        {
            const auto& stretch = c.stretches[s];
            if (stretch.change)
                stretch.change (pair.params);
            if (stretch.softReset)
                for (auto* e : { &pair.sleeper, &pair.awake })
                    e->softReset();
            const long length = (long)(stretch.seconds * c.rate);
            bool first = true;
            for (long done = 0; done < length; done += c.blockSize)
            {
                const int n = (int)std::min<long> (c.blockSize, length - done);
                const int soundFrom = first && stretch.sound ? std::min (stretch.wakeOffset, n - 1) : 0;
                for (int i = 0; i < n; ++i)
                {
                    const bool on = stretch.sound && i >= soundFrom;
                    left[(size_t)i] = on ? 0.5f * xorshiftBipolar (rng) : 0.0f;
                    right[(size_t)i] = on ? 0.5f * xorshiftBipolar (rng) : 0.0f;
                }
                if (first && stretch.sound && s > 0)
                {
                    left[(size_t)soundFrom] = 1.0f; // the new input starts with an impulse
                    if (c.expectSleep)
                    {
                        ASSERT_TRUE (ReverbEngineSeams::asleep (pair.sleeper))
                            << "not asleep after " << c.stretches[s - 1].seconds << " s of silence";
                    }
                }
                sleptAtAll = sleptAtAll || ReverbEngineSeams::asleep (pair.sleeper);
                pair.process (left, right, n, awakeOut);
                if (first && stretch.sound)
                {
                    EXPECT_FALSE (ReverbEngineSeams::asleep (pair.sleeper)) << "still asleep with input";
                }
                for (int i = 0; i < n; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        const float a = (ch == 0 ? left : right)[(size_t)i];
                        const float b = awakeOut[ch][(size_t)i];
                        ASSERT_EQ (a, b)
                            << "sample " << sample + i << " (stretch " << s << "), "
                            << (ch == 0 ? "left" : "right") << ": sleeper " << a << ", never asleep " << b;
                        if (s > 0 && stretch.sound)
                            heardAfterWake += (double)b * b;
                    }
                sample += n;
                first = false;
            }
        }
        EXPECT_EQ (sleptAtAll, c.expectSleep);
        EXPECT_GT (heardAfterWake, 0.0) << "nothing to compare after waking";
    }

    // Sound, a silence long enough to sleep in, sound again from the middle of a block, and so on.
    std::vector<Stretch> soundSilenceSound (int wakeOffset,
                                            std::function<void (ReverbParameters&)> duringSilence)
    {
        return { { 0.4, true },
                 { 6.5, false, std::move (duringSilence) },
                 { 0.5, true, nullptr, wakeOffset },
                 { 6.5, false },
                 { 0.6, true, nullptr, wakeOffset / 2 } };
    }

    std::vector<Case> cases()
    {
        auto moveControls = [] (ReverbParameters& p)
        {
            p.size = 0.9f;
            p.preDelayMs = 180.0f;
            p.modulation = 1.0f;
            p.depth = 0.2f;
            p.timeSeconds = 0.5f;
        };
        auto nothing = [] (ReverbParameters&) {};
        return {
            // Lo-fi and swell; the controls glide while the engine sleeps.
            { "VintageHallControlsMoveAsleep", 0, 48000.0, 128, soundSilenceSound (77, moveControls) },
            // Shimmer, spread and the Householder matrix, at a low rate and on odd blocks.
            { "DiamondAt8k", 21, 8000.0, 13, soundSilenceSound (6, nothing) },
            // Shimmer and fast random modulation, high rate.
            { "RadialAt96k", 20, 96000.0, 480, soundSilenceSound (301, moveControls) },
            // Spread and lo-fi, the fastest modulators.
            { "CyberAt44k", 28, 44100.0, 64, soundSilenceSound (1, nothing) },
            // The longest lines.
            { "VoidAt48k", 26, 48000.0, 512, soundSilenceSound (511, moveControls) },
            // A mode change while asleep wakes it; the new mode then sleeps again.
            { "ModeChangeWhileAsleep",
              8,
              48000.0,
              256,
              { { 0.4, true },
                { 6.5, false },
                { 0.1, false, [] (ReverbParameters& p) { p.mode = 22; } },
                { 6.5, false },
                { 0.5, true, nullptr, 100 } } },
            // Switched on again after loud input: the lines are cleared, and the engine falls asleep
            // while they still hold that input beyond the reach of any tap, which the write
            // positions then pass while it sleeps.
            { "AsleepSoonAfterASoftReset",
              14,
              44100.0,
              100,
              { { 1.5, true }, { 2.5, false, nullptr, 0, true }, { 0.5, true, nullptr, 37 } } },
            // Freeze holds its tail, and never sleeps.
            { "FreezeNeverSleeps",
              6,
              48000.0,
              128,
              { { 0.4, true }, { 4.0, false, [] (ReverbParameters& p) { p.freeze = true; } }, { 0.3, true } },
              false },
        };
    }
} // namespace

class ReverbIdle : public ::testing::TestWithParam<Case>
{
};

TEST_P (ReverbIdle, SleepsOnSilenceAndWakesAtTheFirstSampleOfInput)
{
    expectSleeperMatches (GetParam());
}

INSTANTIATE_TEST_SUITE_P (Cases, ReverbIdle, ::testing::ValuesIn (cases()),
                          [] (const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

// One sample of input at every offset of a block and on either side of a block boundary, with
// the controls resting (asleep, the engine skips whole stretches at once) or gliding (it still
// steps its smoothers): it must wake on that very sample, and sound as the engine that never
// sleeps, to the bit.
TEST (ReverbIdle, WakesOnOneSampleInEitherChannelAtEveryOffset)
{
    constexpr double rate = 16000.0;
    constexpr int blockSize = 37; // odd: the scans end in a part of a vector
    // Up to a block into the second block, then past the pre-delay and the first reflections.
    constexpr int blocks = 2 + (int)(0.05 * rate) / blockSize;
    const ReverbParameters resting = shortTail (6);
    Pair pair (resting, rate, blockSize);
    const std::vector<float> zeros ((size_t)blockSize, 0.0f);

    for (const bool glide : { false, true })
        for (const auto& click : test::stereoClicks)
            for (int offset = 0; offset < 2 * blockSize; ++offset)
            {
                SCOPED_TRACE (testing::Message() << click.name << " at sample " << offset
                                                 << (glide ? ", controls gliding" : ", controls resting"));
                pair.params = resting;
                pair.reset();
                float loudest = 0.0f;
                ASSERT_TRUE (pair.matches (zeros.data(), zeros.data(), blockSize, loudest));
                ASSERT_TRUE (ReverbEngineSeams::asleep (pair.sleeper));
                if (glide)
                {
                    pair.params.size = 0.8f;
                    pair.params.preDelayMs = 25.0f;
                }
                ASSERT_TRUE (clickMatches (pair, click, offset, blockSize, blocks));
            }
}

// A single sample in one channel, in both, or in both with opposite signs, that waits in the
// pre-delay while nothing else holds sound (the input filters settle well before the longest
// pre-delay ends): the engine must not fall asleep and drop it.
TEST (ReverbIdle, InputWaitingInThePreDelayKeepsItAwake)
{
    constexpr double rate = 16000.0;
    constexpr int blockSize = 64;
    ReverbParameters params = shortTail (12);
    params.preDelayMs = 500.0f;
    Pair pair (params, rate, blockSize);

    for (const auto& click : test::stereoClicks)
    {
        SCOPED_TRACE (click.name);
        pair.reset();
        EXPECT_TRUE (clickMatches (pair, click, blockSize + 5, blockSize, (int)(0.7 * rate) / blockSize));
    }
}
} // namespace talvex
