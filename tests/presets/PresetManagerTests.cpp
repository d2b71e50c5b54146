/*
 * Tests how the manager lists, loads and steps through presets. Its entries are the factory table
 * followed by the user files, so factoryCount() is the index of the first user file. Files reach
 * the list through a scan, which is why tests write them first and call setUserPresetFolder()
 * afterwards. The current preset is known in two ways, as an index in the manager and as a name in
 * the state's preset_name property, and several tests set the two at odds to see which one wins.
 */
#include "presets/PresetManager.h"

#include "core/Parameters.h"
#include "core/TalvexProcessor.h"
#include "tests/support/HostileXml.h"
#include "tests/support/ProcessorHelpers.h"
#include "tests/support/ScopedPresetFolder.h"
#include "tests/support/StateHelpers.h"

#include <gtest/gtest.h>

using namespace talvex;
using namespace talvex::test;

namespace
{
// Counts what the host would hear of parameter changes.
struct HostListener : juce::AudioProcessorListener
{
    // Goes up once per notification, so a load that changes nothing must leave it at 0.
    int changes = 0;
    // Counts the start of a gesture and not its end, so one whole gesture adds 1.
    int gestures = 0;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
};

// Wraps PARAM elements into a complete preset file. An empty string still gives a well-formed
// file, one that lists no parameter.
juce::String presetFile (const juce::String& params)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TalvexPreset name=\"x\" bank=\"User\" version=\"1\">"
           "<PARAMS>" +
           params + "</PARAMS></TalvexPreset>";
}

// GoogleTest builds a new fixture for each test, so each starts with its own folder and processor.
class PresetManagerTest : public ::testing::Test
{
public:
    PresetManager& manager() { return *processor.presetManager; }
    int factoryCount() const { return (int)getFactoryPresets().size(); }

    /** Puts user files into the folder and rescans. */
    void addUserPresets (std::initializer_list<const char*> names)
    {
        // Each file sets mix to 61 and nothing else, which lets a test recognise that it was
        // loaded. Files from earlier calls stay in the folder, and an empty list of names just
        // rescans.
        for (auto* name : names)
            folder.write (juce::String (name) + ".talvexpreset",
                          presetFile ("<PARAM id=\"mix\" value=\"61\"/>"));
        manager().setUserPresetFolder (folder.folder());
    }

    // Comes before the processor so that it outlives the manager that uses it.
    ScopedPresetFolder folder;
    TalvexProcessor processor;
};
} // namespace

// Nothing is loaded here: the index is -1 and the name falls back to "Init". The last check shows
// that this fallback is not written to the state.
TEST_F (PresetManagerTest, NewManagerListsFactoryPresetsInTableOrderAndShowsInit)
{
    manager().setUserPresetFolder (folder.folder());
    const auto& entries = manager().getEntries();
    ASSERT_EQ ((int)entries.size(), factoryCount());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ (entries[i].name, getFactoryPresets()[i].name);
        EXPECT_EQ (entries[i].bank, getFactoryPresets()[i].bank);
        EXPECT_TRUE (entries[i].isFactory);
        EXPECT_EQ (entries[i].file, juce::File());
    }
    EXPECT_EQ (manager().getCurrentIndex(), -1);
    EXPECT_EQ (manager().currentPresetName(), "Init");
    EXPECT_FALSE (processor.apvts.state.hasProperty ("preset_name"));
}

TEST_F (PresetManagerTest, ConstructingAndScanningWriteNothing)
{
    const auto defaultFolder = PresetManager::userPresetFolder();
    const bool defaultExisted = defaultFolder.exists();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // Counted recursively, so a file created deep below the home folder shows too.
    const int homeEntries = home.findChildFiles (juce::File::findFilesAndDirectories, true).size();

    {
        // The enclosing block destroys this processor before the counts are compared, so anything
        // written on destruction would be noticed as well.
        TalvexProcessor another;
        another.presetManager->setUserPresetFolder (folder.folder());
        another.presetManager->refreshUserPresets();
    }

    EXPECT_EQ (defaultFolder.exists(), defaultExisted);
    EXPECT_EQ (home.findChildFiles (juce::File::findFilesAndDirectories, true).size(), homeEntries);
    // Setting and scanning a folder that does not exist must not create it.
    EXPECT_FALSE (folder.folder().exists());
    EXPECT_EQ (folder.countEntries(), 0);
}

TEST_F (PresetManagerTest, DefaultFolderIsTalvexPresetsInDocuments)
{
    const auto expected = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                              .getChildFile ("Talvex")
                              .getChildFile ("Presets");
    EXPECT_EQ (PresetManager::userPresetFolder(), expected);
}

