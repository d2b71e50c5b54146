#include "engines/Ducker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using talvex::Ducker;

namespace
{
constexpr double rate = 48000.0;

int msToSamples (double ms)
{
    return (int)std::lround (ms * 0.001 * rate);
}

/** Keys the ducker with a steady level on both dry channels for numSamples, the wet pair
    all ones; returns the last wet sample, that is the linear gain applied. */
float runKey (Ducker& ducker, float keyLevel, int numSamples)
{
    const int chunk = 256;
    std::vector<float> dry ((size_t)chunk, keyLevel);
    std::vector<float> wetL ((size_t)chunk), wetR ((size_t)chunk);
    float lastGain = 1.0f;
    for (int done = 0; done < numSamples; done += chunk)
    {
        const int n = std::min (chunk, numSamples - done);
        std::fill (wetL.begin(), wetL.end(), 1.0f);
        std::fill (wetR.begin(), wetR.end(), 1.0f);
        ducker.process (dry.data(), dry.data(), wetL.data(), wetR.data(), n);
        lastGain = wetL[(size_t)n - 1];
        EXPECT_EQ (wetL[(size_t)n - 1], wetR[(size_t)n - 1]);
    }
    return lastGain;
}

Ducker makeDucker (float amount, float shape, double sampleRate = rate)
{
    Ducker ducker;
    ducker.prepare (sampleRate);
    ducker.reset();
    ducker.setParameters (amount, shape);
    return ducker;
}
} // namespace

TEST (Ducker, SettledReductionFollowsKeyLevelAndAmount)
{
    struct Case
    {
        float amount, keyDb, expectedDb;
    };
    const Case cases[] = {
        { 1.0f, 0.0f, -24.0f }, { 1.0f, -20.0f, -12.0f }, { 1.0f, -40.0f, 0.0f },
        { 1.0f, -60.0f, 0.0f }, { 0.5f, 0.0f, -12.0f },   { 0.0f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "amount " << c.amount << ", key " << c.keyDb << " dBFS");
        auto ducker = makeDucker (c.amount, 0.5f);
        const float gain = runKey (ducker, std::pow (10.0f, c.keyDb / 20.0f), msToSamples (2000));
        EXPECT_NEAR (ducker.getGainReductionDb(), c.expectedDb, 0.01f);
        EXPECT_NEAR (gain, std::pow (10.0f, c.expectedDb / 20.0f), 1.0e-4f);
        if (c.expectedDb == 0.0f)
        {
            // No reduction reads exactly 0 and leaves the wet signal exactly as it was.
            EXPECT_EQ (ducker.getGainReductionDb(), 0.0f);
            EXPECT_EQ (gain, 1.0f);
        }
    }
}

TEST (Ducker, AttackAndReleaseTimeConstantsFollowShape)
{
    struct Case
    {
        float shape;
        double attackMs, releaseMs;
    };
    const Case cases[] = { { 0.0f, 50.0, 800.0 }, { 1.0f, 1.0, 40.0 }, { 0.5f, 25.5, 420.0 } };
    const float oneOverE = std::exp (-1.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "shape " << c.shape);
        auto ducker = makeDucker (1.0f, c.shape);

        // A sudden 0 dBFS key: one time constant takes the reduction 63 % of the way to -24 dB.
        runKey (ducker, 1.0f, msToSamples (c.attackMs));
        EXPECT_NEAR (ducker.getGainReductionDb(), -24.0f * (1.0f - oneOverE), 0.05f);

        runKey (ducker, 1.0f, msToSamples (c.attackMs * 20.0));
        EXPECT_NEAR (ducker.getGainReductionDb(), -24.0f, 0.01f);

        // Amount 0 with the key still there: the target is 0 dB, reached by the release law alone.
        ducker.setParameters (0.0f, c.shape);
        runKey (ducker, 1.0f, msToSamples (c.releaseMs));
        EXPECT_NEAR (ducker.getGainReductionDb(), -24.0f * oneOverE, 0.05f);
    }
}

