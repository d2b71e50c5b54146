/*
 * Tests the delay engine from outside, through setParameters, process, reset and softReset, by
 * what comes out of the audio buffers. A test builds its own engine, usually with makeDelay, fills
 * a StereoSignal with an impulse, tone, burst or noise, and lets render overwrite it with the
 * output in blocks of a chosen size. The result is then measured as a peak position, level,
 * frequency or bound, or compared with a second run that must agree. Tests share only the
 * constants and samplesFor, so they can run in any order. Within a test the order of calls
 * matters, because lines, glides and clearing carry over from one render to the next.
 */
#include "engines/DelayEngine.h"
#include "tests/engines/DelayTestHelpers.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace talvex;
using namespace talvex::test;

namespace
{
// Mode numbers are plain indices into the mode table. The validation test below fixes their ends:
// 40 must act as 32 and -3 as 0.
constexpr int modernDigital = 3;
constexpr int hiFi = 6;
constexpr int microshifter = 10;
constexpr int stereoComplex = 24;
constexpr int stereoSlap = 25;
constexpr int stereoWide = 31;

constexpr double pi = 3.14159265358979323846;
constexpr float nanValue = std::numeric_limits<float>::quiet_NaN();
constexpr float infValue = std::numeric_limits<float>::infinity();

// Rounds to the nearest sample, so a time between two samples can be off by up to half a sample:
// 250.7 ms at 48 kHz is 12033.6 samples and gives 12034. Timing checks therefore allow one sample
// either way.
int samplesFor (double ms, double sampleRate)
{
    return (int)std::lround (ms * sampleRate / 1000.0);
}
} // namespace

//==============================================================================
TEST (DelayEngineTiming, FirstEchoLandsAtTheSetTimeOnEachSide)
{
    struct Case
    {
        int mode;
        float timeMs;
        double sampleRate;
        // Milliseconds from the impulse to the loudest output sample. The sides are kept apart
        // because some modes scale or shift them differently.
        double expectedLeftMs;
        double expectedRightMs;
    };
    // The stereoSlap rows show both sides of the cap: 250 ms gives 250 * 0.22 = 55 and 250 * 0.31
    // = 77.5, while 500 ms would give 110 and 155 and so ends at 85 and 125. The modernDigital
    // rows span 8 samples (1 ms at 8 kHz) to 768000 samples (2 s at 384 kHz).
    const Case cases[] = {
        { modernDigital, 1.0f, 8000.0, 1.0, 1.0 },
        { modernDigital, 250.0f, 8000.0, 250.0, 250.0 },
        { modernDigital, 2000.0f, 8000.0, 2000.0, 2000.0 },
        { modernDigital, 1.0f, 48000.0, 1.0, 1.0 },
        { modernDigital, 250.0f, 48000.0, 250.0, 250.0 },
        { modernDigital, 2000.0f, 48000.0, 2000.0, 2000.0 },
        { modernDigital, 1.0f, 384000.0, 1.0, 1.0 },
        { modernDigital, 250.0f, 384000.0, 250.0, 250.0 },
        { modernDigital, 2000.0f, 384000.0, 2000.0, 2000.0 },
        { modernDigital, 250.0f, 60000.0, 250.0, 250.0 },
        // Right side scaled by 1.5 and held at the 3 s ceiling.
        { stereoComplex, 250.0f, 48000.0, 250.0, 375.0 },
        { stereoComplex, 2000.0f, 48000.0, 2000.0, 3000.0 },
        // Scaled to 0.22 and 0.31, capped at 85 and 125 ms.
        { stereoSlap, 250.0f, 48000.0, 55.0, 77.5 },
        { stereoSlap, 500.0f, 48000.0, 85.0, 125.0 },
        // Output read of the right side moved later.
        { hiFi, 250.0f, 48000.0, 250.0, 250.7 },
        { stereoWide, 250.0f, 48000.0, 250.0, 268.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message()
                      << "mode " << c.mode << ", " << c.timeMs << " ms at " << c.sampleRate);
        // A new engine for each case, so no echo or glide of the case before can reach the peak
        // search.
        auto engine = makeDelay (c.sampleRate, cleanParameters (c.mode, c.timeMs));
        const int expectedLeft = samplesFor (c.expectedLeftMs, c.sampleRate);
        const int expectedRight = samplesFor (c.expectedRightMs, c.sampleRate);
        // Twice the later echo plus 64 samples, so a late echo is still inside the buffer and
        // shows up as a wrong index. At 1 ms and 8 kHz this is 8 * 2 + 64 = 80 samples.
        StereoSignal signal (std::max (expectedLeft, expectedRight) * 2 + 64);
        signal.left[0] = signal.right[0] = 1.0f;
        render (*engine, signal, 256);

        // The search covers the whole buffer from index 0, so a dry impulse louder than the echo
        // would be found first and fail the test too.
        EXPECT_NEAR (peakIndex (signal.left, 0, signal.size()), expectedLeft, 1);
        EXPECT_NEAR (peakIndex (signal.right, 0, signal.size()), expectedRight, 1);
    }
}

