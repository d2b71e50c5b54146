/*
 * Pins down how a processor's state is saved, loaded and repaired. A saved block is framed XML: a
 * TalvexState root with the version and preset name, around a PARAMS element with one PARAM per
 * parameter. Cleaning turns a malformed or partial tree into a complete one with its values in
 * range. On the message thread a load takes effect in full, while on another thread the values
 * change at once and the tree waits for the message loop. The later tests set edits, preset loads
 * and slot switches against that gap.
 */
#include "core/Parameters.h"
#include "core/TalvexProcessor.h"
#include "core/TalvexProcessorImpl.h"
#include "presets/PresetManager.h"
#include "tests/support/EditorHelpers.h"
#include "tests/support/ProcessorHelpers.h"
#include "tests/support/StateHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace talvex::test;

namespace
{
// Asks the preset manager rather than the tree's preset_name, as the two differ: with no such
// property the manager reports "Init".
juce::String presetNameOf (TalvexProcessor& processor)
{
    return processor.presetManager->currentPresetName();
}

// Both arguments are pasted in unescaped, so they must already be valid XML. Empty rootAttributes
// leave only a space after the tag name, which XML allows.
juce::String paramsXml (const juce::String& rootAttributes, const juce::String& children)
{
    return "<PARAMS " + rootAttributes + ">" + children + "</PARAMS>";
}

// The value is text, so a test can choose the exact digits the loader reads, as in
// "80.00000190734863". It is not escaped: a quote or an ampersand in it would break the XML.
juce::String param (const char* id, const juce::String& value)
{
    return juce::String ("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
}
} // namespace

// Checks the frame first and the XML inside it second. The order of attributes and children
// counts, so a writer that emits them in another order fails here even if it loses nothing.
TEST (StateBlock, FreshProcessorWritesFramedBlockWithEveryParameterInLayoutOrder)
{
    TalvexProcessor processor;
    const auto block = stateOf (processor);

    // The frame is two 32-bit words, the magic number and the text's length, so a block with text
    // in it is longer than 8 bytes.
    ASSERT_GT (block.getSize(), 8u);
    std::uint32_t magic = 0;
    std::memcpy (&magic, block.getData(), sizeof (magic));
    // The word is stored little-endian, so a big-endian host has to swap it before comparing.
    EXPECT_EQ (juce::ByteOrder::swapIfBigEndian (magic), 0x21324356u);

    const auto xml = xmlFromBlock (block);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "TalvexState");
    ASSERT_EQ (xml->getNumAttributes(), 2);
    EXPECT_EQ (xml->getAttributeName (0), "version");
    EXPECT_EQ (xml->getAttributeValue (0), "1");
    EXPECT_EQ (xml->getAttributeName (1), "preset");
    EXPECT_EQ (xml->getAttributeValue (1), "Init");

    ASSERT_EQ (xml->getNumChildElements(), 1);
    const auto* params = xml->getFirstChildElement();
    EXPECT_EQ (params->getTagName(), "PARAMS");
    // A missing name is spelled out on the root alone, as "Init"; PARAMS itself gets no
    // preset_name.
    EXPECT_FALSE (params->hasAttribute ("preset_name"));
    // A mismatch has to stop the test, because getChildElement returns null past the last child
    // and the loop dereferences the result.
    ASSERT_EQ (params->getNumChildElements(), talvex::params::numParameters);
    for (int i = 0; i < talvex::params::numParameters; ++i)
    {
        const auto* child = params->getChildElement (i);
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getStringAttribute ("id"), talvex::params::ids[i]);
        EXPECT_TRUE (child->hasAttribute ("value"));
    }
}

// Compares the target with the source and not with the numbers set, so parameters left at their
// defaults are covered as well.
TEST (StateBlock, RoundTripRestoresValuesAndName)
{
    struct Case
    {
        const char* name; // null: no name was ever set
        const char* expectedName;
    };
    const Case cases[] = { { "My Sound", "My Sound" }, { nullptr, "Init" } };

    for (const auto& c : cases)
    {
        TalvexProcessor source;
        setPlainValue (source, "mix", 80.0f);
        setPlainValue (source, "rev_mode", 7.0f);
        setPlainValue (source, "dly_time", 1234.0f);
        setPlainValue (source, "delay_on", 1.0f);
        // With a null name the property is left off altogether, which is not the same as setting
        // it to an empty string.
        if (c.name != nullptr)
            source.apvts.state.setProperty ("preset_name", c.name, nullptr);

        const auto block = stateOf (source);
        EXPECT_EQ (xmlFromBlock (block)->getStringAttribute ("preset"), c.expectedName);

        TalvexProcessor target;
        restore (target, block);
        for (auto* id : talvex::params::ids)
            EXPECT_FLOAT_EQ (plainValue (target, id), plainValue (source, id)) << id;
        // A block saved without a name restores without one, which reads as "Init".
        EXPECT_EQ (target.apvts.state.hasProperty ("preset_name"), c.name != nullptr);
        EXPECT_EQ (presetNameOf (target), c.expectedName);
    }
}

