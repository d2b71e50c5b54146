/*
 * Holds the built-in presets as a constant table and hands them out as one shared list. The rows
 * are written compactly as initializer lists; the first request copies them into vectors, and
 * later requests return that same list. PresetManager copies names and banks into its own entries,
 * and on loading looks up the values here by parameter ID.
 */
#include "presets/FactoryPresets.h"

#include <initializer_list>
#include <iterator>

namespace talvex
{
namespace
{
    // One row per preset: name, bank, then the values it sets in listing order. Every parameter a
    // preset leaves out takes its default when the preset is loaded.
    struct Row
    {
        // Loading stores this text as "preset_name", and indexOf finds the entry again by exact
        // match. A state saved under a name that is later changed here no longer finds its row,
        // and of two equal names the first wins unless the hint points at the other.
        const char* name;
        // Compared exactly by bankNames, which lists banks by first appearance: Basics, Vocals,
        // Halls and so on. A different spelling makes a separate bank.
        const char* bank;
        // Plain units, not 0 to 1: applyValues snaps each value to the parameter's range and
        // normalises it. If an ID occurs twice in a row, findFactoryValue takes the first.
        std::initializer_list<FactoryPresetValue> values;
    };

    // clang-format off
    const Row rows[] = {
        { "Room", "Basics",
          { { "rev_mode", 14 }, { "rev_time", 0.9 }, { "rev_predelay", 6 }, { "rev_depth", 40 }, { "mix", 22 } } },
        { "Slap Delay", "Basics",
          { { "reverb_on", 0 }, { "delay_on", 1 }, { "dly_mode", 3 }, { "dly_sync", 0 }, { "dly_time", 110 },
            { "dly_feedback", 8 }, { "dly_highcut", 8000 }, { "mix", 28 } } },
        { "Ping Pong Delay", "Basics",
          { { "reverb_on", 0 }, { "delay_on", 1 }, { "dly_mode", 3 }, { "dly_sync", 1 }, { "dly_div", 9 },
            { "dly_feedback", 45 }, { "dly_pingpong", 1 }, { "mix", 25 } } },
        { "Delay into Hall", "Basics",
          { { "delay_on", 1 }, { "routing", 1 }, { "blend", 60 }, { "dly_mode", 3 }, { "dly_sync", 1 },
            { "dly_div", 10 }, { "dly_feedback", 30 }, { "rev_mode", 8 }, { "rev_time", 2.8 }, { "rev_depth", 60 },
            { "mix", 30 } } },
        { "Vocal Plate plus Echo", "Vocals",
          { { "delay_on", 1 }, { "routing", 0 }, { "blend", 60 }, { "rev_mode", 7 }, { "rev_time", 1.8 },
            { "rev_predelay", 30 }, { "rev_lowcolor", -20 }, { "dly_mode", 3 }, { "dly_sync", 1 }, { "dly_div", 12 },
            { "dly_feedback", 25 }, { "dly_lowcut", 300 }, { "duck_amount", 45 }, { "duck_shape", 55 },
            { "mix", 25 } } },
        { "Synced Hall Eighth", "Halls",
          { { "rev_mode", 9 }, { "rev_time", 3 }, { "rev_predelay_sync", 1 }, { "rev_predelay_div", 9 },
            { "rev_highcolor", -15 }, { "rev_depth", 55 }, { "mix", 30 } } },
        { "Frozen Moment", "Creative",
          { { "rev_mode", 19 }, { "rev_time", 15 }, { "rev_freeze", 1 }, { "rev_predelay", 30 },
            { "rev_highcolor", -10 }, { "rev_depth", 70 }, { "rev_mod", 60 }, { "mix", 50 } } },
        { "Deep Space Wash", "Creative",
          { { "rev_mode", 26 }, { "rev_time", 60 }, { "rev_predelay", 100 }, { "rev_lowcolor", 30 },
            { "rev_highcolor", -50 }, { "rev_depth", 100 }, { "rev_size", 100 }, { "rev_mod", 80 }, { "mix", 60 } } },
        { "Haas Widener", "Delays",
          { { "reverb_on", 0 }, { "delay_on", 1 }, { "dly_mode", 31 }, { "dly_sync", 0 }, { "dly_time", 18 },
            { "dly_feedback", 0 }, { "mix", 40 }, { "width", 150 } } },
        { "Runaway Feedback", "Delays",
          { { "reverb_on", 0 }, { "delay_on", 1 }, { "dly_mode", 8 }, { "dly_sync", 0 }, { "dly_time", 480 },
            { "dly_feedback", 102 }, { "dly_highcut", 4000 }, { "dly_lowcut", 200 }, { "mix", 30 } } },
        { "Manual Tempo 90", "Delays",
          { { "reverb_on", 0 }, { "delay_on", 1 }, { "dly_mode", 3 }, { "dly_sync", 2 }, { "dly_bpm", 90 },
            { "dly_div", 10 }, { "dly_feedback", 35 }, { "mix", 25 } } },
        { "Hall Then Echo", "Hybrid",
          { { "delay_on", 1 }, { "routing", 2 }, { "blend", 40 }, { "rev_mode", 8 }, { "rev_time", 2.2 },
            { "dly_mode", 3 }, { "dly_sync", 1 }, { "dly_div", 12 }, { "dly_feedback", 30 }, { "mix", 30 } } },
    };
    // clang-format on

    std::vector<FactoryPreset> buildTable()
    {
        std::vector<FactoryPreset> table;
        table.reserve (std::size (rows));

        // Copying an initializer_list would share its elements, so each row's values go into a
        // vector of their own. Name and bank remain pointers to string literals, which live as
        // long as the process.
        for (const auto& row : rows)
            table.push_back ({ row.name, row.bank, std::vector<FactoryPresetValue> (row.values) });

        return table;
    }
} // namespace

// Row order matters: the PresetManager constructor adds these presets first, and tryLoadPreset
// uses the same index for its entries and for this table. Index 1, for example, is "Slap Delay" in
// both.
const std::vector<FactoryPreset>& getFactoryPresets()
{
    // Built on first use, not at start-up; C++ guarantees the one-time build is thread safe.
    static const std::vector<FactoryPreset> table = buildTable();
    return table;
}
} // namespace talvex