TEST (Ducker, EnvelopeFallsSlowlyAfterTheKeyStopsThenTheReductionRecovers)
{
    auto ducker = makeDucker (1.0f, 1.0f);
    runKey (ducker, 1.0f, msToSamples (200));
    ASSERT_NEAR (ducker.getGainReductionDb(), -24.0f, 0.01f);

    // 20 ms after the key stops the envelope is still at e^-1 (-8.7 dBFS), so the target is
    // about -18.8 dB and the reduction has not yet risen past it.
    runKey (ducker, 0.0f, msToSamples (20));
    EXPECT_LT (ducker.getGainReductionDb(), -18.7f);
    EXPECT_GT (ducker.getGainReductionDb(), -24.0f);

    const float gain = runKey (ducker, 0.0f, msToSamples (1000));
    EXPECT_EQ (ducker.getGainReductionDb(), 0.0f);
    EXPECT_EQ (gain, 1.0f);
}

TEST (Ducker, RepairsBadSettingsAndInput)
{
    // Amount 2 counts as 1, shape NaN as 0, sample rate 0 as 48000: the same output throughout.
    auto reference = makeDucker (1.0f, 0.0f);
    auto repaired = makeDucker (2.0f, std::numeric_limits<float>::quiet_NaN(), 0.0);
    for (int block = 0; block < 20; ++block)
    {
        const float key = block < 10 ? 1.0f : 0.0f;
        EXPECT_EQ (runKey (reference, key, 480), runKey (repaired, key, 480));
        EXPECT_EQ (reference.getGainReductionDb(), repaired.getGainReductionDb());
    }

    // A NaN key restarts the envelope instead of poisoning the gain.
    auto ducker = makeDucker (1.0f, 0.5f);
    runKey (ducker, std::numeric_limits<float>::quiet_NaN(), 480);
    EXPECT_TRUE (std::isfinite (ducker.getGainReductionDb()));
    EXPECT_TRUE (std::isfinite (runKey (ducker, 1.0f, 480)));

    ducker.reset();
    EXPECT_EQ (ducker.getGainReductionDb(), 0.0f);
}

TEST (Ducker, EnvelopeRunsOnWhileAmountIsZero)
{
    // The key is heard while ducking is off; switched on after the key stopped, the ducker still
    // knows the level from 5 ms ago (envelope 0.78, target -22.7 dB) and ducks at once.
    auto ducker = makeDucker (0.0f, 1.0f);
    EXPECT_EQ (runKey (ducker, 1.0f, msToSamples (200)), 1.0f);
    ducker.setParameters (1.0f, 1.0f);
    runKey (ducker, 0.0f, msToSamples (5));
    EXPECT_LT (ducker.getGainReductionDb(), -20.0f);
}

TEST (Ducker, EnvelopeFollowedWithoutDuckingMatchesTheSampleBySampleOne)
{
    // Amount 0 takes the envelope-only path; a vanishing amount keeps the sample-by-sample one
    // (its reduction stays 0). Both must hand the same envelope to the ducking that follows.
    for (int length : { 1, 7, 480, 1001 })
    {
        SCOPED_TRACE (testing::Message() << length << " samples");
        std::vector<float> keyL ((size_t)length), keyR ((size_t)length), wet ((size_t)length, 1.0f);
        unsigned seed = 1;
        for (int i = 0; i < length; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            const float burst = std::exp (-4.0f * (float)i / (float)length);
            keyL[(size_t)i] = burst * ((float)(seed >> 8) / 16777216.0f - 0.5f);
            keyR[(size_t)i] = 0.5f * keyL[(size_t)i];
        }

        auto envelopeOnly = makeDucker (0.0f, 1.0f);
        auto sampleBySample = makeDucker (1.0e-9f, 1.0f);
        for (auto* ducker : { &envelopeOnly, &sampleBySample })
        {
            ducker->process (keyL.data(), keyR.data(), wet.data(), wet.data(), length);
            ducker->setParameters (1.0f, 1.0f);
            runKey (*ducker, 0.0f, msToSamples (2));
        }
        EXPECT_LT (sampleBySample.getGainReductionDb(), -1.0f);
        EXPECT_NEAR (envelopeOnly.getGainReductionDb(), sampleBySample.getGainReductionDb(), 1.0e-4f);
    }
}