TEST (DelayEngineTiming, PitchModesReadEarlyByTheShifterLatency)
{
    // The line is read 15 + 2000/fs ms early and the shifter delays the repeat by half its window
    // plus 2 samples. A head starts at that delay and moves by (ratio - 1) samples per sample, so
    // it meets an impulse written at the start after latency / ratio samples.
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (fs);
        auto engine = makeDelay (fs, cleanParameters (microshifter, 250.0f));
        // Half of a 30 ms window plus 2 samples: 722 samples at 48 kHz.
        const double latency = 0.5 * 0.03 * fs + 2.0;
        // Ten cents up on the left and ten down on the right, ratios of about 1.0058 and 0.9942.
        const double upRatio = std::exp2 (10.0 / 1200.0), downRatio = std::exp2 (-10.0 / 1200.0);
        // Where the line itself is read: 12000 - 722 = 11278 samples at 48 kHz.
        const double readAt = 250.0 * fs / 1000.0 - latency;
        // The raised side meets the impulse a little early: 11278 + 722 / 1.0058 is about 11995.8,
        // so 11996 instead of 12000.
        const int expectedLeft = (int)std::lround (readAt + latency / upRatio);
        // The right side is 5 ms later, 240 samples at 48 kHz, and its lowered head takes longer
        // to reach the impulse: 11278 + 240 + 726.2 gives 12244.
        const int expectedRight = (int)std::lround (readAt + 0.005 * fs + latency / downRatio);

        StereoSignal signal (samplesFor (600.0, fs));
        signal.left[0] = signal.right[0] = 1.0f;
        render (*engine, signal);
        EXPECT_NEAR (peakIndex (signal.left, 0, signal.size()), expectedLeft, 1);
        EXPECT_NEAR (peakIndex (signal.right, 0, signal.size()), expectedRight, 1);
    }
}

