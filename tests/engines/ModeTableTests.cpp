// Pins both engines' mode tables, every field of every row, so that a change to a row is a
// deliberate act. Each row and each field (column) has a digest of its values' bit patterns: one
// edited value changes one row digest and one field digest, and the failure names both and prints
// the new digests to take over when the change is meant.

#include "core/Parameters.h"
#include "engines/DelayModes.h"
#include "engines/ReverbModes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

using namespace talvex;

namespace
{
/** FNV-1a, fed with 32-bit words. */
struct Digest
{
    // The FNV offset basis for 32 bits, which is also the digest of an empty sequence.
    std::uint32_t value = 2166136261u;

    // Feeds the word from its lowest byte up, by shifts instead of a read of memory, so the digest
    // is the same on any byte order. For 1.0f, 0x3f800000, the bytes go in as 00, 00, 80, 3f.
    void add (std::uint32_t word) noexcept
    {
        for (int byte = 0; byte < 4; ++byte)
        {
            // The xor comes before the multiplication; the reverse order is a different hash and
            // would invalidate the pinned digests. The product wraps modulo 2^32, which is well
            // defined for unsigned values.
            value ^= (word >> (8 * byte)) & 0xffu;
            value *= 16777619u;
        }
    }
};

std::uint32_t bitsOf (float v)
{
    // The copy reads the exact bit pattern without breaking the aliasing rules. 0.0f and -0.0f
    // compare equal but give different words, so a changed sign of zero shows up too.
    std::uint32_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    return bits;
}

std::uint32_t bitsOf (int v)
{
    // Converts modulo 2^32, so -1 becomes 0xffffffff. An int 1 and a float 1.0f give different
    // words: changing a member's type changes its digest even when the number stays.
    return (std::uint32_t)v;
}

std::uint32_t bitsOf (bool v)
{
    // Widens the flag to a whole word, so it feeds four bytes into the digest like the other
    // types, whatever its stored size.
    return v ? 1u : 0u;
}

// One column of a mode table: a name for the messages and a pointer to the member. The variant
// lets one array list float, int and bool members together; a member of another type does not
// compile until it gets an alternative here and a bitsOf overload.
template <typename Row>
struct Field
{
    const char* name;
    std::variant<float Row::*, int Row::*, bool Row::*> member;

    std::uint32_t bits (const Row& row) const
    {
        // The visitor receives the pointer that the variant holds, so row.*m has the member's own
        // type and overload resolution picks the matching bitsOf.
        return std::visit ([&row] (auto m) { return bitsOf (row.*m); }, member);
    }

    // Used for messages, not for digests. A double holds a float or a 32-bit int exactly, and a
    // flag prints as 1 or 0.
    double value (const Row& row) const
    {
        return std::visit ([&row] (auto m) { return (double)(row.*m); }, member);
    }

