#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The SDK's own headers; JUCE builds them with these warnings off too.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor")
#include <pluginterfaces/vst/ivstcomponent.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

// Loads the built Talvex.vst3 through JUCE's own VST3 hosting, as a DAW would.
namespace talvex::test
{
inline juce::File builtBundle()
{
    // .../Talvex.vst3/Contents/x86_64-linux/Talvex.so
    return juce::File (TALVEX_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

inline std::unique_ptr<juce::AudioPluginInstance>
loadBuiltPlugin (juce::PluginDescription& description, double sampleRate = 48000.0, int blockSize = 512)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, builtBundle().getFullPathName());
    if (types.size() != 1)
        return nullptr;
    description = *types[0];
    juce::String error;
    return format.createInstanceFromDescription (description, sampleRate, blockSize, error);
}

inline std::unique_ptr<juce::AudioPluginInstance> loadBuiltPlugin()
{
    juce::PluginDescription description;
    return loadBuiltPlugin (description);
}

/** The VST3 component behind a hosted instance, for driving the SDK's interfaces directly; null
    when there is none. The instance keeps its reference. */
inline Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& plugin)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    plugin.getExtensions (visitor);
    return visitor.component;
}

/** The component part of a hosted instance's state, as JUCE's host keeps it: the bytes it hands
    to the plug-in's IComponent::setState, that is the effect's own block followed by the VST3
    wrapper's trailer. Empty when there is none. */
inline juce::MemoryBlock componentStateIn (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock block;
    if (const auto host =
            juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int)hostState.getSize()))
        if (const auto* component = host->getChildByName ("IComponent"))
            if (!block.fromBase64Encoding (component->getAllSubText().trim()))
                block.reset();
    return block;
}

/** hostState with its component part replaced, for handing the plug-in any bytes at all. */
inline juce::MemoryBlock withComponentState (const juce::MemoryBlock& hostState,
                                             const juce::MemoryBlock& component)
{
    juce::MemoryBlock result;
    if (const auto host =
            juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int)hostState.getSize()))
    {
        if (auto* element = host->getChildByName ("IComponent"))
        {
            element->deleteAllTextElements();
            element->addTextElement (component.toBase64Encoding());
            juce::AudioProcessor::copyXmlToBinary (*host, result);
        }
    }
    return result;
}
} // namespace talvex::test
