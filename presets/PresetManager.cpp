#include "presets/PresetManager.h"

namespace talvex
{
PresetManager::PresetManager (juce::AudioProcessorValueTreeState& state) : apvts (state) {}
} // namespace talvex
