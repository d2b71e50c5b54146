/*
 * Checks what sets the delay modes apart: table rows, tap patterns, pitch shift, reversed and
 * scrambled playback, bit reduction, mode changes and gated noise. Apart from the table test, each
 * test builds an engine for a mode and a delay time, renders a signal in place and measures the
 * same buffer, so a StereoSignal holds input before render and output after it. An engine keeps
 * its echoes between renders, and the mode-change tests split their signal over several calls on
 * one engine for that reason. Expected positions are worked out at 48 kHz from the settings in
 * milliseconds.
 */
#include "engines/DelayEngine.h"
#include "engines/DelayModes.h"
#include "tests/engines/DelayTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace talvex;
using namespace talvex::test;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double fs = 48000.0;

// These values are row indices into delayModeProfiles and are passed on as the mode parameter, so
// they depend on the order of the table's rows.
enum Mode
{
    modernDigital = 3,
    brightDigital = 4,
    hiFi = 6,
    tape = 8,
    microshifter = 10,
    loFi = 11,
    oldTape = 12,
    oldRadio = 13,
    crunchy = 15,
    walkieTalkie = 16,
    detuned = 17,
    scramblerMode = 20,
    reverseMode = 21,
    stereoX2 = 23,
    stereoSlap = 25,
    stereoReverseMode = 26,
    stereoX4 = 27,
    stereoX8 = 28,
    stereoTape = 30,
    stereoX16 = 32
};

// Rounds to the nearest sample instead of cutting off: 0.7 ms is 33.6 samples and gives 34.
int samples (double ms)
{
    return (int)std::lround (ms * fs / 1000.0);
}

/** Band-limited settings, so the interpolated reads keep the level of what they read. */
DelayParameters narrowParameters (int mode, float timeMs)
{
    auto p = cleanParameters (mode, timeMs);
    p.highCutHz = 4000.0f;
    return p;
}

// Builds a fresh engine for each call, so no echo of an earlier mode can reach the response. With
// both inputs pulsed, taps on either side show up in one render.
StereoSignal impulseResponse (int mode, float timeMs, int length, bool leftOnly = false)
{
    auto engine = makeDelay (fs, narrowParameters (mode, timeMs));
    StereoSignal signal (length);
    signal.left[0] = 1.0f;
    signal.right[0] = leftOnly ? 0.0f : 1.0f;
    render (*engine, signal);
    return signal;
}

// An interpolated and filtered impulse is spread over several samples, so its peak alone
// understates its level. The root of the energy around it scales with the gain, and the ratio of
// two such values is the gain between them. The window of 200 samples each way is about 4.2 ms,
// far less than the gap between neighbouring taps on one side.
double rootEnergyAround (const std::vector<float>& x, int at, int halfWidth = 200)
{
    return std::sqrt (energy (x, at - halfWidth, at + halfWidth));
}

// The phase is counted from the start index, so the sine begins at zero there and starts without a
// step.
void fillSine (std::vector<float>& x, double frequencyHz, float amplitude, int from = 0)
{
    for (int i = from; i < (int)x.size(); ++i)
        x[(size_t)i] = amplitude * (float)std::sin (2.0 * pi * frequencyHz * (i - from) / fs);
}

// The seed is taken by value, so the same seed gives the same noise on each call. The end index is
// not written.
void fillNoise (std::vector<float>& x, uint32_t seed, float amplitude, int from, int to)
{
    for (int i = from; i < to; ++i)
        x[(size_t)i] = amplitude * xorshiftBipolar (seed);
}

/** Noise below about 3 kHz, which fractional reads pass almost unchanged. */
void fillDarkNoise (std::vector<float>& x, uint32_t seed, int from, int to)
{
    // Each of the four passes is a one-pole low pass that starts again from zero. A step of 0.33
    // puts the corner of one pass at -ln(0.67) * 48000 / (2 pi), about 3060 Hz, and the four in
    // series make the slope above it steep.
    fillNoise (x, seed, 1.0f, from, to);
    for (int pass = 0; pass < 4; ++pass)
    {
        float state = 0.0f;
        for (int i = from; i < to; ++i)
            x[(size_t)i] = state += (x[(size_t)i] - state) * 0.33f;
    }
}
} // namespace