// Runs each block against a processor that already has values and a name of its own. A block is
// either applied, with the parameter it omits reset, or it changes none of the three things
// checked; no case expects a mixture.
TEST (StateBlock, RestoreVariants)
{
    // Carries mix alone, which lets the loop see what happens to width, a parameter the block does
    // not mention.
    const auto goodParams = paramsXml ("preset_name=\"FromParams\"", param ("mix", "80"));

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
        bool applied;
        const char* expectedName;
    };

    // 300 bytes are long enough to hold a frame, but the first four are "xyzx" and not the magic
    // number.
    juce::MemoryBlock garbage;
    for (int i = 0; i < 100; ++i)
        garbage.append ("xyz", 3);
    // Builds a loadable block and then overwrites only bytes 4 to 7, the length word. The magic
    // number and the text stay correct, so a refusal can come from the length alone.
    auto withLength = [&goodParams] (std::uint32_t length)
    {
        auto block = blockFromXml ("<TalvexState>" + goodParams + "</TalvexState>");
        static_cast<std::uint32_t*> (block.getData())[1] = juce::ByteOrder::swapIfBigEndian (length);
        return block;
    };

    // The name comes from preset on the TalvexState root, else from preset_name on PARAMS, else it
    // is "Init". The wrapping root matches in any case, as "talvexstate" shows, while PARAMS must
    // match exactly. In the last case 0x80000000 has its top bit set, so it is negative when read
    // as a signed 32-bit length. The expected name is null where the block is refused, since the
    // loop does not read it then.
    const Case cases[] = {
        { "bare PARAMS", blockFromXml (goodParams), true, "FromParams" },
        { "preset overrides preset_name",
          blockFromXml ("<TalvexState version=\"1\" preset=\"Outer\">" + goodParams + "</TalvexState>"), true,
          "Outer" },
        { "no preset attribute", blockFromXml ("<TalvexState version=\"1\">" + goodParams + "</TalvexState>"),
          true, "FromParams" },
        // "Init" stands for no name, but still overrides one that the PARAMS element carries.
        { "preset Init over a preset_name",
          blockFromXml ("<TalvexState preset=\"Init\">" + goodParams + "</TalvexState>"), true, "Init" },
        { "a bare PARAMS root's preset attribute is not read",
          blockFromXml (paramsXml ("preset_name=\"FromParams\" preset=\"Ignored\"", param ("mix", "80"))),
          true, "FromParams" },
        { "PARAMS after another child",
          blockFromXml ("<TalvexState preset=\"X\"><Other/>" + goodParams + "</TalvexState>"), true, "X" },
        { "the first of two PARAMS children",
          blockFromXml ("<TalvexState>" + goodParams +
                        paramsXml ("preset_name=\"Second\"", param ("mix", "10")) + "</TalvexState>"),
          true, "FromParams" },
        { "long numbers of an older block",
          blockFromXml ("<TalvexState version=\"1\" preset=\"Init\">" +
                        paramsXml ("", param ("mix", "80.00000190734863")) + "</TalvexState>"),
          true, "Init" },
        { "root in another case",
          blockFromXml ("<talvexstate preset=\"Lower\">" + goodParams + "</talvexstate>"), true, "Lower" },
        { "wrong root", blockFromXml ("<Other preset=\"X\">" + goodParams + "</Other>"), false, nullptr },
        { "lower-case child",
          blockFromXml ("<TalvexState preset=\"X\"><params>" + param ("mix", "80") +
                        "</params></TalvexState>"),
          false, nullptr },
        { "lower-case bare root", blockFromXml ("<params>" + param ("mix", "80") + "</params>"), false,
          nullptr },
        // The first child that is PARAMS in any case is the one, and it must be exactly PARAMS.
        { "a lower-case child before PARAMS",
          blockFromXml ("<TalvexState preset=\"X\"><params>" + param ("mix", "80") + "</params>" +
                        goodParams + "</TalvexState>"),
          false, nullptr },
        { "no PARAMS child", blockFromXml ("<TalvexState preset=\"X\"><Other/></TalvexState>"), false,
          nullptr },
        { "empty", juce::MemoryBlock(), false, nullptr },
        { "eight bytes", juce::MemoryBlock (8, true), false, nullptr },
        { "garbage", garbage, false, nullptr },
        { "zero length", withLength (0), false, nullptr },
        { "cut short by its length", withLength (5), false, nullptr },
        { "negative length", withLength (0x80000000u), false, nullptr },
    };

    for (const auto& c : cases)
    {
        // Neither value is a default (35 for mix, 100 for width) or one that a block carries, so
        // the checks can tell a refused block from an applied one and from a reset to defaults.
        TalvexProcessor processor;
        setPlainValue (processor, "mix", 50.0f);
        setPlainValue (processor, "width", 150.0f);
        processor.apvts.state.setProperty ("preset_name", "Before", nullptr);

        restore (processor, c.block);

        if (c.applied)
        {
            EXPECT_FLOAT_EQ (plainValue (processor, "mix"), 80.0f) << c.what;
            // A parameter the block leaves out takes its default.
            EXPECT_FLOAT_EQ (plainValue (processor, "width"), 100.0f) << c.what;
            EXPECT_EQ (presetNameOf (processor), c.expectedName) << c.what;
        }
        else
        {
            EXPECT_FLOAT_EQ (plainValue (processor, "mix"), 50.0f) << c.what;
            EXPECT_FLOAT_EQ (plainValue (processor, "width"), 150.0f) << c.what;
            EXPECT_EQ (presetNameOf (processor), "Before") << c.what;
        }
    }
}