// Halving the amplitude is 20 * log10 (0.5) = -6.02 dB. Each repeat is compared with the one
// before it, not with the input, so a fixed output gain does not matter but an extra loss or gain
// in the loop does.
TEST (DelayEngineFeedback, HalfFeedbackLowersEachRepeatBySixDecibels)
{
    const double fs = 48000.0;
    auto p = cleanParameters (modernDigital, 250.0f);
    p.feedback = 0.5f;
    // Both cut-offs lie far from the 1 kHz burst, so the filters take little from it and the 0.1
    // dB tolerance can hold.
    p.lowCutHz = 80.0f;
    p.highCutHz = 12000.0f;
    auto engine = makeDelay (fs, p);

    const int period = samplesFor (250.0, fs);
    // 2400 samples against a period of 12000, so the repeats stay well apart and can be measured
    // one at a time.
    const int burst = samplesFor (50.0, fs);
    StereoSignal signal (period * 6);
    for (int i = 0; i < burst; ++i)
    {
        // The window rises from 0 to 1 and falls back, which avoids clicks at the ends and keeps
        // the energy near 1 kHz, away from the cut-offs.
        const double hann = 0.5 - 0.5 * std::cos (2.0 * pi * i / burst);
        signal.left[(size_t)i] = (float)(0.5 * hann * std::sin (2.0 * pi * 1000.0 * i / fs));
    }
    render (*engine, signal);

    // The first echo is the reference. The 200 samples on either side take in edges smeared by the
    // filters; all windows have the same length, so their levels compare directly.
    double previous = rmsDb (signal.left, period - 200, period + burst + 200);
    for (int repeat = 2; repeat <= 5; ++repeat)
    {
        const double level = rmsDb (signal.left, repeat * period - 200, repeat * period + burst + 200);
        EXPECT_NEAR (previous - level, 6.02, 0.1) << "repeat " << repeat;
        previous = level;
    }
}

// An 80 ms loop goes round 75 times in 6 s, and 1.1 to the power of 75 is more than 1200, so
// without limiting in the loop the output would run far past the bound.
TEST (DelayEngineFeedback, OverUnityFeedbackStaysFiniteAndWithinTheClip)
{
    for (const int mode : { modernDigital, 8, 11, 18, 20, 21, 32 })
    {
        SCOPED_TRACE (mode);
        auto p = cleanParameters (mode, 80.0f);
        p.feedback = 1.1f;
        p.pingPong = mode == 32;
        auto engine = makeDelay (48000.0, p);
        StereoSignal signal (48000 * 6);
        // A fixed seed repeats the same noise on each run. It must not be zero, since a xorshift
        // generator never leaves zero.
        uint32_t rng = 7;
        for (int i = 0; i < 4800; ++i)
        {
            signal.left[(size_t)i] = xorshiftBipolar (rng);
            signal.right[(size_t)i] = xorshiftBipolar (rng);
        }
        render (*engine, signal);
        EXPECT_TRUE (allFiniteWithin (signal.left, 1.98f));
        EXPECT_TRUE (allFiniteWithin (signal.right, 1.98f));
        // The last 4800 samples are longer than one 80 ms period of 3840. Without this check an
        // engine that fell silent would pass the two bounds above.
        EXPECT_GT (maxAbs (signal.left, signal.size() - 4800), 0.1f) << "the repeats keep building";
    }
}

//==============================================================================
TEST (DelayEnginePingPong, EchoesAlternateSidesStartingLeft)
{
    const double fs = 48000.0;
    const int period = samplesFor (100.0, fs);
    // Both runs differ only in the ping-pong switch, so the straight delay serves as the level
    // reference. Full feedback keeps the later repeats loud enough to compare.
    const auto run = [&] (bool pingPong)
    {
        auto p = cleanParameters (modernDigital, 100.0f);
        p.feedback = 1.0f;
        p.pingPong = pingPong;
        auto engine = makeDelay (fs, p);
        StereoSignal signal (period * 5);
        // Only the left side gets the impulse, so the mono sum that enters the loop is (1 + 0) / 2
        // = 0.5.
        signal.left[0] = 1.0f;
        render (*engine, signal);
        return signal;
    };
    const auto straight = run (false);
    const auto pingPong = run (true);
    // Looks 50 samples either way of the repeat's nominal place, so a slight spread by
    // interpolation or filters does not hide the peak.
    const auto peakAround = [&] (const std::vector<float>& x, int repeat)
    { return maxAbs (x, repeat * period - 50, repeat * period + 50); };

    // The left line takes the mono sum first, so the echoes are at half the level of a straight delay.
    for (int repeat = 1; repeat <= 4; ++repeat)
    {
        SCOPED_TRACE (repeat);
        // Odd repeats belong on the left and even ones on the right; the opposite side must be
        // nearly silent at the same moment.
        const bool onRight = repeat % 2 == 0;
        const float reference = peakAround (straight.left, repeat);
        EXPECT_NEAR (peakAround (onRight ? pingPong.right : pingPong.left, repeat), 0.5f * reference,
                     0.01f * reference);
        EXPECT_LT (peakAround (onRight ? pingPong.left : pingPong.right, repeat), 1.0e-4f);
    }
}

