/*
 * Exercises saving, listing and loading of user presets against real files in a scratch folder.
 * Each test gets a fresh processor from the fixture and points its preset manager at that folder.
 * The test then acts through the manager and checks the files, the entry list, the selection and
 * the mix parameter. Files written by hand become visible only after a rescan, which setting the
 * folder again or a successful save brings about. Tests that load a file first move mix to another
 * value, so that a load which did nothing would show.
 */
#include "presets/PresetManager.h"

#include "core/Parameters.h"
#include "core/TalvexProcessor.h"
#include "tests/support/HostileFileNames.h"
#include "tests/support/HostileXml.h"
#include "tests/support/ProcessorHelpers.h"
#include "tests/support/ScopedPresetFolder.h"
#include "tests/support/StateHelpers.h"

#include <gtest/gtest.h>

#if !JUCE_WINDOWS
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace talvex;
using namespace talvex::test;

namespace
{
// Owns the folder and the processor that works on it. Entries hold the factory presets first and
// the user presets after them, which the index checks throughout rely on.
class UserPresetFileTest : public ::testing::Test
{
public:
    UserPresetFileTest() { manager().setUserPresetFolder (folder.folder()); }

    PresetManager& manager() { return *processor.presetManager; }
    // Doubles as the index of the first user entry, because user presets follow the factory ones
    // in the list.
    int factoryCount() const { return (int)getFactoryPresets().size(); }

    // Keeps the order of the manager's list, so comparing the result also checks the sorting.
    juce::StringArray userNames()
    {
        juce::StringArray names;
        for (const auto& entry : manager().getEntries())
            if (!entry.isFactory)
                names.add (entry.name);
        return names;
    }

    // Reads the disk, not the manager's list, and takes in directories and files of any extension,
    // so that temporary files left by a save would show. Sorted with case respected, since the
    // order of a directory listing is not fixed.
    juce::StringArray filesInFolder() const
    {
        juce::StringArray names;
        for (const auto& file : folder.folder().findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (file.getFileName());
        names.sort (false);
        return names;
    }

    /** Writes a preset file, rescans, loads it and reports whether anything was applied. */
    void loadFile (const juce::String& content, const juce::String& fileName = "Test.talvexpreset")
    {
        // The order matters: the manager lists the new file only after the folder is set again,
        // and the lookup needs it listed. The lookup uses the file name without its extension, so
        // "Test.talvexpreset" is found as "Test".
        folder.write (fileName, content);
        manager().setUserPresetFolder (folder.folder());
        manager().loadPreset (manager().indexOf (-1, juce::File (fileName).getFileNameWithoutExtension()));
    }

    // Declared before the processor, so it is constructed first and destroyed last: the folder
    // object outlives the manager that uses it.
    ScopedPresetFolder folder;
    TalvexProcessor processor;
};

// Inserts params unescaped, so callers pass ready markup. The name inside is "Inside", unlike the
// file names used here, which lets a test tell which of the two the manager shows. The root and
// PARAMS tags can be swapped to try other spellings.
juce::String presetWithParams (const juce::String& params, const juce::String& root = "TalvexPreset",
                               const juce::String& paramsTag = "PARAMS")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root +
           " name=\"Inside\" bank=\"User\" version=\"1\"><" + paramsTag + ">" + params + "</" + paramsTag +
           "></" + root + ">";
}

/** The file padded with a comment after its root to exactly numBytes bytes as written, with CR LF
    line ends. */
juce::String withPaddingTo (int numBytes, const juce::String& file)
{
    // Existing CR LF pairs are first reduced to LF, so that the second replacement cannot turn
    // them into CR CR LF. The size has to be measured after this, since each line break counts as
    // two bytes.
    const auto text = file.replace ("\r\n", "\n").replace ("\n", "\r\n");
    // The 7 is the comment's own markup, four bytes to open and three to close. A 200-byte text
    // padded to 1000 gets 793 fillers: 200 + 4 + 793 + 3 = 1000. numBytes must be at least the
    // text's size plus 7.
    return text + "<!--" + juce::String::repeatedString ("x", numBytes - (int)text.getNumBytesAsUTF8() - 7) +
           "-->";
}
} // namespace