namespace
{
/** The defaults' normalised values with one parameter changed. */
std::vector<float> defaultsWith (const char* id, float normalised)
{
    // A throwaway processor supplies the defaults, so no copy of them has to be kept here.
    TalvexProcessor processor;
    auto values = normalisedValues (processor);
    // The values stand in layout order, the order indexOf counts in. The id must name an existing
    // parameter, as the index is used unchecked.
    values[(size_t)talvex::params::indexOf (id)] = normalised;
    return values;
}
} // namespace

// Repeats the save and reload, since a value can survive one pass and still drift by a digit in a
// later one. All the blocks have to be equal, not just the first two.
TEST (StateBlock, SavingARestoredBlockGivesTheSameBytesEveryTime)
{
    // One generator feeds the random cases in the order they are listed, so a random case inserted
    // above another changes the values of those below it.
    juce::Random random (14);
    struct Case
    {
        const char* what;
        std::vector<float> normalised; // empty: the defaults
        const char* presetName;        // null: none set
    };
    // The hexadecimal literals give the exact float that matters; a rounded decimal could land on
    // a neighbouring float that does not show the effect.
    const Case cases[] = {
        { "defaults", {}, nullptr },
        { "defaults under a name", {}, "My Sound" },
        { "random values 1", randomNormalisedValues (random), nullptr },
        { "random values 2", randomNormalisedValues (random), "Vocal Plate" },
        { "random values 3", randomNormalisedValues (random), nullptr },
        // Values whose sixth significant digit the round trip through the normalised value moves.
        { "delay time 8.56 ms", defaultsWith ("dly_time", 0x1.0bae2ep-3f), nullptr },
        { "pre-delay 0.0937 ms", defaultsWith ("rev_predelay", 0x1.ef525p-5f), nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TalvexProcessor source;
        setNormalisedValues (source, c.normalised);
        if (c.presetName != nullptr)
            source.apvts.state.setProperty ("preset_name", c.presetName, nullptr);

        // Receives the processor from the last reload and owns it from then on. Its static type is
        // the base class, and the cast below holds because the factory makes only TalvexProcessor
        // objects.
        std::unique_ptr<juce::AudioProcessor> last;
        const auto blocks = saveAndReload (
            source, [] { return std::make_unique<TalvexProcessor>(); }, 100, last);
        expectAllBlocksEqual (blocks);
        // Equal blocks alone would also pass if the first save had already lost a value, so the
        // values are compared with the source as well.
        expectSameValues (source, *last);
        EXPECT_EQ (presetNameOf (static_cast<TalvexProcessor&> (*last)),
                   c.presetName != nullptr ? c.presetName : "Init");
    }
}

// Loads a block with repeated attributes, then checks that the save holds each name once and loads
// to the same state. With value="20" and a later value="90" the first load reads 20; if both were
// kept, the save would write 90 and the reload would jump to it.
TEST (StateBlock, AttributesGivenTwiceLoadSaveAndReloadAlike)
{
    // JUCE keeps both, reads the first and, when the tree is written again, the last wins.
    struct Case
    {
        const char* what;
        juce::String text;
        const char* id;
        float expected; // NaN: the parameter's default
        const char* expectedName;
    };
    // NaN cannot be a real expectation, so it can mark the default, which is only looked up once a
    // processor exists. It equals nothing, itself included, hence std::isnan in the loop.
    const float byDefault = std::numeric_limits<float>::quiet_NaN();
    // The attributes go directly behind the tag name, so a non-empty string has to begin with a
    // space.
    auto wrapped = [] (const juce::String& attributes, const juce::String& children)
    { return "<TalvexState" + attributes + "><PARAMS>" + children + "</PARAMS></TalvexState>"; };
    // In the id cases the first ID counts: mix receives 150 and is clamped to its limit of 100,
    // while width stays at its default of 100 instead of taking 150. In the value case the first
    // text is empty, which is no number, so the default applies and the 12000 behind it is not
    // used as a fallback.
    const Case cases[] = {
        { "value", wrapped ("", "<PARAM id=\"input_gain\" value=\"\" value=\"12000\"/>"), "input_gain",
          byDefault, "Init" },
        { "id", wrapped ("", "<PARAM id=\"mix\" id=\"width\" value=\"150\"/>"), "mix", 100.0f, "Init" },
        { "id, the other parameter", wrapped ("", "<PARAM id=\"mix\" id=\"width\" value=\"150\"/>"), "width",
          byDefault, "Init" },
        { "value beside more attributes and children",
          wrapped ("", "<PARAM id=\"mix\" value=\"20\" extra=\"x\" value=\"90\"><PARAM id=\"mix\"/></PARAM>"),
          "mix", 20.0f, "Init" },
        { "preset", wrapped (" preset=\"A\" preset=\"B\"", "<PARAM id=\"mix\" value=\"20\"/>"), "mix", 20.0f,
          "A" },
        { "preset_name", "<PARAMS preset_name=\"A\" x=\"1\" preset_name=\"B\" x=\"2\"/>", "mix", byDefault,
          "A" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TalvexProcessor first;
        restore (first, blockFromText (c.text));
        const float expected = std::isnan (c.expected) ? defaultValue (first, c.id) : c.expected;
        EXPECT_FLOAT_EQ (plainValue (first, c.id), expected);
        EXPECT_EQ (presetNameOf (first), c.expectedName);

        const auto saved = stateOf (first);
        const auto xml = xmlFromBlock (saved);
        ASSERT_NE (xml, nullptr);
        const auto* params = xml->getChildByName ("PARAMS");
        ASSERT_NE (params, nullptr);
        // Collects the names by position, because a lookup by name would find just the first of
        // two equal ones.
        juce::StringArray rootNames;
        for (int i = 0; i < params->getNumAttributes(); ++i)
            rootNames.add (params->getAttributeName (i));
        auto distinctNames = rootNames;
        // Passing false keeps the comparison case-sensitive, as XML names are.
        distinctNames.removeDuplicates (false);
        EXPECT_EQ (distinctNames, rootNames);
        for (auto* param : params->getChildIterator())
        {
            // Only id and value may be left: the extra attribute and the nested PARAM of the
            // fourth case must not reach the save.
            EXPECT_EQ (param->getNumAttributes(), 2) << param->toString();
            EXPECT_EQ (param->getNumChildElements(), 0) << param->toString();
        }

        TalvexProcessor second;
        restore (second, saved);
        expectSameValues (first, second);
        EXPECT_EQ (presetNameOf (second), c.expectedName);
        // From here on the state is stable: loading the cleaned save and saving again changes no
        // byte.
        EXPECT_EQ (stateOf (second), saved);
    }
}

// Calls sanitiseState directly on trees with one child, which lets a value arrive as a bool, an
// integer, a double or an array and not only as text.
TEST (StateCleaning, RepairsValues)
{
    struct Case
    {
        const char* id;
        juce::var value;
        float expected; // NaN: the parameter's default
    };
    const float byDefault = std::numeric_limits<float>::quiet_NaN();
    // A value that is not a finite number becomes the default, while a finite one out of range
    // goes to the nearest limit: infinity gives mix its 35, but 1.0e300 gives 100. Text has to be
    // a number as a whole apart from outer spaces, so "2,5" is not read as 2. Routing rounds to
    // whole steps, 1.4 to 1 and 1.6 to 2. With a wrapped exponent "1e-4294967297" would come out
    // as 0.1, which the tolerance below tells apart from the expected 0.
    const Case cases[] = {
        { "mix", " 2.5 ", 2.5f },
        { "mix", "2,5", byDefault },
        { "mix", "abc", byDefault },
        { "mix", "", byDefault },
        { "mix", "-", byDefault },
        { "mix", "nan", byDefault },
        { "mix", "inf", byDefault },
        { "mix", "1e9", 100.0f },
        // Beyond any double, as "1e999" is (JUCE's reader wraps these exponents round to 10).
        { "mix", "1e4294967297", byDefault },
        { "mix", "1e-4294967297", 0.0f },
        { "mix", -5, 0.0f },
        { "mix", 1.0e300, 100.0f },
        { "mix", -1.0e300, 0.0f },
        { "mix", std::numeric_limits<double>::infinity(), byDefault },
        { "mix", juce::var (juce::Array<juce::var>{ 1, 2 }), byDefault },
        { "mix", juce::var(), byDefault },
        { "routing", 1.4, 1.0f },
        { "routing", 1.6, 2.0f },
        { "routing", "1.6", 2.0f },
        { "rev_freeze", true, 1.0f },
        { "dly_time", (juce::int64)1500, 1500.0f },
        { "rev_predelay", 1e9, 500.0f },
    };

    TalvexProcessor processor;
    for (const auto& c : cases)
    {
        juce::ValueTree state ("PARAMS");
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", c.id, nullptr);
        child.setProperty ("value", c.value, nullptr);
        state.appendChild (child, nullptr);

        // Missing parameters are added behind the given child, so child 0 is still the one built
        // above.
        const auto clean = processor.getImpl().sanitiseState (state);
        // The reference points into property storage that clean shares, so it stays valid while
        // clean lives, although the tree handle from getChild is a temporary.
        const auto& repaired = clean.getChild (0).getProperty ("value");
        // Whatever type came in, the cleaned tree holds a double.
        EXPECT_TRUE (repaired.isDouble()) << c.id << " " << c.value.toString();
        const float expected = std::isnan (c.expected) ? defaultValue (processor, c.id) : c.expected;
        EXPECT_NEAR ((double)repaired, expected, 1.0e-4) << c.id << " " << c.value.toString();
    }

    // A value given without any "value" property at all.
    juce::ValueTree state ("PARAMS");
    state.appendChild (juce::ValueTree ("PARAM", { { "id", "width" } }), nullptr);
    EXPECT_DOUBLE_EQ ((double)processor.getImpl().sanitiseState (state).getChild (0).getProperty ("value"),
                      100.0);
}

TEST (StateCleaning, KeepsFirstOfEachIdDropsUnknownAndAddsMissing)
{
    TalvexProcessor processor;
    juce::ValueTree state ("PARAMS");
    state.setProperty ("preset_name", "Kept", nullptr);
    // A void id leaves the property out altogether, to build a PARAM that has none.
    auto add = [&state] (const juce::Identifier& type, const juce::var& id, const juce::var& value)
    {
        juce::ValueTree child (type);
        if (!id.isVoid())
            child.setProperty ("id", id, nullptr);
        child.setProperty ("value", value, nullptr);
        state.appendChild (child, nullptr);
    };
    add ("PARAM", "width", "abc");    // first of its ID: kept, repaired to the default
    add ("PARAM", "nonsense", 1.0);   // unknown: dropped
    add ("Other", "tag", 99.0);       // another type: kept as it is
    add ("Other", "mix", 99.0);       // another type that names a parameter: dropped
    add ("PARAM", "width", 20.0);     // repeat: dropped
    add ("PARAM", juce::var(), 20.0); // no id: dropped
    add ("PARAM", "Mix", 20.0);       // IDs are case-sensitive: dropped
    add ("PARAM", "mix", 60.0);

    const auto clean = processor.getImpl().sanitiseState (state);

    EXPECT_EQ (clean.getProperty ("preset_name").toString(), "Kept");
    EXPECT_EQ (state.getNumChildren(), 8) << "the input is not changed";
    // Three of the eight children survive: the first width, the tagged Other and mix. The
    // remaining numParameters - 2 parameters are appended, which makes 1 + numParameters in total.
    ASSERT_EQ (clean.getNumChildren(), 1 + talvex::params::numParameters);
    // Survivors keep the order they were given in, so width stands before mix whatever the layout
    // says.
    EXPECT_EQ (clean.getChild (0).getProperty ("id").toString(), "width");
    EXPECT_DOUBLE_EQ ((double)clean.getChild (0).getProperty ("value"), 100.0);
    EXPECT_EQ (clean.getChild (1).getType().toString(), "Other");
    EXPECT_DOUBLE_EQ ((double)clean.getChild (1).getProperty ("value"), 99.0);
    EXPECT_EQ (clean.getChild (2).getProperty ("id").toString(), "mix");
    EXPECT_DOUBLE_EQ ((double)clean.getChild (2).getProperty ("value"), 60.0);

    // The missing parameters follow in layout order with their defaults.
    int next = 3;
    for (auto* id : talvex::params::ids)
    {
        // Both already sit among the first three children. Skipping them without advancing next
        // keeps it in step with the appended ones.
        if (juce::String (id) == "width" || juce::String (id) == "mix")
            continue;
        const auto child = clean.getChild (next++);
        EXPECT_EQ (child.getProperty ("id").toString(), id);
        EXPECT_NEAR ((double)child.getProperty ("value"), defaultValue (processor, id), 1.0e-6) << id;
    }
}

TEST (StateCleaning, PartialStateSetsTheRestToDefaults)
{
    TalvexProcessor processor;
    // Both are moved off their defaults of 2.5 and 120, so a restore that touched only the
    // parameters it lists would leave 40 and 200 behind.
    setPlainValue (processor, "rev_time", 40.0f);
    setPlainValue (processor, "dly_bpm", 200.0f);

    // mix is given twice and the first one counts, so 12 is expected and not 90.
    restore (processor, blockFromXml (paramsXml ("", param ("mix", "12") + param ("mix", "90"))));

    EXPECT_FLOAT_EQ (plainValue (processor, "mix"), 12.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "rev_time"), 2.5f);
    EXPECT_FLOAT_EQ (plainValue (processor, "dly_bpm"), 120.0f);
    // The repeated mix has not reached the live tree, and the parameters the block left out have
    // been added.
    EXPECT_EQ (processor.apvts.state.getNumChildren(), talvex::params::numParameters);
}

namespace
{
// The root is a bare PARAMS, so the name travels as preset_name, and an empty name drops the
// attribute instead of writing an empty one. rev_time is always 10, a second value that tests can
// follow independently of mix.
juce::MemoryBlock namedBlock (const juce::String& name, const juce::String& mix)
{
    const auto attributes = name.isEmpty() ? juce::String() : "preset_name=\"" + name + "\"";
    return blockFromXml (paramsXml (attributes, param ("mix", mix) + param ("rev_time", "10")));
}
} // namespace

// Follows a restore from a worker thread through its two stages. While the update is pending,
// values, name and saves already come from the block; afterwards the live tree agrees with them.
TEST (OffThreadRestore, ValuesAtOnceNameInBlockBeforeMessageLoop)
{
    struct Case
    {
        const char* restoredName; // empty: the tree carries none
        const char* expectedName;
    };
    const Case cases[] = { { "Worker", "Worker" }, { "", "Init" } };

    for (const auto& c : cases)
    {
        TalvexProcessor processor;
        // With a preset's name in place first, the "Init" of the second case can only come from
        // the restored tree, not from a processor that never had a name.
        processor.presetManager->loadPreset (0);
        ASSERT_NE (presetNameOf (processor), "Init");

        const auto block = namedBlock (c.restoredName, "80");
        // The worker uses locals by reference and the checks below need its result, so the test
        // depends on the helper finishing the call before it returns.
        runOnWorkerThread ([&] { restore (processor, block); });

        EXPECT_TRUE (processor.getImpl().isUpdatePending());
        EXPECT_FLOAT_EQ (plainValue (processor, "mix"), 80.0f);
        EXPECT_EQ (presetNameOf (processor), c.expectedName);

        juce::MemoryBlock saved;
        // This save also runs on a worker while the tree is still waiting, so its name has to come
        // from the pending tree and not from the one about to be replaced.
        runOnWorkerThread ([&] { saved = stateOf (processor); });
        const auto xml = xmlFromBlock (saved);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("preset"), c.expectedName);
        const auto* params = xml->getChildByName ("PARAMS");
        // getStringAttribute gives an empty string for a missing attribute, so this covers the
        // case without a name too.
        EXPECT_EQ (params->getStringAttribute ("preset_name"), c.restoredName);
        for (auto* child : params->getChildIterator())
        {
            if (child->getStringAttribute ("id") == "mix")
            {
                // EXPECT_DOUBLE_EQ tolerates only a few units in the last place, so float noise
                // such as 80.00000190734863 would fail here.
                EXPECT_DOUBLE_EQ (child->getDoubleAttribute ("value"), 80.0);
            }
        }

        // The message loop then puts the tree itself in place.
        processor.getImpl().handleUpdateNowIfNeeded();
        EXPECT_EQ (processor.apvts.state.getProperty ("preset_name").toString(), c.restoredName);
        EXPECT_EQ (presetNameOf (processor), c.expectedName);
        EXPECT_FLOAT_EQ (plainValue (processor, "rev_time"), 10.0f);
    }
}