TEST (DelayEnginePingPong, RightInputWithoutFeedbackComesBackLeftOnly)
{
    auto p = cleanParameters (modernDigital, 50.0f);
    p.pingPong = true;
    auto engine = makeDelay (48000.0, p);
    StereoSignal signal (48000);
    // The impulse goes in on the right only, so an echo on the left proves that the input is
    // summed before it enters the left line. The right line is fed by feedback alone, which is off
    // here, hence the exact zero below.
    signal.right[0] = 1.0f;
    render (*engine, signal);

    EXPECT_NEAR (peakIndex (signal.left, 0, signal.size()), samplesFor (50.0, 48000.0), 1);
    EXPECT_GT (maxAbs (signal.left), 0.3f);
    EXPECT_EQ (maxAbs (signal.right), 0.0f);
}

//==============================================================================
TEST (DelayEngineGlide, TimeChangeMovesAtMostPointSixSamplesPerSample)
{
    // A read delay growing by 0.6 samples per sample plays a steady sine at 0.4 times its pitch.
    const double fs = 48000.0;
    // The move from 1000 to 2000 ms is 48000 samples, which at 0.6 per sample takes 80000 samples,
    // about 1.67 s. The measuring windows below depend on this figure.
    auto engine = makeDelay (fs, cleanParameters (modernDigital, 1000.0f));
    StereoSignal signal (samplesFor (4500.0, fs));
    for (int i = 0; i < signal.size(); ++i)
        signal.left[(size_t)i] = (float)(0.5 * std::sin (2.0 * pi * 1000.0 * i / fs));

    const int change = samplesFor (1500.0, fs);
    // The input is cut in two so that the time changes between two renders. Both parts are copied
    // from one continuous sine that is never rendered itself, so its phase runs on across the cut.
    StereoSignal before (change);
    std::copy_n (signal.left.begin(), change, before.left.begin());
    render (*engine, before);
    engine->setParameters (cleanParameters (modernDigital, 2000.0f));
    StereoSignal after (signal.size() - change);
    std::copy (signal.left.begin() + change, signal.left.end(), after.left.begin());
    render (*engine, after);

    // Starts at 1100 ms, after the first echo has arrived at 1000 ms; before that there is no tone
    // to measure.
    EXPECT_NEAR (zeroCrossingFrequency (before.left, samplesFor (1100.0, fs), change, fs), 1000.0, 1.0);
    // 100 to 1200 ms after the change lies wholly inside the 1.67 s glide, where the read point
    // advances 1 - 0.6 = 0.4 samples per sample.
    EXPECT_NEAR (zeroCrossingFrequency (after.left, samplesFor (100.0, fs), samplesFor (1200.0, fs), fs),
                 400.0, 1.0);
    // From 2500 ms on the glide has ended, so the pitch must be back at 1 kHz.
    EXPECT_NEAR (zeroCrossingFrequency (after.left, samplesFor (2500.0, fs), after.size(), fs), 1000.0, 1.0);
}