// Each case starts from a reset manager, brings it to some position, takes one step and checks
// where it lands.
TEST_F (PresetManagerTest, Stepping)
{
    struct Case
    {
        const char* what;
        std::vector<const char*> userPresets;
        std::function<void (PresetManagerTest&)> setUp;
        bool next;
        int expected; // negative: counted from the end of the list
    };
    // Loads an entry, then restores a state whose name no entry carries.
    const auto restoreUnknownName = [] (PresetManagerTest& t)
    {
        // Leaves the index at 2, so a step from that stale index would give 3 or 1 instead of the
        // expected first or last entry.
        t.manager().loadPreset (2);
        restore (t.processor, blockFromXml ("<TalvexState preset=\"Nowhere\"><PARAMS/></TalvexState>"));
    };
    // With 223 factory presets, -1 means index 222 when there are no user files and 223 when
    // "Mine" is added. In the last case "Init" and "Later" take 223 and 224; the fresh name
    // matches the first of them, so the step ends on 224.
    const Case cases[] = {
        { "fresh, next", {}, [] (PresetManagerTest&) {}, true, 0 },
        { "fresh, previous", {}, [] (PresetManagerTest&) {}, false, -1 },
        { "fresh, previous with user presets", { "Mine" }, [] (PresetManagerTest&) {}, false, -1 },
        { "last, next",
          { "Mine" },
          [] (PresetManagerTest& t) { t.manager().loadPreset ((int)t.manager().getEntries().size() - 1); },
          true,
          0 },
        { "first, previous", {}, [] (PresetManagerTest& t) { t.manager().loadPreset (0); }, false, -1 },
        { "first, next", {}, [] (PresetManagerTest& t) { t.manager().loadPreset (0); }, true, 1 },
        { "Init after a preset, next",
          {},
          [] (PresetManagerTest& t)
          {
              t.manager().loadPreset (3);
              t.manager().loadInit();
          },
          true,
          0 },
        { "restored unknown name, next", {}, restoreUnknownName, true, 0 },
        { "restored unknown name, previous", {}, restoreUnknownName, false, -1 },
        { "restored name of another entry steps from that entry",
          {},
          [] (PresetManagerTest& t)
          {
              // Index 0 and the restored name of entry 2 disagree. The name wins, so the step goes
              // to 3 and not to 1.
              t.manager().loadPreset (0);
              const auto name = t.manager().getEntries()[2].name;
              restore (t.processor,
                       blockFromXml ("<TalvexState preset=\"" + name + "\"><PARAMS/></TalvexState>"));
          },
          true,
          3 },
        { "a user preset named Init is where a fresh list starts",
          { "Init", "Later" },
          [] (PresetManagerTest&) {},
          true,
          -1 },
    };

    for (const auto& c : cases)
    {
        TalvexProcessor fresh;
        processor.apvts.replaceState (fresh.apvts.copyState());
        folder.folder().deleteRecursively();
        // Rescans the emptied folder, since deleting files does not take their entries out of the
        // list.
        addUserPresets ({});
        for (auto* name : c.userPresets)
            addUserPresets ({ name });
        manager().loadInit();
        // loadInit() stores "Init" under preset_name, a property that a new processor does not
        // have, so it is removed to match a fresh start.
        processor.apvts.state.removeProperty ("preset_name", nullptr);

        c.setUp (*this);
        if (c.next)
            manager().nextPreset();
        else
            manager().previousPreset();

        const int count = (int)manager().getEntries().size();
        const int expected = c.expected < 0 ? count + c.expected : c.expected;
        // Keeps the largest fixed target, index 3, inside the list.
        ASSERT_GT (count, 3) << c.what;
        EXPECT_EQ (manager().getCurrentIndex(), expected) << c.what;
        EXPECT_EQ (manager().currentPresetName(), manager().getEntries()[(size_t)expected].name) << c.what;
    }
}

