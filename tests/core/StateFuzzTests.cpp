/*
 * Feeds 4000 damaged, random or unusual state blocks to one long-lived processor and checks after
 * each that every parameter is sane and present exactly once. The resulting state is then saved
 * and loaded into a second processor, which has to save the same bytes. Both processors carry
 * their state from case to case, so a refused block leaves the result of earlier ones in place.
 */
#include "core/Parameters.h"
#include "core/TalvexProcessor.h"
#include "core/TalvexProcessorImpl.h"
#include "presets/PresetManager.h"
#include "tests/support/Fuzz.h"
#include "tests/support/StateHelpers.h"

#include <gtest/gtest.h>

using namespace talvex::test;

namespace
{
// Exactly one "PARAM" per parameter in the live tree.
bool treeHoldsEachParameterOnce (TalvexProcessor& processor)
{
    for (auto* id : talvex::params::ids)
    {
        int found = 0;
        for (const auto& child : processor.apvts.state)
            if (child.hasType ("PARAM") && child.getProperty ("id").toString() == id)
                ++found;
        if (found != 1)
            return false;
    }
    return true;
}
} // namespace

TEST (StateFuzz, DamagedBlocksLeaveEveryParameterFiniteAndInRange)
{
    TalvexProcessor processor, reloaded;
    processor.presetManager->loadPreset (0);
    const auto valid = stateOf (processor);
    // The fixed seed gives the same blocks on each run, so a reported case number can be
    // reproduced.
    juce::Random random (0x7a1e);

    for (int i = 0; i < 4000; ++i)
    {
        juce::MemoryBlock block;
        switch (i % 4)
        {
            case 0:
                block = mutateBytes (random, valid);
                break;
            case 1:
                block = blockFromXml (randomXml (random, random.nextBool() ? "TalvexState" : "PARAMS"));
                break;
            case 2:
                block = mutateBytes (random, blockFromXml (randomXml (random, "TalvexState")));
                break;
            default:
                // nextInt (200) gives 0 to 199, so an empty block can occur too.
                block.setSize ((size_t)random.nextInt (200));
                random.fillBitsRandomly (block.getData(), block.getSize());
                break;
        }

        // A multiple of 40 is also a multiple of 4, so these 100 blocks all come from case 0.
        if (i % 40 == 0)
        {
            runOnWorkerThread ([&] { restore (processor, block); });
            ASSERT_TRUE (allParametersSane (processor)) << "off-thread, case " << i;
            // Off the message thread only the values change at once; the tree check below needs
            // the waiting tree in place.
            processor.getImpl().handleUpdateNowIfNeeded();
        }
        else
        {
            restore (processor, block);
        }

        ASSERT_TRUE (allParametersSane (processor)) << "case " << i;
        ASSERT_TRUE (treeHoldsEachParameterOnce (processor)) << "case " << i;
        const auto saved = stateOf (processor);
        ASSERT_NE (xmlFromBlock (saved), nullptr) << "case " << i;

        // What is saved after a load is what was used: loaded again, it saves the same bytes.
        restore (reloaded, saved);
        ASSERT_EQ (stateOf (reloaded), saved) << "case " << i;
    }
}
