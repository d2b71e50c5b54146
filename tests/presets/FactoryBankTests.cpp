#include "presets/FactoryPresets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace talvex
{
namespace
{
    const FactoryPreset* findPreset (const char* name)
    {
        for (const auto& preset : getFactoryPresets())
            if (std::strcmp (preset.name, name) == 0)
                return &preset;

        return nullptr;
    }

    struct FullPreset
    {
        int index;
        const char* name;
        const char* bank;
        std::vector<FactoryPresetValue> values;
    };

    // The presets whose every value is fixed, value for value in listing order.
    const std::vector<FullPreset>& fullPresets()
    {
        static const std::vector<FullPreset> presets{
            { 0,
              "Room",
              "Basics",
              { { "rev_mode", 14 },
                { "rev_time", 0.9f },
                { "rev_predelay", 6 },
                { "rev_depth", 40 },
                { "mix", 22 } } },
            { 11,
              "Slap Delay",
              "Basics",
              { { "reverb_on", 0 },
                { "delay_on", 1 },
                { "dly_mode", 3 },
                { "dly_sync", 0 },
                { "dly_time", 110 },
                { "dly_feedback", 8 },
                { "dly_highcut", 8000 },
                { "mix", 28 } } },
            { 16,
              "Ping Pong Delay",
              "Basics",
              { { "reverb_on", 0 },
                { "delay_on", 1 },
                { "dly_mode", 3 },
                { "dly_sync", 1 },
                { "dly_div", 9 },
                { "dly_feedback", 45 },
                { "dly_pingpong", 1 },
                { "mix", 25 } } },
            { 21,
              "Delay into Hall",
              "Basics",
              { { "delay_on", 1 },
                { "routing", 1 },
                { "blend", 60 },
                { "dly_mode", 3 },
                { "dly_sync", 1 },
                { "dly_div", 10 },
                { "dly_feedback", 30 },
                { "rev_mode", 8 },
                { "rev_time", 2.8f },
                { "rev_depth", 60 },
                { "mix", 30 } } },
            { 28,
              "Vocal Plate plus Echo",
              "Vocals",
              { { "delay_on", 1 },
                { "routing", 0 },
                { "blend", 60 },
                { "rev_mode", 7 },
                { "rev_time", 1.8f },
                { "rev_predelay", 30 },
                { "rev_lowcolor", -20 },
                { "dly_mode", 3 },
                { "dly_sync", 1 },
                { "dly_div", 12 },
                { "dly_feedback", 25 },
                { "dly_lowcut", 300 },
                { "duck_amount", 45 },
                { "duck_shape", 55 },
                { "mix", 25 } } },
            { 71,
              "Synced Hall Eighth",
              "Halls",
              { { "rev_mode", 9 },
                { "rev_time", 3 },
                { "rev_predelay_sync", 1 },
                { "rev_predelay_div", 9 },
                { "rev_highcolor", -15 },
                { "rev_depth", 55 },
                { "mix", 30 } } },
            { 154,
              "Frozen Moment",
              "Creative",
              { { "rev_mode", 19 },
                { "rev_time", 15 },
                { "rev_freeze", 1 },
                { "rev_predelay", 30 },
                { "rev_highcolor", -10 },
                { "rev_depth", 70 },
                { "rev_mod", 60 },
                { "mix", 50 } } },
            { 156,
              "Deep Space Wash",
              "Creative",
              { { "rev_mode", 26 },
                { "rev_time", 60 },
                { "rev_predelay", 100 },
                { "rev_lowcolor", 30 },
                { "rev_highcolor", -50 },
                { "rev_depth", 100 },
                { "rev_size", 100 },
                { "rev_mod", 80 },
                { "mix", 60 } } },
            { 195,
              "Haas Widener",
              "Delays",
              { { "reverb_on", 0 },
                { "delay_on", 1 },
                { "dly_mode", 31 },
                { "dly_sync", 0 },
                { "dly_time", 18 },
                { "dly_feedback", 0 },
                { "mix", 40 },
                { "width", 150 } } },
            { 196,
              "Runaway Feedback",
              "Delays",
              { { "reverb_on", 0 },
                { "delay_on", 1 },
                { "dly_mode", 8 },
                { "dly_sync", 0 },
                { "dly_time", 480 },
                { "dly_feedback", 102 },
                { "dly_highcut", 4000 },
                { "dly_lowcut", 200 },
                { "mix", 30 } } },
            { 197,
              "Manual Tempo 90",
              "Delays",
              { { "reverb_on", 0 },
                { "delay_on", 1 },
                { "dly_mode", 3 },
                { "dly_sync", 2 },
                { "dly_bpm", 90 },
                { "dly_div", 10 },
                { "dly_feedback", 35 },
                { "mix", 25 } } },
            { 204,
              "Hall Then Echo",
              "Hybrid",
              { { "delay_on", 1 },
                { "routing", 2 },
                { "blend", 40 },
                { "rev_mode", 8 },
                { "rev_time", 2.2f },
                { "dly_mode", 3 },
                { "dly_sync", 1 },
                { "dly_div", 12 },
                { "dly_feedback", 30 },
                { "mix", 30 } } },
        };
        return presets;
    }
} // namespace

TEST (FactoryBank, FullyGivenPresetsMatchValueForValue)
{
    for (const auto& expected : fullPresets())
    {
        SCOPED_TRACE (expected.name);
        const auto* preset = findPreset (expected.name);
        ASSERT_NE (preset, nullptr);
        EXPECT_STREQ (preset->bank, expected.bank);
        ASSERT_EQ (preset->values.size(), expected.values.size());

        for (size_t i = 0; i < expected.values.size(); ++i)
        {
            EXPECT_STREQ (preset->values[i].paramID, expected.values[i].paramID);
            EXPECT_EQ (preset->values[i].value, expected.values[i].value) << expected.values[i].paramID;
        }
    }
}

TEST (FactoryBank, TableIsBuiltOnceAndShared)
{
    EXPECT_EQ (&getFactoryPresets(), &getFactoryPresets());
}
} // namespace talvex