// Tries each kind of bad entry in each position. A bad entry stays listed although it does not
// load: in the first case A, B and C are 223, 224 and 225, and the step from 223 must land on 225.
TEST_F (PresetManagerTest, SteppingPassesOverEntriesThatDoNotLoad)
{
    // What a user entry may turn out to be when stepped onto: gone since the scan, damaged, or
    // a text that would crash or hang the parser.
    struct Bad
    {
        juce::String what, content;
        bool deleted = false;
    };
    // The first kind is a well-formed file that gets deleted; the second breaks off before its
    // closing tags.
    std::vector<Bad> kinds = { { "deleted since the scan", presetFile ({}), true },
                               { "damaged", "<TalvexPreset><PARAMS>" } };
    for (const auto& h : hostileXmlTexts ("TalvexPreset"))
        kinds.push_back ({ h.what, h.text });

    const int f = factoryCount();
    struct Case
    {
        const char* what;
        std::vector<const char*> userPresets; // a leading "*" marks the entry that does not load
        int start;
        bool next;
        int expected;
    };
    const Case cases[] = {
        { "next between two good files", { "A", "*B", "C" }, f, true, f + 2 },
        { "previous between two good files", { "A", "*B", "C" }, f + 2, false, f },
        { "next from the last factory preset", { "*A", "B" }, f - 1, true, f + 1 },
        { "previous into the factory presets", { "*A", "B" }, f + 1, false, f - 1 },
        { "next wraps round to the first factory preset", { "A", "*B" }, f, true, 0 },
        { "previous wraps round past the last file", { "*A" }, 0, false, f - 1 },
    };

    for (const auto& kind : kinds)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << kind.what << ", " << c.what);
            folder.folder().deleteRecursively();
            std::vector<juce::File> deleteAfterScan;
            for (const juce::String name : c.userPresets)
            {
                const bool bad = name.startsWithChar ('*');
                const auto file =
                    folder.write (name.trimCharactersAtStart ("*") + ".talvexpreset",
                                  bad ? kind.content : presetFile ("<PARAM id=\"mix\" value=\"61\"/>"));
                if (bad && kind.deleted)
                    deleteAfterScan.push_back (file);
            }
            manager().setUserPresetFolder (folder.folder());
            // Deleted after the scan, so that the entry is in the list while its file is gone.
            for (const auto& file : deleteAfterScan)
                file.deleteFile();

            manager().loadPreset (c.start);
            // Fatal, since after a wrong start the result of the step would say nothing.
            ASSERT_EQ (manager().getCurrentIndex(), c.start);
            if (c.next)
                manager().nextPreset();
            else
                manager().previousPreset();

            EXPECT_EQ (manager().getCurrentIndex(), c.expected);
            EXPECT_EQ (manager().currentPresetName(), manager().getEntries()[(size_t)c.expected].name);
            // The good user files are known to set mix to 61; a factory target is checked by index
            // and name alone.
            if (c.expected >= f)
            {
                EXPECT_FLOAT_EQ (plainValue (processor, "mix"), 61.0f);
            }
        }
    }
}

// The first loop moves each parameter at least 0.4 from its default on the 0 to 1 scale: a default
// of 0.2 goes to 0.9, one of 0.5 to 0.1. A parameter that the load leaves out then stands out
// clearly.
TEST_F (PresetManagerTest, LoadingAFactoryPresetSetsEveryParameter)
{
    // Move everything away from its default first: a preset is complete.
    for (auto* p : PresetManager::getRangedParameters (processor.apvts))
        p->setValueNotifyingHost (p->getDefaultValue() < 0.5f ? 0.9f : 0.1f);

    const int index = factoryCount() - 1;
    manager().loadPreset (index);
    const auto& preset = getFactoryPresets()[(size_t)index];

    for (auto* id : params::ids)
    {
        float listed = 0.0f;
        auto* parameter = processor.apvts.getParameter (id);
        const auto& range = parameter->getNormalisableRange();
        // The condition runs before either branch, so listed is filled by the time it is read. It
        // is snapped because the parameter holds a legal value, which may differ slightly from the
        // listed one.
        const float expected = findFactoryValue (preset, id, listed) ? range.snapToLegalValue (listed)
                                                                     : defaultValue (processor, id);
        EXPECT_NEAR (plainValue (processor, id), expected, 1.0e-3f * (range.end - range.start)) << id;
    }
    EXPECT_EQ (manager().getCurrentIndex(), index);
    EXPECT_EQ (manager().currentPresetName(), preset.name);
    EXPECT_EQ (processor.apvts.state.getProperty ("preset_name").toString(), preset.name);
}

TEST_F (PresetManagerTest, OutOfRangeIndexChangesNothing)
{
    manager().loadPreset (0);
    // 77 differs from the 22 that preset 0 lists for mix, so a hidden reload of the current preset
    // would be noticed.
    setPlainValue (processor, "mix", 77.0f);
    // One below the list, one just past its end, and one far beyond it.
    for (int index : { -1, (int)manager().getEntries().size(), 100000 })
    {
        manager().loadPreset (index);
        EXPECT_FLOAT_EQ (plainValue (processor, "mix"), 77.0f) << index;
        EXPECT_EQ (manager().getCurrentIndex(), 0) << index;
        EXPECT_EQ (manager().currentPresetName(), getFactoryPresets()[0].name) << index;
    }
}