TEST (DelayEngineGlide, LongGlidesEndExactlyOnTheNewTime)
{
    // The echo after a glide must match an engine that started at the new time, sample for sample.
    for (const double fs : { 48000.0, 384000.0 })
    {
        SCOPED_TRACE (fs);
        auto glided = makeDelay (fs, cleanParameters (modernDigital, 1000.0f));
        glided->setParameters (cleanParameters (modernDigital, 2000.0f));
        // Five seconds of silence outlast the glide of about 1.67 s at either rate, since both the
        // distance and the number of steps grow with the sample rate. The lines are also still
        // empty when the impulse arrives.
        StereoSignal settle (samplesFor (5000.0, fs));
        render (*glided, settle, 512);

        auto fresh = makeDelay (fs, cleanParameters (modernDigital, 2000.0f));
        StereoSignal a (samplesFor (2100.0, fs)), b (samplesFor (2100.0, fs));
        a.left[0] = b.left[0] = 1.0f;
        render (*glided, a, 512);
        render (*fresh, b, 512);

        const int expected = samplesFor (2000.0, fs);
        EXPECT_EQ (peakIndex (a.left, 0, a.size()), peakIndex (b.left, 0, b.size()));
        EXPECT_NEAR (peakIndex (a.left, 0, a.size()), expected, 1);
        // A glide that stopped a fraction of a sample short could still peak at the same index,
        // but its interpolated values around the peak would differ. Comparing 64 samples on either
        // side catches that.
        for (int i = expected - 64; i < expected + 64; ++i)
            ASSERT_NEAR (a.left[(size_t)i], b.left[(size_t)i], 1.0e-6f) << i;
    }
}

//==============================================================================
TEST (DelayEngineRobustness, BadInputSamplesGiveFiniteOutputWithinTheClip)
{
    for (int mode = 0; mode < numDelayModeProfiles; ++mode)
    {
        SCOPED_TRACE (mode);
        auto p = cleanParameters (mode, 20.0f);
        p.feedback = 1.1f;
        auto engine = makeDelay (48000.0, p);
        StereoSignal signal (9600);
        const float bad[] = { infValue, -infValue, nanValue, 100.0f, -100.0f };
        // The bad values fill the first quarter only; the silence after it shows whether one of
        // them lives on in the feedback or a filter state.
        for (int i = 0; i < 2400; ++i)
        {
            signal.left[(size_t)i] = bad[i % 5];
            // Shifted by two places so the sides receive different bad values at once: at i = 0
            // the left gets infinity and the right NaN.
            signal.right[(size_t)i] = bad[(i + 2) % 5];
        }
        // 37 does not divide 9600, so the last block is a short one of 17 samples.
        render (*engine, signal, 37);
        EXPECT_TRUE (allFiniteWithin (signal.left, 1.98f));
        EXPECT_TRUE (allFiniteWithin (signal.right, 1.98f));
        EXPECT_GT (maxAbs (signal.left) + maxAbs (signal.right), 0.01f)
            << "+-100 is taken as +-64, not dropped";
    }
}

TEST (DelayEngineRobustness, ParameterRecordsAreValidatedByTheEngine)
{
    // Each incoming record must sound exactly like the record it is repaired to.
    DelayParameters base = cleanParameters (modernDigital, 250.0f);
    base.feedback = 0.6f;

    // Fields not set here keep the DelayParameters defaults, so this case also needs those
    // defaults to sound the same as the matching fields of base.
    DelayParameters allNan;
    allNan.mode = modernDigital;
    allNan.timeMs = allNan.feedback = allNan.lowCutHz = allNan.highCutHz = nanValue;

    DelayParameters highMode = base, lowMode = base, hugeFeedback = base, extremes = base;
    highMode.mode = 40;
    lowMode.mode = -3;
    hugeFeedback.feedback = 5.0f;
    extremes.timeMs = 1.0e6f;
    extremes.lowCutHz = -infValue;
    extremes.highCutHz = 1.0e9f;

    // The expected records. extremesRepaired leaves lowCutHz as in base, so a cut-off of minus
    // infinity must sound like that value.
    DelayParameters mode32 = base, mode0 = base, feedbackMax = base, extremesRepaired = base;
    mode32.mode = 32;
    mode0.mode = 0;
    feedbackMax.feedback = 1.1f;
    extremesRepaired.timeMs = 2000.0f;
    extremesRepaired.highCutHz = 20000.0f;

    struct Case
    {
        const char* name;
        DelayParameters incoming;
        DelayParameters repaired;
    };
    const Case cases[] = {
        { "all NaN keeps the previous values", allNan, base },
        { "mode 40 gives 32", highMode, mode32 },
        { "mode -3 gives 0", lowMode, mode0 },
        { "feedback 5 gives 1.1", hugeFeedback, feedbackMax },
        { "out-of-range times and cut-offs are clamped", extremes, extremesRepaired },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Engines start from base because a NaN field falls back to the previous value, which has
        // to be known. Both runs make the same calls in the same order, so only the second record
        // can cause a difference.
        const auto run = [&base] (const DelayParameters& second)
        {
            auto engine = makeDelay (48000.0, base);
            engine->setParameters (second);
            engine->reset();
            StereoSignal signal (48000 * 3);
            // The sides get their impulses 100 samples apart, so swapped or mixed channels would
            // show. Three seconds are enough for an echo at the 2000 ms limit.
            signal.left[0] = signal.right[100] = 1.0f;
            render (*engine, signal);
            return signal;
        };
        const auto a = run (c.incoming);
        const auto b = run (c.repaired);
        ASSERT_TRUE (allFiniteWithin (a.left, 1.98f));
        // Compares whole buffers without tolerance: a repaired record has to end up at exactly the
        // same values, not merely close ones.
        EXPECT_EQ (a.left, b.left);
        EXPECT_EQ (a.right, b.right);
    }
}