TEST_F (UserPresetFileTest, SaveWritesTheFileCreatesTheFoldersAndSelectsIt)
{
    // Not even the parent exists yet, so the save has to create more than one level of folders.
    ASSERT_FALSE (folder.folder().getParentDirectory().exists());
    setPlainValue (processor, "mix", 64.0f);

    // The colon and slash are dropped and the outer spaces trimmed, which leaves "MyPad1" as file
    // name, listed name and stored name.
    ASSERT_TRUE (manager().saveUserPreset ("  My:Pad/1 "));

    const auto file = folder.folder().getChildFile ("MyPad1.talvexpreset");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (userNames(), juce::StringArray ("MyPad1"));
    EXPECT_EQ (manager().getCurrentIndex(), factoryCount());
    EXPECT_EQ (manager().currentPresetName(), "MyPad1");
    EXPECT_EQ (processor.apvts.state.getProperty ("preset_name").toString(), "MyPad1");

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "TalvexPreset");
    // Attributes are checked by position as well as by name, so the order name, bank, version is
    // part of the format.
    ASSERT_EQ (xml->getNumAttributes(), 3);
    EXPECT_EQ (xml->getAttributeName (0), "name");
    EXPECT_EQ (xml->getAttributeValue (0), "MyPad1");
    EXPECT_EQ (xml->getAttributeName (1), "bank");
    EXPECT_EQ (xml->getAttributeValue (1), "User");
    EXPECT_EQ (xml->getAttributeName (2), "version");
    EXPECT_EQ (xml->getAttributeValue (2), "1");
    ASSERT_EQ (xml->getNumChildElements(), 1);
    const auto* params = xml->getFirstChildElement();
    EXPECT_EQ (params->getTagName(), "PARAMS");
    EXPECT_EQ (params->getStringAttribute ("preset_name"), "MyPad1");
    EXPECT_EQ (params->getNumChildElements(), params::numParameters);

    // And it loads back.
    setPlainValue (processor, "mix", 10.0f);
    manager().loadPreset (factoryCount());
    EXPECT_NEAR (plainValue (processor, "mix"), 64.0f, 1.0e-4f);
}

TEST_F (UserPresetFileTest, NamesThatLeaveNothingAreRefused)
{
    // A known name is put straight into the state, so that a refused save which still touched it
    // would be noticed.
    processor.apvts.state.setProperty ("preset_name", "Before", nullptr);
    // The last name shows that trimming must also follow the removal of characters: " : / " loses
    // its colon and slash and becomes three spaces, which must count as empty.
    for (const char* name : { "", "   ", "\"#@,;:<>*^|?\\/", "\t\n\x7f", " : / " })
    {
        EXPECT_FALSE (manager().saveUserPreset (name)) << name;
        EXPECT_EQ (folder.countEntries(), 0) << name;
        EXPECT_EQ ((int)manager().getEntries().size(), factoryCount()) << name;
        EXPECT_EQ (manager().currentPresetName(), "Before") << name;
    }
}