    /** Where the field sits in the row, and its size: the list must cover the record in order. */
    std::pair<std::size_t, std::size_t> placeIn (const Row& row) const
    {
        return std::visit (
            [&row] (auto m)
            {
                // offsetof needs a member's name, and here there is just a pointer to member, so
                // the offset is measured as a byte distance inside a real row.
                const auto* start = reinterpret_cast<const char*> (&row);
                return std::pair<std::size_t, std::size_t> (
                    (std::size_t) (reinterpret_cast<const char*> (&(row.*m)) - start), sizeof (row.*m));
            },
            member);
    }
};

// clang-format off
#define TALVEX_FIELD(Row, member) Field<Row> { #member, &Row::member }
// clang-format on

const Field<ReverbModeProfile> reverbFields[] = {
    TALVEX_FIELD (ReverbModeProfile, fdnBaseMs),       TALVEX_FIELD (ReverbModeProfile, fdnSpread),
    TALVEX_FIELD (ReverbModeProfile, hadamardMatrix),  TALVEX_FIELD (ReverbModeProfile, modRateHz),
    TALVEX_FIELD (ReverbModeProfile, modDepthMs),      TALVEX_FIELD (ReverbModeProfile, modRandomBlend),
    TALVEX_FIELD (ReverbModeProfile, diffuserStages),  TALVEX_FIELD (ReverbModeProfile, diffuserMs),
    TALVEX_FIELD (ReverbModeProfile, diffusionScale),  TALVEX_FIELD (ReverbModeProfile, erPattern),
    TALVEX_FIELD (ReverbModeProfile, erTaps),          TALVEX_FIELD (ReverbModeProfile, erStartMs),
    TALVEX_FIELD (ReverbModeProfile, erSpreadMs),      TALVEX_FIELD (ReverbModeProfile, erLevel),
    TALVEX_FIELD (ReverbModeProfile, erToLate),        TALVEX_FIELD (ReverbModeProfile, lateStartMs),
    TALVEX_FIELD (ReverbModeProfile, erSeed),          TALVEX_FIELD (ReverbModeProfile, lowDecay),
    TALVEX_FIELD (ReverbModeProfile, highDecay),       TALVEX_FIELD (ReverbModeProfile, lowCrossoverHz),
    TALVEX_FIELD (ReverbModeProfile, highCrossoverHz), TALVEX_FIELD (ReverbModeProfile, inputHighPassHz),
    TALVEX_FIELD (ReverbModeProfile, inputLowPassHz),  TALVEX_FIELD (ReverbModeProfile, swellMs),
    TALVEX_FIELD (ReverbModeProfile, shimmer),         TALVEX_FIELD (ReverbModeProfile, loFiRateHz),
    TALVEX_FIELD (ReverbModeProfile, loFiBits),        TALVEX_FIELD (ReverbModeProfile, spreadMs),
    TALVEX_FIELD (ReverbModeProfile, spreadFeedback),  TALVEX_FIELD (ReverbModeProfile, decayScale),
    TALVEX_FIELD (ReverbModeProfile, sideGain),        TALVEX_FIELD (ReverbModeProfile, outputLevel),
};

// The order counts twice: row digests take the fields in this order, and the entry at index f
// belongs to the digest at index f of delayFieldDigests. Moving an entry therefore changes row
// digests although no table value changed.
const Field<DelayModeProfile> delayFields[] = {
    TALVEX_FIELD (DelayModeProfile, timeScaleLeft),
    TALVEX_FIELD (DelayModeProfile, timeScaleRight),
    TALVEX_FIELD (DelayModeProfile, maxTimeMsLeft),
    TALVEX_FIELD (DelayModeProfile, maxTimeMsRight),
    TALVEX_FIELD (DelayModeProfile, offsetMsLeft),
    TALVEX_FIELD (DelayModeProfile, offsetMsRight),
    TALVEX_FIELD (DelayModeProfile, onePoleHighPassHz),
    TALVEX_FIELD (DelayModeProfile, onePoleLowPassHz),
    TALVEX_FIELD (DelayModeProfile, bandHighPassHz),
    TALVEX_FIELD (DelayModeProfile, bandLowPassHz),
    TALVEX_FIELD (DelayModeProfile, bandQ),
    TALVEX_FIELD (DelayModeProfile, drive),
    TALVEX_FIELD (DelayModeProfile, asymmetry),
    TALVEX_FIELD (DelayModeProfile, crushBits),
    TALVEX_FIELD (DelayModeProfile, decimateHz),
    TALVEX_FIELD (DelayModeProfile, wowHz),
    TALVEX_FIELD (DelayModeProfile, wowMs),
    TALVEX_FIELD (DelayModeProfile, flutterHz),
    TALVEX_FIELD (DelayModeProfile, flutterMs),
    TALVEX_FIELD (DelayModeProfile, driftMs),
    TALVEX_FIELD (DelayModeProfile, wowRateRight),
    TALVEX_FIELD (DelayModeProfile, wowPhaseRight),
    TALVEX_FIELD (DelayModeProfile, hiss),
    TALVEX_FIELD (DelayModeProfile, crackle),
    TALVEX_FIELD (DelayModeProfile, pitchCentsLeft),
    TALVEX_FIELD (DelayModeProfile, pitchCentsRight),
    TALVEX_FIELD (DelayModeProfile, pitchLfoCents),
    TALVEX_FIELD (DelayModeProfile, pitchLfoHz),
    TALVEX_FIELD (DelayModeProfile, chorusDepth),
    TALVEX_FIELD (DelayModeProfile, chorusHz),
    TALVEX_FIELD (DelayModeProfile, phaserStages),
    TALVEX_FIELD (DelayModeProfile, phaserHz),
    TALVEX_FIELD (DelayModeProfile, phaserMinHz),
    TALVEX_FIELD (DelayModeProfile, phaserMaxHz),
    TALVEX_FIELD (DelayModeProfile, phaserFeedback),
    TALVEX_FIELD (DelayModeProfile, phaserPhaseRight),
    TALVEX_FIELD (DelayModeProfile, shelfLift),
    TALVEX_FIELD (DelayModeProfile, shelfHz),
    TALVEX_FIELD (DelayModeProfile, taps),
    TALVEX_FIELD (DelayModeProfile, playback),
    TALVEX_FIELD (DelayModeProfile, forcePingPong),
};

#undef TALVEX_FIELD

// Pinned digests. To accept a deliberate change to a table, take over the new values that the
// failure prints.
const std::uint32_t reverbRowDigests[numReverbModeProfiles] = {
    0x1a2fb846u, 0x8e1e74b9u, 0x85c32e6du, 0xfca939bcu, 0x27e6dd0eu, 0x6f2ea66eu, 0x2edb9c4cu, 0xd6bf76d9u,
    0xd1deae25u, 0x0c3d9561u, 0xd8321eb9u, 0x59f9d557u, 0x2a0ba59eu, 0xc353e304u, 0xbb7bf05bu, 0xafcd36a7u,
    0xf1a53187u, 0x3ccc6477u, 0x92b47fb5u, 0xd0b7d63du, 0x1aeb8d66u, 0xa4c7165cu, 0x3d377f74u, 0x4f980ac8u,
    0x9ac4cf0cu, 0xdfb35508u, 0x66cb4f20u, 0x006b9dc1u, 0xa39c0aedu,
};
// Sized by the field list: one digest too many does not compile, and one too few leaves a zero at
// the end, which then shows up as a mismatch.
const std::uint32_t reverbFieldDigests[std::size (reverbFields)] = {
    0xcffb1238u, 0x9f9ef04au, 0xe9a643e4u, 0xbc47c10du, 0xcac95464u, 0x58d1c875u, 0x8b5f003bu, 0xeef70788u,
    0x0174ec0eu, 0x3a5ce4e1u, 0x14225fc3u, 0x95669139u, 0xd238e79bu, 0x6a86912fu, 0x46bf0f07u, 0x8a117a42u,
    0xb05dbf54u, 0xa8987907u, 0x23727e16u, 0xe5f89bfdu, 0xd2d49133u, 0xc9c44f8du, 0x5e731788u, 0xc1ae186eu,
    0x73f8f071u, 0xdd359c71u, 0xc2449bd1u, 0x88b98d80u, 0x9e228673u, 0x00087dd7u, 0x5fb39572u, 0xf122f752u,
};
// Runs parallel to delayModeProfiles and delayModes: index r means the same mode in all three.
const std::uint32_t delayRowDigests[numDelayModeProfiles] = {
    0x6251c12fu, 0x525dd0e3u, 0x1dcff611u, 0xb864d9e7u, 0x2bc3d1c1u, 0x577b583bu, 0x63572c57u,
    0xd4a9e31eu, 0x1aa9deffu, 0xd8245b46u, 0x3678bcb7u, 0xf11fabf2u, 0x4d6aee97u, 0x852a44d2u,
    0x97d8fb61u, 0x1e48c1f8u, 0x0ee33311u, 0x49012ba7u, 0xa6cb2f9eu, 0x58360809u, 0xa040bc84u,
    0x5b037ac6u, 0xa9f276ccu, 0x3dbf8954u, 0xf1b4a827u, 0xc15330c7u, 0xad75dc94u, 0x96a6a8f2u,
    0x813beb3eu, 0x2ce4fce1u, 0x5b734864u, 0x152bbcf4u, 0xac1166a6u,
};
const std::uint32_t delayFieldDigests[std::size (delayFields)] = {
    0x98a3d131u, 0x4a59aeefu, 0x6510f125u, 0xc34d21d5u, 0xe19e2f15u, 0x7e30f08au, 0x5b78c727u,
    0xa016e9b4u, 0xbb10f8d4u, 0x4f61e2e3u, 0xec84a2f9u, 0x47fddb22u, 0x0d8cf929u, 0xe21bd9ceu,
    0xc5a66ee6u, 0x597057b4u, 0x9292cc47u, 0x6b8cfc52u, 0x0d67799cu, 0xa00dc93du, 0x844221dfu,
    0x27f458d6u, 0x8021e031u, 0x556629abu, 0x44b79402u, 0xddd03a82u, 0xfd1c0e52u, 0xca5346c4u,
    0x2cca2728u, 0x299460d5u, 0xbeff3d5bu, 0x2bfaf9d8u, 0x539db126u, 0x1cd522dbu, 0x93c2f15bu,
    0x2eb27972u, 0xd9b4a121u, 0xf53c26d7u, 0x59064c5au, 0x8c91cac5u, 0x0491d0a4u,
};

// Ties a table to its fields, mode names and pinned digests. The array sizes are part of the type,
// so lists of unequal length do not compile. It holds references and copies none of the arrays.
template <typename Row, std::size_t numRows, std::size_t numFields>
struct PinnedTable
{
    const char* name;
    const Row (&rows)[numRows];
    const Field<Row> (&fields)[numFields];
    const ModeInfo (&modes)[numRows];
    const std::uint32_t (&rowDigests)[numRows];
    const std::uint32_t (&fieldDigests)[numFields];

