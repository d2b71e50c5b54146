// An idle delay sleeps: it skips its audio work while the input is silent and nothing it holds can
// be heard, but moves its control-rate state on. Each case runs it beside an engine that never
// sleeps, through a tail dying away, a silence long after it, whatever changes arrive while it
// sleeps, and new input that starts inside a block: the two must give the same value on every
// sample (a sleeping engine holds exact zeros only, so even a difference far below hearing means
// that it dropped something), and the sleeper must be awake after the block in which the input
// arrives.

#include "engines/DelayEngine.h"
#include "engines/delay/DelayInternals.h"
#include "engines/delay/Seams.h"
#include "tests/engines/DelayTestHelpers.h"
#include "tests/engines/StereoClicks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace talvex;
using namespace talvex::test;

namespace
{
struct SleepCase
{
    const char* name;
    int burstMode; // the row in use for the burst, then a change to mode
    int mode;
    double sampleRate;
    int blockSize;
    float feedback;
    bool pingPong;
    float timeMs;
    double burstSeconds; // noise before the silence; 0: silent from the start
    bool softResetAfterBurst;
    int laterMode;      // -1: none; just before waking: this row, only the time if it is the row in use,
                        // else every field
    int wakeOffset;     // samples into the waking block before the input starts
    double wakeSeconds; // noise after waking, then as long again of silence
    bool sleeps;        // rows with hiss or crackle never do
};

void PrintTo (const SleepCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr double sleepLimitSeconds = 40.0;

const SleepCase sleepCases[] = {
    // name, burst mode, mode, rate, block, feedback, ping-pong, time, burst, reset, later mode,
    // wake offset, wake seconds, sleeps
    { "DigitalTail", 0, 0, 48000.0, 64, 0.3f, false, 40.0f, 0.2, false, -1, 37, 0.5, true },
    { "TapeWowAndFlutter", 5, 5, 96000.0, 128, 0.4f, true, 120.0f, 0.2, false, -1, 100, 0.5, true },
    { "DecimatorPhase", 15, 15, 44100.0, 100, 0.3f, false, 20.0f, 0.1, false, -1, 51, 0.5, true },
    { "PitchShifterAndItsLfo", 17, 17, 48000.0, 32, 0.5f, true, 250.0f, 0.1, false, -1, 13, 0.5, true },
    { "ChorusAndPhaserAt8k", 22, 22, 8000.0, 256, 0.1f, false, 300.0f, 0.2, false, -1, 200, 1.0, true },
    { "ReverseHeadsAt192k", 26, 26, 192000.0, 512, 0.2f, false, 60.0f, 0.1, false, -1, 300, 0.5, true },
    { "Scrambler", 20, 20, 48000.0, 48, 0.3f, false, 90.0f, 0.2, false, -1, 1, 0.5, true },
    { "EverythingChangedAsleep", 3, 3, 48000.0, 64, 0.3f, true, 50.0f, 0.2, false, 18, 45, 0.5, true },
    { "ReverseGlidingAsleep", 21, 21, 96000.0, 64, 0.3f, false, 100.0f, 0.2, false, 21, 20, 0.5, true },
    { "TapsAt384kAfterASoftReset", 27, 27, 384000.0, 32, 0.6f, true, 30.0f, 0.05, true, -1, 17, 0.2, true },
    // Silent from the start with 110 % feedback: the first input builds up to the clip, where
    // any difference would grow.
    { "OverUnityFeedbackFromSilence", 4, 4, 48000.0, 64, 1.1f, false, 30.0f, 0.0, false, -1, 31, 1.5, true },
    // A row with hiss leaves its hiss filter's state behind, which the next row with hiss goes on
    // from: it must not keep the engine awake, nor be lost.
    { "AfterARowWithHiss", 8, 0, 48000.0, 64, 0.3f, false, 40.0f, 0.2, false, 8, 29, 0.5, true },
    // Its hiss follows an envelope that takes about 12 s to die away; then it still must not sleep.
    { "HissNeverSleeps", 8, 8, 48000.0, 64, 0.3f, false, 40.0f, 0.2, false, -1, 20, 0.2, false },
};

/** Two engines on the same input, the second never sleeping; compares every block. */
struct Pair
{
    Pair (double sampleRate, const DelayParameters& p, int samplesPerBlock)
        : sleeper (makeDelay (sampleRate, p))
        , wakeful (makeDelay (sampleRate, p))
        , blockSize (samplesPerBlock)
    {
        DelayEngineSeams::allowSleep (*wakeful, false);
    }

    explicit Pair (const SleepCase& c)
        : Pair (c.sampleRate, parametersOf (c, c.burstMode), c.blockSize)
    {
    }

    static DelayParameters parametersOf (const SleepCase& c, int mode)
    {
        DelayParameters p;
        p.mode = mode;
        p.timeMs = c.timeMs;
        p.feedback = c.feedback;
        p.pingPong = c.pingPong;
        return p;
    }

    /** One block of the given input; false, with a note, where the engines part. */
    testing::AssertionResult run (const float* inLeft, const float* inRight)
    {
        std::vector<float> l[2], r[2];
        for (int e = 0; e < 2; ++e)
        {
            l[e].assign (inLeft, inLeft + blockSize);
            r[e].assign (inRight, inRight + blockSize);
        }
        sleeper->process (l[0].data(), r[0].data(), blockSize);
        wakeful->process (l[1].data(), r[1].data(), blockSize);
        for (int i = 0; i < blockSize; ++i)
        {
            loudest = std::max ({ loudest, std::abs (l[1][(size_t)i]), std::abs (r[1][(size_t)i]) });
            if (l[0][(size_t)i] != l[1][(size_t)i] || r[0][(size_t)i] != r[1][(size_t)i])
                return testing::AssertionFailure()
                       << "sample " << processed + i << ": the sleeper gives " << l[0][(size_t)i] << " / "
                       << r[0][(size_t)i] << ", the engine that never sleeps " << l[1][(size_t)i] << " / "
                       << r[1][(size_t)i] << (everSlept ? " (after sleeping)" : "");
        }
        if (DelayEngineSeams::writePositions (*sleeper) != DelayEngineSeams::writePositions (*wakeful))
            return testing::AssertionFailure()
                   << "after sample " << processed + blockSize << ": the lines' write positions differ";
        processed += blockSize;
        everSlept = everSlept || DelayEngineSeams::asleep (*sleeper);
        return testing::AssertionSuccess();
    }

    testing::AssertionResult runSilence()
    {
        const std::vector<float> zeros ((size_t)blockSize, 0.0f);
        return run (zeros.data(), zeros.data());
    }

    void setParameters (const DelayParameters& p)
    {
        sleeper->setParameters (p);
        wakeful->setParameters (p);
    }

    /** Both engines silent again with p, the sleeper asleep from its first silent block. */
    void reset (const DelayParameters& p)
    {
        setParameters (p);
        sleeper->reset();
        wakeful->reset();
        loudest = 0.0f;
    }

    /** blocks blocks of silence but for one sample pair at clickAt. */
    testing::AssertionResult runClick (float left, float right, int clickAt, int blocks)
    {
        std::vector<float> l ((size_t)blockSize), r ((size_t)blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            std::fill (l.begin(), l.end(), 0.0f);
            std::fill (r.begin(), r.end(), 0.0f);
            if (clickAt / blockSize == b)
            {
                l[(size_t)(clickAt % blockSize)] = left;
                r[(size_t)(clickAt % blockSize)] = right;
            }
            if (auto result = run (l.data(), r.data()); !result)
                return result;
        }
        return testing::AssertionSuccess();
    }

    std::unique_ptr<DelayEngine> sleeper, wakeful;
    int blockSize;
    long processed = 0;
    bool everSlept = false;
    float loudest = 0.0f;
};

/** Stereo noise at half scale. */
StereoSignal noise (int samples, uint32_t seed)
{
    StereoSignal s (samples);
    for (int i = 0; i < samples; ++i)
    {
        s.left[(size_t)i] = 0.5f * xorshiftBipolar (seed);
        s.right[(size_t)i] = 0.5f * xorshiftBipolar (seed);
    }
    return s;
}

class DelaySleep : public testing::TestWithParam<SleepCase>
{
};
} // namespace

TEST_P (DelaySleep, WakesOnTheFirstSampleOfInputAndGoesOnAsIfItNeverSlept)
{
    const auto& c = GetParam();
    Pair pair (c);
    const int n = c.blockSize;
    const auto blocksIn = [&] (double seconds) { return (int)std::ceil (seconds * c.sampleRate / n); };

    // A burst, then silence until the sleeper sleeps (or, for a noisy row, as long as that may take).
    const auto burst = noise (blocksIn (c.burstSeconds) * n, 7);
    for (int b = 0; b < blocksIn (c.burstSeconds); ++b)
        ASSERT_TRUE (pair.run (burst.left.data() + (size_t)(b * n), burst.right.data() + (size_t)(b * n)));
    pair.setParameters (Pair::parametersOf (c, c.mode));
    if (c.softResetAfterBurst)
    {
        pair.sleeper->softReset();
        pair.wakeful->softReset();
    }
    for (int b = 0; b < blocksIn (sleepLimitSeconds); ++b)
    {
        ASSERT_TRUE (pair.runSilence());
        if (DelayEngineSeams::asleep (*pair.sleeper))
            break;
    }
    ASSERT_EQ (DelayEngineSeams::asleep (*pair.sleeper), c.sleeps);

    // A long silence, with samples that are not finite (taken as silence) at its start; then
    // changes to every field just before the input, so that the smoothers, the glide and the mode
    // fade are still moving when it arrives.
    {
        std::vector<float> left ((size_t)n, 0.0f), right ((size_t)n, 0.0f);
        left[(size_t)n / 2] = std::numeric_limits<float>::quiet_NaN();
        right[(size_t)n - 1] = std::numeric_limits<float>::infinity();
        ASSERT_TRUE (pair.run (left.data(), right.data()));
    }
    for (int b = 0; b < blocksIn (1.0); ++b)
        ASSERT_TRUE (pair.runSilence());
    if (c.laterMode >= 0)
    {
        DelayParameters p = Pair::parametersOf (c, c.mode);
        p.timeMs = 3.0f;
        if (c.laterMode != c.mode)
        {
            p.mode = c.laterMode;
            p.feedback = 0.7f;
            p.pingPong = !p.pingPong;
            p.lowCutHz = 300.0f;
            p.highCutHz = 5000.0f;
        }
        pair.setParameters (p);
        ASSERT_TRUE (pair.runSilence());
    }
    EXPECT_EQ (DelayEngineSeams::asleep (*pair.sleeper), c.sleeps);

    // Input from inside a block on: awake after that block, and the same as ever after.
    auto input = noise (blocksIn (c.wakeSeconds) * n, 11);
    std::fill (input.left.begin(), input.left.begin() + c.wakeOffset, 0.0f);
    std::fill (input.right.begin(), input.right.begin() + c.wakeOffset, 0.0f);
    for (int b = 0; b < blocksIn (c.wakeSeconds); ++b)
    {
        ASSERT_TRUE (pair.run (input.left.data() + (size_t)(b * n), input.right.data() + (size_t)(b * n)));
        ASSERT_FALSE (DelayEngineSeams::asleep (*pair.sleeper)) << "block " << b << " of the input";
    }
    for (int b = 0; b < blocksIn (c.wakeSeconds); ++b)
        ASSERT_TRUE (pair.runSilence());
    EXPECT_GT (pair.loudest, 0.05f) << "the case never made a sound";
}

INSTANTIATE_TEST_SUITE_P (Cases, DelaySleep, testing::ValuesIn (sleepCases),
                          [] (const testing::TestParamInfo<SleepCase>& sleepCase)
                          { return std::string (sleepCase.param.name); });

// The sleeping heads count many phase steps at once; they must land on the very bits that one
// step after another gives, also where the phase crosses a power of two, wraps or a sum is a tie.
TEST (DelaySleep, PhaseStepsCountedAtOnceMatchTheStepByStepPhase)
{
    const auto stepByStep = [] (float phase, float step, int n)
    {
        for (int j = 0; j < n; ++j)
            phase = delay::wrapUnit (phase + step);
        return phase;
    };
    const auto check = [&] (float phase, float step, int n)
    {
        const float expected = stepByStep (phase, step, n);
        const float counted = delay::wrapUnitSteps (phase, step, n);
        ASSERT_EQ (std::memcmp (&expected, &counted, sizeof (float)), 0)
            << "phase " << phase << " step " << step << " n " << n << ": " << counted << " instead of "
            << expected;
    };

    std::mt19937 random (5);
    std::uniform_real_distribution<float> logPhase (-30.0f, 0.0f), logStep (-40.0f, -1.5f);
    for (int k = 0; k < 20000; ++k)
    {
        const float phase = std::min (std::exp2 (logPhase (random)), std::nextafter (1.0f, 0.0f));
        const float step = (random() % 2 == 0 ? 1.0f : -1.0f) * std::exp2 (logStep (random));
        check (phase, step, 1 + (int)(random() % 5000));
    }

    // Ties and near-ties of the step against the ulp, and phases a few ulps from a binade's edge,
    // from zero and from one.
    for (const float phase : { 0.5f, 0.75f, 0.2500001f, 0.4999999f, std::nextafter (1.0f, 0.0f), 1.0e-7f })
    {
        const float ulp = std::nextafter (phase, 2.0f) - phase;
        for (const float units : { 0.5f, 1.5f, 2.5f, 0.49999f, 0.50001f, 1.0f, 3.0f, 0.1f })
            for (const float sign : { 1.0f, -1.0f })
                for (const int n : { 2, 3, 16, 40, 1000 })
                    check (phase, sign * units * ulp, n);
    }
    check (0.0f, 1.0e-6f, 100);
    check (0.0f, -1.0e-6f, 100);
    check (0.3f, 0.0f, 100);
}

// What the scan for input takes as sound: any finite sample other than zero, the smallest and the
// largest of either sign included, in either channel and at any offset of its stretches; zeros of
// either sign and samples that are not finite are silence.
TEST (DelaySleep, TheScanForInputStopsAtTheFirstSampleThatSounds)
{
    constexpr int n = 150; // two stretches of 64 and part of a third
    const float sounding[] = { -1.0f, std::numeric_limits<float>::denorm_min(),
                               std::numeric_limits<float>::max(), -std::numeric_limits<float>::max() };
    const float silent[] = { -0.0f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                             0.0f };
    std::vector<float> channels[2];
    const auto fillSilent = [&] (int k)
    {
        for (auto& channel : channels)
        {
            channel.resize ((size_t)n);
            for (int i = 0; i < n; ++i)
                channel[(size_t)i] = silent[(size_t)(i + k) % std::size (silent)];
        }
    };
    for (int k = 0; k < (int)std::size (silent); ++k)
    {
        fillSilent (k);
        EXPECT_EQ (delay::firstSoundingSample (channels[0].data(), channels[1].data(), n), n);
    }
    for (int c = 0; c < 2; ++c)
        for (const float x : sounding)
            for (int at = 0; at < n; ++at)
            {
                fillSilent (at);
                channels[c][(size_t)at] = x;
                if (at + 1 < n)
                    channels[1 - c][(size_t)at + 1] = 1.0f; // a later sample does not count
                ASSERT_EQ (delay::firstSoundingSample (channels[0].data(), channels[1].data(), n), at)
                    << x << " in the " << (c == 0 ? "left" : "right") << " channel";
            }
}

// One sample of input at every offset of the scan's stretches of a block and on either side of a
// block boundary, asleep with nothing in motion (the engine skips to that sample at once) or with a
// cut-off gliding (it steps its control state): it wakes on that very sample, as if it had never
// slept.
TEST (DelaySleep, WakesOnOneSampleInEitherChannelAtEveryOffset)
{
    constexpr int blockSize = 150; // two of the scan's stretches of 64 and part of a third
    DelayParameters resting = cleanParameters (0, 2.0f);
    resting.feedback = 0.5f;
    Pair pair (48000.0, resting, blockSize);
    for (const bool glide : { false, true })
        for (const auto& click : stereoClicks)
            for (int offset = 0; offset < 2 * blockSize; ++offset)
            {
                SCOPED_TRACE (testing::Message() << click.name << " at sample " << offset
                                                 << (glide ? ", low cut gliding" : ", at rest"));
                pair.reset (resting);
                ASSERT_TRUE (pair.runSilence());
                ASSERT_TRUE (DelayEngineSeams::asleep (*pair.sleeper));
                if (glide)
                {
                    DelayParameters p = resting;
                    p.lowCutHz = 400.0f;
                    pair.setParameters (p);
                }
                ASSERT_TRUE (pair.runClick (click.left, click.right, offset, 4)); // past the first echo
                EXPECT_GT (pair.loudest, 0.05f) << "no echo";
            }
}

// A sample in one channel only, quiet enough (about -360 dB) that the envelope follower, which
// otherwise keeps the engine awake for seconds after any sound, lets go long before its echo from
// the far end of the line is due: then only the line's own record of what it holds keeps the
// engine awake, and it must look at each channel's line.
TEST (DelaySleep, EchoInOneChannelKeepsItAwake)
{
    constexpr double rate = 8000.0;
    constexpr int blockSize = 64;
    const DelayParameters p = cleanParameters (0, 2000.0f);
    Pair pair (rate, p, blockSize);
    for (const auto& click : { stereoClicks[0], stereoClicks[1] })
    {
        SCOPED_TRACE (click.name);
        pair.reset (p);
        constexpr float quiet = 1.0e-18f;
        ASSERT_TRUE (
            pair.runClick (quiet * click.left, quiet * click.right, 10, (int)(2.2 * rate) / blockSize));
        EXPECT_GT (pair.loudest, 0.0f) << "no echo";
    }
}

// Changes that arrive while the engine sleeps run on as they would awake: a mode change fades out,
// loads the row and fades in (a row with hiss then stays awake, and must not hear an envelope left
// from before the sleep), a cut-off glides, the pitch shifter's heads and lines move on. Input
// after that finds everything where the engine that never slept has it.
TEST (DelaySleep, ChangesWhileAsleepRunOnAsIfAwake)
{
    struct Change
    {
        const char* name;
        double rate;
        int mode;
        double burstSeconds; // noise first, then silence until the engine sleeps; 0: asleep at once
        void (*change) (DelayParameters&);
    };
    const Change changes[] = {
        { "a mode", 48000.0, 0, 0.0, [] (DelayParameters& p) { p.mode = 5; } },
        { "to a row with hiss", 48000.0, 0, 0.0, [] (DelayParameters& p) { p.mode = 8; } },
        { "to a row with hiss after a tail", 48000.0, 0, 0.1, [] (DelayParameters& p) { p.mode = 8; } },
        { "the low cut", 48000.0, 0, 0.0, [] (DelayParameters& p) { p.lowCutHz = 400.0f; } },
        { "the high cut", 48000.0, 0, 0.0, [] (DelayParameters& p) { p.highCutHz = 3000.0f; } },
        { "the low cut of the pitch shifter", 48000.0, 17, 0.0,
          [] (DelayParameters& p) { p.lowCutHz = 400.0f; } },
    };
    constexpr int blockSize = 64;
    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.name);
        const auto blocksIn = [&c] (double seconds) { return (int)std::ceil (seconds * c.rate / blockSize); };
        DelayParameters p = cleanParameters (c.mode, 30.0f);
        p.feedback = 0.5f;
        Pair pair (c.rate, p, blockSize);
        const auto burst = noise (blocksIn (c.burstSeconds) * blockSize, 5);
        for (int b = 0; b < blocksIn (c.burstSeconds); ++b)
            ASSERT_TRUE (pair.run (burst.left.data() + (size_t)(b * blockSize),
                                   burst.right.data() + (size_t)(b * blockSize)));
        for (int b = 0; b < blocksIn (sleepLimitSeconds) && !DelayEngineSeams::asleep (*pair.sleeper); ++b)
            ASSERT_TRUE (pair.runSilence());
        ASSERT_TRUE (DelayEngineSeams::asleep (*pair.sleeper));
        c.change (p);
        pair.setParameters (p);
        for (int b = 0; b < blocksIn (0.06); ++b) // the mode fade and the cut glides run their course
            ASSERT_TRUE (pair.runSilence()) << "block " << b;
        EXPECT_EQ (DelayEngineSeams::asleep (*pair.sleeper), p.mode != 8);
        const auto input = noise (blocksIn (0.05) * blockSize, 3);
        for (int b = 0; b < blocksIn (0.05); ++b)
            ASSERT_TRUE (pair.run (input.left.data() + (size_t)(b * blockSize),
                                   input.right.data() + (size_t)(b * blockSize)));
        for (int b = 0; b < blocksIn (0.1); ++b)
            ASSERT_TRUE (pair.runSilence());
        EXPECT_GT (pair.loudest, 0.05f) << "no echo";
    }
}
