#pragma once

#include "core/TalvexProcessor.h"

#include <functional>
#include <memory>
#include <vector>

namespace talvex::test
{
/** A state block, framed as the wrappers hand it over, around the given XML text. */
juce::MemoryBlock blockFromXml (const juce::String& xmlText);

/** A state block framed as copyXmlToBinary frames one, around text that is never parsed here
    (it may be hostile). */
juce::MemoryBlock blockFromText (const juce::String& text);

/** The XML inside a state block, or null. */
std::unique_ptr<juce::XmlElement> xmlFromBlock (const juce::MemoryBlock& block);

/** The effect's own block inside a VST3 host's record of the component state, or null. */
std::unique_ptr<juce::XmlElement> effectStateIn (const juce::MemoryBlock& hostState);

/** The processor's state block. */
juce::MemoryBlock stateOf (TalvexProcessor& processor);

void restore (TalvexProcessor& processor, const juce::MemoryBlock& block);

/** Plain (unnormalised) value and default of a parameter. */
float plainValue (TalvexProcessor& processor, const char* parameterID);
float defaultValue (TalvexProcessor& processor, const char* parameterID);

/** True when every parameter is finite and inside its range. */
bool allParametersSane (TalvexProcessor& processor);

/** The normalised values of the effect's own parameters (the first ones of any instance, ours or
    hosted), and the same set as a host sets them. */
std::vector<float> normalisedValues (juce::AudioProcessor& instance);
void setNormalisedValues (juce::AudioProcessor& instance, const std::vector<float>& values);

/** A random normalised value for each of the effect's parameters (deterministic for a seed). */
std::vector<float> randomNormalisedValues (juce::Random& random);

/** Saves source, then reloads times loads the newest block into a new instance and saves that,
    as a new session opening the project does. Returns every block, the first save first; the
    newest instance is left in last. */
std::vector<juce::MemoryBlock>
saveAndReload (juce::AudioProcessor& source,
               const std::function<std::unique_ptr<juce::AudioProcessor>()>& makeInstance, int reloads,
               std::unique_ptr<juce::AudioProcessor>& last);

/** Every block the same bytes as the first; the first differing one is shown as XML. */
void expectAllBlocksEqual (const std::vector<juce::MemoryBlock>& blocks);

/** The effect's parameters of loaded hold the plain values of original to within 1e-4 of the
    value: at most one step of any value text, mostly far less. */
void expectSameValues (juce::AudioProcessor& original, juce::AudioProcessor& loaded);

/** Runs fn on a thread that is not the message thread and waits for it. */
void runOnWorkerThread (std::function<void()> fn);
} // namespace talvex::test