// The second restore replaces the waiting tree of the first. Were the older one applied last, the
// name would be "First" and mix would be 60.
TEST (OffThreadRestore, OnlyTheNewestTreeIsApplied)
{
    TalvexProcessor processor;
    runOnWorkerThread ([&] { restore (processor, namedBlock ("First", "60")); });
    runOnWorkerThread ([&] { restore (processor, namedBlock ("Second", "70")); });

    processor.getImpl().handleUpdateNowIfNeeded();
    EXPECT_EQ (processor.apvts.state.getProperty ("preset_name").toString(), "Second");
    EXPECT_FLOAT_EQ (plainValue (processor, "mix"), 70.0f);
}

TEST (OffThreadRestore, LaterOnThreadRestoreWins)
{
    TalvexProcessor processor;
    runOnWorkerThread ([&] { restore (processor, namedBlock ("OffThread", "60")); });
    // This has to retire the tree still waiting from the worker. Otherwise the forced update below
    // would bring back "OffThread" and 60 over the newer state, which is why the name is checked
    // both before and after it.
    restore (processor, namedBlock ("OnThread", "20"));

    EXPECT_EQ (presetNameOf (processor), "OnThread");
    processor.getImpl().handleUpdateNowIfNeeded();
    EXPECT_EQ (presetNameOf (processor), "OnThread");
    EXPECT_FLOAT_EQ (plainValue (processor, "mix"), 20.0f);
}