    // Hashes across a row, while fieldDigest hashes down a column, so one edited cell is found
    // where the two cross. Changing drive in delay row 3 alters rowDigest (3) and fieldDigest
    // (11), drive being entry 11 of delayFields.
    std::uint32_t rowDigest (std::size_t r) const
    {
        Digest d;
        for (const auto& field : fields)
            d.add (field.bits (rows[r]));
        return d.value;
    }

    // Takes the rows in table order, so swapping two rows changes the digest of a field in which
    // they differ.
    std::uint32_t fieldDigest (std::size_t f) const
    {
        Digest d;
        for (const auto& row : rows)
            d.add (fields[f].bits (row));
        return d.value;
    }
};

std::string hex (std::uint32_t value)
{
    char text[16];
    // Pads to eight digits and adds the suffix, so the text can be pasted as a literal:
    // 0x006b9dc1u keeps its leading zeros. That is 11 characters and a terminator, which fit in
    // 16.
    std::snprintf (text, sizeof text, "0x%08xu", value);
    return text;
}

// Writes the digests as a C++ initialiser. The name comes without its type, so the result replaces
// the text from the array's name onwards once the size in brackets is kept.
std::string sourceList (const char* name, const std::vector<std::uint32_t>& digests)
{
    std::ostringstream out;
    out << name << " = {";
    // Starts a new line before entries 0, 6, 12 and so on. The trailing comma is legal in an
    // initialiser.
    for (std::size_t i = 0; i < digests.size(); ++i)
        out << (i % 6 == 0 ? "\n    " : " ") << hex (digests[i]) << ",";
    out << "\n};\n";
    return out.str();
}

/** Empty when the table matches its pinned digests; otherwise every row that differs with the
    fields that differ in it, then the new digests in source form. */
template <typename Row, std::size_t numRows, std::size_t numFields>
std::string describeChanges (const PinnedTable<Row, numRows, numFields>& table, const char* rowListName,
                             const char* fieldListName)
{
    // The new digests are kept for matching rows and fields too, because the lists printed at the
    // end must be complete to replace the old ones.
    std::vector<std::uint32_t> rowDigests, fieldDigests;
    std::vector<bool> fieldDiffers;
    bool anyDifference = false;
    for (std::size_t r = 0; r < numRows; ++r)
    {
        rowDigests.push_back (table.rowDigest (r));
        // The digest is stored in a statement of its own: inside this condition, short-circuiting
        // would skip it after the first difference and leave the list short.
        anyDifference = anyDifference || rowDigests.back() != table.rowDigests[r];
    }
    for (std::size_t f = 0; f < numFields; ++f)
    {
        fieldDigests.push_back (table.fieldDigest (f));
        fieldDiffers.push_back (fieldDigests.back() != table.fieldDigests[f]);
        anyDifference = anyDifference || fieldDiffers.back();
    }
    // The empty string is the success signal that the callers test for.
    if (!anyDifference)
        return {};

    std::ostringstream out;
    // Nine significant digits tell any two floats apart, so a printed value can be copied back
    // without loss.
    out.precision (9);
    out << table.name << " differs from its pinned digests.\n";
    for (std::size_t r = 0; r < numRows; ++r)
    {
        if (rowDigests[r] == table.rowDigests[r])
            continue;
        out << "  row " << r << " (" << table.modes[r].name << "):";
        bool named = false;
        // Digests keep no old values, so a differing row prints its value in every differing
        // column. With one edit to drive in row 2 and one to hiss in row 5, both rows print drive
        // and hiss.
        for (std::size_t f = 0; f < numFields; ++f)
            if (fieldDiffers[f])
            {
                out << " " << table.fields[f].name << " = " << table.fields[f].value (table.rows[r]) << ";";
                named = true;
            }
        // The row differs but no column does, as with a mistyped row digest. The whole row is
        // printed, since nothing narrows it down.
        if (!named)
            for (const auto& field : table.fields)
                out << " " << field.name << " = " << field.value (table.rows[r]) << ";";
        out << "\n";
    }
    // Fields are also listed on their own: with a mistyped field digest no row differs, and the
    // loop above prints nothing.
    for (std::size_t f = 0; f < numFields; ++f)
        if (fieldDiffers[f])
            out << "  field " << table.fields[f].name << " differs\n";
    out << "If the change is meant, the new digests are:\n"
        << sourceList (rowListName, rowDigests) << sourceList (fieldListName, fieldDigests);
    return out.str();
}

/** The field list names every member once, in declaration order, and nothing is left over. */
template <typename Row, std::size_t numFields>
void expectFieldsCoverTheRecord (const Row& row, const Field<Row> (&fields)[numFields])
{
    // The first byte after the previous field; the checks below compare each offset with it.
    std::size_t end = 0;
    for (const auto& field : fields)
    {
        const auto [offset, size] = field.placeIn (row);
        EXPECT_GE (offset, end) << field.name << " is out of declaration order";
        // Up to three bytes of alignment padding are allowed. A one-byte flag at offset 8 ends at
        // 9, and a float after it at 12 passes since 12 < 13; with that float left out, the next
        // field at 16 fails.
        EXPECT_LT (offset, end + 4) << "a member before " << field.name << " is missing from the list";
        end = offset + size;
    }
    // The record may also end in padding. In a 128-byte row whose last field is a flag at 124, end
    // is 125 and 129 > 128 passes; without that field end is 124, and 128 > 128 fails.
    EXPECT_GT (end + 4, sizeof (Row)) << "members after " << fields[numFields - 1].name << " are missing";
}

/** One of the small constant tables kept beside the mode rows, pinned by one digest. */
struct SideTable
{
    const char* name;
    std::vector<std::uint32_t> bits;
    std::vector<double> values;
    std::uint32_t pinned;

