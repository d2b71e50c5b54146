#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Loads the built Talvex.vst3 through JUCE's own VST3 hosting, as a DAW would.
namespace talvex::test
{
inline juce::File builtBundle()
{
    // .../Talvex.vst3/Contents/x86_64-linux/Talvex.so
    return juce::File (TALVEX_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

inline std::unique_ptr<juce::AudioPluginInstance> loadBuiltPlugin (juce::PluginDescription& description,
                                                                   double sampleRate = 48000.0, int blockSize = 512)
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
} // namespace talvex::test