TEST_F (PresetManagerTest, SecondLoadOfTheSamePresetSendsNothing)
{
    HostListener host;
    processor.addListener (&host);

    manager().loadPreset (1);
    EXPECT_GT (host.changes, 0);
    EXPECT_EQ (host.changes, host.gestures) << "each change is one gesture";

    // The first load has brought the parameters to their targets, so the second has nothing to
    // send. The stored name is changed on purpose: the load must put it right even when no value
    // changes.
    host.changes = host.gestures = 0;
    processor.apvts.state.setProperty ("preset_name", "Other", nullptr);
    manager().loadPreset (1);
    EXPECT_EQ (host.changes, 0);
    EXPECT_EQ (host.gestures, 0);
    EXPECT_EQ (manager().getCurrentIndex(), 1);
    EXPECT_EQ (manager().currentPresetName(), getFactoryPresets()[1].name);

    // The listener is a local and goes away before the fixture's processor, so it has to be taken
    // off here.
    processor.removeListener (&host);
}

// Loading a preset and then moving every parameter to 0.8 gives the index, the name and the values
// something to be reset from.
TEST_F (PresetManagerTest, InitResetsEverything)
{
    manager().loadPreset (2);
    for (auto* p : PresetManager::getRangedParameters (processor.apvts))
        p->setValueNotifyingHost (0.8f);

    manager().loadInit();

    for (auto* id : params::ids)
        EXPECT_FLOAT_EQ (plainValue (processor, id), defaultValue (processor, id)) << id;
    EXPECT_EQ (manager().getCurrentIndex(), -1);
    EXPECT_EQ (manager().currentPresetName(), "Init");
    EXPECT_EQ (processor.apvts.state.getProperty ("preset_name").toString(), "Init");
}

TEST_F (PresetManagerTest, BankNamesGainUserOnceAUserFileExists)
{
    // Collects each bank at its first appearance in the table, the order that bankNames() must
    // follow.
    juce::StringArray factoryBanks;
    for (const auto& preset : getFactoryPresets())
        factoryBanks.addIfNotAlreadyThere (preset.bank);

    manager().setUserPresetFolder (folder.folder());
    EXPECT_EQ (manager().bankNames(), factoryBanks);

    addUserPresets ({ "One", "Two" });
    auto expected = factoryBanks;
    // Two files still add the bank just once, at the end.
    expected.add ("User");
    EXPECT_EQ (manager().bankNames(), expected);
}

TEST_F (PresetManagerTest, UserPresetNamedLikeAFactoryPreset)
{
    const juce::String name = getFactoryPresets()[0].name;
    addUserPresets ({ getFactoryPresets()[0].name });
    const int userIndex = factoryCount();
    ASSERT_EQ (manager().getEntries()[(size_t)userIndex].name, name);

    // Stepping starts from the entry loaded, not from the first of that name.
    manager().loadPreset (userIndex);
    // indexOf() keeps the given index if its entry has that name, and otherwise takes the first
    // match, which is 0 here.
    EXPECT_EQ (manager().indexOf (userIndex, name), userIndex);
    EXPECT_EQ (manager().indexOf (-1, name), 0);
    // From 223 this gives 222. Starting from the first "Room" at 0 would wrap round to 223, the
    // user file itself.
    manager().previousPreset();
    EXPECT_EQ (manager().getCurrentIndex(), userIndex - 1);

    EXPECT_EQ (manager().indexOf (0, "no such preset"), -1);
}

TEST_F (PresetManagerTest, UserFileDeletedAfterTheScanChangesNothing)
{
    addUserPresets ({ "Gone" });
    manager().loadPreset (0);
    setPlainValue (processor, "mix", 12.0f);

    // User entries come last, so back() is the one for "Gone" and factoryCount() is its index.
    manager().getEntries().back().file.deleteFile();
    manager().loadPreset (factoryCount());

    // A failed load keeps the edited mix as well as the index and name of the preset loaded
    // before.
    EXPECT_FLOAT_EQ (plainValue (processor, "mix"), 12.0f);
    EXPECT_EQ (manager().getCurrentIndex(), 0);
    EXPECT_EQ (manager().currentPresetName(), getFactoryPresets()[0].name);
}

TEST_F (PresetManagerTest, ValuesAreClampedAndSnapped)
{
    // Values outside the range go to its nearest end, so 500 becomes 100 and -3 becomes 0. Values
    // between two choices go to the nearer one, so 1.6 becomes 2 and 1.4 becomes 1.
    folder.write ("Extreme.talvexpreset",
                  presetFile ("<PARAM id=\"mix\" value=\"500\"/><PARAM id=\"width\" value=\"-3\"/>"
                              "<PARAM id=\"routing\" value=\"1.6\"/><PARAM id=\"rev_mode\" value=\"1.4\"/>"));
    manager().setUserPresetFolder (folder.folder());
    manager().loadPreset (factoryCount());

    EXPECT_FLOAT_EQ (plainValue (processor, "mix"), 100.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "width"), 0.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "routing"), 2.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "rev_mode"), 1.0f);
}