TEST (OffThreadRestore, EditsMadeBeforeTheTreeIsPutInPlaceStand)
{
    // A host loads a project on its own thread, then automation or the editor moves Mix before
    // the message loop has put the restored tree in place.
    struct Case
    {
        const char* what;
        std::vector<juce::MemoryBlock> restores; // in this order, each on a worker thread
        bool editOnMessageThread;
        const char* expectedName;
        float expectedTime;
    };
    // Neither block has a mix of 90, so a waiting tree that overwrote the edit would show as 20 or
    // 30. rev_time is not edited and tells which block was used, 10 for this one and 4 for the
    // later one.
    const auto restored =
        blockFromXml (paramsXml ("preset_name=\"Restored\"", param ("mix", "20") + param ("rev_time", "10")));
    const auto later =
        blockFromXml (paramsXml ("preset_name=\"Later\"", param ("mix", "30") + param ("rev_time", "4")));
    const Case cases[] = {
        { "automation on the host's thread", { restored }, false, "Restored", 10.0f },
        { "the editor", { restored }, true, "Restored", 10.0f },
        { "two restores in a row", { restored, later }, false, "Later", 4.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TalvexProcessor processor;
        // The restores run one after another, so the last block listed is the newest.
        for (const auto& block : c.restores)
            runOnWorkerThread ([&] { restore (processor, block); });
        ASSERT_TRUE (processor.getImpl().isUpdatePending());

        auto* mix = processor.apvts.getParameter ("mix");
        // setValueNotifyingHost expects a value from 0 to 1, so 90 is first converted through the
        // parameter's own range.
        const auto edit = [mix] { mix->setValueNotifyingHost (mix->convertTo0to1 (90.0f)); };
        if (c.editOnMessageThread)
            edit();
        else
            runOnWorkerThread (edit);

        // The update is left to arrive through the message loop here, rather than being forced by
        // handleUpdateNowIfNeeded.
        pumpMessages (50);
        ASSERT_FALSE (processor.getImpl().isUpdatePending());

        EXPECT_FLOAT_EQ (plainValue (processor, "mix"), 90.0f);
        EXPECT_FLOAT_EQ (plainValue (processor, "rev_time"), c.expectedTime);
        EXPECT_EQ (presetNameOf (processor), c.expectedName);

        // The tree and the values agree, and the next save carries both.
        const auto saved = xmlFromBlock (stateOf (processor));
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getStringAttribute ("preset"), c.expectedName);
        for (auto* child : saved->getChildByName ("PARAMS")->getChildIterator())
            if (child->getStringAttribute ("id") == "mix")
                EXPECT_DOUBLE_EQ (child->getDoubleAttribute ("value"), 90.0);
    }
}