//==============================================================================
TEST (DelayModeTable, RowsCarryTheirDesignConstants)
{
    // Guards the row indices used here: a row added or removed changes the count and stops the
    // build, before the tests can quietly measure a different mode.
    static_assert (numDelayModeProfiles == 33);
    const auto& slap = delayModeProfiles[stereoSlap];
    EXPECT_EQ (slap.timeScaleLeft, 0.22f);
    EXPECT_EQ (slap.timeScaleRight, 0.31f);
    // The caps take over from the scales at longer settings. The left side reaches 85 ms at a
    // setting of about 386 ms (85 / 0.22), the right side 125 ms at about 403 ms (125 / 0.31).
    EXPECT_EQ (slap.maxTimeMsLeft, 85.0f);
    EXPECT_EQ (slap.maxTimeMsRight, 125.0f);
    EXPECT_EQ (slap.onePoleLowPassHz, 9000.0f);

    const auto& crunch = delayModeProfiles[crunchy];
    EXPECT_EQ (crunch.decimateHz, 24000.0f);
    EXPECT_EQ (crunch.crushBits, 10);
    EXPECT_EQ (crunch.drive, 7.0f);
    EXPECT_EQ (crunch.asymmetry, 0.35f);

    const auto& colorful = delayModeProfiles[22];
    EXPECT_EQ (colorful.chorusDepth, 1.6f);
    EXPECT_EQ (colorful.phaserStages, 4);
    EXPECT_EQ (colorful.phaserPhaseRight, 0.25f);

    const auto& stereoTapeRow = delayModeProfiles[stereoTape];
    EXPECT_EQ (stereoTapeRow.wowRateRight, 1.29f);
    EXPECT_EQ (stereoTapeRow.wowPhaseRight, 0.37f);

    EXPECT_EQ (delayModeProfiles[stereoReverseMode].playback, (int)DelayPlayback::stereoReverse);
    EXPECT_TRUE (delayModeProfiles[stereoReverseMode].forcePingPong);
    EXPECT_EQ (delayModeProfiles[scramblerMode].playback, (int)DelayPlayback::scrambler);
    EXPECT_EQ (delayModeProfiles[stereoX16].taps, 16);

    int pitchRows = 0, forced = 0;
    for (const auto& row : delayModeProfiles)
    {
        pitchRows += row.usesPitchShifter() ? 1 : 0;
        forced += row.forcePingPong ? 1 : 0;
    }
    EXPECT_EQ (pitchRows, 2); // Microshifter and Detuned
    EXPECT_EQ (forced, 1);
}

