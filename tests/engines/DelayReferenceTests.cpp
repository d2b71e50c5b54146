#include "engines/DelayEngine.h"
#include "engines/delay/Seams.h"
#include "tests/engines/DelayReference.h"
#include "tests/engines/DelayTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

// The delay engine against its plain model, sample for sample. The engine runs blocks stage by
// stage and in SIMD lanes; the model runs one sample at a time, step after step. Apart from the
// output quantiser (see DelayReference::process), they must agree to 1e-5
// on every sample: for every mode, at 8 to 192 kHz, in blocks of 1, 13, 64, 512 and random sizes,
// through random automation of every field of the parameter record, mode changes (also back in
// mid-fade), soft resets and read times from 1 ms to 2 s.
//
// The decimators need no allowance: their hold phase is pure arithmetic on the row's constants,
// the same in both, so they hold on the same samples. Hiss and crackle draw from the shared
// generator and must match like everything else.

using namespace talvex;
using namespace talvex::test;

namespace
{
constexpr float tolerance = 1.0e-5f;
constexpr double sampleRates[] = { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 };

struct BlockPattern
{
    const char* name;
    int size; // 0: random sizes
};
constexpr BlockPattern blockPatterns[] = {
    { "1", 1 }, { "13", 13 }, { "64", 64 }, { "512", 512 }, { "random", 0 },
};

/** Deterministic draws for the scripts, so a failure can be replayed. */
struct Draw
{
    uint32_t state;

    float unit() { return xorshiftUnit (state); }
    float between (float low, float high) { return low + (high - low) * unit(); }
    float logBetween (float low, float high) { return low * std::pow (high / low, unit()); }
    int integer (int low, int high) { return low + (int)(xorshift32 (state) % (uint32_t)(high - low + 1)); }
    bool chance (float p) { return unit() < p; }
};

struct Event
{
    int at = 0; // sample; applied at the first block boundary from here on
    bool softReset = false;
    bool endsBlock = false; // later events wait for the next block boundary
    DelayParameters parameters;
    std::string what;
};

struct Script
{
    int mode = 0;
    double sampleRate = 48000.0;
    BlockPattern blocks{};
    uint32_t seed = 1;
    DelayParameters initial;
    std::vector<Event> events;
    StereoSignal input;
    const delay::KernelTable* kernels = nullptr; // the engine's own choice
};

std::string describe (const DelayParameters& p)
{
    std::ostringstream s;
    s << "mode " << p.mode << ", " << p.timeMs << " ms, feedback " << p.feedback << ", ping-pong "
      << (p.pingPong ? "on" : "off") << ", cuts " << p.lowCutHz << "/" << p.highCutHz << " Hz";
    return s.str();
}

/** Band-limited noise in bursts with gaps, one hot burst, a low sine at +40 dB (clamped to 64 by
    the engine) and non-finite samples inside a gap. Band-limited, so the sine's documented
    6e-8 error in the engine's modulated reads stays far below the tolerance. */
StereoSignal makeInput (Draw& draw, double sampleRate, int length, bool burstOnlyAtStart)
{
    StereoSignal signal (length);
    const float pole =
        std::exp (-2.0f * 3.1415927f * (float)std::min (3000.0, 0.2 * sampleRate) / (float)sampleRate);
    float stateL[2] = {}, stateR[2] = {};
    const auto smooth = [pole] (float (&state)[2], float x)
    {
        state[0] = pole * state[0] + (1.0f - pole) * x;
        state[1] = pole * state[1] + (1.0f - pole) * state[0];
        return state[1] * 2.5f;
    };

    int at = 0;
    int segment = 0;
    const int limit = burstOnlyAtStart ? (int)(0.12 * sampleRate) : length;
    while (at < limit)
    {
        const int n = std::min ((int)(draw.between (0.005f, 0.06f) * (float)sampleRate) + 1, limit - at);
        const bool gap = segment % 3 == 2;
        const float level = segment == 4 ? 2.5f : draw.between (0.1f, 0.9f);
        for (int i = at; i < at + n; ++i)
        {
            const float l = smooth (stateL, draw.between (-1.0f, 1.0f));
            const float r = smooth (stateR, draw.between (-1.0f, 1.0f));
            if (!gap)
            {
                signal.left[(size_t)i] = level * l;
                signal.right[(size_t)i] = level * r;
            }
        }
        if (gap && segment == 2)
        {
            signal.left[(size_t)at] = std::numeric_limits<float>::quiet_NaN();
            signal.right[(size_t)at] = std::numeric_limits<float>::infinity();
            signal.left[(size_t)(at + n / 2)] = -std::numeric_limits<float>::infinity();
        }
        if (gap && segment == 5)
            for (int i = at; i < at + std::min (n, (int)(0.005 * sampleRate)); ++i)
                signal.left[(size_t)i] =
                    100.0f * (float)std::sin (2.0 * 3.141592653589793 * 50.0 * (i - at) / sampleRate);
        at += n;
        ++segment;
    }
    return signal;
}

/** A random change of some fields of the record; now and then a field is not finite (kept as it
    was) or out of range (clamped). */
DelayParameters automate (Draw& draw, DelayParameters p, bool holdTime)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    if (!holdTime && draw.chance (0.35f))
        p.timeMs = draw.chance (0.15f) ? 1.0f : draw.chance (0.1f) ? 2000.0f : draw.logBetween (1.0f, 400.0f);
    if (draw.chance (0.35f))
        p.feedback = draw.chance (0.2f) ? 1.1f : draw.between (0.0f, 1.1f);
    if (draw.chance (0.2f))
        p.pingPong = !p.pingPong;
    if (draw.chance (0.3f))
        p.lowCutHz = draw.logBetween (20.0f, 2000.0f);
    if (draw.chance (0.3f))
        p.highCutHz = draw.logBetween (1000.0f, 20000.0f);
    if (draw.chance (0.05f))
        p.feedback = draw.chance (0.5f) ? nan : 5.0f;
    if (draw.chance (0.05f))
        p.highCutHz = draw.chance (0.5f) ? nan : 1.0e6f;
    return p;
}

