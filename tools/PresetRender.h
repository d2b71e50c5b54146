#pragma once

#include "core/TalvexProcessor.h"

#include <cmath>
#include <vector>

/** Offline rendering of factory presets, shared by the render tool and the bank's render test. */
namespace talvex::render
{
struct Settings
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    double burstSeconds = 0.5;
    double silenceSeconds = 4.0;
    float burstGainDb = -6.0f;
};

/** Stereo pink noise (white noise through a three-pole pinking filter), the same on every call. */
inline juce::AudioBuffer<float> makePinkNoise (int numSamples, float gainDb)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::Random random (0x7a1e);
    const float gain = juce::Decibels::decibelsToGain (gainDb);

    for (int ch = 0; ch < 2; ++ch)
    {
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
        for (int i = 0; i < numSamples; ++i)
        {
            const float white = random.nextFloat() * 2.0f - 1.0f;
            b0 = 0.99765f * b0 + white * 0.0990460f;
            b1 = 0.96300f * b1 + white * 0.2965164f;
            b2 = 0.57000f * b2 + white * 1.0526913f;
            // 0.2 brings the filter's gain back to about that of the white input.
            buffer.setSample (ch, i, gain * 0.2f * (b0 + b1 + b2 + white * 0.1848f));
        }
    }
    return buffer;
}

/** A pink-noise burst followed by silence, through a freshly prepared processor. */
inline juce::AudioBuffer<float> renderBurst (TalvexProcessor& processor, const Settings& settings = {})
{
    const int burstSamples = (int)std::lround (settings.burstSeconds * settings.sampleRate);
    const int totalSamples = burstSamples + (int)std::lround (settings.silenceSeconds * settings.sampleRate);

    auto buffer = makePinkNoise (burstSamples, settings.burstGainDb);
    buffer.setSize (2, totalSamples, true, true);

    processor.setRateAndBufferSizeDetails (settings.sampleRate, settings.blockSize);
    processor.prepareToPlay (settings.sampleRate, settings.blockSize);

    juce::MidiBuffer midi;
    for (int start = 0; start < totalSamples; start += settings.blockSize)
    {
        const int count = std::min (settings.blockSize, totalSamples - start);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, count);
        processor.processBlock (view, midi);
    }
    return buffer;
}

/** RMS in dBFS of both channels over [start, start + length), floored at -200 dB. */
inline float rmsDb (const juce::AudioBuffer<float>& buffer, int start, int length)
{
    double sum = 0.0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = start; i < start + length; ++i)
            sum += (double)buffer.getSample (ch, i) * buffer.getSample (ch, i);

    const double meanSquare = sum / std::max (1, length * buffer.getNumChannels());
    return (float)juce::Decibels::gainToDecibels (std::sqrt (meanSquare), -200.0);
}

inline float peakDb (const juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        peak = std::max (peak, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));

    return juce::Decibels::gainToDecibels (peak, -200.0f);
}
} // namespace talvex::render
