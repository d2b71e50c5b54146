// The reverb engine against its plain model (ReverbReference): the same calls into both, the
// outputs compared sample for sample. The engine batches and vectorises its path, the model runs
// it one sample at a time as documented, so any fault in one of the two shows up as a
// difference. Each case is its own test, so that ctest runs them side by side.
//
// The lo-fi quantiser is the one place where a rounding difference can become large: an input on
// a rounding boundary goes to one step or the next. There, and only there, the model follows
// both steps and keeps the one the engine took (ReverbReference::followQuantiserTies): a held
// value may differ from the model's nearest step by exactly one step, at a sample whose input
// lies within ReverbReference::quantiserTieBand of the boundary, and the post-filters then must
// carry that step exactly as the model computes it. Nothing else is allowed.

#include "engines/ReverbEngine.h"
#include "engines/reverb/Seams.h"
#include "tests/engines/ReverbReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iomanip>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace talvex::test
{
namespace
{
    // The engine adds the line outputs in another order than the model, which moves the last
    // bits (differences of about 1e-7 here); the tolerance leaves room for that and no more.
    constexpr float tolerance = 1.0e-5f;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    struct Blocks
    {
        int size; // 0: random sizes
        const char* name;
    };

    constexpr Blocks single{ 1, "1" }, odd{ 13, "13" }, small{ 64, "64" }, large{ 512, "512" },
        randomSizes{ 0, "random" };
    constexpr Blocks blockPatterns[] = { single, odd, small, large, randomSizes };
    constexpr double rates[] = { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 };

    // Something that happens between two blocks: a change of the record, a reset, or a new
    // preparation at another sample rate.
    struct Event
    {
        double atMs;
        std::string what;
        std::function<void (ReverbParameters&)> change;
        bool softReset = false;
        bool reset = false;
        double prepareRate = 0.0;
    };

    Event modeAt (double ms, int mode)
    {
        return { ms, "mode " + std::to_string (mode), [mode] (ReverbParameters& p) { p.mode = mode; } };
    }

    Event freezeAt (double ms, bool on)
    {
        return { ms, on ? "freeze on" : "freeze off", [on] (ReverbParameters& p) { p.freeze = on; } };
    }

    Event setAt (double ms, const char* name, float ReverbParameters::*field, float value)
    {
        std::ostringstream what;
        what << name << " " << value;
        return { ms, what.str(), [field, value] (ReverbParameters& p) { p.*field = value; } };
    }

    Event softResetAt (double ms)
    {
        return { ms, "soft reset", nullptr, true, false };
    }

    Event resetAt (double ms)
    {
        return { ms, "reset", nullptr, false, true };
    }

    Event prepareAt (double ms, double sampleRate)
    {
        const std::string what = "prepare at " + std::to_string ((int)sampleRate) + " Hz";
        return { ms, what, nullptr, false, false, sampleRate };
    }

    // Every float field of the record at one value, and a mode.
    Event everyFloatAt (double ms, const char* what, float value, int mode)
    {
        return { ms, what,
                 [value, mode] (ReverbParameters& p)
                 {
                     p.timeSeconds = p.preDelayMs = p.lowColor = p.highColor = value;
                     p.depth = p.size = p.diffusion = p.modulation = value;
                     p.mode = mode;
                 } };
    }

    struct Case
    {
        std::string name;
        int mode = 0;
        double sampleRate = 48000.0;
        Blocks blocks = small;
        double seconds = 0.3;
        bool automateControls = true; // every float and bool field, now and then out of range
        double automateFromMs = 0.0;  // before that the controls rest, and the engine reads in runs
        bool randomStart = false;     // a random valid record from the first sample on
        bool automateMode = false;
        bool nonFiniteInput = false;
        std::vector<Event> events;
        std::uint32_t seed = 1;
        const reverb::KernelTable* kernels = nullptr; // the engine's own choice
    };

    float between (std::uint32_t& rng, float lo, float hi)
    {
        return lo + (hi - lo) * xorshiftUnit (rng);
    }

    // Noise bursts of random length and level with gaps of silence, now and then an impulse.
    struct TestSignal
    {
        std::uint32_t rng;
        bool nonFinite;
        int remaining = 0;
        bool burst = false;
        float level = 0.0f;

        float next (double sampleRate, bool& impulse)
        {
            if (remaining-- <= 0)
            {
                burst = !burst;
                level = between (rng, 0.05f, 0.8f);
                remaining =
                    (int)(between (rng, burst ? 5.0f : 0.0f, burst ? 60.0f : 80.0f) * 0.001 * sampleRate);
                impulse = xorshiftUnit (rng) < 0.3f;
            }
            return burst ? level * (2.0f * xorshiftUnit (rng) - 1.0f) : 0.0f;
        }

        void fill (float* left, float* right, int n, double sampleRate)
        {
            for (int i = 0; i < n; ++i)
            {
                bool impulse = false;
                left[i] = next (sampleRate, impulse);
                right[i] = burst ? level * (2.0f * xorshiftUnit (rng) - 1.0f) : 0.0f;
                if (impulse)
                    left[i] = right[i] = 1.0f;
                if (nonFinite && xorshiftUnit (rng) < 0.0005f)
                {
                    const float bad[] = { nan, inf, -inf };
                    (xorshiftUnit (rng) < 0.5f ? left : right)[i] = bad[xorshift32 (rng) % 3];
                }
            }
        }
    };

    // A random new value for one field of the record; with invalid values allowed, one in twelve
    // is out of range or NaN.
    void automate (ReverbParameters& p, std::uint32_t& rng, bool withMode, bool withInvalid)
    {
        const int field = (int)(xorshift32 (rng) % (withMode ? 10u : 9u));
        const bool invalid = withInvalid && xorshiftUnit (rng) < 1.0f / 12.0f;
        const float invalids[] = { nan, inf, -inf, -3.0f, 7.0f, 1000.0f };
        const float bad = invalids[xorshift32 (rng) % 6];
        auto pick = [&] (float lo, float hi)
        {
            if (invalid)
                return bad;
            const float r = xorshiftUnit (rng);
            return r < 0.1f ? lo : (r > 0.9f ? hi : lo + (hi - lo) * xorshiftUnit (rng));
        };
        switch (field)
        {
            case 0:
                p.timeSeconds = invalid ? bad : 0.2f * std::pow (375.0f, pick (0.0f, 1.0f));
                break;
            case 1:
                p.freeze = xorshiftUnit (rng) < 0.3f;
                break;
            case 2:
                p.preDelayMs = pick (0.0f, 500.0f);
                break;
            case 3:
                p.lowColor = pick (-1.0f, 1.0f);
                break;
            case 4:
                p.highColor = pick (-1.0f, 1.0f);
                break;
            case 5:
                p.depth = pick (0.0f, 1.0f);
                break;
            case 6:
                p.size = pick (0.0f, 1.0f);
                break;
            case 7:
                p.diffusion = pick (0.0f, 1.0f);
                break;
            case 8:
                p.modulation = pick (0.0f, 1.0f);
                break;
            default:
                p.mode = invalid ? (xorshiftUnit (rng) < 0.5f ? -4 : 99)
                                 : (int)(xorshift32 (rng) % numReverbModeProfiles);
                break;
        }
    }

    std::string describe (const ReverbParameters& p)
    {
        std::ostringstream s;
        s << "mode " << p.mode << ", time " << p.timeSeconds << " s, freeze " << p.freeze << ", pre-delay "
          << p.preDelayMs << " ms, colours " << p.lowColor << "/" << p.highColor << ", depth " << p.depth
          << ", size " << p.size << ", diffusion " << p.diffusion << ", modulation " << p.modulation;
        return s.str();
    }

    // Drives engine and model with the same calls and compares every output sample.
    void expectEngineMatchesModel (const Case& c)
    {
        auto engine = std::make_unique<ReverbEngine>();
        if (c.kernels != nullptr)
            ReverbEngineSeams::useKernels (*engine, *c.kernels);
        auto model = std::make_unique<ReverbReference>();
        std::uint32_t rng = nonZeroSeed (c.seed * 2654435761u);
        ReverbParameters p;
        if (c.randomStart)
            for (int i = 0; i < 40; ++i)
                automate (p, rng, false, false);
        p.freeze = false;
        p.mode = c.mode;
        engine->setParameters (p);
        model->setParameters (p);
        engine->prepare (c.sampleRate, 512);
        model->prepare (c.sampleRate);

        TestSignal signal{ nonZeroSeed (c.seed * 40503u + 7u), c.nonFiniteInput };
        double rate = c.sampleRate;
        int sample = 0; // since the last prepare
        double nowMs = 0.0;
        std::vector<float> engineLeft (512), engineRight (512), modelLeft (512), modelRight (512);
        size_t nextEvent = 0;
        std::string lastEvent = "none";
        double nextAutomationMs = 0.0;
        float peak = 0.0f, largestDifference = 0.0f;

        while (nowMs < c.seconds * 1000.0)
        {
            for (; nextEvent < c.events.size() && c.events[nextEvent].atMs <= nowMs; ++nextEvent)
            {
                const Event& e = c.events[nextEvent];
                lastEvent = e.what + " at " + std::to_string (e.atMs) + " ms";
                if (e.change)
                    e.change (p);
                if (e.reset)
                {
                    engine->reset();
                    model->reset();
                }
                if (e.softReset)
                {
                    engine->softReset();
                    model->softReset();
                }
                if (e.prepareRate > 0.0)
                {
                    rate = e.prepareRate;
                    sample = 0;
                    engine->prepare (rate, 512);
                    model->prepare (rate);
                }
            }
            if ((c.automateControls || c.automateMode) &&
                nowMs >= std::max (nextAutomationMs, c.automateFromMs))
            {
                if (c.automateControls)
                    automate (p, rng, false, true);
                if (c.automateMode && xorshiftUnit (rng) < 0.15f)
                    automate (p, rng, true, true);
                nextAutomationMs = nowMs + between (rng, 1.0f, 30.0f);
            }

            const int n = c.blocks.size > 0
                              ? c.blocks.size
                              : (xorshiftUnit (rng) < 0.5f ? 1 + (int)(xorshift32 (rng) % 16u)
                                                           : 1 + (int)(xorshift32 (rng) % 512u));
            signal.fill (engineLeft.data(), engineRight.data(), n, rate);
            std::copy_n (engineLeft.data(), n, modelLeft.data());
            std::copy_n (engineRight.data(), n, modelRight.data());

            engine->setParameters (p);
            model->setParameters (p);
            engine->process (engineLeft.data(), engineRight.data(), n);
            model->followQuantiserTies (engineLeft.data(), engineRight.data(), tolerance);
            model->process (modelLeft.data(), modelRight.data(), n);

            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < 2; ++ch)
                {
                    const float e = (ch == 0 ? engineLeft : engineRight)[(size_t)i];
                    const float m = (ch == 0 ? modelLeft : modelRight)[(size_t)i];
                    const float difference = std::abs (e - m);
                    peak = std::max (peak, std::abs (m));
                    if (!(difference <= tolerance))
                    {
                        ADD_FAILURE()
                            << std::setprecision (9) << c.name << ": mode " << p.mode << " at " << rate
                            << " Hz, blocks of " << c.blocks.name << ": first difference at sample "
                            << sample + i << " after prepare (" << nowMs + 1000.0 * i / rate
                            << " ms into the case, sample " << i << " of a block of " << n << "), "
                            << (ch == 0 ? "left" : "right") << ": engine " << e << ", model " << m
                            << ", difference " << difference << std::setprecision (3) << " > " << tolerance
                            << "\n  record: " << describe (p) << "\n  last event: " << lastEvent
                            << "\n  lo-fi steps taken at ties so far: " << model->quantiserStepsTaken();
                        return;
                    }
                    largestDifference = std::max (largestDifference, difference);
                }
            sample += n;
            nowMs += 1000.0 * n / rate;
        }
        // Two silent outputs would agree whatever the code does.
        EXPECT_GT (peak, 0.01f) << c.name << ": the case never produced sound";
        std::ostringstream largest;
        largest << largestDifference;
        ::testing::Test::RecordProperty ("largest_difference", largest.str());
        ::testing::Test::RecordProperty ("lofi_steps_at_ties", model->quantiserStepsTaken());
    }

    // Two cases per mode, each at one of the rates and block patterns, cycled so that every rate
    // and pattern meets many modes. Random but resting controls first, automation after that;
    // long enough for the network's write position to wrap, and at 8 kHz also the pre-delay
    // lines' (2 s) while the controls rest, so that reads across the ends of the lines count.
    std::vector<Case> modeCases()
    {
        std::vector<Case> cases;
        for (int mode = 0; mode < numReverbModeProfiles; ++mode)
            for (int shift : { 0, 2 })
            {
                Case c;
                c.mode = mode;
                c.sampleRate = rates[(mode + shift) % 5];
                c.blocks = blockPatterns[(mode + mode / 5 + 3 * shift / 2) % 5];
                c.seconds = c.sampleRate < 10000.0 ? 3.0 : 0.85;
                c.automateFromMs = c.sampleRate < 10000.0 ? 2400.0 : 400.0;
                c.randomStart = true;
                c.seed = (std::uint32_t) (2 * mode + shift + 1);
                c.name = "mode" + std::to_string (mode) + "_" + std::to_string ((int)c.sampleRate) +
                         "Hz_blocks_" + c.blocks.name;
                cases.push_back (c);
            }
        return cases;
    }

    Case eventCase (std::string name, int mode, double rate, Blocks blocks, double seconds,
                    std::vector<Event> events)
    {
        Case c;
        c.name = std::move (name);
        c.mode = mode;
        c.sampleRate = rate;
        c.blocks = blocks;
        c.seconds = seconds;
        c.events = std::move (events);
        for (char ch : c.name) // the same seed on every platform
            c.seed = c.seed * 31u + (std::uint32_t) (unsigned char)ch;
        return c;
    }

    std::vector<Case> eventCases()
    {
        using P = ReverbParameters;
        std::vector<Case> cases;
        // A 20 ms fade-out at each change; the second change lands inside it.
        cases.push_back (
            eventCase ("ModeChangeAndBackMidFade", 0, 48000.0, odd, 0.5,
                       { modeAt (120.0, 3), modeAt (128.0, 0), modeAt (300.0, 21), modeAt (309.0, 0) }));
        // Changes during the fade-in, and right as the fade-out ends and the clear runs.
        cases.push_back (eventCase ("ModeChangeDuringFadeInAndClear", 6, 44100.0, randomSizes, 0.5,
                                    { modeAt (100.0, 14), modeAt (127.0, 25), modeAt (200.0, 22),
                                      modeAt (220.5, 28), modeAt (222.0, 5) }));
        cases.push_back (eventCase ("ModeChangesOnLongBlocks", 20, 192000.0, large, 0.35,
                                    { modeAt (50.0, 26), modeAt (150.0, 2), modeAt (151.0, 27) }));
        cases.push_back (eventCase ("ModeChangesOnSingleSamples", 13, 8000.0, single, 0.6,
                                    { modeAt (100.0, 10), modeAt (110.0, 13), modeAt (300.0, 15) }));
        // Soft resets while running, right after a reset, mid-fade and mid-clear.
        cases.push_back (
            eventCase ("SoftResets", 19, 48000.0, small, 0.6,
                       { softResetAt (80.0), resetAt (200.0), softResetAt (200.0), modeAt (300.0, 9),
                         softResetAt (310.0), modeAt (400.0, 12), softResetAt (421.0) }));
        cases.push_back (
            eventCase ("SoftResetsOnSingleSamples", 24, 8000.0, single, 0.5,
                       { softResetAt (100.0), softResetAt (101.0), modeAt (250.0, 7), softResetAt (265.0) }));
        cases.push_back (eventCase ("SoftResetsOnRandomBlocks", 4, 96000.0, randomSizes, 0.35,
                                    { resetAt (60.0), softResetAt (61.0), softResetAt (150.0),
                                      modeAt (200.0, 16), softResetAt (230.0) }));
        // Between modes whose short lines (shimmer, spread combs, diffusers) hold a tail: the new
        // mode and a soft reset must find them empty.
        cases.push_back (
            eventCase ("ShortLinesAcrossChangesAndSoftResets", 21, 48000.0, randomSizes, 0.75,
                       { modeAt (150.0, 28), modeAt (300.0, 21), softResetAt (450.0), modeAt (600.0, 22) }));
        cases.push_back (
            eventCase ("PreparedAgainAtOtherRates", 21, 48000.0, small, 0.6,
                       { prepareAt (200.0, 8000.0), modeAt (300.0, 0), prepareAt (400.0, 192000.0) }));
        // Long enough frozen for the hold controller to take over: shimmer and Householder rows.
        for (int mode : { 20, 26 })
        {
            Case c = eventCase ("FreezeHold" + std::to_string (mode), mode, mode == 20 ? 8000.0 : 44100.0,
                                mode == 20 ? small : randomSizes, mode == 20 ? 2.2 : 1.8,
                                { setAt (0.0, "time", &P::timeSeconds, 75.0f), freezeAt (250.0, true),
                                  freezeAt (mode == 20 ? 1900.0 : 1600.0, false) });
            c.automateControls = false;
            cases.push_back (c);
        }
        // Held frozen through a mode change whose clear lands in the cross-over into the frozen
        // reads (the new mode's early taps still reach input from before the freeze), then a
        // change of size while held, then out of freeze again.
        {
            Case c = eventCase ("FreezeHoldThroughModeAndSizeChanges", 12, 8000.0, randomSizes, 3.6,
                                { setAt (0.0, "time", &P::timeSeconds, 75.0f),
                                  setAt (0.0, "size", &P::size, 1.0f), setAt (0.0, "depth", &P::depth, 1.0f),
                                  setAt (0.0, "pre-delay", &P::preDelayMs, 500.0f), freezeAt (300.0, true),
                                  modeAt (1800.0, 24), setAt (2600.0, "size", &P::size, 0.6f),
                                  freezeAt (3100.0, false) });
            c.automateControls = false;
            cases.push_back (c);
        }
        // Held long: the input side rests once it reads nothing but zeros, the high-pass eases
        // after its first 30 s, the size moves while held, then out of freeze again, where the
        // input side and the band splits take up their work.
        {
            Case c = eventCase ("FreezeHeldPastItsFirstHalfMinute", 0, 8000.0, randomSizes, 34.0,
                                { setAt (0.0, "time", &P::timeSeconds, 75.0f), freezeAt (250.0, true),
                                  setAt (31500.0, "size", &P::size, 0.8f), freezeAt (32500.0, false) });
            c.automateControls = false;
            cases.push_back (c);
        }
        // The extremes of time and pre-delay, jumping both ways.
        cases.push_back (eventCase (
            "ExtremeTimesAndPreDelays", 12, 96000.0, large, 0.6,
            { setAt (0.0, "time", &P::timeSeconds, 0.2f), setAt (0.0, "pre-delay", &P::preDelayMs, 0.0f),
              setAt (50.0, "pre-delay", &P::preDelayMs, 500.0f), setAt (50.0, "time", &P::timeSeconds, 75.0f),
              setAt (350.0, "pre-delay", &P::preDelayMs, 0.0f), setAt (350.0, "time", &P::timeSeconds, 0.2f),
              setAt (450.0, "size", &P::size, 0.0f), setAt (500.0, "size", &P::size, 1.0f) }));
        cases.back().automateControls = false;
        cases.push_back (eventCase ("ExtremeTimesAndPreDelaysWithAutomation", 8, 8000.0, odd, 1.0,
                                    { setAt (0.0, "pre-delay", &P::preDelayMs, 500.0f),
                                      setAt (0.0, "time", &P::timeSeconds, 75.0f),
                                      setAt (400.0, "pre-delay", &P::preDelayMs, 0.0f) }));
        // The shortest lines at the lowest rate: the network reads closest behind its writes.
        for (int mode : { 22, 16 })
        {
            Case c = eventCase (
                "ShortLines" + std::to_string (mode), mode, 8000.0, mode == 22 ? large : randomSizes, 0.6,
                { setAt (0.0, "size", &P::size, 0.0f), setAt (0.0, "modulation", &P::modulation, 1.0f),
                  setAt (300.0, "size", &P::size, 0.3f) });
            c.automateControls = false;
            cases.push_back (c);
        }
        // Broken record fields and broken input samples.
        {
            Case c = eventCase ("InvalidFieldsAndInput", 28, 48000.0, odd, 0.4,
                                { everyFloatAt (50.0, "all NaN", nan, 28),
                                  everyFloatAt (150.0, "all infinite", inf, 99),
                                  everyFloatAt (250.0, "all below range", -inf, -4),
                                  { 330.0, "defaults, mode 2",
                                    [] (P& p)
                                    {
                                        p = P{};
                                        p.mode = 2;
                                    } } });
            c.automateControls = false;
            c.nonFiniteInput = true;
            cases.push_back (c);
        }
        // Every field of the record automated, the mode included.
        for (double rate : { 44100.0, 192000.0 })
        {
            Case c = eventCase ("EveryFieldAutomated" + std::to_string ((int)rate), 1, rate,
                                rate < 100000.0 ? randomSizes : odd, rate < 100000.0 ? 0.8 : 0.3, {});
            c.automateMode = true;
            cases.push_back (c);
        }
        return cases;
    }

    // The kernels the engine does not choose on this machine, on a few modes that run every stage
    // between them (lo-fi, shimmer, spread, both matrices) and on mode changes and soft resets.
    std::vector<Case> otherKernelCases()
    {
        std::vector<Case> picked;
        for (const auto& c : modeCases())
            for (int mode : { 0, 12, 20, 21, 22, 28 })
                if (c.mode == mode && c.name.find ("mode" + std::to_string (mode) + "_") == 0 &&
                    (picked.empty() || picked.back().mode != mode))
                    picked.push_back (c);
        for (const auto& c : eventCases())
            if (c.name == "ModeChangeAndBackMidFade" || c.name == "SoftResets")
                picked.push_back (c);

        std::vector<Case> cases;
        const auto choice = reverb::runnableKernels();
        for (int t = 0; t < choice.count; ++t)
            if (choice.tables[t] != &reverb::fastestKernels())
                for (Case c : picked)
                {
                    c.kernels = choice.tables[t];
                    c.name += std::string ("_") + choice.tables[t]->name;
                    cases.push_back (c);
                }
        return cases;
    }

    void PrintTo (const Case& c, std::ostream* os)
    {
        *os << c.name;
    }

    class ReverbAgainstModel : public ::testing::TestWithParam<Case>
    {
    };

    std::string caseName (const ::testing::TestParamInfo<Case>& info)
    {
        return info.param.name;
    }
} // namespace

TEST_P (ReverbAgainstModel, AgreesSampleForSample)
{
    expectEngineMatchesModel (GetParam());
}

INSTANTIATE_TEST_SUITE_P (Modes, ReverbAgainstModel, ::testing::ValuesIn (modeCases()), caseName);
INSTANTIATE_TEST_SUITE_P (Events, ReverbAgainstModel, ::testing::ValuesIn (eventCases()), caseName);
INSTANTIATE_TEST_SUITE_P (OtherKernels, ReverbAgainstModel, ::testing::ValuesIn (otherKernelCases()),
                          caseName);
} // namespace talvex::test
