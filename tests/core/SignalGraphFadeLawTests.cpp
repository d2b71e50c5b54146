// The blend law of "Parallel" and the law of the serial routings while an engine fader is
// mid-fade, checked where the fader passes 0.25, 0.5 and 0.75. Settled faders reduce both laws to
// plain sums, so only a fade shows the cross terms.

#include "tests/core/SignalGraphSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace talvex::test;

namespace
{
/** An engine with a known output: gain × input + offset, the offset negated on the right so the
    channels differ. Affine maps of different gains do not commute, so the serial order shows. */
struct AffineEngine : TalvexProcessor::Impl::EngineStandIn
{
    AffineEngine (float g, float o)
        : gain (g)
        , offset (o)
    {
    }

    float apply (float x, int channel) const { return gain * x + (channel == 0 ? offset : -offset); }

    void process (float* left, float* right, int n) noexcept override
    {
        for (int i = 0; i < n; ++i)
        {
            left[i] = apply (left[i], 0);
            right[i] = apply (right[i], 1);
        }
    }

    float gain, offset;
};

struct FadeCase
{
    int routing; // 0 Parallel, 1 Delay > Reverb, 2 Reverb > Delay
    bool reverbBefore, reverbAfter, delayBefore, delayAfter;
};

const FadeCase fadeCases[] = {
    // Reverb fades in, delay fades in, reverb fades out (the other engine on), both fade in.
    { 0, false, true, true, true },  { 0, true, true, false, true },  { 0, true, false, true, true },
    { 0, false, true, false, true }, { 1, false, true, true, true },  { 1, true, true, false, true },
    { 1, true, false, true, true },  { 1, false, true, false, true }, { 2, false, true, true, true },
    { 2, true, true, false, true },  { 2, true, false, true, true },  { 2, false, true, false, true },
};

/** The wet sample the routing's law gives for one input sample, with fader values a (reverb) and
    b (delay) and blend gains gr (reverb) and gd (delay). */
float lawWet (int routing, float in, int channel, float a, float b, float gr, float gd,
              const AffineEngine& reverb, const AffineEngine& delay)
{
    if (routing == 0)
    {
        const float reverbWeight = a * (1.0f + (gr - 1.0f) * b);
        const float delayWeight = b * (1.0f + (gd - 1.0f) * a);
        return reverbWeight * reverb.apply (in, channel) + delayWeight * delay.apply (in, channel);
    }

    const bool reverbFirst = routing == 2;
    const auto& e1 = reverbFirst ? reverb : delay;
    const auto& e2 = reverbFirst ? delay : reverb;
    const float a1 = reverbFirst ? a : b, a2 = reverbFirst ? b : a;
    const float g1 = reverbFirst ? gr : gd, g2 = reverbFirst ? gd : gr;
    const float x = (1.0f - a1) * in + a1 * e1.apply (in, channel);
    const float y = e2.apply (x, channel);
    return a2 * (a1 * (g1 * x + g2 * y) + (1.0f - a1) * y) + (1.0f - a2) * a1 * x;
}
} // namespace

TEST (SignalGraphFaders, BlendAndSerialLawsHoldMidFade)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 64, length = 768; // a fade passes 0.75 after about 290 samples
    juce::AudioBuffer<float> input (2, length);
    for (int i = 0; i < length; ++i)
    {
        input.setSample (0, i,
                         0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate));
        input.setSample (1, i,
                         -0.4f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * i / rate));
    }

    for (const auto& c : fadeCases)
    {
        SCOPED_TRACE (testing::Message()
                      << "routing " << c.routing << ", reverb " << c.reverbBefore << " -> " << c.reverbAfter
                      << ", delay " << c.delayBefore << " -> " << c.delayAfter);
        auto processor = makeGraphProcessor ({ { "mix", 100.0f },
                                               { "blend", 70.0f },
                                               { "routing", (float)c.routing },
                                               { "reverb_on", c.reverbBefore ? 1.0f : 0.0f },
                                               { "delay_on", c.delayBefore ? 1.0f : 0.0f } },
                                             rate, blockSize);
        auto& impl = processor->getImpl();
        AffineEngine reverb (2.0f, 0.1f), delay (-0.5f, 0.2f);
        impl.reverbStandIn = &reverb;
        impl.delayStandIn = &delay;

        // The faders glide from where prepare left them; stepping copies gives their values.
        GainSmoother reverbFader = impl.reverbFader, delayFader = impl.delayFader;
        reverbFader.target = c.reverbAfter ? 1.0f : 0.0f;
        delayFader.target = c.delayAfter ? 1.0f : 0.0f;
        const float gr = impl.blendReverb.current, gd = impl.blendDelay.current;
        ASSERT_NEAR (gr, 0.891007f, 1.0e-6f);
        ASSERT_NEAR (gd, 0.453990f, 1.0e-6f);
        setPlainValue (*processor, "reverb_on", c.reverbAfter ? 1.0f : 0.0f);
        setPlainValue (*processor, "delay_on", c.delayAfter ? 1.0f : 0.0f);

        const auto output = render (*processor, input, blockSize);
        const float dryLeak = impl.dryGain.current; // cos of the float π/2 at mix 100

        const bool reverbFades = c.reverbBefore != c.reverbAfter;
        std::vector<float> a, b;
        for (int i = 0; i < length; ++i)
        {
            a.push_back (reverbFader.next());
            b.push_back (delayFader.next());
        }
        const auto& fading = reverbFades ? a : b;

        for (const float faderValue : { 0.25f, 0.5f, 0.75f })
        {
            int at = 0;
            for (int i = 1; i < length; ++i)
                if (std::abs (fading[(size_t)i] - faderValue) < std::abs (fading[(size_t)at] - faderValue))
                    at = i;
            ASSERT_NEAR (fading[(size_t)at], faderValue, 0.002f);

            for (int ch = 0; ch < 2; ++ch)
            {
                const float in = input.getSample (ch, at);
                const float expected =
                    lawWet (c.routing, in, ch, a[(size_t)at], b[(size_t)at], gr, gd, reverb, delay);
                EXPECT_NEAR (output.getSample (ch, at) - dryLeak * in, expected, 1.0e-5f)
                    << "fader " << faderValue << " at sample " << at << ", channel " << ch
                    << " (reverb fader " << a[(size_t)at] << ", delay fader " << b[(size_t)at] << ")";
            }
        }
    }
}