TEST (OffThreadRestore, TheTreePutInPlaceIsTheOneAnOnThreadRestoreGives)
{
    // Children of other types and an order of its own: once the message loop has run, the live
    // tree is the same as after the same block restored on the message thread, also where the
    // tree before held other children of its own.
    const auto block = blockFromXml (paramsXml (
        "preset_name=\"Ordered\" colour=\"teal\"",
        "<Note text=\"first\"/>" + param ("rev_time", "10") + "<Note text=\"second\"><Inner/></Note>" +
            param ("mix", "20") + param ("dly_time", "700") + "<Extra/>"));
    // This tree has four children of other types where the block has three, a root attribute of
    // its own and a width the block lacks, so anything carried over from it would show in the
    // saved bytes.
    const auto earlier = blockFromXml (
        paramsXml ("preset_name=\"Earlier\" stale=\"1\"",
                   "<Old/>" + param ("width", "150") + "<Old/><Old/>" + param ("mix", "60") + "<Old/>"));

    // The reference result is the same block restored in one step on a fresh processor.
    TalvexProcessor onThread;
    restore (onThread, block);
    const auto expected = stateOf (onThread);

    for (bool withEarlierTree : { false, true })
    {
        SCOPED_TRACE (withEarlierTree ? "after a tree with other children" : "fresh");
        TalvexProcessor processor;
        if (withEarlierTree)
            restore (processor, earlier);
        runOnWorkerThread ([&] { restore (processor, block); });
        pumpMessages (50);
        ASSERT_FALSE (processor.getImpl().isUpdatePending());

        const auto saved = stateOf (processor);
        // Compared as a bool, so that a failure prints readable XML and not raw bytes.
        EXPECT_TRUE (saved == expected) << xmlFromBlock (saved)->toString();
    }
}