TEST (DelayEngineRobustness, EveryModePreparesAndRunsAtEveryRate)
{
    // The last two rates are invalid on purpose: an engine prepared with 0 or -1 must still give
    // finite, audible output.
    for (const double fs : { 8000.0, 22050.0, 44100.0, 60000.0, 96000.0, 192000.0, 384000.0, 0.0, -1.0 })
    {
        for (int mode = 0; mode < numDelayModeProfiles; ++mode)
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, mode " << mode);
            auto p = cleanParameters (mode, 30.0f);
            p.feedback = 0.7f;
            p.pingPong = true;
            auto engine = makeDelay (fs, p);
            // A fifth of a second: 1600 samples at 8 kHz. For the invalid rates the length is
            // worked out at 48 kHz, 9600 samples, as their own value would give none.
            const int n = (int)((fs > 0.0 ? fs : 48000.0) * 0.2);
            StereoSignal signal (n);
            uint32_t rng = 99;
            for (int i = 0; i < n / 2; ++i)
                signal.left[(size_t)i] = 0.5f * xorshiftBipolar (rng);
            render (*engine, signal, 128);
            ASSERT_TRUE (allFiniteWithin (signal.left, 1.98f));
            ASSERT_TRUE (allFiniteWithin (signal.right, 1.98f));
            ASSERT_GT (maxAbs (signal.left) + maxAbs (signal.right), 0.01f);
        }
    }
}

//==============================================================================
TEST (DelayEngineLifecycle, SilentBeforePrepareAndWithANullBuffer)
{
    // Never prepared, so both resets and process must cope without delay lines.
    DelayEngine unprepared;
    unprepared.reset();
    unprepared.softReset();
    // Filled with a non-zero value, so a process call that returned without writing would fail the
    // check.
    std::vector<float> left (64, 0.5f), right (64, 0.5f);
    unprepared.process (left.data(), right.data(), 64);
    EXPECT_EQ (maxAbs (left) + maxAbs (right), 0.0f);

    auto engine = makeDelay (48000.0, cleanParameters (modernDigital, 1.0f));
    // The call above left zeros here, so the buffer is filled again; otherwise the next check
    // would pass without process doing anything.
    std::fill (left.begin(), left.end(), 0.5f);
    // With one channel missing the other must still be silenced, not left holding its input.
    engine->process (left.data(), nullptr, 64);
    EXPECT_EQ (maxAbs (left), 0.0f);
}

