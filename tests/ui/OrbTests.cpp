/*
 * Feeds levels to the orb and checks its target, level, phase and particles as it is advanced tick
 * by tick. setLevel only moves the target; each advance then brings the level part of the way
 * there, so tests must advance before they read the level. One test uses the whole fixture and
 * repeats the editor's tick, taking levels from the ring and gain reduction from the meters under
 * an allocation counter.
 */
#include "SectionsTestView.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace talvex;

TEST (Orb, LevelToTarget)
{
    struct Case
    {
        float linear, target;
    };
    // The targets follow (dB + 54) / 46, clamped to 0..1: 0.1 is -20 dB and gives 34 / 46, -8 dB
    // gives exactly 1, and 0.001 (-60 dB) clamps to 0. The sign is ignored and NaN counts as
    // silence.
    for (auto c :
         { Case{ 0.1f, 34.0f / 46.0f }, Case{ -0.1f, 34.0f / 46.0f }, Case{ 0.5f, 1.0f },
           Case{ 0.001f, 0.0f }, Case{ 0.0f, 0.0f }, Case{ std::numeric_limits<float>::quiet_NaN(), 0.0f },
           Case{ std::pow (10.0f, -8.0f / 20.0f), 1.0f } })
    {
        ui::Orb orb;
        orb.setLevel (c.linear);
        EXPECT_NEAR (orb.getTargetLevel(), c.target, 1e-4f) << c.linear;
    }
}

TEST (Orb, FollowsTheLevelHistoryWithoutAllocating)
{
    test::SectionsFixture f;
    auto& processor = *f.processor;
    auto& view = *f.view;

    // One tick of the editor's timer: drain the level ring into the orb, then feed the meters.
    const auto tick = [&]
    {
        float peak = 0.0f, v = 0.0f;
        while (processor.levelFifo.pop (v))
            peak = std::max (peak, std::abs (v));
        view.orb.setLevel (peak);
        view.orb.advance();
        const auto& m = processor.meters;
        view.bottomStrip.setLevels (m.inputLeft.load(), m.inputRight.load(), m.outputLeft.load(),
                                    m.outputRight.load());
        view.grMeter.setGainReduction (m.gainReductionDb.load());
    };

    float levels[2] = {};
    {
        test::ScopedAllocationCounter allocations;
        for (float value : { 0.2f, 0.5f, -0.3f })
            processor.levelFifo.push (value);
        processor.meters.inputLeft.store (0.5f);
        processor.meters.gainReductionDb.store (-3.0f);
        tick();
        levels[0] = view.orb.getLevel();
        processor.levelFifo.push (0.9f);
        tick();
        levels[1] = view.orb.getLevel();
        EXPECT_EQ (allocations.count(), 0u);
    }
    // The loudest pushed value, 0.5, already gives target 1. Each tick closes 35 percent of the
    // gap: 0.35 first, then 0.35 + 0.35 * 0.65 = 0.5775.
    EXPECT_NEAR (levels[0], 0.35f, 1e-5f);
    EXPECT_NEAR (levels[1], 0.5775f, 1e-5f);
    EXPECT_FLOAT_EQ (view.grMeter.getReductionDb(), 3.0f);
}

TEST (Orb, FastRiseSlowFallAndRest)
{
    ui::Orb orb;
    orb.setLevel (1.0f);
    for (int i = 0; i < 200; ++i)
        orb.advance();
    ASSERT_NEAR (orb.getLevel(), 1.0f, 1e-5f);

    orb.setLevel (0.0f);
    orb.advance();
    EXPECT_NEAR (orb.getLevel(), 0.93f, 1e-4f);

    for (int i = 0; i < 200; ++i)
        orb.advance();
    // Falling by 7 percent a tick would still leave about 5e-7 here, so the exact zero holds only
    // if the orb snaps a tiny level to rest.
    EXPECT_EQ (orb.getLevel(), 0.0f);
}

TEST (Orb, PhaseHoldsWhenQuietAndWraps)
{
    ui::Orb orb;
    orb.setLevel (std::pow (10.0f, -53.8f / 20.0f)); // target just above 0.004: level stays at or below 0.01
    for (int i = 0; i < 100; ++i)
        orb.advance();
    EXPECT_LE (orb.getLevel(), 0.01f);
    EXPECT_EQ (orb.getPhase(), 0.0f);

    orb.setLevel (1.0f);
    float previous = 0.0f;
    bool wrapped = false;
    for (int i = 0; i < 60000 && !wrapped; ++i)
    {
        orb.advance();
        wrapped = orb.getPhase() < previous;
        // The limit is 200 pi, a hundred full turns, so wrapping there keeps the angle continuous.
        ASSERT_LT (orb.getPhase(), 628.31854f);
        previous = orb.getPhase();
    }
    EXPECT_TRUE (wrapped);
    EXPECT_LT (orb.getPhase(), 0.02f);
}

TEST (Orb, SameParticleFieldInEveryOrb)
{
    ui::Orb first, second;
    ASSERT_EQ (first.getParticles().size(), 46u);
    for (size_t i = 0; i < 46; ++i)
    {
        const auto& p = first.getParticles()[i];
        EXPECT_EQ (p.x, second.getParticles()[i].x);
        EXPECT_EQ (p.twinkle, second.getParticles()[i].twinkle);
        EXPECT_TRUE (p.x >= 0.0f && p.x < 1.0f && p.y >= 0.0f && p.y < 1.0f);
        EXPECT_TRUE (p.size >= 0.6f && p.size <= 1.7f);
        EXPECT_TRUE (p.brightness >= 0.15f && p.brightness <= 0.7f);
    }
}
