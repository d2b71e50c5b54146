#include "tests/host/HostedPlugin.h"
#include "tests/support/HostileXml.h"
#include "tests/support/StateHelpers.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>

// Hostile component states handed to the built plug-in through JUCE's VST3 hosting, as a damaged
// or hand-made project file would hand them over.
namespace
{
using namespace talvex::test;

// The VST3 wrapper's trailer behind the effect's own block: a 64-bit zero, the wrapper's private
// data, its size as 64 bits and this marker.
constexpr size_t markerBytes = 15;                                      // "JUCEPrivateData"
constexpr size_t sizeFieldOffset = markerBytes + sizeof (juce::uint64); // from the end

juce::uint64 trailerSizeField (const juce::MemoryBlock& component)
{
    juce::uint64 size = 0;
    std::memcpy (&size,
                 static_cast<const char*> (component.getData()) + component.getSize() - sizeFieldOffset,
                 sizeof (size));
    return juce::ByteOrder::swapIfBigEndian (size);
}

/** effectBlock followed by the genuine trailer of component. */
juce::MemoryBlock withEffectBlock (const juce::MemoryBlock& component, const juce::MemoryBlock& effectBlock)
{
    const auto trailerBytes = (size_t)trailerSizeField (component) + sizeFieldOffset + sizeof (juce::uint64);
    auto result = effectBlock;
    result.append (static_cast<const char*> (component.getData()) + component.getSize() - trailerBytes,
                   trailerBytes);
    return result;
}

juce::MemoryBlock hostStateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}

/** Runs a block and saves the state: the instance still works. */
void expectAlive (juce::AudioPluginInstance& plugin)
{
    plugin.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
    EXPECT_GT (hostStateOf (plugin).getSize(), 0u);
}
} // namespace

TEST (HostileState, XmlThatWouldCrashTheParserChangesNothing)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto hostState = hostStateOf (*plugin);
    const auto component = componentStateIn (hostState);
    ASSERT_GT (component.getSize(), sizeFieldOffset);

    for (const auto& c : hostileXmlTexts ("TalvexState"))
    {
        SCOPED_TRACE (c.what);
        const auto hostile =
            withComponentState (hostState, withEffectBlock (component, blockFromText (c.text)));
        plugin->setStateInformation (hostile.getData(), (int)hostile.getSize());
        for (auto* parameter : plugin->getParameters())
            EXPECT_EQ (parameter->getValue(), parameter->getDefaultValue()) << parameter->getName (100);
    }
    expectAlive (*plugin);
}