TEST (DelayEngineLifecycle, SoftResetIsSilentUntilTheLinesAreClearThenPlaysAtOnce)
{
    const double fs = 48000.0;
    auto p = cleanParameters (modernDigital, 1.0f);
    p.feedback = 0.9f;
    auto engine = makeDelay (fs, p);

    StereoSignal ringing (4800);
    for (int i = 0; i < 480; ++i)
        ringing.left[(size_t)i] = ringing.right[(size_t)i] = 0.5f;
    render (*engine, ringing);
    // Confirms there is a tail to remove; without it the silence checked below would prove
    // nothing.
    ASSERT_GT (maxAbs (ringing.left, 4000, 4800), 0.01f);

    // Both 2^18-sample lines over 4 ms = 192 samples: 2731 floats per sample, so five 32-sample
    // blocks stay silent and the sixth completes the clearing and plays in full.
    engine->softReset();
    // Eight blocks of 32: five silent, then three in which the new input can be heard.
    StereoSignal blocks (32 * 8);
    for (auto& x : blocks.left)
        x = 0.25f;
    render (*engine, blocks, 32);

    EXPECT_EQ (maxAbs (blocks.left, 0, 160), 0.0f);
    EXPECT_EQ (maxAbs (blocks.right, 0, 160), 0.0f);
    // The new input of the sixth block comes out 48 samples later, with no trace of the old tail.
    EXPECT_EQ (maxAbs (blocks.left, 160, 160 + 45), 0.0f);
    // Input taken from sample 160 on comes back at 160 + 48 = 208. The check before it stops at
    // 205, which leaves three samples for the spread of the interpolation.
    EXPECT_GT (maxAbs (blocks.left, 160 + 48, 256), 0.2f);
    // The old sound was on both sides and the new input is on the left only, so anything on the
    // right could only come from the old tail.
    EXPECT_EQ (maxAbs (blocks.right), 0.0f);
}

TEST (DelayEngineLifecycle, SoftResetRightAfterResetSilencesTheNextFourMilliseconds)
{
    auto engine = makeDelay (48000.0, cleanParameters (modernDigital, 1.0f));
    engine->softReset();
    StereoSignal signal (48 * 4 + 48 * 4);
    for (auto& x : signal.left)
        x = 0.5f;
    // In blocks of one sample the clearing ends with the 192nd call: 191 * 2731 is 521621, short
    // of the 524288 floats in both lines. Samples 0 to 190 must therefore be silent.
    render (*engine, signal, 1);
    EXPECT_EQ (maxAbs (signal.left, 0, 48 * 4 - 1), 0.0f);
    EXPECT_GT (maxAbs (signal.left, 48 * 4, signal.size()), 0.2f);
}

// A reset and a soft reset forget what either line held, also when only one channel had sound:
// nothing of it comes back.
TEST (DelayEngineLifecycle, ResetsForgetWhatEitherLineHeld)
{
    const double fs = 48000.0;
    auto p = cleanParameters (modernDigital, 50.0f);
    p.feedback = 0.9f;
    for (const bool soft : { false, true })
        for (int channel = 0; channel < 2; ++channel)
        {
            SCOPED_TRACE (testing::Message()
                          << (soft ? "soft reset, " : "reset, ") << "sound on channel " << channel);
            auto engine = makeDelay (fs, p);
            StereoSignal ringing (9600);
            std::fill_n ((channel == 0 ? ringing.left : ringing.right).begin(), 480, 0.5f);
            render (*engine, ringing);
            ASSERT_GT (maxAbs (channel == 0 ? ringing.left : ringing.right, 8000, 9600), 0.01f);

            if (soft)
                engine->softReset();
            else
                engine->reset();
            // The input is silent now, so any output must come from before the reset. 9600 samples
            // are four 50 ms periods, long enough for leftovers in the line to be read.
            StereoSignal after (9600);
            render (*engine, after);
            EXPECT_EQ (maxAbs (after.left), 0.0f);
            EXPECT_EQ (maxAbs (after.right), 0.0f);
        }
}