TEST (OffThreadRestore, PresetLoadAndSwitchAfterPendingRestoreAreNotUndone)
{
    struct Case
    {
        const char* what;
        std::function<void (TalvexProcessor&)> action;
        const char* expectedName;
        float expectedMix;
    };
    const auto& first = talvex::getFactoryPresets().front();
    // 35 is the default of mix, which is what to expect if the preset sets no mix.
    float firstMix = 35.0f;
    talvex::findFactoryValue (first, "mix", firstMix);

    // Each action runs while the restored tree is still waiting. The two loads must win over it,
    // while the switches must take it along: the first stores it in the slot being left and the
    // second brings it back.
    const Case cases[] = {
        { "Init", [] (TalvexProcessor& p) { p.presetManager->loadInit(); }, "Init", 35.0f },
        { "preset", [] (TalvexProcessor& p) { p.presetManager->loadPreset (0); }, first.name, firstMix },
        // The slot left behind must keep the restored name, not the one from before.
        { "switch and back",
          [] (TalvexProcessor& p)
          {
              p.switchSlot();
              p.switchSlot();
          },
          "Restored", 80.0f },
    };

    for (const auto& c : cases)
    {
        TalvexProcessor processor;
        // Marks the live tree with a name that the waiting tree has yet to replace. A switch that
        // stored the live tree as it stands would bring "Stale" back.
        processor.apvts.state.setProperty ("preset_name", "Stale", nullptr);
        runOnWorkerThread ([&] { restore (processor, namedBlock ("Restored", "80")); });

        c.action (processor);
        // If an update is still pending after the action, running it must not put the restored
        // tree over the action's result.
        processor.getImpl().handleUpdateNowIfNeeded();

        EXPECT_EQ (presetNameOf (processor), c.expectedName) << c.what;
        EXPECT_FLOAT_EQ (plainValue (processor, "mix"), c.expectedMix) << c.what;
    }
}

