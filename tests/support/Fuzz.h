#pragma once

#include <juce_core/juce_core.h>

namespace talvex::test
{
/** A damaged copy of data: cut short, bits flipped, bytes overwritten or spliced, chosen at
    random (deterministic for a seeded juce::Random). */
juce::MemoryBlock mutateBytes (juce::Random& random, const juce::MemoryBlock& data);

/** Random XML text around a root of the given tag, built from the names and values that the
    state and preset readers look at, mixed with nonsense. */
juce::String randomXml (juce::Random& random, const juce::String& rootTag);
} // namespace talvex::test