TEST (DelayEngineRealTime, ProcessingNeverAllocates)
{
    auto p = cleanParameters (0, 120.0f);
    p.feedback = 0.8f;
    auto engine = makeDelay (48000.0, p);
    StereoSignal signal (48000 / 10);
    uint32_t rng = 3;
    for (auto& x : signal.left)
        x = xorshiftBipolar (rng);

    // Starts after the engine and buffers exist, so their own allocations are not counted. An
    // allocating step put inside the loop would break the test even if the engine is not at fault.
    ScopedAllocationCounter counter;
    for (int mode = 0; mode < numDelayModeProfiles; ++mode)
    {
        p.mode = mode;
        p.pingPong = (mode % 2) == 0;
        p.timeMs = 50.0f + 10.0f * (float)mode;
        engine->setParameters (p);
        // render writes in place, so the output of one mode is the input of the next and the
        // signal is not refilled.
        render (*engine, signal, 96);
        if (mode % 5 == 0)
        {
            // Brings the clearing that soft reset spreads over later blocks under the count as
            // well, in small blocks of 17 samples.
            engine->softReset();
            render (*engine, signal, 17);
        }
    }
    engine->reset();
    EXPECT_EQ (counter.count(), 0u);
}

TEST (DelayEngineRealTime, OutputDoesNotDependOnTheBlockSize)
{
    // Long blocks run stage by stage; one-sample blocks run strictly sample by sample. Both must
    // give the same samples, through glides, modulation, reverse heads and a mode change.
    for (int mode = 0; mode < numDelayModeProfiles; ++mode)
    {
        SCOPED_TRACE (mode);
        // Only the block size differs between two runs of the same mode; seed, input and parameter
        // changes are the same.
        const auto run = [mode] (int blockSize)
        {
            auto p = cleanParameters (mode, 30.0f);
            p.feedback = 0.8f;
            p.pingPong = mode % 2 == 1;
            p.lowCutHz = 120.0f;
            p.highCutHz = 9000.0f;
            auto engine = makeDelay (48000.0, p);
            StereoSignal signal (48000);
            uint32_t rng = 5;
            for (int i = 0; i < 12000; ++i)
            {
                signal.left[(size_t)i] = 0.5f * xorshiftBipolar (rng);
                signal.right[(size_t)i] = 0.5f * xorshiftBipolar (rng);
            }
            const int third = signal.size() / 3;
            // Parameters change only between the three parts of 16000 samples, so they take effect
            // on the same sample for both block sizes. Inside a part, 512 leaves a short last
            // block: 16000 = 31 * 512 + 128.
            StereoSignal parts[3] = { StereoSignal (third), StereoSignal (third), StereoSignal (third) };
            for (int k = 0; k < 3; ++k)
            {
                std::copy_n (signal.left.begin() + k * third, third, parts[k].left.begin());
                std::copy_n (signal.right.begin() + k * third, third, parts[k].right.begin());
            }
            render (*engine, parts[0], blockSize);
            p.timeMs = 45.0f; // glides
            p.lowCutHz = 300.0f;
            engine->setParameters (p);
            render (*engine, parts[1], blockSize);
            // A step of 7 that wraps at the end of the table, so the new mode always differs from
            // the old one: mode 0 goes to 7.
            p.mode = (mode + 7) % numDelayModeProfiles; // fades to another row
            engine->setParameters (p);
            render (*engine, parts[2], blockSize);
            return std::vector<StereoSignal> (std::begin (parts), std::end (parts));
        };
        const auto a = run (1);
        const auto b = run (512);
        for (int k = 0; k < 3; ++k)
        {
            // Exact equality, since with feedback a single rounding difference between the two
            // ways of running would carry on into later samples.
            EXPECT_EQ (a[(size_t)k].left, b[(size_t)k].left) << "part " << k;
            EXPECT_EQ (a[(size_t)k].right, b[(size_t)k].right) << "part " << k;
        }
    }
}