// One thread saves without pause while this one replaces the state 300 times. A save may catch the
// state before or after a load, but it has to be readable XML with a preset name, which is not
// empty even for a nameless state, as "Init" is written then.
TEST (OffThreadRestore, StateCopiesRaceWithPresetLoadsSafely)
{
    TalvexProcessor processor;
    const int count = (int)processor.presetManager->getEntries().size();
    std::atomic<bool> done{ false };
    std::atomic<int> badBlocks{ 0 };

    // The thread uses the processor and both atomics by reference, so it has to be joined before
    // they go out of scope.
    std::thread host (
        [&]
        {
            while (!done.load())
            {
                const auto xml = xmlFromBlock (stateOf (processor));
                if (xml == nullptr || xml->getStringAttribute ("preset").isEmpty())
                    ++badBlocks;
            }
        });

    for (int i = 0; i < 300; ++i)
    {
        // Every third pass loads Init and the others a preset, so named and nameless states
        // alternate under the reader. jmax keeps the divisor above zero if the list of entries is
        // empty.
        if (i % 3 == 0)
            processor.presetManager->loadInit();
        else
            processor.presetManager->loadPreset (i % juce::jmax (1, count));
    }
    done = true;
    host.join();
    // Read after the join, so the count is final.
    EXPECT_EQ (badBlocks.load(), 0);
}

TEST (ABSlots, SwitchingAndCopying)
{
    TalvexProcessor processor;
    auto edit = [&processor] (float mix, const char* name)
    {
        setPlainValue (processor, "mix", mix);
        processor.apvts.state.setProperty ("preset_name", name, nullptr);
    };
    auto expectLive = [&processor] (int slot, float mix, const char* name, const char* step)
    {
        EXPECT_EQ (processor.currentSlot, slot) << step;
        EXPECT_FLOAT_EQ (plainValue (processor, "mix"), mix) << step;
        EXPECT_EQ (presetNameOf (processor), name) << step;
    };

    expectLive (0, 35.0f, "Init", "new processor");
    edit (80.0f, "A sound");

    // Slot B has not been used yet, so it starts out with what is live in A.
    processor.switchSlot();
    expectLive (1, 80.0f, "A sound", "first switch changes nothing");

    edit (10.0f, "B sound");
    // A switch stores the live state in the slot it leaves, which is how B still has 10 when the
    // next switch returns to it.
    processor.switchSlot();
    expectLive (0, 80.0f, "A sound", "back to A");
    processor.switchSlot();
    expectLive (1, 10.0f, "B sound", "B kept its edits");

    // Slot A now holds 10 and "B sound" while B stays live. The edit to 33 that follows must not
    // reach the copy, so switching shows 10 in A and then 33 back in B.
    processor.copyToOtherSlot();
    expectLive (1, 10.0f, "B sound", "copy changes nothing live");
    edit (33.0f, "Edited");
    processor.switchSlot();
    expectLive (0, 10.0f, "B sound", "the copy is live");
    processor.switchSlot();
    expectLive (1, 33.0f, "Edited", "the edits since the copy stayed behind");
}

TEST (ABSlots, RestoreLeavesSlotsAndCurrentSlotAlone)
{
    TalvexProcessor processor;
    setPlainValue (processor, "mix", 80.0f);
    processor.switchSlot(); // B holds a copy of A
    setPlainValue (processor, "mix", 10.0f);
    processor.switchSlot(); // back in A, B stored with 10
    ASSERT_EQ (processor.currentSlot, 0);

    // A restore replaces the live state only. B still holds 10, and slot A takes the 55 at the
    // next switch, when the live state is stored in the slot being left.
    restore (processor, namedBlock ("Restored", "55"));
    EXPECT_EQ (processor.currentSlot, 0);
    EXPECT_FLOAT_EQ (plainValue (processor, "mix"), 55.0f);

    processor.switchSlot();
    EXPECT_FLOAT_EQ (plainValue (processor, "mix"), 10.0f);
    // Back in A the restored 55 and its name return, not the 80 that A held before the restore.
    processor.switchSlot();
    EXPECT_FLOAT_EQ (plainValue (processor, "mix"), 55.0f);
    EXPECT_EQ (presetNameOf (processor), "Restored");
}