/** A change at a fixed time: edits the record carried along and may mark the event. */
struct Milestone
{
    double atMs;
    std::function<void (DelayParameters&, Event&)> apply;
};

/** Random automation every minGapMs to maxGapMs, with the milestones in their places; each event
    carries the whole record as it stands then. */
std::vector<Event> scriptEvents (Draw& draw, DelayParameters p, double sampleRate, int length,
                                 const std::vector<Milestone>& milestones, bool holdTime, float minGapMs,
                                 float maxGapMs)
{
    const auto samples = [sampleRate] (double ms) { return (int)(ms * 0.001 * sampleRate); };
    std::vector<Event> events;
    size_t k = 0;
    int at = samples (draw.between (5.0f, 20.0f));
    for (;;)
    {
        Event e;
        if (k < milestones.size() && samples (milestones[k].atMs) <= at)
        {
            e.at = samples (milestones[k].atMs);
            milestones[k++].apply (p, e);
        }
        else if (at < length)
        {
            p = automate (draw, p, holdTime);
            e.at = at;
            e.what = "automation";
            at += samples (draw.between (minGapMs, maxGapMs)) + 1;
        }
        else
        {
            break;
        }
        e.parameters = p;
        e.what += ": " + describe (p);
        events.push_back (e);
    }
    return events;
}

std::function<void (DelayParameters&, Event&)> toMode (int mode, const char* what, bool endsBlock = false)
{
    return [=] (DelayParameters& p, Event& e)
    {
        p.mode = mode;
        e.what = what;
        e.endsBlock = endsBlock;
    };
}

/** Where a script runs, and the record it starts from: the given time, random feedback from
    lowestFeedback to 1.1, random ping-pong and cuts. */
Script beginScript (int mode, double sampleRate, BlockPattern blocks, uint32_t seed, Draw& draw, float timeMs,
                    float lowestFeedback)
{
    Script s;
    s.mode = mode;
    s.sampleRate = sampleRate;
    s.blocks = blocks;
    s.seed = seed;
    s.initial.mode = mode;
    s.initial.timeMs = timeMs;
    s.initial.feedback = draw.between (lowestFeedback, 1.1f);
    s.initial.pingPong = draw.chance (0.5f);
    s.initial.lowCutHz = draw.logBetween (20.0f, 400.0f);
    s.initial.highCutHz = draw.logBetween (3000.0f, 20000.0f);
    return s;
}

/** 300 ms: random automation throughout; a mode change that turns back in mid-fade; a full change
    away and back; a soft reset with a new time, which the read takes at once. */
