#include "core/TalvexProcessorImpl.h"

#include <cmath>

TalvexProcessor::Impl::Impl (juce::AudioProcessorValueTreeState& state)
    : apvts (state)
    , reverb (std::make_unique<talvex::ReverbEngine>())
    , delay (std::make_unique<talvex::DelayEngine>())
{
}

TalvexProcessor::Impl::~Impl()
{
    cancelPendingUpdate();
    delay.reset();
    reverb.reset();
}

void TalvexProcessor::Impl::prepare (double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    subBlockSize = juce::jlimit (32, maxSubBlockSize, blockSize);
    monoScratch.assign ((size_t) subBlockSize, 0.0f);

    reverb->prepare (sampleRate, subBlockSize);
    delay->prepare (sampleRate, subBlockSize);
    ducker.prepare (sampleRate);

    updateParameters();
    rmsHistoryCount = 0;
}

void TalvexProcessor::Impl::updateParameters() noexcept {}

void TalvexProcessor::Impl::updateEngines (double) noexcept {}

void TalvexProcessor::Impl::processSubBlock (float* left, float* right, int n, BlockPeaks& peaks) noexcept
{
    // Until the engines are wired in, the graph passes its input through unchanged.
    for (int i = 0; i < n; ++i)
    {
        peaks.inputLeft = std::max (peaks.inputLeft, std::abs (left[i]));
        peaks.inputRight = std::max (peaks.inputRight, std::abs (right[i]));
    }
    peaks.outputLeft = peaks.inputLeft;
    peaks.outputRight = peaks.inputRight;
}

void TalvexProcessor::Impl::updateMeters (MeterValues& meters, const BlockPeaks& peaks, int numSamples,
                                          bool active) noexcept
{
    const float k = std::exp ((float) numSamples / (float) sampleRate * -6.9f / 0.3f);

    auto fold = [k] (std::atomic<float>& meter, float blockPeak)
    {
        float decayed = meter.load (std::memory_order_relaxed) * k;
        if (decayed < 1.0e-6f)
            decayed = 0.0f;
        if (! std::isfinite (blockPeak))
            blockPeak = 0.0f;
        meter.store (std::max (decayed, blockPeak), std::memory_order_relaxed);
    };

    fold (meters.inputLeft, peaks.inputLeft);
    fold (meters.inputRight, peaks.inputRight);
    fold (meters.outputLeft, peaks.outputLeft);
    fold (meters.outputRight, peaks.outputRight);
    meters.gainReductionDb.store (active ? ducker.getGainReductionDb() : 0.0f, std::memory_order_relaxed);
}
