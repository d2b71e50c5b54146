#include "tests/core/SignalGraphSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace talvex::test;

namespace
{
constexpr float modernDigital = 3.0f; // no colouring of its own

/** Steady-state gain in dB of a sine through the whole processor, delay only, fully wet, no repeats. */
double delayGainDb (double sampleRate, float lowCutHz, float highCutHz, double frequencyHz)
{
    auto processor = makeGraphProcessor ({ { "mix", 100.0f },
                                           { "reverb_on", 0.0f },
                                           { "delay_on", 1.0f },
                                           { "dly_mode", modernDigital },
                                           { "dly_sync", 0.0f },
                                           { "dly_time", 20.0f },
                                           { "dly_feedback", 0.0f },
                                           { "dly_lowcut", lowCutHz },
                                           { "dly_highcut", highCutHz },
                                           { "duck_amount", 0.0f } },
                                         sampleRate);
    const int length = (int)(0.6 * sampleRate);
    const auto input = makeSine (2, length, sampleRate, frequencyHz, 0.25f);
    const auto output = render (*processor, input, 512);

    // Whole cycles only, from 0.3 s on: the echo, the cut filters and the output's 6 Hz DC blocker
    // have settled by then.
    const int from = (int)(0.3 * sampleRate);
    const int cycles = std::max (1, (int)(0.25 * frequencyHz));
    const int to = from + (int)std::lround (cycles * sampleRate / frequencyHz);
    double in = 0.0, out = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = from; i < to; ++i)
        {
            in += (double)input.getSample (ch, i) * input.getSample (ch, i);
            out += (double)output.getSample (ch, i) * output.getSample (ch, i);
        }
    return 10.0 * std::log10 (out / in);
}
} // namespace

TEST (DelayCuts, RepeatsAreThreeDecibelsDownWithinTenPercentOfEachSetCut)
{
    // The -3 dB point lies within 10 % of the set frequency when the gain, relative to the
    // passband between the two cuts, is on either side of -3 dB at 0.9 and 1.1 times it. The
    // second-order cuts are -4.0 and -2.3 dB there, so a cut left out, doubled or set 10 % off
    // fails. A high cut near the top of the band is measured at 96 kHz: at 48 kHz the read's
    // cubic interpolation alone takes 2 dB off at 14 kHz.
    struct Case
    {
        double sampleRate;
        float lowCutHz, highCutHz;
        bool measureLowCut; // else the high cut
    };
    const Case cases[] = {
        { 48000.0, 20.0f, 20000.0f, true },  { 48000.0, 80.0f, 20000.0f, true },
        { 44100.0, 300.0f, 20000.0f, true }, { 96000.0, 2000.0f, 20000.0f, true },
        { 48000.0, 20.0f, 1000.0f, false },  { 44100.0, 20.0f, 4000.0f, false },
        { 48000.0, 80.0f, 12000.0f, false }, { 96000.0, 20.0f, 16000.0f, false },
    };
    for (const auto& c : cases)
    {
        const float cut = c.measureLowCut ? c.lowCutHz : c.highCutHz;
        SCOPED_TRACE (testing::Message()
                      << (c.measureLowCut ? "low cut " : "high cut ") << cut << " Hz (cuts " << c.lowCutHz
                      << "/" << c.highCutHz << " Hz) at " << c.sampleRate << " Hz");
        const double passband =
            delayGainDb (c.sampleRate, c.lowCutHz, c.highCutHz, std::sqrt ((double)c.lowCutHz * c.highCutHz));
        const double below = delayGainDb (c.sampleRate, c.lowCutHz, c.highCutHz, 0.9 * cut) - passband;
        const double above = delayGainDb (c.sampleRate, c.lowCutHz, c.highCutHz, 1.1 * cut) - passband;
        if (c.measureLowCut)
        {
            EXPECT_LT (below, -3.0);
            EXPECT_GT (above, -3.0);
        }
        else
        {
            EXPECT_GT (below, -3.0);
            EXPECT_LT (above, -3.0);
        }
    }
}