Script shortScript (int mode, int rateIndex, int patternIndex)
{
    const auto seed = (uint32_t)(1 + mode * 100 + rateIndex * 10 + patternIndex);
    Draw draw{ seed * 2654435761u };
    const int variant = (rateIndex + patternIndex) % 3;
    const float timeMs = variant == 0   ? 1.0f
                         : variant == 1 ? draw.between (2.0f, 40.0f)
                                        : draw.between (40.0f, 250.0f);
    Script s =
        beginScript (mode, sampleRates[rateIndex], blockPatterns[patternIndex], seed, draw, timeMs, 0.3f);
    const int length = (int)(0.3 * s.sampleRate);

    const int other = (mode + draw.integer (1, numDelayModeProfiles - 1)) % numDelayModeProfiles;
    const int another = (mode + draw.integer (1, numDelayModeProfiles - 1)) % numDelayModeProfiles;
    const float resetTimeMs = draw.chance (0.5f) ? 1.0f : draw.between (1.0f, 30.0f);
    const std::vector<Milestone> milestones = {
        { 90.0, toMode (other, "mode change", true) },
        { 98.0, toMode (mode, "back in mid-fade") },
        { 150.0, toMode (another, "mode change") },
        { 205.0, toMode (mode, "back") },
        { 240.0,
          [=] (DelayParameters& p, Event& e)
          {
              p.timeMs = resetTimeMs;
              e.softReset = true;
              e.what = "soft reset";
          } },
    };
    s.events = scriptEvents (draw, s.initial, s.sampleRate, length, milestones, false, 10.0f, 35.0f);
    s.input = makeInput (draw, s.sampleRate, length, false);
    return s;
}

/** The read at the top of its range: 2 s (3 s on the right of the scaled mode), input only at the
    start, so the first echoes come from the far end of the lines. */
Script longScript (int mode)
{
    const auto seed = (uint32_t)(7000 + mode);
    Draw draw{ seed * 2654435761u };
    Script s =
        beginScript (mode, sampleRates[mode % 5], blockPatterns[(mode / 5) % 5], seed, draw, 2000.0f, 0.5f);
    const int length = (int)(3.1 * s.sampleRate);

    const int other = (mode + 1) % numDelayModeProfiles;
    const std::vector<Milestone> milestones = {
        { 1000.0,
          [] (DelayParameters& p, Event& e)
          {
              p.timeMs = 1999.0f;
              e.what = "time";
          } },
        { 2020.0, toMode (other, "mode change") },
        { 2100.0, toMode (mode, "back") },
    };
    s.events = scriptEvents (draw, s.initial, s.sampleRate, length, milestones, true, 50.0f, 200.0f);
    s.input = makeInput (draw, s.sampleRate, length, true);
    return s;
}

/** 2.5 s at the shortest time in one mode, long enough for the slowest deep wow to swing the read
    to its shortest: then only runs short enough never to read their own writes agree. */
Script sustainedScript (int mode)
{
    const auto seed = (uint32_t)(9000 + mode);
    Draw draw{ seed * 2654435761u };
    // Blocks longer than one sample, where runs form.
    Script s =
        beginScript (mode, sampleRates[(mode + 2) % 5], blockPatterns[1 + mode % 4], seed, draw, 1.0f, 0.3f);
    const int length = (int)(2.5 * s.sampleRate);
    s.events = scriptEvents (draw, s.initial, s.sampleRate, length, {}, true, 50.0f, 200.0f);
    s.input = makeInput (draw, s.sampleRate, length, false);
    return s;
}

int modeInUseAt (const std::vector<std::pair<int, int>>& modeByBlock, int sample)
{
    const auto after =
        std::upper_bound (modeByBlock.begin(), modeByBlock.end(), std::make_pair (sample, INT_MAX));
    return std::prev (after)->second;
}

/** Runs the script through the engine and the model, block by block with the same calls, and
    names the first sample where they part. */
