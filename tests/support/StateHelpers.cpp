/*
 * Turns processor state into blocks and back and compares parameter values, so that tests can
 * check what survives a save and a load. A block starts as XML or raw text, goes in through
 * restore and comes out through stateOf; xmlFromBlock opens it again. The value helpers treat the
 * first numParameters parameters of an instance as the effect's own, in the order of params::ids.
 */
#include "tests/support/StateHelpers.h"

#include "core/Parameters.h"
#include "tests/host/HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace talvex::test
{
// Text that does not parse gives an empty block, not a failure, so a typo in a test's XML shows up
// only in what the block does later.
juce::MemoryBlock blockFromXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    if (auto xml = juce::parseXML (xmlText))
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

juce::MemoryBlock blockFromText (const juce::String& text)
{
    // The inner scope ends the stream before the block is returned: its destructor trims the block
    // to the bytes written. The text "ab" gives 4 + 4 + 2 + 1 = 11 bytes, and the length field
    // says 2, without the closing zero.
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356); // copyXmlToBinary's magic number
        out.writeInt ((int)text.getNumBytesAsUTF8());
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
    }
    return block;
}

std::unique_ptr<juce::XmlElement> xmlFromBlock (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int)block.getSize());
}

std::unique_ptr<juce::XmlElement> effectStateIn (const juce::MemoryBlock& hostState)
{
    return xmlFromBlock (componentStateIn (hostState));
}

juce::MemoryBlock stateOf (TalvexProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restore (TalvexProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int)block.getSize());
}

float plainValue (TalvexProcessor& processor, const char* parameterID)
{
    return processor.apvts.getRawParameterValue (parameterID)->load();
}

// JUCE keeps the default normalised, so it goes through the parameter's range to be comparable
// with plainValue. The ID must exist, as the pointer is used unchecked.
float defaultValue (TalvexProcessor& processor, const char* parameterID)
{
    auto* parameter = processor.apvts.getParameter (parameterID);
    return parameter->convertFrom0to1 (parameter->getDefaultValue());
}

bool allParametersSane (TalvexProcessor& processor)
{
    for (auto* p : processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (parameter == nullptr)
            continue;
        const float normalised = parameter->getValue();
        const float plain = processor.apvts.getRawParameterValue (parameter->paramID)->load();
        const auto& range = parameter->getNormalisableRange();
        // The finite checks are needed beside the limits: NaN compares false with both ends of a
        // range and would pass.
        if (!std::isfinite (normalised) || normalised < 0.0f || normalised > 1.0f || !std::isfinite (plain) ||
            plain < range.start || plain > range.end)
            return false;
    }
    return true;
}

std::vector<float> normalisedValues (juce::AudioProcessor& instance)
{
    std::vector<float> values;
    for (int i = 0; i < talvex::params::numParameters; ++i)
        values.push_back (instance.getParameters()[i]->getValue());
    return values;
}

// Takes the values by position, so there may be fewer of them than the instance has parameters but
// not more.
void setNormalisedValues (juce::AudioProcessor& instance, const std::vector<float>& values)
{
    for (size_t i = 0; i < values.size(); ++i)
        instance.getParameters()[(int)i]->setValueNotifyingHost (values[i]);
}

std::vector<float> randomNormalisedValues (juce::Random& random)
{
    std::vector<float> values;
    for (int i = 0; i < talvex::params::numParameters; ++i)
        values.push_back (random.nextFloat());
    return values;
}

std::vector<juce::MemoryBlock>
saveAndReload (juce::AudioProcessor& source,
               const std::function<std::unique_ptr<juce::AudioProcessor>()>& makeInstance, int reloads,
               std::unique_ptr<juce::AudioProcessor>& last)
{
    // With reloads = 3 this ends as four blocks; with 0 it holds the first save alone and last
    // stays as it was.
    std::vector<juce::MemoryBlock> blocks (1);
    source.getStateInformation (blocks.back());
    for (int i = 0; i < reloads; ++i)
    {
        // The new instance is made before the assignment destroys the one before it, so two exist
        // for a moment.
        last = makeInstance();
        last->setStateInformation (blocks.back().getData(), (int)blocks.back().getSize());
        blocks.emplace_back();
        last->getStateInformation (blocks.back());
    }
    return blocks;
}

void expectAllBlocksEqual (const std::vector<juce::MemoryBlock>& blocks)
{
    // Each block is held against the first, not its neighbour, so slow drift over many reloads
    // counts too. Fewer than two blocks pass.
    for (size_t i = 1; i < blocks.size(); ++i)
    {
        if (blocks[i] == blocks[0])
            continue;
        // A host's record shows the effect's own block inside it.
        auto text = [] (const juce::MemoryBlock& block)
        {
            auto xml = xmlFromBlock (block);
            if (xml != nullptr && xml->hasTagName ("VST3PluginState"))
                xml = effectStateIn (block);
            return xml != nullptr ? xml->toString() : juce::String ("(no XML)");
        };
        ADD_FAILURE() << "save " << i << " differs from the first.\nFirst:\n"
                      << text (blocks[0]) << "\nSave " << i << ":\n"
                      << text (blocks[i]);
        return;
    }
}

void expectSameValues (juce::AudioProcessor& original, juce::AudioProcessor& loaded)
{
    // Our own ranges turn the normalised values of either kind of instance into plain ones.
    TalvexProcessor reference;
    const auto before = normalisedValues (original);
    const auto after = normalisedValues (loaded);
    for (int i = 0; i < talvex::params::numParameters; ++i)
    {
        auto* parameter = reference.apvts.getParameter (talvex::params::ids[i]);
        const float set = parameter->convertFrom0to1 (before[(size_t)i]);
        const float kept = parameter->convertFrom0to1 (after[(size_t)i]);
        // The margin is relative, 0.2 for a value of 2000; the small constant leaves room when the
        // value is 0.
        EXPECT_NEAR (kept, set, std::abs (set) * 1.0e-4f + 1.0e-9f) << talvex::params::ids[i];
    }
}

// The caller blocks in join, so fn must not wait for work that the calling thread has to do.
void runOnWorkerThread (std::function<void()> fn)
{
    std::thread worker (std::move (fn));
    worker.join();
}
} // namespace talvex::test
