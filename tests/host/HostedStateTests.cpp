#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include "tests/host/HostedPlugin.h"

namespace
{
using talvex::test::loadBuiltPlugin;

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

// The effect's own block inside the host's record of the component state.
std::unique_ptr<juce::XmlElement> effectStateIn (const juce::MemoryBlock& hostState)
{
    const auto block = talvex::test::componentStateIn (hostState);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int)block.getSize());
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
    EXPECT_EQ (inner->getChildByName ("PARAMS")->getNumChildElements(), 31);

    target->setStateInformation (saved.getData(), (int)saved.getSize());

    const auto& sourceParameters = source->getParameters();
    const auto& targetParameters = target->getParameters();
    ASSERT_EQ (sourceParameters.size(), targetParameters.size());
    for (int i = 0; i < sourceParameters.size(); ++i)
        EXPECT_NEAR (targetParameters[i]->getValue(), sourceParameters[i]->getValue(), 1.0e-4f)
            << sourceParameters[i]->getName (100);
    EXPECT_NEAR (findParameter (*target, "Mix")->getValue(), 0.8f, 1.0e-4f);

    // And the target saves what it was given.
    juce::MemoryBlock again;
    target->getStateInformation (again);
    const auto innerAgain = effectStateIn (again);
    ASSERT_NE (innerAgain, nullptr);
    EXPECT_EQ (innerAgain->getStringAttribute ("preset"), "Init");
}