testing::AssertionResult engineMatchesModel (const Script& s)
{
    DelayEngine engine;
    if (s.kernels != nullptr)
        DelayEngineSeams::useKernels (engine, *s.kernels);
    engine.prepare (s.sampleRate, 512);
    engine.setParameters (s.initial);
    engine.reset();
    DelayReference model;
    model.prepare (s.sampleRate);
    model.setParameters (s.initial);
    model.reset();

    StereoSignal fromEngine = s.input, fromModel = s.input;
    const int length = s.input.size();
    Draw blockDraw{ s.seed ^ 0x5bd1e995u };
    std::vector<std::pair<int, std::string>> applied;
    std::vector<std::pair<int, int>> modeByBlock; // block start, mode in use at its end
    size_t next = 0;
    for (int start = 0; start < length;)
    {
        while (next < s.events.size() && s.events[next].at <= start)
        {
            const auto& e = s.events[next++];
            engine.setParameters (e.parameters);
            model.setParameters (e.parameters);
            if (e.softReset)
            {
                engine.softReset();
                model.softReset();
            }
            applied.emplace_back (start, e.what);
            if (e.endsBlock)
                break;
        }
        int n = s.blocks.size;
        if (n == 0)
            n = blockDraw.chance (0.5f) ? blockDraw.integer (1, 32) : blockDraw.integer (1, 700);
        n = std::min (n, length - start);
        engine.process (fromEngine.left.data() + start, fromEngine.right.data() + start, n);
        model.process (fromModel.left.data() + start, fromModel.right.data() + start, n,
                       fromEngine.left.data() + start, fromEngine.right.data() + start);
        modeByBlock.emplace_back (start, model.modeInUse());
        start += n;
    }

    for (int i = 0; i < length; ++i)
    {
        for (int c = 0; c < 2; ++c)
        {
            const float e = (c == 0 ? fromEngine.left : fromEngine.right)[(size_t)i];
            const float m = (c == 0 ? fromModel.left : fromModel.right)[(size_t)i];
            if (std::isfinite (e) && std::abs (e - m) <= tolerance)
                continue;

            std::ostringstream report;
            report << std::setprecision (9) << "mode " << s.mode << " at " << s.sampleRate
                   << " Hz in blocks of " << s.blocks.name << " (script seed " << s.seed << "), starting at "
                   << describe (s.initial) << ":\n  first difference at sample " << i << " ("
                   << 1000.0 * i / s.sampleRate << " ms) on the " << (c == 0 ? "left" : "right")
                   << ": engine " << e << ", model " << m << ", difference " << std::abs (e - m) << " > "
                   << tolerance << "\n  kernels: " << DelayEngineSeams::kernels (engine).name
                   << "; mode in use at the end of that block: " << modeInUseAt (modeByBlock, i)
                   << "; quantiser roundings taken from the engine in the run: " << model.quantiserFlips()
                   << "\n  last events before it:";
            int shown = 0;
            for (auto it = applied.rbegin(); it != applied.rend() && shown < 4; ++it)
                if (it->first <= i)
                {
                    report << "\n    [" << it->first << "] " << it->second;
                    ++shown;
                }
            return testing::AssertionFailure() << report.str();
        }
    }
    return testing::AssertionSuccess();
}

class DelayReferenceAgreement : public testing::TestWithParam<int>
{
};
} // namespace

TEST_P (DelayReferenceAgreement, ShortRunsAtEveryRateInEveryBlockPattern)
{
    for (int rate = 0; rate < (int)std::size (sampleRates); ++rate)
        for (int pattern = 0; pattern < (int)std::size (blockPatterns); ++pattern)
            EXPECT_TRUE (engineMatchesModel (shortScript (GetParam(), rate, pattern)));
}

TEST_P (DelayReferenceAgreement, EchoesFromTheFarEndOfTheLines)
{
    EXPECT_TRUE (engineMatchesModel (longScript (GetParam())));
}

TEST_P (DelayReferenceAgreement, ShortestTimeThroughAWholeModulationCycle)
{
    EXPECT_TRUE (engineMatchesModel (sustainedScript (GetParam())));
}

INSTANTIATE_TEST_SUITE_P (EveryMode, DelayReferenceAgreement, testing::Range (0, numDelayModeProfiles),
                          [] (const testing::TestParamInfo<int>& mode)
                          { return "Mode" + std::to_string (mode.param); });

// The kernels the engine does not choose on this machine, on modes that run every kernel between
// them: the one-pole and state-variable bands, drive, wow, flutter and drift, chorus, phasers of
// 4, 6 and 8 stages, taps, reverse and the scrambler.
TEST (DelayReferenceAgreementOnOtherKernels, ShortRunsAtTwoRatesInTwoBlockPatterns)
{
    const auto choice = delay::runnableKernels();
    for (int t = 0; t < choice.count; ++t)
    {
        if (choice.tables[t] == &delay::fastestKernels())
            continue;
        for (int mode : { 5, 9, 12, 18, 20, 22, 26, 28, 29 })
            for (int rate : { 2, 4 })
                for (int pattern : { 1, 4 })
                {
                    Script s = shortScript (mode, rate, pattern);
                    s.kernels = choice.tables[t];
                    EXPECT_TRUE (engineMatchesModel (s));
                }
    }
}
