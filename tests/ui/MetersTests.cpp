/*
 * Checks how two meters turn raw input into what they show: a peak gain into a position from 0 to
 * 1, and a gain reduction in decibels into text and a fill height. Each meter keeps the last value
 * it accepted, so the order of the set calls matters in the threshold tests.
 */
#include "ui/Meters.h"

#include <gtest/gtest.h>

using namespace talvex;

TEST (LevelMeter, PositionOverSixtySixDecibels)
{
    struct Case
    {
        float peak, position;
    };
    // Position is (20 * log10 (peak) + 60) / 66, held to 0..1: a peak of 0.5 is about -6.02 dB, so
    // 53.98 / 66 = 0.8178. Infinity gives 0 like NaN, not full scale.
    for (auto c : { Case{ 1.0f, 60.0f / 66.0f }, Case{ 2.0f, 1.0f }, Case{ 4.0f, 1.0f }, Case{ 0.001f, 0.0f },
                    Case{ 0.0001f, 0.0f }, Case{ 0.0f, 0.0f }, Case{ -1.0f, 0.0f },
                    Case{ std::numeric_limits<float>::quiet_NaN(), 0.0f },
                    Case{ std::numeric_limits<float>::infinity(), 0.0f }, Case{ 0.5f, 0.8178f } })
        EXPECT_NEAR (ui::LevelMeter::toPosition (c.peak), c.position, 1e-4f) << c.peak;
}

TEST (LevelMeter, MovesOnlyBeyondItsThreshold)
{
    ui::LevelMeter meter;
    const auto peakAt = [] (float position) { return std::pow (10.0f, (position * 66.0f - 60.0f) / 20.0f); };

    meter.setLevels (peakAt (0.5f), peakAt (0.5f));
    EXPECT_NEAR (meter.getLeftPosition(), 0.5f, 1e-5f);
    meter.setLevels (peakAt (0.503f), peakAt (0.5f));
    EXPECT_NEAR (meter.getLeftPosition(), 0.5f, 1e-5f);
    meter.setLevels (peakAt (0.5f), peakAt (0.505f));
    EXPECT_NEAR (meter.getRightPosition(), 0.505f, 1e-5f);
}

TEST (GrMeter, ReductionTextAndBar)
{
    struct Case
    {
        float reportedDb;
        const char* text;
        float fillHeight;
    };
    // The fill is 38 * reduction / 24, with the sign dropped and the reduction capped at 24. A
    // reduction of 0.5 would give 0.79 but shows as 1.5.
    for (auto c :
         { Case{ -30.0f, "-24.0", 38.0f }, Case{ -24.0f, "-24.0", 38.0f }, Case{ -12.0f, "-12.0", 19.0f },
           Case{ -0.5f, "-0.5", 1.5f }, Case{ 6.0f, "-6.0", 9.5f }, Case{ -0.04f, "0.0", 0.0f },
           Case{ std::numeric_limits<float>::quiet_NaN(), "0.0", 0.0f } })
    {
        ui::GrMeter meter;
        meter.setSize (32, 70);
        meter.setGainReduction (c.reportedDb);
        EXPECT_EQ (meter.valueText(), juce::String (c.text)) << c.reportedDb;
        EXPECT_NEAR (meter.fillBounds().getHeight(), c.fillHeight, 1e-4f) << c.reportedDb;
        if (c.fillHeight > 0.0f)
        {
            // Only the height varies: the top stays at 17, so the bar grows downwards.
            EXPECT_EQ (meter.fillBounds().withHeight (38.0f),
                       juce::Rectangle<float> (13.5f, 17.0f, 5.0f, 38.0f));
        }
    }
}

TEST (GrMeter, IgnoresMovesOfAtMostAFiftiethDecibel)
{
    ui::GrMeter meter;
    meter.setGainReduction (-6.0f);
    // A change of 0.04 dB keeps the old value, while 0.1 dB replaces it.
    meter.setGainReduction (-6.04f);
    EXPECT_FLOAT_EQ (meter.getReductionDb(), 6.0f);
    meter.setGainReduction (-6.1f);
    EXPECT_FLOAT_EQ (meter.getReductionDb(), 6.1f);
    meter.setGainReduction (std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ (meter.getReductionDb(), 0.0f);
}
