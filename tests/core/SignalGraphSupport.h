#pragma once

#include "core/TalvexProcessorImpl.h"
#include "tests/support/ProcessorHelpers.h"

#include <utility>
#include <vector>

namespace talvex::test
{
using Setting = std::pair<const char*, float>;

/** A processor whose plain parameter values are set before prepareToPlay, so nothing glides. */
inline std::unique_ptr<TalvexProcessor> makeGraphProcessor (const std::vector<Setting>& settings,
                                                            double sampleRate = 48000.0, int blockSize = 512)
{
    auto processor = std::make_unique<TalvexProcessor>();
    for (const auto& [id, value] : settings)
        setPlainValue (*processor, id, value);
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}

/** Stands in for an engine and leaves its input as it is, so the output shows only the graph's
    own gains. Counts its calls. */
struct PassThroughEngine : TalvexProcessor::Impl::EngineStandIn
{
    int calls = 0;
    void process (float*, float*, int) noexcept override { ++calls; }
};

/** The input run through processBlock in blocks of blockSize; the input stays as it was. */
inline juce::AudioBuffer<float> render (TalvexProcessor& processor, const juce::AudioBuffer<float>& input,
                                        int blockSize)
{
    juce::AudioBuffer<float> buffer (input);
    processInBlocks (processor, buffer, blockSize);
    return buffer;
}

inline juce::AudioBuffer<float> constantBuffer (int numSamples, float left, float right)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), left, numSamples);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), right, numSamples);
    return buffer;
}

/** A stereo buffer with one unit impulse at sample 0 on both channels. */
inline juce::AudioBuffer<float> impulseBuffer (int numSamples)
{
    auto buffer = constantBuffer (numSamples, 0.0f, 0.0f);
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    return buffer;
}

inline std::vector<float> drainLevelFifo (TalvexProcessor& processor)
{
    std::vector<float> values;
    float v = 0.0f;
    while (processor.levelFifo.pop (v))
        values.push_back (v);
    return values;
}

/** Largest |a - (kb × b + kc × c)| over both channels; b and c may be null (counted as 0). */
inline float maxDeviation (const juce::AudioBuffer<float>& a, float kb, const juce::AudioBuffer<float>* b,
                           float kc = 0.0f, const juce::AudioBuffer<float>* c = nullptr)
{
    float worst = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const float expected = (b != nullptr ? kb * b->getSample (ch, i) : 0.0f) +
                                   (c != nullptr ? kc * c->getSample (ch, i) : 0.0f);
            worst = std::max (worst, std::abs (a.getSample (ch, i) - expected));
        }
    return worst;
}
} // namespace talvex::test
