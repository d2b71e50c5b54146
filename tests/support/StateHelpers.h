#pragma once

#include "core/TalvexProcessor.h"

#include <functional>
#include <memory>

namespace talvex::test
{
/** A state block, framed as the wrappers hand it over, around the given XML text. */
juce::MemoryBlock blockFromXml (const juce::String& xmlText);

/** A state block framed as copyXmlToBinary frames one, around text that is never parsed here
    (it may be hostile). */
juce::MemoryBlock blockFromText (const juce::String& text);

/** The XML inside a state block, or null. */
std::unique_ptr<juce::XmlElement> xmlFromBlock (const juce::MemoryBlock& block);

/** The processor's state block. */
juce::MemoryBlock stateOf (TalvexProcessor& processor);

void restore (TalvexProcessor& processor, const juce::MemoryBlock& block);

/** Plain (unnormalised) value and default of a parameter. */
float plainValue (TalvexProcessor& processor, const char* parameterID);
float defaultValue (TalvexProcessor& processor, const char* parameterID);

/** True when every parameter is finite and inside its range. */
bool allParametersSane (TalvexProcessor& processor);

/** Runs fn on a thread that is not the message thread and waits for it. */
void runOnWorkerThread (std::function<void()> fn);
} // namespace talvex::test