TEST_F (UserPresetFileTest, SavedNameIsTheListedName)
{
    auto times = [] (const char* utf8, int count)
    { return juce::String::repeatedString (juce::String::fromUTF8 (utf8), count); };
    struct Case
    {
        juce::String typed;
        juce::String saved;
    };
    // The extension takes 13 bytes, leaving 242 for the name. Two-byte characters fit 121 times.
    // Three-byte ones fit 80 times (240 bytes, 81 would need 243) and four-byte ones 60 times
    // (240, 61 would need 244). The 300 letters would fit 242 times by bytes, so there the
    // 128-character limit decides.
    const Case cases[] = {
        { "Pad\tOne\n", "PadOne" }, // control characters go
        { "~Home", "~Home" },       // stays in the folder, not the home folder
        { "Pad 2.5", "Pad 2.5" },   // a dot is part of the name
        { juce::String::fromUTF8 ("Été"), juce::String::fromUTF8 ("Été") }, // non-ASCII kept
        // A file name holds 255 bytes, ".talvexpreset" included: whole characters are cut.
        { times ("é", 200), times ("é", 121) },
        { times ("音", 100), times ("音", 80) },
        { times ("\xf0\x9f\x8e\x9b", 70), times ("\xf0\x9f\x8e\x9b", 60) },
        { times ("a", 300), times ("a", 128) }, // where 128 characters is the shorter limit
    };

    // Counted recursively before and after the saves, so that a "~Home" expanded as a path into
    // the home folder would show up as an extra entry.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const int homeEntries = home.findChildFiles (juce::File::findFilesAndDirectories, true).size();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        ASSERT_TRUE (manager().saveUserPreset (c.typed));
        EXPECT_TRUE (filesInFolder().contains (c.saved + ".talvexpreset"));
        EXPECT_EQ (manager().currentPresetName(), c.saved);
        // Asked for anew in each round: the files of earlier cases stay in the folder, so the
        // sorted position of the new entry varies.
        const int index = manager().getCurrentIndex();
        EXPECT_EQ (manager().getEntries()[(size_t)index].name, c.saved);

        // And it loads back.
        manager().loadInit();
        manager().loadPreset (index);
        EXPECT_EQ (manager().getCurrentIndex(), index);
    }
    EXPECT_EQ (home.findChildFiles (juce::File::findFilesAndDirectories, true).size(), homeEntries);
}

TEST_F (UserPresetFileTest, FolderThatCannotBeCreatedFailsAndLeavesTheFileAlone)
{
    // A plain file stands where the folder should be: the failure is real, even for root.
    folder.root().getChildFile ("Talvex").createDirectory();
    const auto blocker = folder.folder();
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    // The path is the same as before, but a plain file now stands there, so the scan has no folder
    // to list.
    manager().setUserPresetFolder (blocker);
    processor.apvts.state.setProperty ("preset_name", "Before", nullptr);

    EXPECT_FALSE (manager().saveUserPreset ("Anything"));

    // A save must not clear its way by deleting or overwriting whatever occupies the folder's
    // path.
    EXPECT_EQ (blocker.loadFileAsString(), "not a folder");
    EXPECT_EQ ((int)manager().getEntries().size(), factoryCount());
    EXPECT_EQ (manager().getCurrentIndex(), -1);
    EXPECT_EQ (manager().currentPresetName(), "Before");
}

TEST_F (UserPresetFileTest, NoFolderAtAllFailsToSave)
{
    // A default-constructed juce::File has an empty path, which here stands for having no preset
    // folder.
    manager().setUserPresetFolder (juce::File());
    EXPECT_FALSE (manager().saveUserPreset ("Anything"));
    EXPECT_EQ ((int)manager().getEntries().size(), factoryCount());
    EXPECT_EQ (manager().getCurrentIndex(), -1);
}

#if !JUCE_WINDOWS
TEST_F (UserPresetFileTest, ReadOnlyFolderFailsAndKeepsTheOldFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root from writing";

    ASSERT_TRUE (manager().saveUserPreset ("Keep"));
    const auto file = folder.folder().getChildFile ("Keep.talvexpreset");
    juce::MemoryBlock before;
    file.loadFileAsData (before);

    // Gives the second save different content, so that the byte comparison below would reveal an
    // overwritten file.
    setPlainValue (processor, "mix", 3.0f);
    // Removing write permission from the folder stops entries from being created, renamed or
    // deleted in it, but not writes into an existing writable file. The save is therefore expected
    // to fail without falling back to overwriting the old file in place.
    ASSERT_EQ (chmod (folder.folder().getFullPathName().toRawUTF8(), 0555), 0);
    const bool saved = manager().saveUserPreset ("Keep");
    // Restored before any check and with the result kept in a variable, so that a failing
    // expectation cannot leave the folder locked for cleanup.
    chmod (folder.folder().getFullPathName().toRawUTF8(), 0755);

    EXPECT_FALSE (saved);
    juce::MemoryBlock after;
    file.loadFileAsData (after);
    EXPECT_EQ (after, before);
    EXPECT_EQ (filesInFolder(), juce::StringArray ("Keep.talvexpreset"));
}

#endif

