/*
 * Drives the built plug-in through JUCE's VST3 hosting to check that its state survives saving and
 * loading. Each test loads new instances, hands a state over with setStateInformation and then
 * compares what the host reads from the parameters, what the plug-in saves again, or both. The
 * states come from a changed instance, from repeated saves and reloads, and from a file saved by
 * an earlier build. Host states wrap the component's bytes in XML, so the tests unwrap them before
 * looking at the effect's own block.
 */
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include "core/Parameters.h"
#include "tests/host/HostedPlugin.h"
#include "tests/support/StateHelpers.h"

namespace
{
using talvex::test::effectStateIn;
using talvex::test::loadBuiltPlugin;

// Compares display names, cut at 100 characters, and returns the first match, or null when no name
// matches. The plug-in keeps ownership, so the pointer is good only while the instance lives.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

} // namespace

TEST (HostedState, RoundTripsThroughTheBuiltPlugin)
{
    auto source = loadBuiltPlugin();
    auto target = loadBuiltPlugin();
    ASSERT_NE (source, nullptr);
    ASSERT_NE (target, nullptr);

    struct Change
    {
        const char* name;
        float normalised;
    };
    const Change changes[] = {
        { "Mix", 0.8f }, { "Reverb Mode", 0.25f }, { "Delay Time", 0.6f }, { "Delay On", 1.0f }
    };
    for (const auto& change : changes)
    {
        auto* parameter = findParameter (*source, change.name);
        ASSERT_NE (parameter, nullptr) << change.name;
        parameter->setValueNotifyingHost (change.normalised);
    }

    juce::MemoryBlock saved;
    source->getStateInformation (saved);
    const auto inner = effectStateIn (saved);
    ASSERT_NE (inner, nullptr);
    EXPECT_EQ (inner->getTagName(), "TalvexState");
    EXPECT_EQ (inner->getStringAttribute ("preset"), "Init");
    ASSERT_NE (inner->getChildByName ("PARAMS"), nullptr);
    // The effect's own parameters only: the hosted instance lists one more, the wrapper's Bypass,
    // which is kept in the trailer behind this block.
    EXPECT_EQ (inner->getChildByName ("PARAMS")->getNumChildElements(), 31);

    target->setStateInformation (saved.getData(), (int)saved.getSize());

    const auto& sourceParameters = source->getParameters();
    const auto& targetParameters = target->getParameters();
    // The loop indexes both lists by i, so unequal sizes must end the test here.
    ASSERT_EQ (sourceParameters.size(), targetParameters.size());
    for (int i = 0; i < sourceParameters.size(); ++i)
        EXPECT_NEAR (targetParameters[i]->getValue(), sourceParameters[i]->getValue(), 1.0e-4f)
            << sourceParameters[i]->getName (100);
    // The loop above would also pass if both instances had stayed at their defaults; this pins one
    // value to what was set.
    EXPECT_NEAR (findParameter (*target, "Mix")->getValue(), 0.8f, 1.0e-4f);

    // And the target saves what it was given.
    juce::MemoryBlock again;
    target->getStateInformation (again);
    const auto innerAgain = effectStateIn (again);
    ASSERT_NE (innerAgain, nullptr);
    EXPECT_EQ (innerAgain->getStringAttribute ("preset"), "Init");
}

TEST (HostedState, SavingARestoredBlockGivesTheSameBytesEveryTime)
{
    using namespace talvex::test;
    // The fixed seed gives the same values on every run, and the two calls below draw different
    // ones in turn.
    juce::Random random (14);
    for (const auto& values :
         { std::vector<float>(), randomNormalisedValues (random), randomNormalisedValues (random) })
    {
        SCOPED_TRACE (values.empty() ? "defaults" : "random values");
        auto source = loadBuiltPlugin();
        ASSERT_NE (source, nullptr);
        setNormalisedValues (*source, values);

        std::unique_ptr<juce::AudioProcessor> last;
        const auto blocks = saveAndReload (
            *source, [] { return std::unique_ptr<juce::AudioProcessor> (loadBuiltPlugin()); }, 100, last);
        expectAllBlocksEqual (blocks);
        expectSameValues (*source, *last);
    }
}

TEST (HostedState, LoadsEveryValueOfAStateSavedByAnEarlierBuild)
{
    // Saved by version 1.0.3 before its factory had the compatibility class, with every parameter
    // off its default and Bypass on: what a host hands back from a project of that time.
    const auto file =
        juce::File (TALVEX_SOURCE_DIR).getChildFile ("tests/host/saved/component-state-1.0.3.bin");
    juce::MemoryBlock saved;
    ASSERT_TRUE (file.loadFileAsData (saved));
    const auto savedXml = talvex::test::xmlFromBlock (saved);
    ASSERT_NE (savedXml, nullptr);
    const auto* savedParams = savedXml->getChildByName ("PARAMS");
    ASSERT_NE (savedParams, nullptr);

    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);
    // The file holds only the component's bytes, so a new instance's host state lends the XML
    // around them.
    const auto project = talvex::test::withComponentState (hostState, saved);
    plugin->setStateInformation (project.getData(), (int)project.getSize());

    // The host sees every saved value, and the plug-in saves the same bytes again.
    TalvexProcessor reference;
    const auto& parameters = plugin->getParameters();
    // One more for the wrapper's Bypass, which comes last; the loop relies on the others standing
    // in the order of ids.
    ASSERT_EQ (parameters.size(), talvex::params::numParameters + 1);
    for (int i = 0; i < talvex::params::numParameters; ++i)
    {
        const auto* id = talvex::params::ids[i];
        const auto* entry = savedParams->getChildByAttribute ("id", id);
        ASSERT_NE (entry, nullptr) << id;
        const auto expected = (float)entry->getDoubleAttribute ("value");
        // The file holds plain values while the host sees 0 to 1, so a local processor's range
        // converts them back.
        const auto loaded = reference.apvts.getParameter (id)->convertFrom0to1 (parameters[i]->getValue());
        // The tolerance grows with the value, and the constant part keeps it above zero: 2000 may
        // be off by about 0.2, 0 by 0.000001.
        EXPECT_NEAR (loaded, expected, std::abs (expected) * 1.0e-4f + 1.0e-6f) << id;
    }
    EXPECT_EQ (parameters[talvex::params::numParameters]->getName (100), "Bypass");
    EXPECT_EQ (parameters[talvex::params::numParameters]->getValue(), 1.0f);

    juce::MemoryBlock again;
    plugin->getStateInformation (again);
    // Compares the trailer too, and so the Bypass, but not the host's XML.
    EXPECT_TRUE (talvex::test::componentStateIn (again) == saved);
}