TEST (Ducker, EnvelopeReleasesWithATwentyMillisecondTimeConstant)
{
    // The envelope is read back through the gain: after a 0 dBFS key and some silence, ducking is
    // switched on for one sample. Its first attack step is the target × (1 - attack coefficient),
    // the target -24 dB × the envelope's level (1 + its dBFS / 40); divided by the same step taken
    // with the key still at 0 dBFS (level 1), it gives that level.
    struct Case
    {
        double sampleRate;
        double silenceMs;
        float listeningAmount; // 0: envelope only while listening; tiny: the sample-by-sample path
    };
    const Case cases[] = {
        { 48000.0, 5.0, 0.0f },   { 48000.0, 20.0, 0.0f },  { 48000.0, 60.0, 0.0f },
        { 48000.0, 20.0, 1e-9f }, { 48000.0, 60.0, 1e-9f }, { 44100.0, 20.0, 0.0f },
        { 96000.0, 40.0, 1e-9f }, { 8000.0, 20.0, 0.0f },   { 192000.0, 60.0, 0.0f },
    };

    auto firstAttackStep = [] (double sampleRate, float listeningAmount, int silenceSamples)
    {
        auto ducker = makeDucker (listeningAmount, 1.0f, sampleRate);
        runKey (ducker, 1.0f, (int)(0.05 * sampleRate));
        runKey (ducker, 0.0f, silenceSamples);
        EXPECT_EQ (ducker.getGainReductionDb(), 0.0f) << "nothing is ducked while listening";
        ducker.setParameters (1.0f, 1.0f);
        runKey (ducker, silenceSamples > 0 ? 0.0f : 1.0f, 1);
        return ducker.getGainReductionDb();
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message()
                      << c.sampleRate << " Hz, " << c.silenceMs << " ms of silence, amount "
                      << c.listeningAmount << " while listening");
        const int silenceSamples = (int)std::lround (c.silenceMs * 0.001 * c.sampleRate);
        const double level = (double)firstAttackStep (c.sampleRate, c.listeningAmount, silenceSamples) /
                             (double)firstAttackStep (c.sampleRate, c.listeningAmount, 0);
        if (level <= 0.0)
        {
            ADD_FAILURE() << "the envelope fell below -40 dBFS";
            continue;
        }

        // level = 1 + envelope in dBFS / 40; the probe sample is one more sample of release.
        const double envelopeNepers = 40.0 * (level - 1.0) / 20.0 * std::log (10.0);
        const double timeConstantMs = 1000.0 * (silenceSamples + 1) / c.sampleRate / -envelopeNepers;
        EXPECT_NEAR (timeConstantMs, 20.0, 0.1);
    }
}

TEST (Ducker, ReductionGoesOnReleasingAfterTheEnvelopeHasFallenToZero)
{
    // Shape 0: an 800 ms release, far slower than the envelope, which is flushed to zero about
    // 0.92 s after the key stops. The reduction must go on falling by its own law from there.
    auto ducker = makeDucker (1.0f, 0.0f);
    runKey (ducker, 1.0f, msToSamples (1000));
    runKey (ducker, 0.0f, msToSamples (1200));
    const float early = ducker.getGainReductionDb();
    runKey (ducker, 0.0f, msToSamples (800));
    const float late = ducker.getGainReductionDb();

    ASSERT_LT (early, -0.1f);
    EXPECT_NEAR (late / early, std::exp (-1.0f), 0.01f);

    const float gain = runKey (ducker, 0.0f, msToSamples (20000));
    EXPECT_EQ (ducker.getGainReductionDb(), 0.0f);
    EXPECT_EQ (gain, 1.0f);
}

TEST (Ducker, OneKeySampleOnEitherChannelAnywhereStartsTheReductionFromRest)
{
    // At rest and keyed by silence the ducker skips its work. A single sample of key, on either
    // channel or both, at any place in the stretch, must start the reduction and lower the wet
    // pair at once. 37 samples: vectorised scans leave a remainder.
    constexpr int length = 37;
    const std::pair<float, float> keys[] = {
        { 1.0f, 0.0f }, { 0.0f, 1.0f }, { 1.0f, 1.0f }, { 1.0f, -1.0f }
    };
    for (const auto& [left, right] : keys)
        for (int at = 0; at < length; ++at)
        {
            SCOPED_TRACE (testing::Message() << "key " << left << ", " << right << " at " << at);
            auto ducker = makeDucker (1.0f, 1.0f);
            std::vector<float> keyL ((size_t)length), keyR ((size_t)length);
            std::vector<float> wetL ((size_t)length, 1.0f), wetR ((size_t)length, 1.0f);
            keyL[(size_t)at] = left;
            keyR[(size_t)at] = right;
            ducker.process (keyL.data(), keyR.data(), wetL.data(), wetR.data(), length);
            EXPECT_LT (ducker.getGainReductionDb(), 0.0f);
            EXPECT_LT (wetL.back(), 1.0f);
            EXPECT_EQ (wetL.back(), wetR.back());
        }
}