TEST_F (UserPresetFileTest, SavingTwiceReplacesTheFileWithoutLeftovers)
{
    setPlainValue (processor, "mix", 20.0f);
    ASSERT_TRUE (manager().saveUserPreset ("Twice"));
    setPlainValue (processor, "mix", 90.0f);
    ASSERT_TRUE (manager().saveUserPreset ("Twice"));

    EXPECT_EQ (userNames(), juce::StringArray ("Twice"));
    // The whole folder is compared, so a temporary or backup file from the second save would fail
    // the test.
    EXPECT_EQ (filesInFolder(), juce::StringArray ("Twice.talvexpreset"));

    setPlainValue (processor, "mix", 1.0f);
    manager().loadPreset (manager().getCurrentIndex());
    EXPECT_NEAR (plainValue (processor, "mix"), 90.0f, 1.0e-4f);
}

TEST_F (UserPresetFileTest, SavingUnderAFactoryNameAddsAUserEntry)
{
    const juce::String name = getFactoryPresets()[0].name;
    ASSERT_TRUE (manager().saveUserPreset (name));

    // The factory preset keeps its place at index 0, and the user preset of the same name is a
    // separate entry, selected after the save.
    EXPECT_EQ (manager().getEntries()[0].name, name);
    EXPECT_TRUE (manager().getEntries()[0].isFactory);
    EXPECT_EQ (manager().getCurrentIndex(), factoryCount());
    EXPECT_EQ (manager().getEntries()[(size_t)factoryCount()].bank, "User");
}

TEST_F (UserPresetFileTest, ScanIsNaturalCaseBlindFlatAndStable)
{
    // Written out of order on purpose. "Pad 2" must come before "pad 10", which needs digits
    // compared as numbers and case ignored. "Alpha" and "alpha" are equal under that rule, so a
    // further tie-break has to give them a fixed order.
    for (auto* name : { "pad 10", "Pad 2", "alpha", "Beta", "Alpha" })
        folder.write (juce::String (name) + ".talvexpreset", presetWithParams ({}));
    folder.write ("notes.txt", "x");
    folder.write (".hidden.talvexpreset", presetWithParams ({}));
    folder.folder().getChildFile ("sub").createDirectory();
    folder.folder().getChildFile ("sub").getChildFile ("inner.talvexpreset").replaceWithText ("x");
    // A directory with the preset extension must not be listed, nor may the scan descend into
    // "sub".
    folder.folder().getChildFile ("dir.talvexpreset").createDirectory();

    manager().setUserPresetFolder (folder.folder());

    juce::StringArray expected;
    for (auto* name : { ".hidden", "Alpha", "alpha", "Beta", "Pad 2", "pad 10" })
        expected.add (name);
    EXPECT_EQ (userNames(), expected);
    for (size_t i = (size_t)factoryCount(); i < manager().getEntries().size(); ++i)
        EXPECT_EQ (manager().getEntries()[i].bank, "User");
}

#if !JUCE_WINDOWS
TEST_F (UserPresetFileTest, NamesThatAreNotUtf8OrBlankAreNotListed)
{
    folder.folder().createDirectory();
    for (const auto& name : hostileFileNames (".talvexpreset"))
        ASSERT_TRUE (writeFileNamedInBytes (folder.folder(), name.bytes, presetWithParams ({}))) << name.what;
    for (auto* name : { "Alpha", "\xc3\x89t\xc3\xa9", "\xf0\x9f\x8e\xb8 Riff" })
        folder.write (juce::String::fromUTF8 (name) + ".talvexpreset",
                      presetWithParams ("<PARAM id=\"mix\" value=\"42\"/>"));

    // As the constructor scans its folder.
    PresetManager fresh (processor.apvts, processor.stateLock, folder.folder());
    juce::StringArray listed;
    for (const auto& entry : fresh.getEntries())
        if (!entry.isFactory)
            listed.add (entry.name);
    juce::StringArray expected;
    for (auto* name : { "Alpha", "\xc3\x89t\xc3\xa9", "\xf0\x9f\x8e\xb8 Riff" })
        expected.add (juce::String::fromUTF8 (name));
    // The expected names already stand in code point order, so sorting the listed ones makes the
    // comparison independent of the scan's order. One extra name from the hostile set would change
    // the joined text.
    listed.sort (false);
    EXPECT_EQ (listed.joinIntoString ("|"), expected.joinIntoString ("|"));

    // The second manager was given the processor's own state and lock, so what it loads can be
    // read back through the processor.
    fresh.loadPreset (fresh.indexOf (-1, expected[1]));
    EXPECT_FLOAT_EQ (plainValue (processor, "mix"), 42.0f);
}
#endif

