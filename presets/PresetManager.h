#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace talvex
{
/** Factory and user presets of one processor. Message thread only. */
class PresetManager
{
public:
    explicit PresetManager (juce::AudioProcessorValueTreeState& state);

private:
    juce::AudioProcessorValueTreeState& apvts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};
} // namespace talvex
