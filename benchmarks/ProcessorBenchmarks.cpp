#include "benchmarks/BenchmarkSupport.h"
#include "core/TalvexProcessor.h"
#include "engines/DelayModes.h"

#include <initializer_list>
#include <utility>

namespace
{
using Setting = std::pair<const char*, float>;

/** The whole processor as a host drives it: stereo, 48 kHz, noise (or silence) in blocks of
    state.range (0). */
void runProcessor (benchmark::State& state, std::initializer_list<Setting> settings, bool silent = false)
{
    const int blockSize = (int)state.range (0);
    TalvexProcessor processor;
    for (const auto& [id, plainValue] : settings)
        if (auto* parameter = processor.apvts.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    processor.setRateAndBufferSizeDetails (talvex::bench::sampleRate, blockSize);
    processor.prepareToPlay (talvex::bench::sampleRate, blockSize);

    // Noise made once and copied in, so the timing holds no random number generation.
    juce::AudioBuffer<float> noise (2, blockSize);
    juce::Random random (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            noise.setSample (ch, i, silent ? 0.0f : random.nextFloat() * 0.5f - 0.25f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        buffer.makeCopyOf (noise, true);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    talvex::bench::reportCostAndRatio (state, blockSize);
}
} // namespace

static void BM_Processor_Default (benchmark::State& state)
{
    runProcessor (state, {});
}
BENCHMARK (BM_Processor_Default)->Arg (128);

// The graph's own cost: gains, routing fade, width, ducker, clean-up, RMS and mix.
static void BM_Processor_EnginesOff (benchmark::State& state)
{
    runProcessor (state, { { "reverb_on", 0.0f }, { "delay_on", 0.0f } });
}
BENCHMARK (BM_Processor_EnginesOff)->Arg (128)->Arg (512);

static void BM_Processor_EnginesOffDucking (benchmark::State& state)
{
    runProcessor (state, { { "reverb_on", 0.0f }, { "delay_on", 0.0f }, { "duck_amount", 50.0f } });
}
BENCHMARK (BM_Processor_EnginesOffDucking)->Arg (128);

static void BM_Processor_ReverbOnly (benchmark::State& state)
{
    runProcessor (state, { { "reverb_on", 1.0f }, { "delay_on", 0.0f }, { "rev_mode", 0.0f } });
}
BENCHMARK (BM_Processor_ReverbOnly)->Arg (128);

static void BM_Processor_DelayOnly (benchmark::State& state)
{
    runProcessor (state, { { "reverb_on", 0.0f }, { "delay_on", 1.0f }, { "dly_mode", 0.0f } });
}
BENCHMARK (BM_Processor_DelayOnly)->Arg (128);

static void BM_Processor_BothSerial (benchmark::State& state)
{
    runProcessor (state, { { "reverb_on", 1.0f }, { "delay_on", 1.0f }, { "routing", 1.0f } });
}
BENCHMARK (BM_Processor_BothSerial)->Arg (128);

// Every delay mode alone in the whole processor (reverb off), 48 kHz, 128-sample blocks.
static void BM_Processor_DelayMode (benchmark::State& state)
{
    runProcessor (state,
                  { { "reverb_on", 0.0f }, { "delay_on", 1.0f }, { "dly_mode", (float)state.range (1) } });
}
BENCHMARK (BM_Processor_DelayMode)
    ->ArgNames ({ "block", "mode" })
    ->ArgsProduct ({ { 128 }, benchmark::CreateDenseRange (0, talvex::numDelayModeProfiles - 1, 1) });

// The dearest pair: Vintage Hall behind Detuned, in series.
static void BM_Processor_HeaviestReverbAndDelay (benchmark::State& state)
{
    runProcessor (state, { { "reverb_on", 1.0f },
                           { "delay_on", 1.0f },
                           { "routing", 1.0f },
                           { "rev_mode", 0.0f },
                           { "dly_mode", 17.0f } });
}
BENCHMARK (BM_Processor_HeaviestReverbAndDelay)->Arg (128);

// An idle track: the delay on and fed silence from the start, the graph's own cost included.
static void BM_Processor_DelayOnlySilent (benchmark::State& state)
{
    runProcessor (state, { { "reverb_on", 0.0f }, { "delay_on", 1.0f }, { "dly_mode", 0.0f } }, true);
}
BENCHMARK (BM_Processor_DelayOnlySilent)->Arg (128);
