#include "benchmarks/BenchmarkSupport.h"

#include <juce_dsp/juce_dsp.h>

// The yardstick for every other case: JUCE's own reverb, stereo, 48 kHz, the same blocks.
static void BM_Reference_JuceDspReverb (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    juce::dsp::Reverb reverb;
    reverb.prepare ({ talvex::bench::sampleRate, (juce::uint32) blockSize, 2 });
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    for (auto _ : state)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        reverb.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    talvex::bench::reportRealTimeCost (state, blockSize);
}
BENCHMARK (BM_Reference_JuceDspReverb)->Arg (32)->Arg (128)->Arg (512);
