/*
 * Saves one valid preset, then overwrites its file 2000 times with mutated or random content and
 * loads it each time, requiring every parameter to stay finite and in range. Whether a given load
 * succeeds is not checked.
 */
#include "presets/PresetManager.h"

#include "core/TalvexProcessor.h"
#include "tests/support/Fuzz.h"
#include "tests/support/ScopedPresetFolder.h"
#include "tests/support/StateHelpers.h"

#include <gtest/gtest.h>

using namespace talvex::test;

TEST (PresetFileFuzz, DamagedFilesLeaveEveryParameterFiniteAndInRange)
{
    ScopedPresetFolder folder;
    TalvexProcessor processor;
    auto& manager = *processor.presetManager;
    manager.setUserPresetFolder (folder.folder());
    ASSERT_TRUE (manager.saveUserPreset ("Fuzz"));

    const auto file = folder.folder().getChildFile ("Fuzz.talvexpreset");
    juce::MemoryBlock valid;
    ASSERT_TRUE (file.loadFileAsData (valid));
    const int index = manager.getCurrentIndex();
    // The fixed seed makes each run produce the same sequence, so a failing case number can be
    // repeated.
    juce::Random random (0x9e57);

    for (int i = 0; i < 2000; ++i)
    {
        juce::MemoryBlock content;
        switch (i % 3)
        {
            case 0:
                content = mutateBytes (random, valid);
                break;
            case 1:
            {
                const auto text =
                    randomXml (random, random.nextInt (4) == 0 ? "talvexpreset" : "TalvexPreset");
                content.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
                break;
            }
            default:
            {
                const auto text = randomXml (random, "TalvexPreset");
                content =
                    mutateBytes (random, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
                break;
            }
        }

        // The file is replaced under its old name, so the entry made by the save stays valid and
        // no rescan is needed.
        ASSERT_TRUE (file.replaceWithData (content.getData(), content.getSize()));
        manager.loadPreset (index);
        ASSERT_TRUE (allParametersSane (processor)) << "case " << i;
    }
}