TEST_F (UserPresetFileTest, ListFollowsTheFolderAfterASave)
{
    ASSERT_TRUE (manager().saveUserPreset ("Original"));
    ASSERT_TRUE (folder.folder()
                     .getChildFile ("Original.talvexpreset")
                     .moveFileTo (folder.folder().getChildFile ("Renamed.talvexpreset")));
    folder.write ("Added.talvexpreset", presetWithParams ({}));
    EXPECT_EQ (userNames(), juce::StringArray ("Original")) << "no rescan before a save";

    // The save rescans and then has to select by the new positions: "Original" was the first user
    // entry, while "Zed" is now the third, after "Added" and "Renamed".
    ASSERT_TRUE (manager().saveUserPreset ("Zed"));
    juce::StringArray expected;
    for (auto* name : { "Added", "Renamed", "Zed" })
        expected.add (name);
    EXPECT_EQ (userNames(), expected);
    EXPECT_EQ (manager().currentPresetName(), "Zed");
    EXPECT_EQ (manager().getEntries()[(size_t)manager().getCurrentIndex()].name, "Zed");
}

TEST_F (UserPresetFileTest, LenientReader)
{
    struct Case
    {
        const char* what;
        juce::String content;
        float expectedMix; // NaN: the default
    };
    // NaN serves as a marker because no real expectation can be NaN. It compares unequal even to
    // itself, hence the std::isnan test in the loop.
    const float byDefault = std::numeric_limits<float>::quiet_NaN();
    // Finite values are limited to the parameter's range, so the largest float gives 100, while
    // values that overflow a float count as missing and give the default. The exponent 4294967298
    // is 2^32 + 2: wrapped to 32 bits it would read as 1e2 and give 100 instead. Of several
    // entries for one ID, the first that has a value wins, so 61 beats 7.
    const Case cases[] = {
        { "plain", presetWithParams ("<PARAM id=\"mix\" value=\"42\"/>"), 42.0f },
        { "letters read as 0", presetWithParams ("<PARAM id=\"mix\" value=\"abc\"/>"), 0.0f },
        { "number then text", presetWithParams ("<PARAM id=\"mix\" value=\"42xyz\"/>"), 42.0f },
        { "the largest float", presetWithParams ("<PARAM id=\"mix\" value=\"3.4028234663852886e38\"/>"),
          100.0f },
        { "beyond float range", presetWithParams ("<PARAM id=\"mix\" value=\"1e40\"/>"), byDefault },
        { "beyond any double", presetWithParams ("<PARAM id=\"mix\" value=\"1e4294967298\"/>"), byDefault },
        { "no value, later one used",
          presetWithParams (
              "<PARAM id=\"mix\"/><PARAM id=\"mix\" value=\"61\"/><PARAM id=\"mix\" value=\"7\"/>"),
          61.0f },
        { "other children ignored",
          presetWithParams ("<Other id=\"mix\" value=\"5\"/><PARAM id=\"mix\" value=\"66\"/>"), 66.0f },
        { "IDs are case-sensitive", presetWithParams ("<PARAM id=\"MIX\" value=\"66\"/>"), byDefault },
        { "no matching entry", presetWithParams ("<PARAM id=\"width\" value=\"150\"/>"), byDefault },
        { "tags in another case",
          presetWithParams ("<param id=\"mix\" value=\"44\"/>", "talvexpreset", "params"), 44.0f },
        { "PARAMS after another child",
          "<TalvexPreset><Other/><PARAMS><PARAM id=\"mix\" value=\"45\"/></PARAMS></TalvexPreset>", 45.0f },
        { "a file of exactly 1 MiB",
          withPaddingTo (1 << 20, presetWithParams ("<PARAM id=\"mix\" value=\"46\"/>")), 46.0f },
    };

    for (const auto& c : cases)
    {
        // 99 differs from every number in the table. A parameter the file does not set must go to
        // its default and not keep this value.
        setPlainValue (processor, "mix", 99.0f);
        loadFile (c.content);
        const float expected = std::isnan (c.expectedMix) ? defaultValue (processor, "mix") : c.expectedMix;
        EXPECT_NEAR (plainValue (processor, "mix"), expected, 1.0e-4f) << c.what;
        EXPECT_EQ (manager().currentPresetName(), "Test") << c.what << ": the file name, not the name inside";
    }
}

