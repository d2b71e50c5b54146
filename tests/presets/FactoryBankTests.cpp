/*
 * Checks the built-in preset table against a second description of it, held here. The key is a
 * preset's position: expectedPresets() flattens the bank list and uses the running index to ask
 * expectedKind() for the kind. The first tests read the raw table through findValue() and lists(),
 * later ones load presets through a manager that has no user files, and the last one renders
 * audio. Adding, moving or removing a preset shifts the indexes after it, so the names, the spans
 * in expectedKind(), the indexes in fullPresets() and the pinned totals have to change together.
 */
#include "core/Parameters.h"
#include "core/TalvexProcessor.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetManager.h"
#include "tests/support/ProcessorHelpers.h"
#include "tests/support/ScopedPresetFolder.h"
#include "tests/support/StateHelpers.h"
#include "tools/PresetRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace talvex
{
namespace
{
    // Which effects a preset switches on. expectedKind() derives it from the index and
    // listedKind() from the listed values, so that the two can be compared.
    enum class Kind
    {
        // Lists neither switch and relies on the defaults, which are reverb on and delay off.
        reverbOnly,
        // Lists both switches, because both differ from their defaults.
        delayOnly,
        // Lists delay_on but not reverb_on, which is on by default, and must also list routing and
        // blend.
        reverbAndDelay
    };

    // One bank and its names. The strings are literals, so the pointers stay valid for the whole
    // run.
    struct BankNames
    {
        const char* bank;
        // The order counts: a name's place here plus the sizes of the banks before it is its index
        // in the table. "Dub Snare Echo" is the eighth name of Drums, so its index is 23 + 8 + 8 +
        // 7 = 46.
        std::vector<const char*> names;
    };

    // Every bank with its presets in table order.
    const std::vector<BankNames>& expectedBanks()
    {
        // Built on the first call and then shared, so callers can hold references into it. The
        // bank sizes are 23, 8, 8, 8, 25, 24, 21, 20, 24, 38 and 24, which add up to the 223 that
        // the first test demands.
        static const std::vector<BankNames> banks{
            { "Basics",
              { "Room",
                "Small Room",
                "Large Room",
                "Drum Room",
                "Plate",
                "Vocal Plate",
                "Hall",
                "Large Hall",
                "Chamber",
                "Cathedral",
                "Ambience",
                "Slap Delay",
                "Echo Delay",
                "Fade Delay",
                "Quarter Note Delay",
                "Dotted Eighth Delay",
                "Ping Pong Delay",
                "Tape Echo",
                "Analog Delay",
                "Reverse Delay",
                "Dub Delay",
                "Delay into Hall",
                "Echo plus Plate" } },
            { "Vocals",
              { "Vocal Plate Pop", "Vocal Hall Ballad", "Vocal Slap", "Vocal Dotted Throw", "Vocal Air",
                "Vocal Plate plus Echo", "Rap Vocal Room", "Backing Vocals Wide" } },
            { "Guitars",
              { "Guitar Tape Echo", "Guitar Rockabilly Slap", "Guitar Dotted Ambient",
                "Guitar Spring Style Room", "Clean Guitar Plate", "Guitar Chorus Echo", "Shoegaze Bloom",
                "Lead Guitar Hall" } },
            { "Drums",
              { "Drum Room Natural", "Snare Plate", "Big Snare Hall", "Kit Ambience", "Tight Drum Bus",
                "Gated Style Snare", "Lofi Drum Room", "Dub Snare Echo" } },
            { "Halls", { "Velvet Concert Hall", "Midnight Symphony",     "Golden Balcony",
                         "Gilded Auditorium",   "Silver Screen Strings", "Score Stage Wide",
                         "Observatory Dome",    "Copper Rotunda",        "Stone Nave",
                         "Vesper Cathedral",    "Basilica Echoes",       "Stadium Night",
                         "Open Air Festival",   "Hillside Amphitheatre", "Wide Horizon Hall",
                         "Short Recital Hall",  "Warm Wood Hall",        "Bright Glass Hall",
                         "Ducked Vocal Hall",   "Piano Hall Close",      "Choir Loft",
                         "Dark Ballroom",       "Orchestra Pit Hall",    "Endless Atrium",
                         "Synced Hall Eighth" } },
            { "Rooms", { "Tight Live Room",    "Studio A Booth",     "Wood Panel Room", "Kick and Snare Room",
                         "Big Drum Hall Room", "Crushed Drum Room",  "Tile Washroom",   "Shower Stall",
                         "Long Corridor",      "Backstage Passage",  "City Loft",       "Basement Rehearsal",
                         "Rack Room Classic",  "Digital Snare Room", "Living Room",     "Classroom",
                         "Invisible Room",     "Mix Glue Ambience",  "Dialogue Room",   "Guitar Cab Room",
                         "Vocal Booth Air",    "Garage Band Room",   "Percussion Hut",  "Small Club" } },
            { "Plates",
              { "Silk Vocal Plate",      "Lead Vocal Sheen",   "Backing Vox Plate",  "Bright Studio Plate",
                "Smooth Steel Plate",    "Snare Plate Crack",  "Long Shimmer Plate", "Eighties Plate",
                "Gritty Tin Plate",      "Retro Gated Plate",  "Dark Plate",         "Plate on Toms",
                "Acoustic Guitar Plate", "Horn Section Plate", "Wide Plate Spread",  "Tiny Plate",
                "Slow Swirl Plate",      "Clean Pop Plate",    "Rap Vocal Plate",    "Gold Foil Plate",
                "Synced Plate Sixteenth" } },
            { "Chambers",
              { "Pure Echo Chamber",     "Concrete Stairwell", "Underground Chamber", "Studio Live Chamber",
                "Vocal Chamber Classic", "Sparse Reflections", "Wide Space Chamber",  "Ping Chamber",
                "Scattered Walls",       "Choir Chamber",      "Cinematic Chamber",   "Hymn Chamber",
                "Brick Chamber",         "Marble Chamber",     "String Chamber",      "Drum Chamber Thump",
                "Chamber Fifty Seven",   "Haunted Cellar",     "Clear Wide Chamber",  "Chamber Pad" } },
            { "Creative", { "Slow Blossom",    "Morning Swell",   "Bloom Pad Infinite", "Sunrise Radiance",
                            "Radial Motion",   "Diamond Dust",    "Crystal Cascade",    "Iron Resonator",
                            "Robot Hangar",    "Glass Cathedral", "Frozen Lake",        "Void Walker",
                            "Event Horizon",   "Grain Storm",     "Data Center",        "Shattered Taps",
                            "Time Fragments",  "Frozen Moment",   "Glacier Drone",      "Deep Space Wash",
                            "Breathing Cloud", "Sidechain Cloud", "Tin Can Universe",   "Neon Grid" } },
            { "Delays",
              { "Clean Eighth Dotted",  "Quarter Note Echo", "Soft Digital Repeats", "Shimmering Highs",
                "HiFi Ping Pong",       "Warm Tape Echo",    "Worn Cassette",        "Modern Tape Throw",
                "Rockabilly Slap",      "Crunchy Slapback",  "Overdriven Repeats",   "Phone Line Echo",
                "Pocket Radio",         "Field Radio",       "Bitcrushed Bounce",    "Half Rate Echo",
                "Aliased Quarter Rate", "Chorused Echo",     "Detuned Doubler",      "Microshift Wide",
                "Phaser Trails",        "Rotor Echo",        "Backwards Memory",     "Reverse Split",
                "Scrambled Beats",      "Rainbow Mod Echo",  "Stereo Twin Taps",     "Straight and Dotted",
                "Stereo Slapback",      "Four Tap Bounce",   "Eight Tap Rush",       "Tap Cloud",
                "Phase Opposites",      "Stereo Tape Drift", "Haas Widener",         "Runaway Feedback",
                "Manual Tempo 90",      "Ducked Vocal Echo" } },
            { "Hybrid",
              { "Echo into Hall",      "Tape into Plate", "Dub Chamber",      "Lofi Into Space",
                "Reverse Bloom",       "Hall Then Echo",  "Cathedral Echoes", "Plate Slap Stack",
                "Vocal Throw Hybrid",  "Guitar Ambience", "Synth Lead Space", "Ambient Guitar Wash",
                "Snare Echo Room",     "Radio Ghosts",    "Shimmer Echo Pad", "Crystal Pings",
                "Broken Transmission", "Wobble Hall",     "Phased Cosmos",    "Ducked Pop Vocal",
                "Infinite Tape Loop",  "Spin Cycle Room", "Detuned Dreams",   "Wide Stereo Space" } },
        };
        return banks;
    }

    // Finds the kind by index alone, without looking at the preset, so that the table can be
    // checked against it. Index 28 falls in the span 28 to 28 and gives reverbAndDelay; index 29
    // falls in 29 to 30 and gives reverbOnly.
    Kind expectedKind (int index)
    {
        struct Span
        {
            // Both ends are inclusive, so a span of one preset has the same number twice.
            int first, last;
            Kind kind;
        };
        constexpr auto r = Kind::reverbOnly, d = Kind::delayOnly, b = Kind::reverbAndDelay;
        // The spans run from 0 to 222 without gap or overlap. They hold 140 reverb presets, 53
        // delay presets and 30 with both, which is where the later counts of 53 for reverb_on and
        // 53 + 30 = 83 for delay_on come from.
        static const Span spans[] = { { 0, 10, r },    { 11, 20, d },  { 21, 22, b }, { 23, 24, r },
                                      { 25, 26, d },   { 27, 27, r },  { 28, 28, b }, { 29, 30, r },
                                      { 31, 32, d },   { 33, 33, b },  { 34, 35, r }, { 36, 36, d },
                                      { 37, 37, b },   { 38, 45, r },  { 46, 46, b }, { 47, 160, r },
                                      { 161, 198, d }, { 199, 222, b } };
        for (const auto& span : spans)
            if (index >= span.first && index <= span.last)
                return span.kind;

        // An index past 222 gets here when the name list has grown without a new span. The failure
        // is recorded without stopping, since a function that returns a value cannot use the fatal
        // ASSERT macros, and some kind still has to be returned.
        ADD_FAILURE() << "no kind for index " << index;
        return r;
    }

    // One row of the flattened list; its place in the vector is the preset's index.
    struct ExpectedPreset
    {
        const char* name;
        const char* bank;
        Kind kind;
    };

    // The bank list flattened into table order.
    const std::vector<ExpectedPreset>& expectedPresets()
    {
        // The lambda runs once, on the first call, so a failure from expectedKind() is reported in
        // whichever test happens to call first.
        static const std::vector<ExpectedPreset> presets = []
        {
            std::vector<ExpectedPreset> list;
            // The list's size before the push is the index the new row will get, so no separate
            // counter is needed: the first vocal preset arrives when 23 rows are in place and gets
            // the kind of index 23.
            for (const auto& bank : expectedBanks())
                for (const auto* name : bank.names)
                    list.push_back ({ name, bank.bank, expectedKind ((int)list.size()) });
            return list;
        }();
        return presets;
    }

    // Returns the first value listed under this ID, or nullptr when the preset leaves the
    // parameter to its default. The first match is enough, because ValueCountsMatchTheBank rejects
    // an ID listed twice. The pointer leads into the preset's own vector.
    const FactoryPresetValue* findValue (const FactoryPreset& preset, const char* paramID)
    {
        for (const auto& v : preset.values)
            if (std::strcmp (v.paramID, paramID) == 0)
                return &v;

        return nullptr;
    }

    // False both when the ID is missing and when it has another value, so a false answer for
    // reverb_on at 0 does not mean that the reverb is listed as on. The comparison is exact, which
    // suits the switch values 0 and 1.
    bool lists (const FactoryPreset& preset, const char* paramID, float value)
    {
        const auto* v = findValue (preset, paramID);
        return v != nullptr && v->value == value;
    }

    // The kind a preset has by the switches it lists.
    Kind listedKind (const FactoryPreset& preset)
    {
        // With neither switch listed, loading puts both at their defaults, which leaves just the
        // reverb on.
        if (findValue (preset, "reverb_on") == nullptr && findValue (preset, "delay_on") == nullptr)
            return Kind::reverbOnly;

        // Turning the reverb off alone would leave both effects off, so the delay has to be listed
        // as on too.
        if (lists (preset, "reverb_on", 0.0f) && lists (preset, "delay_on", 1.0f))
            return Kind::delayOnly;

        // reverb_on must be absent here, not merely 1: a preset that lists it as on ends up in the
        // failure below, although it would load the same.
        if (findValue (preset, "reverb_on") == nullptr && lists (preset, "delay_on", 1.0f) &&
            findValue (preset, "routing") != nullptr && findValue (preset, "blend") != nullptr)
            return Kind::reverbAndDelay;

        ADD_FAILURE() << preset.name << " lists an unexpected mix of switches";
        return Kind::reverbOnly;
    }

    // A preset spelled out in full. Name and bank stand beside the index so that a shifted table
    // fails on the name first, before a row of puzzling value mismatches.
    struct FullPreset
    {
        int index;
        const char* name;
        const char* bank;
        // A parameter missing from this list is expected at its default after loading.
        std::vector<FactoryPresetValue> values;
    };

    // The presets whose every value is fixed, value for value in listing order.
    const std::vector<FullPreset>& fullPresets()
    {
        // The rows cover all three kinds, the dly_sync values 0, 1 and 2, and both ends of the
        // allowed list length: "Room" has 5 values and "Vocal Plate plus Echo" has 15.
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
    // A processor whose manager lists the factory bank only.
    struct FactoryOnlyProcessor
    {
        // Pointing the manager at a folder without presets leaves no user entries in the list, so
        // entry i is factory preset i and stepping wraps after the last of them.
        FactoryOnlyProcessor() { processor.presetManager->setUserPresetFolder (userFolder.folder()); }

        // Declared before the processor, so it is built first and destroyed last, and outlives the
        // manager that uses it.
        test::ScopedPresetFolder userFolder;
        TalvexProcessor processor;
        // Refers into the processor, so it has to come after it: members are initialised in the
        // order of their declaration.
        PresetManager& manager = *processor.presetManager;
    };

} // namespace

// Walks both lists side by side, so two swapped presets fail even though the set of names is
// unchanged.
TEST (FactoryBank, NamesBanksAndKindsFollowTheBankList)
{
    const auto& table = getFactoryPresets();
    const auto& expected = expectedPresets();
    // Both size checks are fatal, because the loop uses one index for both vectors. The fixed 223
    // also catches a name lost from the expected list itself.
    ASSERT_EQ (expected.size(), 223u);
    ASSERT_EQ (table.size(), expected.size());

    for (size_t i = 0; i < table.size(); ++i)
    {
        SCOPED_TRACE (expected[i].name);
        EXPECT_STREQ (table[i].name, expected[i].name);
        EXPECT_STREQ (table[i].bank, expected[i].bank);
        EXPECT_EQ (listedKind (table[i]), expected[i].kind) << "index " << i;
    }

    // insert() gives false in second for a name already in the set. Names must differ because a
    // restored state finds its entry by name, and "Init" is taken: the manager shows it when no
    // preset is loaded.
    std::set<std::string> names;
    for (const auto& preset : table)
    {
        EXPECT_TRUE (names.insert (preset.name).second) << "repeated name " << preset.name;
        EXPECT_STRNE (preset.name, "Init");
    }
}

// Compares order as well as content: the same values in another order fail at the first ID that
// differs.
TEST (FactoryBank, FullyGivenPresetsMatchValueForValue)
{
    for (const auto& expected : fullPresets())
    {
        SCOPED_TRACE (expected.name);
        ASSERT_LT ((size_t)expected.index, getFactoryPresets().size());
        const auto* preset = &getFactoryPresets()[(size_t)expected.index];
        EXPECT_STREQ (preset->name, expected.name);
        EXPECT_STREQ (preset->bank, expected.bank);
        // Fatal, because the loop below reads both vectors up to the expected size.
        ASSERT_EQ (preset->values.size(), expected.values.size());

        for (size_t i = 0; i < expected.values.size(); ++i)
        {
            EXPECT_STREQ (preset->values[i].paramID, expected.values[i].paramID);
            // No tolerance here: the table has to hold the very number given above, before any
            // parameter range rounds it.
            EXPECT_EQ (preset->values[i].value, expected.values[i].value) << expected.values[i].paramID;
        }
    }
}

TEST (FactoryBank, TableIsBuiltOnceAndShared)
{
    // Equal addresses mean that both calls return the same object. The tests keep references and
    // pointers into the table, such as preset in the test above, and rely on it staying in place.
    EXPECT_EQ (&getFactoryPresets(), &getFactoryPresets());
}
// Pins how often each parameter is listed. The counts agree with the kinds: rev_mode and rev_time
// stand in the 140 reverb presets and the 30 with both, which gives 170, and dly_mode, dly_sync
// and dly_feedback in 53 + 30 = 83.
TEST (FactoryBank, ValueCountsMatchTheBank)
{
    // How many presets list each parameter, in layout order.
    const std::map<std::string, int> expectedCounts{
        { "input_gain", 0 },
        { "output_gain", 0 },
        { "mix", 223 },
        { "width", 19 },
        { "routing", 30 },
        { "blend", 30 },
        { "reverb_on", 53 },
        { "delay_on", 83 },
        { "rev_mode", 170 },
        { "rev_time", 170 },
        { "rev_freeze", 1 },
        { "rev_predelay", 141 },
        { "rev_predelay_sync", 2 },
        { "rev_predelay_div", 2 },
        { "rev_lowcolor", 85 },
        { "rev_highcolor", 109 },
        { "rev_depth", 142 },
        { "rev_size", 20 },
        { "rev_diffusion", 13 },
        { "rev_mod", 27 },
        { "dly_mode", 83 },
        { "dly_time", 17 },
        { "dly_sync", 83 },
        { "dly_div", 66 },
        { "dly_bpm", 1 },
        { "dly_feedback", 83 },
        { "dly_pingpong", 6 },
        { "dly_lowcut", 9 },
        { "dly_highcut", 20 },
        { "duck_amount", 19 },
        { "duck_shape", 19 },
    };
    // The map has 31 rows, one for each parameter. A parameter added to the layout fails here
    // until it gets a row, even if its count is 0.
    ASSERT_EQ (expectedCounts.size(), (size_t)params::numParameters);

    std::map<std::string, int> counts;
    size_t total = 0;
    for (const auto& preset : getFactoryPresets())
    {
        SCOPED_TRACE (preset.name);
        EXPECT_GE (preset.values.size(), 5u);
        EXPECT_LE (preset.values.size(), 15u);
        total += preset.values.size();

        std::set<std::string> seen;
        for (const auto& v : preset.values)
        {
            // A negative index means that the ID is no parameter, so a misspelt ID is reported
            // here by name.
            EXPECT_GE (params::indexOf (v.paramID), 0) << "unknown ID " << v.paramID;
            EXPECT_TRUE (seen.insert (v.paramID).second) << v.paramID << " listed twice";
            ++counts[v.paramID];
        }
    }
    // The sum of the counts above. One value added to a preset changes this number as well as the
    // row of its parameter.
    EXPECT_EQ (total, 1726u);

    // operator[] creates a zero for an ID that no preset lists, which is how input_gain and
    // output_gain match their 0.
    for (const auto& [id, count] : expectedCounts)
        EXPECT_EQ (counts[id], count) << id;
}

// Works in plain units, not on the host's 0 to 1 scale. The processor just supplies ranges and
// defaults; no preset is loaded into it.
TEST (FactoryBank, ValuesLieInRangeWithTheExpectedPrecision)
{
    TalvexProcessor processor;
    int atDefault = 0, notWhole = 0;

    for (const auto& preset : getFactoryPresets())
    {
        SCOPED_TRACE (preset.name);
        for (const auto& v : preset.values)
        {
            // An unknown ID has to stop the test, because the pointer is used on the next line.
            auto* parameter = processor.apvts.getParameter (v.paramID);
            ASSERT_NE (parameter, nullptr) << v.paramID;
            const auto& range = parameter->getNormalisableRange();
            EXPECT_GE (v.value, range.start) << v.paramID;
            EXPECT_LE (v.value, range.end) << v.paramID;

            // getDefaultValue() is on the 0 to 1 scale, so it is converted to plain units first,
            // and the tolerance absorbs the rounding of that step. Listing a default is allowed
            // but counted, so changing a parameter's default can move the total of 175.
            if (std::abs (parameter->convertFrom0to1 (parameter->getDefaultValue()) - v.value) < 1.0e-3f)
                ++atDefault;

            // Whole numbers are finished here; what goes on below has a fraction.
            if (v.value == std::round (v.value))
                continue;

            // Only reverb times may have a fraction: tenths, and one 0.45.
            EXPECT_STREQ (v.paramID, "rev_time") << v.value;
            // 0.45 needs its own branch: times ten it is 4.5, half a step from a whole number,
            // while 2.8 gives 28 and passes the check for tenths.
            if (v.value == 0.45f)
                ++notWhole;
            else
                EXPECT_NEAR (v.value * 10.0f, std::round (v.value * 10.0f), 1.0e-4f) << v.value;
        }
    }
    EXPECT_EQ (atDefault, 175);
    EXPECT_EQ (notWhole, 1);
}

// Looks at the two ends of each value list: the first ID follows from the kind, and the list
// closes with mix, or with mix and one value after it.
TEST (FactoryBank, ListingOrderFollowsTheKind)
{
    int mixLast = 0, widthAfterMix = 0, duckShapeAfterMix = 0;
    const auto& table = getFactoryPresets();

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& values = table[i].values;
        SCOPED_TRACE (table[i].name);
        // On a shorter list, size() - 2 below would wrap round to a huge index.
        ASSERT_GE (values.size(), 2u);

        const char* expectedFirst = "rev_mode";
        if (expectedKind ((int)i) == Kind::delayOnly)
            expectedFirst = "reverb_on";
        else if (expectedKind ((int)i) == Kind::reverbAndDelay)
            expectedFirst = "delay_on";
        EXPECT_STREQ (values.front().paramID, expectedFirst);

        // Copied into strings so that == compares the text and not the pointers. "Haas Widener"
        // closes with mix and then width, so it counts under widthAfterMix.
        const std::string last = values.back().paramID, beforeLast = values[values.size() - 2].paramID;
        if (last == "mix")
            ++mixLast;
        else if (last == "width" && beforeLast == "mix")
            ++widthAfterMix;
        else if (last == "duck_shape" && beforeLast == "mix")
            ++duckShapeAfterMix;
        else
            ADD_FAILURE() << "ends with " << last;
    }
    // 219 + 3 + 1 = 223, so each preset has exactly one of the three endings.
    EXPECT_EQ (mixLast, 219);
    EXPECT_EQ (widthAfterMix, 3);
    EXPECT_EQ (duckShapeAfterMix, 1);
}

// Ties each switch to the values that must stand beside it, then pins how many presets use each
// setting.
TEST (FactoryBank, TimeSourcesAndSwitchesAppearAsOftenAsIntended)
{
    std::map<int, int> bySync;
    int predelaySynced = 0, frozen = 0, pingPong = 0;

    for (const auto& preset : getFactoryPresets())
    {
        SCOPED_TRACE (preset.name);
        const bool hasTime = findValue (preset, "dly_time") != nullptr;
        const bool hasDivision = findValue (preset, "dly_div") != nullptr;
        const bool hasBpm = findValue (preset, "dly_bpm") != nullptr;

        // A preset without dly_sync has no delay, so it must not list any of the three delay time
        // values either.
        if (const auto* sync = findValue (preset, "dly_sync"))
        {
            ++bySync[(int)sync->value];
            // Each time source lists exactly the values it reads.
            switch ((int)sync->value)
            {
                // "Slap Delay" is such a case: dly_time 110, with neither division nor tempo.
                case 0:
                    EXPECT_TRUE (hasTime && !hasDivision && !hasBpm);
                    break;
                // "Delay into Hall" is such a case: dly_div 10, with neither time nor tempo.
                case 1:
                    EXPECT_TRUE (!hasTime && hasDivision && !hasBpm);
                    break;
                // Serves 2, as in "Manual Tempo 90" with dly_bpm 90 and dly_div 10. Another number
                // would land here too, but it would add a key to bySync and fail the comparison
                // below.
                default:
                    EXPECT_TRUE (!hasTime && hasDivision && hasBpm);
                    break;
            }
        }
        else
        {
            EXPECT_FALSE (hasTime || hasDivision || hasBpm);
        }

        // A synced predelay must also list its division, as "Synced Hall Eighth" does with
        // rev_predelay_div 9.
        if (lists (preset, "rev_predelay_sync", 1.0f))
        {
            ++predelaySynced;
            EXPECT_NE (findValue (preset, "rev_predelay_div"), nullptr);
        }
        frozen += lists (preset, "rev_freeze", 1.0f) ? 1 : 0;
        pingPong += lists (preset, "dly_pingpong", 1.0f) ? 1 : 0;
    }

    // Comparing whole maps also rules out a fourth setting. 17 + 65 + 1 = 83, the number of
    // presets with a delay.
    EXPECT_EQ (bySync, (std::map<int, int>{ { 0, 17 }, { 1, 65 }, { 2, 1 } }));
    EXPECT_EQ (predelaySynced, 2);
    EXPECT_EQ (frozen, 1);
    EXPECT_EQ (pingPong, 6);
}
// Loads the presets one after another into the same processor, so leftovers of the previous one
// would show: the step from index 10 to 11 must turn the reverb off, and the step from 22 to 23
// must turn the delay off again.
TEST (FactoryBank, EveryPresetLoadsThroughTheManager)
{
    FactoryOnlyProcessor p;
    const auto& expected = expectedPresets();
    // Equal sizes show that no user entry has joined the list, and keep i within the entries.
    ASSERT_EQ (p.manager.getEntries().size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (expected[i].name);
        p.manager.loadPreset ((int)i);

        const auto& entry = p.manager.getEntries()[i];
        EXPECT_TRUE (entry.isFactory);
        EXPECT_EQ (entry.name, juce::String (expected[i].name));
        EXPECT_EQ (entry.bank, juce::String (expected[i].bank));
        EXPECT_EQ (p.manager.getCurrentIndex(), (int)i);
        EXPECT_EQ (p.manager.currentPresetName(), juce::String (expected[i].name));

        const bool reverbOn = test::plainValue (p.processor, "reverb_on") >= 0.5f;
        const bool delayOn = test::plainValue (p.processor, "delay_on") >= 0.5f;
        // A preset with both effects is neither delayOnly nor reverbOnly, so this line and the
        // next both expect true for it.
        EXPECT_EQ (reverbOn, expected[i].kind != Kind::delayOnly);
        EXPECT_EQ (delayOn, expected[i].kind != Kind::reverbOnly);
        EXPECT_TRUE (test::allParametersSane (p.processor));
    }
}

// Checks each parameter after a load, listed or not, for the presets that are given in full.
TEST (FactoryBank, FullyGivenPresetsLoadCompletely)
{
    FactoryOnlyProcessor p;

    for (const auto& expected : fullPresets())
    {
        SCOPED_TRACE (expected.name);
        // Start from another preset, so that every unlisted value has to be put back.
        p.manager.loadPreset (expected.index == 156 ? 196 : 156);
        // The starting preset is 156, or 196 when 156 itself is under test, since loading the same
        // preset twice would leave nothing to put back.
        p.manager.loadPreset (expected.index);

        for (const auto* id : params::ids)
        {
            // Begins as the default and is replaced if the preset lists the ID: a preset is a
            // complete setting, not a change to the current one.
            float want = test::defaultValue (p.processor, id);
            for (const auto& v : expected.values)
                if (std::strcmp (v.paramID, id) == 0)
                    want = v.value;

            const auto& range = p.processor.apvts.getParameter (id)->getNormalisableRange();
            // The tolerance is a share of the range, so it suits wide and narrow parameters alike:
            // a range 100 wide allows 0.01.
            EXPECT_NEAR (test::plainValue (p.processor, id), want, 1.0e-4f * (range.end - range.start)) << id;
        }
    }
}

// The loop checks first and steps afterwards, so the last of its 223 steps leaves index 222 and
// must come back to 0.
TEST (FactoryBank, NextVisitsEveryPresetInOrderAndWraps)
{
    FactoryOnlyProcessor p;
    const auto& expected = expectedPresets();

    p.manager.nextPreset(); // from "Init" to the first preset
    for (size_t i = 0; i < expected.size(); ++i)
    {
        ASSERT_EQ (p.manager.getCurrentIndex(), (int)i);
        ASSERT_EQ (p.manager.currentPresetName(), juce::String (expected[i].name));
        p.manager.nextPreset();
    }
    EXPECT_EQ (p.manager.getCurrentIndex(), 0);
    EXPECT_EQ (p.manager.currentPresetName(), juce::String (expected.front().name));
}

// Each bank must appear once, in the order of the table; comparing the arrays depends on that
// order.
TEST (FactoryBank, ManagerListsTheElevenBanks)
{
    FactoryOnlyProcessor p;
    const juce::StringArray banks{ "Basics", "Vocals",   "Guitars",  "Drums",  "Halls", "Rooms",
                                   "Plates", "Chambers", "Creative", "Delays", "Hybrid" };
    EXPECT_EQ (p.manager.bankNames(), banks);
}

// A pink-noise burst and four seconds of silence through every preset at 48 kHz.
TEST (FactoryBankRender, EveryPresetStaysBoundedAndReverbTailsFall)
{
    render::Settings settings;
    settings.silenceSeconds = 4.0;
    // Half a second in samples: 24000 at 48 kHz.
    const int window = (int)(0.5 * settings.sampleRate);
    const int burstEnd = (int)(settings.burstSeconds * settings.sampleRate);
    const auto& table = getFactoryPresets();

    for (size_t i = 0; i < table.size(); ++i)
    {
        SCOPED_TRACE (table[i].name);
        // A new processor for each preset, so that no tail from the one before runs into the next
        // render.
        TalvexProcessor processor;
        // Factory presets come first in the manager's list, so the table index also serves as the
        // entry index, whether or not there are user files.
        processor.presetManager->loadPreset ((int)i);
        const auto output = render::renderBurst (processor, settings);

        // Fatal and first, since a NaN or an infinity would make the level figures below
        // meaningless.
        ASSERT_TRUE (test::allFinite (output));
        // Holds for all kinds, including the frozen preset and "Runaway Feedback" with its
        // dly_feedback of 102.
        EXPECT_LT (render::peakDb (output), 6.0f);

        // A frozen reverb holds its tail on purpose; every other reverb must die away.
        if (expectedKind ((int)i) != Kind::reverbOnly || lists (table[i], "rev_freeze", 1.0f))
            continue;

        // The first second after the burst holds short tails as well as slow swells.
        const float earlyDb = render::rmsDb (output, burstEnd, 2 * window);
        // The last half second of the render, when the silence has already lasted about 3.5
        // seconds.
        const float lateDb = render::rmsDb (output, output.getNumSamples() - window, window);
        // A reverb with no output would otherwise be judged on the fall between two silent
        // stretches; this reports the missing tail as such.
        EXPECT_GT (earlyDb, -100.0f) << "no tail";
        // The tail must fall by more than 1 dB: after an early level of -30 dB, -30.5 fails and
        // -32 passes. 139 presets get this far, the 140 reverb ones less the frozen one.
        EXPECT_LT (lateDb, earlyDb - 1.0f) << "tail from " << earlyDb << " dB to " << lateDb << " dB";
    }
}
} // namespace talvex