    // Accepts an array of any type that bitsOf takes and copies it, so float and int tables fit in
    // one vector and a caller's local array need not outlive the object.
    template <typename T, std::size_t n>
    SideTable (const char* tableName, const T (&table)[n], std::uint32_t pinnedDigest)
        : name (tableName)
        , pinned (pinnedDigest)
    {
        for (const auto& v : table)
        {
            // The bits feed the digest; the values beside them are for the failure message.
            bits.push_back (bitsOf (v));
            values.push_back ((double)v);
        }
    }

    std::uint32_t digest() const
    {
        Digest d;
        for (auto b : bits)
            d.add (b);
        return d.value;
    }
};

void expectSideTablesAsPinned (const std::vector<SideTable>& tables)
{
    for (const auto& table : tables)
    {
        std::ostringstream values;
        values.precision (9);
        for (double v : table.values)
            values << " " << v;
        // An EXPECT, not an ASSERT, so one run reports every side table that changed, each with
        // its new digest.
        EXPECT_EQ (table.digest(), table.pinned)
            << table.name << " differs from its pinned digest; it holds" << values.str()
            << "\nIf the change is meant, its new digest is " << hex (table.digest());
    }
}
} // namespace

TEST (ModeTables, FieldListsCoverEveryMemberOfTheRows)
{
    // Checked when compiling: 32 fields in 128 bytes means four bytes per field, padding included.
    // The run-time walk below then checks which members the list names and their order.
    static_assert (std::size (reverbFields) == 32 && sizeof (ReverbModeProfile) == 32 * 4,
                   "a reverb row field was added or removed: update the field list and the digests");
    static_assert (std::size (delayFields) == 41 && sizeof (DelayModeProfile) == 41 * 4,
                   "a delay row field was added or removed: update the field list and the digests");
    // Row 0 is just an object to measure in; member offsets are the same for every row.
    expectFieldsCoverTheRecord (reverbModeProfiles[0], reverbFields);
    expectFieldsCoverTheRecord (delayModeProfiles[0], delayFields);
}