TEST_F (UserPresetFileTest, UnusableFilesChangeNothing)
{
    juce::String huge = presetWithParams ("<PARAM id=\"mix\" value=\"42\"/>");
    // The filler alone is 1 MiB, so the markup puts the file over the limit. The content is
    // otherwise a valid preset, which leaves size as the reason for refusal.
    huge += "<!--" + juce::String::repeatedString ("x", 1024 * 1024) + "-->";

    struct Case
    {
        const char* what;
        juce::String content;
    };
    const Case cases[] = {
        { "not XML", "this is not a preset" },
        { "empty", "" },
        { "another root", presetWithParams ("<PARAM id=\"mix\" value=\"42\"/>", "SomethingElse") },
        { "no PARAMS", "<TalvexPreset name=\"x\"><Other/></TalvexPreset>" },
        { "over 1 MiB", huge },
        { "1 MiB and a byte",
          withPaddingTo ((1 << 20) + 1, presetWithParams ("<PARAM id=\"mix\" value=\"42\"/>")) },
    };
    std::vector<Case> all (std::begin (cases), std::end (cases));
    const auto hostile = hostileXmlTexts ("TalvexPreset");
    for (const auto& h : hostile)
        all.push_back ({ h.what, h.text });

    for (const auto& c : all)
    {
        // Every round starts from a selected factory preset, so that a file that fails has an
        // index, a name and a value it could wrongly change. The rescan inside loadFile must keep
        // that selection too.
        manager().loadPreset (0);
        setPlainValue (processor, "mix", 99.0f);
        loadFile (c.content, "Bad.talvexpreset");
        // Asks the reader directly as well, which ties the refusal to the content and not to how
        // the entry was looked up.
        EXPECT_EQ (readPresetFile (folder.folder().getChildFile ("Bad.talvexpreset")), nullptr) << c.what;
        EXPECT_FLOAT_EQ (plainValue (processor, "mix"), 99.0f) << c.what;
        EXPECT_EQ (manager().getCurrentIndex(), 0) << c.what;
        EXPECT_EQ (manager().currentPresetName(), getFactoryPresets()[0].name) << c.what;
    }
}

#if !JUCE_WINDOWS
TEST_F (UserPresetFileTest, OnlyRegularFilesAreRead)
{
    folder.folder().createDirectory();
    const auto fifo = folder.folder().getChildFile ("Pipe.talvexpreset");
    // Opening a FIFO for reading normally waits until a writer appears, and none does here, so the
    // reader has to check the file type before opening.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
    const auto dir = folder.folder().getChildFile ("Dir.talvexpreset");
    dir.createDirectory();

    // Would block for ever if it were opened.
    EXPECT_EQ (readPresetFile (fifo), nullptr);
    EXPECT_EQ (readPresetFile (dir), nullptr);
    EXPECT_EQ (readPresetFile (folder.folder().getChildFile ("missing.talvexpreset")), nullptr);

    manager().setUserPresetFolder (folder.folder());
    // Whether the pipe is listed is left open: the index may be valid or -1, and in both cases the
    // load must change neither mix nor the selection.
    const int pipe = manager().indexOf (-1, "Pipe");
    setPlainValue (processor, "mix", 99.0f);
    manager().loadPreset (pipe);
    EXPECT_FLOAT_EQ (plainValue (processor, "mix"), 99.0f);
    EXPECT_EQ (manager().getCurrentIndex(), -1);
}
#endif
