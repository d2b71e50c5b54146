/*
 * Times juce::dsp::Reverb on stereo blocks that start as noise, both as the stored cost that
 * reportCostAndRatio divides by and as a case of its own.
 */
#include "benchmarks/BenchmarkSupport.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
struct JuceReverb
{
    explicit JuceReverb (int blockSize)
        : buffer (2, blockSize)
    {
        reverb.prepare ({ talvex::bench::sampleRate, (juce::uint32)blockSize, 2 });
        juce::Random random (1);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
    }

    void processBlock()
    {
        // The block refers to buffer's own samples, so each output becomes the next input; noise
        // fills only the first.
        juce::dsp::AudioBlock<float> block (buffer);
        reverb.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    juce::dsp::Reverb reverb;
    juce::AudioBuffer<float> buffer;
};
} // namespace

double talvex::bench::juceReverbCostPerAudioSecond()
{
    // Measured on the first call, which reportCostAndRatio makes after the timing loop; later
    // calls return the stored value.
    static const double cost = []
    {
        constexpr int blockSize = 128;
        constexpr int blocks = 3000; // 8 s of audio
        JuceReverb reference (blockSize);
        double best = 1.0e30;
        // The minimum drops tries slowed by other work or cold caches.
        for (int attempt = 0; attempt < 5; ++attempt)
            best = std::min (best, timeOnce (
                                       [&]
                                       {
                                           for (int b = 0; b < blocks; ++b)
                                               reference.processBlock();
                                       }));
        // 3000 * 128 / 48000 = 8, so a best of 0.04 s gives 0.005.
        return best / (blocks * blockSize / sampleRate);
    }();
    return cost;
}

// The yardstick for every other case: JUCE's own reverb, stereo, 48 kHz, the same blocks.
static void BM_Reference_JuceDspReverb (benchmark::State& state)
{
    const int blockSize = (int)state.range (0);
    JuceReverb reference (blockSize);
    for (auto _ : state)
        reference.processBlock();
    talvex::bench::reportRealTimeCost (state, blockSize);
}
BENCHMARK (BM_Reference_JuceDspReverb)->Arg (32)->Arg (128)->Arg (512);