TEST (ModeTables, ReverbRowsAreAsPinned)
{
    const PinnedTable<ReverbModeProfile, numReverbModeProfiles, std::size (reverbFields)> table{
        "reverbModeProfiles", reverbModeProfiles, reverbFields,
        reverbModes,          reverbRowDigests,   reverbFieldDigests
    };
    // The names passed are those of the digest arrays above, so the printed lists show where they
    // belong.
    const auto changes = describeChanges (table, "reverbRowDigests", "reverbFieldDigests");
    EXPECT_TRUE (changes.empty()) << changes;
}

TEST (ModeTables, DelayRowsAreAsPinned)
{
    const PinnedTable<DelayModeProfile, numDelayModeProfiles, std::size (delayFields)> table{
        "delayModeProfiles", delayModeProfiles, delayFields, delayModes, delayRowDigests, delayFieldDigests
    };
    const auto changes = describeChanges (table, "delayRowDigests", "delayFieldDigests");
    EXPECT_TRUE (changes.empty()) << changes;
}

TEST (ModeTables, SmallTablesBesideTheRowsAreAsPinned)
{
    // Gathered into an array so that SideTable can take them. Their order is part of the digest.
    const int reverbLimits[] = { numNetworkLines, numModulatedLines, maxEarlyTaps, maxDiffuserStages,
                                 maxSwellTaps };
    // Casting to int pins the numbers behind the enumerators, so renumbering or reordering them
    // fails the test.
    const int playbackKinds[] = { (int)DelayPlayback::normal, (int)DelayPlayback::reverse,
                                  (int)DelayPlayback::stereoReverse, (int)DelayPlayback::scrambler };
    expectSideTablesAsPinned ({
        { "reverb limits", reverbLimits, 0x44c5be51u },
        { "fdnLinePermutation", fdnLinePermutation, 0x9ba76a05u },
        { "fdnLineDetune", fdnLineDetune, 0x9b9ee883u },
        { "allpassLengthRatios", allpassLengthRatios, 0xf0f7717du },
        { "allpassLengthRatiosRight", allpassLengthRatiosRight, 0xa6634ac5u },
        { "fdnOutputSignsLeft", fdnOutputSignsLeft, 0x3d57a445u },
        { "fdnOutputSignsRight", fdnOutputSignsRight, 0x26e9a445u },
        { "fdnInputSigns", fdnInputSigns, 0xcbdfe445u },
        { "shimmerInputSigns", shimmerInputSigns, 0x3e002445u },
        { "swellTapGains", swellTapGains, 0x025e30ddu },
        { "DelayPlayback", playbackKinds, 0x00732805u },
    });
}
