/*
 * Drives a processor without a host: prepares it, sets parameters, feeds it audio in blocks and
 * checks the output. Processing works in place, so the caller's buffer holds the result
 * afterwards.
 */
#include "tests/support/ProcessorHelpers.h"

#include <cmath>

namespace talvex::test
{
std::unique_ptr<TalvexProcessor> makePreparedProcessor (double sampleRate, int blockSize)
{
    auto processor = std::make_unique<TalvexProcessor>();
    // prepareToPlay does not store these itself; without this call getSampleRate and getBlockSize
    // would not report them.
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}

void setPlainValue (TalvexProcessor& processor, const char* parameterID, float plainValue)
{
    auto* parameter = processor.apvts.getParameter (parameterID);
    jassert (parameter != nullptr);
    // The host side speaks in normalised values: 50 for "mix" is passed on as 0.5.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

void processInBlocks (TalvexProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        // The last block may be shorter: 1000 samples in blocks of 512 run as 512 and 488.
        // blockSize must be positive, or start would never advance.
        const int count = std::min (blockSize, buffer.getNumSamples() - start);
        // Refers to the caller's samples from start on, without copying them.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                       count);
        processor.processBlock (view, midi);
    }
}

juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double sampleRate, double frequencyHz,
                                   float amplitude)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        // The phase comes from the sample index in double precision, so no rounding error builds
        // up over long buffers.
        const auto v =
            amplitude * (float)std::sin (juce::MathConstants<double>::twoPi * frequencyHz * i / sampleRate);
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.setSample (ch, i, v);
    }
    return buffer;
}

// Rejects NaN and both infinities; an empty buffer passes.
bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}
} // namespace talvex::test