//==============================================================================
TEST (DelayModeTaps, StereoTapModesSpreadTheirTapsAcrossTheSides)
{
    // Each tap's level against a single plain read: the tap weight.
    const int length = samples (1100.0);
    const auto plain = impulseResponse (modernDigital, 1000.0f, length);
    const double unit = rootEnergyAround (plain.left, samples (1000.0));

    struct Tap
    {
        bool left;
        double fraction;
        double weight;
    };
    struct Case
    {
        int mode;
        std::vector<Tap> taps;
    };
    // Raw weights fall in a line from 1 at the first tap to 0.5 at the last, then each side is
    // scaled so that its squares add up to 1. With four taps the raw values are 1, 0.8333, 0.6667
    // and 0.5. The left side holds 1 and 0.6667, whose root sum of squares is 1.2019, giving
    // 0.8321 and 0.5547. With two taps each side has a single tap, which scales to 1.
    const Case cases[] = {
        { stereoX2, { { true, 0.5, 1.0 }, { false, 1.0, 1.0 } } },
        { stereoX4,
          { { true, 0.25, 0.8320503 },
            { true, 0.75, 0.5547002 },
            { false, 0.5, 0.8574929 },
            { false, 1.0, 0.5144958 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        const auto response = impulseResponse (c.mode, 1000.0f, length);
        double foundEnergy[2] = { 0.0, 0.0 };
        for (const auto& tap : c.taps)
        {
            const auto& side = tap.left ? response.left : response.right;
            const int at = samples (1000.0 * tap.fraction);
            EXPECT_NEAR (peakIndex (side, at - 100, at + 100), at, 2) << "tap at " << tap.fraction;
            EXPECT_NEAR (rootEnergyAround (side, at) / unit, tap.weight, 0.01) << "tap at " << tap.fraction;
            foundEnergy[tap.left ? 0 : 1] += energy (side, at - 200, at + 200);
        }
        // Nothing else: the taps hold all of each side's energy (bar the filters' long, faint tails).
        EXPECT_NEAR (energy (response.left, 0, length), foundEnergy[0], 1.0e-2 * foundEnergy[0]);
        EXPECT_NEAR (energy (response.right, 0, length), foundEnergy[1], 1.0e-2 * foundEnergy[1]);
    }
}

TEST (DelayModeTaps, JitteredTapsMoveEarlierAndRepeatAtEveryLoad)
{
    const int length = samples (1100.0);
    for (const int mode : { stereoX8, stereoX16 })
    {
        SCOPED_TRACE (mode);
        const int n = delayModeProfiles[mode].taps;
        const auto response = impulseResponse (mode, 1000.0f, length);

        // Taps i = 1 .. n alternate left, right; each lies in ((i - 0.35) / n, i / n] of the time.
        for (int i = 1; i <= n; ++i)
        {
            const auto& side = (i % 2 == 1) ? response.left : response.right;
            // For tap 1 of 8 the range is 81.25 to 125 ms, or samples 3898 to 6002 with the margin
            // of two at each end.
            const int latest = samples (1000.0 * i / n) + 2;
            const int earliest = samples (1000.0 * (i - 0.35) / n) - 2;
            const int found = peakIndex (side, earliest, latest);
            // A position inside the window does not prove that a tap is there, so the level at
            // that position is checked as well.
            EXPECT_GT (std::abs (side[(size_t)found]), 0.05f) << "tap " << i;
            if (i == n)
            {
                EXPECT_NEAR (found, samples (1000.0), 2) << "the last tap is never moved";
            }
        }

        // Loading the mode again, here through a mode change and a reset, gives the same pattern.
        auto engine = makeDelay (fs, narrowParameters (modernDigital, 1000.0f));
        engine->setParameters (narrowParameters (mode, 1000.0f));
        // 4096 samples outlast the whole mode fade, 960 samples down and 960 up, so the new mode
        // is already loaded when the reset comes.
        StereoSignal fade (4096);
        render (*engine, fade);
        engine->reset();
        StereoSignal again (length);
        again.left[0] = again.right[0] = 1.0f;
        render (*engine, again);
        // Compared for exact equality: the jitter has to come from a fixed seed, and nothing of
        // the first mode may survive the reset.
        EXPECT_EQ (again.left, response.left);
        EXPECT_EQ (again.right, response.right);
    }
}

TEST (DelayModeTaps, OutputOffsetMovesOnlyTheOutputReadNotTheRepeats)
{
    // HiFi reads its right output 0.7 ms late; the feedback keeps the plain read, so the offset
    // never adds up over the repeats.
    auto p = narrowParameters (hiFi, 200.0f);
    p.feedback = 0.7f;
    auto engine = makeDelay (fs, p);
    StereoSignal signal (samples (700.0));
    signal.right[0] = 1.0f;
    render (*engine, signal);
    for (int repeat = 1; repeat <= 3; ++repeat)
    {
        // The third repeat is expected at 600.7 ms, sample 28834. If the offset were added on each
        // pass it would come at 602.1 ms, 67 samples later, which is still inside the search
        // window but far outside the tolerance of 2.
        const int expected = samples (200.0 * repeat + 0.7);
        EXPECT_NEAR (peakIndex (signal.right, expected - 100, expected + 100), expected, 2) << repeat;
    }
}

//==============================================================================
TEST (DelayModePitch, MicroshifterDetunesEachSideByTenCents)
{
    auto engine = makeDelay (fs, cleanParameters (microshifter, 100.0f));
    StereoSignal signal (samples (3000.0));
    fillSine (signal.left, 1000.0, 0.3f);
    fillSine (signal.right, 1000.0, 0.3f);
    render (*engine, signal);

    const int from = samples (500.0), to = signal.size();
    // Ten cents up from 1000 Hz is 1005.79 Hz and ten cents down is 994.24 Hz. The tolerance of
    // 0.5 Hz is a little under one cent, and the first 500 ms are left out so that the delay has
    // filled and settled.
    EXPECT_NEAR (zeroCrossingFrequency (signal.left, from, to, fs), 1000.0 * std::exp2 (10.0 / 1200.0), 0.5);
    EXPECT_NEAR (zeroCrossingFrequency (signal.right, from, to, fs), 1000.0 * std::exp2 (-10.0 / 1200.0),
                 0.5);
}

TEST (DelayModePitch, DetunedDriftsWithinFourteenCents)
{
    auto engine = makeDelay (fs, cleanParameters (detuned, 100.0f));
    StereoSignal signal (samples (7000.0));
    fillSine (signal.left, 1000.0, 0.3f);
    render (*engine, signal);

    double lowest = 1.0e9, highest = 0.0;
    // Pitch is measured in separate windows of 200 ms, since one long average would hide the
    // drift. Fifteen cents either way allows 991.4 to 1008.7 Hz, and the spread test below makes a
    // constant pitch fail.
    for (int start = samples (500.0); start + samples (200.0) <= signal.size(); start += samples (200.0))
    {
        const double f = zeroCrossingFrequency (signal.left, start, start + samples (200.0), fs);
        lowest = std::min (lowest, f);
        highest = std::max (highest, f);
    }
    EXPECT_LT (highest, 1000.0 * std::exp2 (15.0 / 1200.0));
    EXPECT_GT (lowest, 1000.0 * std::exp2 (-15.0 / 1200.0));
    EXPECT_GT (highest - lowest, 8.0) << "the pitch moves";
}

//==============================================================================
namespace
{
/** A 50 ms rising chirp under a Hann window. */
std::vector<float> chirp()
{
    const int n = samples (50.0);
    std::vector<float> x ((size_t)n);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / fs;
        // The phase is the integral of a frequency that rises in a line from 300 Hz to 3000 Hz in
        // 0.05 s. Such a sweep looks quite different when reversed, which lets a correlation tell
        // the two directions apart.
        const double phase = 2.0 * pi * (300.0 * t + 0.5 * (3000.0 - 300.0) / 0.05 * t * t);
        x[(size_t)i] = (float)(0.5 * (0.5 - 0.5 * std::cos (2.0 * pi * i / n)) * std::sin (phase));
    }
    return x;
}

double bestCorrelation (const std::vector<float>& output, const std::vector<float>& pattern)
{
    double best = 0.0;
    const int n = (int)pattern.size();
    double pp = 0.0;
    for (const float v : pattern)
        pp += (double)v * v;
    for (int lag = 0; lag + n <= (int)output.size(); lag += 2)
    {
        double xy = 0.0, xx = 0.0;
        for (int i = 0; i < n; ++i)
        {
            xy += (double)output[(size_t)(lag + i)] * pattern[(size_t)i];
            xx += (double)output[(size_t)(lag + i)] * output[(size_t)(lag + i)];
        }
        // The tiny term keeps stretches of pure silence from dividing zero by zero.
        best = std::max (best, xy / std::sqrt (xx * pp + 1.0e-30));
    }
    return best;
}
} // namespace

TEST (DelayModeReverse, RepeatsPlayTheInputBackwards)
{
    const auto forward = chirp();
    const std::vector<float> backward (forward.rbegin(), forward.rend());

    struct Case
    {
        int mode;
        bool outputOnRight;
    };
    // Only the left input gets the chirp. Plain reverse plays it on the left, while stereo reverse
    // plays the left line on the right, so the side to inspect changes with the mode.
    for (const auto& c : { Case{ reverseMode, false }, Case{ stereoReverseMode, true } })
    {
        SCOPED_TRACE (c.mode);
        auto engine = makeDelay (fs, cleanParameters (c.mode, 500.0f));
        StereoSignal signal (samples (2500.0));
        std::copy (forward.begin(), forward.end(), signal.left.begin() + samples (100.0));
        render (*engine, signal);

        const auto& played = c.outputOnRight ? signal.right : signal.left;
        EXPECT_GT (bestCorrelation (played, backward), 0.9);
        EXPECT_LT (bestCorrelation (played, forward), 0.5);
        if (c.outputOnRight)
        {
            EXPECT_EQ (maxAbs (signal.left), 0.0f) << "the left side plays the empty right line";
        }
    }
}

TEST (DelayModeScrambler, JumpsBetweenFourLagsNeverRepeatingOne)
{
    struct Case
    {
        float timeMs;
        int segmentSamples;
    };
    // 200 ms: a quarter of the read delay; 40 ms: held at the 20 ms minimum.
    for (const auto& c : { Case{ 200.0f, 2400 }, Case{ 40.0f, 960 } })
    {
        SCOPED_TRACE (c.timeMs);
        auto engine = makeDelay (fs, cleanParameters (scramblerMode, c.timeMs));
        const int segments = 40;
        StereoSignal signal (c.segmentSamples * segments);
        fillDarkNoise (signal.left, 11, 0, signal.size());
        const auto input = signal.left;
        render (*engine, signal);

        const double readDelay = c.timeMs * fs / 1000.0;
        // At 200 ms this is (9600 - 1 - 0.19) / 4 = 2399.7 samples, and a sample counter passes it
        // after 2400, the segment length in the case table. At 40 ms a quarter would be about 480,
        // so the minimum of 960 applies.
        const double segmentLength =
            std::max (0.25 * (readDelay - 1.0 - 0.70710677 / std::tan (pi * 20000.0 / fs)), 0.02 * fs);
        int previous = -1, lagsSeen = 0;
        for (int s = 0; s < segments; ++s)
        {
            const int start = s * c.segmentSamples;
            if (start < (int)readDelay + 4 * c.segmentSamples)
                continue; // the lags reach back before the input began
            // Skip the 6 ms crossfade; compare the rest of the segment with each candidate lag.
            const int from = start + samples (7.0), length = c.segmentSamples - samples (8.0);
            int best = -1;
            double bestValue = 0.0, runnerUp = 0.0;
            for (int k = 0; k < 4; ++k)
            {
                // At 200 ms the four candidates are 9600, 12000, 14399 and 16799 samples.
                const int lag = (int)std::lround (readDelay + k * segmentLength);
                const double r = correlationAtLag (signal.left, input, from, length, lag);
                // Must run before bestValue is updated: the smaller of the new and the best value
                // is the one that loses, so a new winner pushes the old one down to runner-up.
                runnerUp = std::max (runnerUp, std::min (r, bestValue));
                if (r > bestValue)
                {
                    bestValue = r;
                    best = k;
                }
            }
            EXPECT_GT (bestValue, 0.8) << "segment " << s;
            EXPECT_LT (runnerUp, 0.5) << "segment " << s;
            EXPECT_NE (best, previous) << "segment " << s;
            // Each lag sets its own bit, and 15 means that bits 0 to 3 have all been seen.
            lagsSeen |= 1 << best;
            previous = best;
        }
        EXPECT_EQ (lagsSeen, 15) << "all four lags in use";
    }
}

//==============================================================================
TEST (DelayModeLoFi, OutputQuantiserSitsOnItsBitGrid)
{
    // The output DC blocker follows the quantiser: y[n] - p y[n-1] = q[n] - q[n-1] lies on the grid.
    const float pole = std::exp (-6.28318530717959f * 6.0f / (float)fs);
    struct Case
    {
        int mode;
        double steps;
    };
    for (const auto& c : { Case{ loFi, 128.0 }, Case{ crunchy, 512.0 } })
    {
        SCOPED_TRACE (c.mode);
        auto engine = makeDelay (fs, cleanParameters (c.mode, 10.0f));
        StereoSignal signal (samples (200.0));
        fillSine (signal.left, 220.0, 0.3f);
        render (*engine, signal);

        int offGrid = 0, moving = 0;
        for (int i = samples (20.0); i < signal.size(); ++i)
        {
            // Undoing the blocker's feedback term leaves the difference of two quantised samples.
            // The pole is worked out in float, since a slightly different value would move the
            // result off the grid.
            const double step = (double)signal.left[(size_t)i] - (double)pole * signal.left[(size_t)i - 1];
            offGrid += std::abs (step * c.steps - std::round (step * c.steps)) > 1.0e-3 ? 1 : 0;
            moving += std::abs (step) > 0.0 ? 1 : 0;
        }
        EXPECT_EQ (offGrid, 0);
        // Silence lies on the grid too, so the test also asks for plenty of samples where the
        // output changes.
        EXPECT_GT (moving, 1000);
    }
}

//==============================================================================
TEST (DelayModeChange, DipsToSilenceThenTheOldEchoesCarryOnInTheNewMode)
{
    auto p = narrowParameters (modernDigital, 100.0f);
    p.feedback = 0.9f;
    auto engine = makeDelay (fs, p);
    StereoSignal ring (samples (1000.0));
    fillSine (ring.left, 440.0, 0.3f);
    // The tone stops half way, so what is measured from 800 ms on is made of repeats alone.
    std::fill (ring.left.begin() + samples (500.0), ring.left.end(), 0.0f);
    render (*engine, ring);
    // A feedback of 0.9 costs about 0.9 dB per 100 ms. The later window is centred some 270 ms
    // after this one, so feedback alone takes off about 2.5 dB, which is why the comparison below
    // is made around 3 dB less.
    const double before = rmsDb (ring.left, samples (800.0), ring.size());

    p.mode = brightDigital;
    engine->setParameters (p);
    StereoSignal after (samples (300.0));
    render (*engine, after);

    int firstZero = -1;
    for (int i = 0; i < after.size() && firstZero < 0; ++i)
        if (after.left[(size_t)i] == 0.0f && after.right[(size_t)i] == 0.0f)
            firstZero = i;
    // 20 ms at 48 kHz: 960 steps of 1/960, the last one rounding to exactly 0.
    EXPECT_GE (firstZero, 957);
    EXPECT_LE (firstZero, 961);
    // Twenty steps before silence the fade gain is 20 / 960, about 2 percent, well under the 5
    // percent allowed.
    EXPECT_LT (maxAbs (after.left, firstZero - 20, firstZero), maxAbs (after.left, 0, 200) * 0.05f);
    // Back to full level 20 ms later, on the echoes the lines still hold.
    EXPECT_NEAR (rmsDb (after.left, firstZero + 1000, after.size()), before - 3.0, 3.0);
}

TEST (DelayModeChange, ChangingBackDuringTheDipReversesIt)
{
    auto p = narrowParameters (modernDigital, 100.0f);
    p.feedback = 0.9f;
    auto engine = makeDelay (fs, p);
    StereoSignal tone (samples (1000.0) + 480 + samples (200.0));
    fillSine (tone.left, 440.0, 0.3f);
    // The pieces are cut from one continuous sine, so no phase jump at a join can be taken for an
    // effect of the mode change.
    const auto part = [&tone] (int from, int length)
    {
        StereoSignal s (length);
        std::copy_n (tone.left.begin() + from, length, s.left.begin());
        return s;
    };
    auto ring = part (0, samples (1000.0));
    render (*engine, ring);
    const double before = rmsDb (ring.left, samples (800.0), ring.size());

    auto other = p;
    other.mode = tape;
    engine->setParameters (other);
    // 480 samples are half of the 960-sample fade, so the gain is about 0.5 when the mode is set
    // back.
    auto half = part (samples (1000.0), 480);
    render (*engine, half);
    engine->setParameters (p);
    auto rest = part (samples (1000.0) + 480, samples (200.0));
    render (*engine, rest);

    // The fade turned at half way: it never reached silence and comes back to the old level.
    EXPECT_GT (maxAbs (half.left, 400, 480), 0.01f);
    EXPECT_GT (maxAbs (rest.left, 0, 100), 0.01f);
    EXPECT_NEAR (rmsDb (rest.left, samples (100.0), rest.size()), before, 1.0);
}

//==============================================================================
TEST (DelayModeNoise, NoiseSourcesAreSilentWithoutSignal)
{
    for (const int mode : { tape, oldTape, oldRadio, walkieTalkie, stereoTape })
    {
        SCOPED_TRACE (mode);
        DelayParameters p; // the default cut filters
        p.mode = mode;
        p.timeMs = 50.0f;
        p.feedback = 0.0f;
        auto engine = makeDelay (fs, p);

        StereoSignal quiet (samples (500.0));
        render (*engine, quiet);
        EXPECT_EQ (maxAbs (quiet.left) + maxAbs (quiet.right), 0.0f) << "silent from the start";

        // After a burst the hiss and crackle follow the envelope down to exact zeros.
        StereoSignal burst (samples (17000.0));
        // The noise ends after 0.5 s and the last second of the render starts at 16 s. With the
        // 250 ms envelope decay that DelayReference uses, the 15.5 s between are 62 time
        // constants, a factor near 1e-27, far enough down to be flushed to exact zero.
        fillNoise (burst.left, 3, 0.5f, 0, samples (500.0));
        fillNoise (burst.right, 4, 0.5f, 0, samples (500.0));
        render (*engine, burst);
        EXPECT_GT (maxAbs (burst.left, 0, samples (1000.0)), 0.05f);
        EXPECT_EQ (maxAbs (burst.left, burst.size() - samples (1000.0)), 0.0f);
        EXPECT_EQ (maxAbs (burst.right, burst.size() - samples (1000.0)), 0.0f);
    }
}

// High feedback and ping-pong are switched on so that even a tiny offset or noise made inside the
// loop would be carried round and show up.
TEST (DelayModeNoise, EveryModeIsSilentForSilentInput)
{
    for (int mode = 0; mode < numDelayModeProfiles; ++mode)
    {
        auto p = cleanParameters (mode, 100.0f);
        p.feedback = 0.9f;
        p.pingPong = true;
        auto engine = makeDelay (fs, p);
        StereoSignal signal (samples (300.0));
        render (*engine, signal);
        EXPECT_EQ (maxAbs (signal.left) + maxAbs (signal.right), 0.0f) << mode;
    }
}
