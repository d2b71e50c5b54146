#pragma once

#include "core/TalvexProcessor.h"

#include <memory>

namespace talvex::test
{
/** A processor that has been through prepareToPlay. */
std::unique_ptr<TalvexProcessor> makePreparedProcessor (double sampleRate = 48000.0, int blockSize = 512);

/** Sets a parameter from its plain value, as a host would. */
void setPlainValue (TalvexProcessor& processor, const char* parameterID, float plainValue);

/** Runs buffer through processBlock in blocks of at most blockSize samples. */
void processInBlocks (TalvexProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize);

/** A stereo buffer of a sine at the given frequency and linear amplitude. */
juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double sampleRate, double frequencyHz,
                                   float amplitude);

bool allFinite (const juce::AudioBuffer<float>& buffer);
} // namespace talvex::test
