#include "benchmarks/BenchmarkSupport.h"
#include "core/TalvexProcessor.h"

// The whole processor as a host drives it: stereo, 48 kHz, 128-sample blocks.
static void BM_Processor_Default (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    TalvexProcessor processor;
    processor.setRateAndBufferSizeDetails (talvex::bench::sampleRate, blockSize);
    processor.prepareToPlay (talvex::bench::sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (1);

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    talvex::bench::reportRealTimeCost (state, blockSize);
}
BENCHMARK (BM_Processor_Default)->Arg (128);
