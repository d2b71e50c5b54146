#include "benchmarks/BenchmarkSupport.h"
#include "core/TalvexProcessor.h"
#include "engines/DelayModes.h"
#include "engines/ReverbModes.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Setting = std::pair<std::string, float>;

/** The whole processor as a host drives it: stereo, 48 kHz, noise (made once and copied in, so
    that the timing holds no random number generation) in blocks of the given size. */
struct DrivenProcessor
{
    DrivenProcessor (int blockSize, const std::vector<Setting>& settings)
        : noise (2, blockSize)
        , buffer (2, blockSize)
    {
        for (const auto& [id, plainValue] : settings)
            if (auto* parameter = processor.apvts.getParameter (id))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        processor.setRateAndBufferSizeDetails (talvex::bench::sampleRate, blockSize);
        processor.prepareToPlay (talvex::bench::sampleRate, blockSize);

        juce::Random random (1);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                noise.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
    }

    void runBlock()
    {
        buffer.makeCopyOf (noise, true);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    void run (double seconds)
    {
        for (double done = 0.0; done < seconds * talvex::bench::sampleRate; done += noise.getNumSamples())
            runBlock();
    }

    TalvexProcessor processor;
    juce::AudioBuffer<float> noise;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

void runProcessor (benchmark::State& state, const std::vector<Setting>& settings)
{
    const int blockSize = (int)state.range (0);
    DrivenProcessor driven (blockSize, settings);
    for (auto _ : state)
        driven.runBlock();
    talvex::bench::reportCostAndRatio (state, blockSize);
}

/** The processor after a second of noise, block after block. */
void runWarmedUp (benchmark::State& state, const std::vector<Setting>& settings)
{
    const int blockSize = (int)state.range (0);
    DrivenProcessor driven (blockSize, settings);
    driven.run (1.0);
    for (auto _ : state)
        driven.runBlock();
    talvex::bench::reportCostAndRatio (state, blockSize);
}

/** An idle instance: fed silence long after its tail is gone, against the same instance fed
    noise (idle_over_active). */
void runIdle (benchmark::State& state, const std::vector<Setting>& settings)
{
    const int blockSize = (int)state.range (0);
    DrivenProcessor driven (blockSize, settings);
    driven.run (1.0);
    double active = 1.0e30;
    for (int attempt = 0; attempt < 5; ++attempt)
        active = std::min (active, talvex::bench::timeOnce ([&] { driven.run (0.5); }));
    driven.noise.clear();
    driven.run (60.0);

    for (auto _ : state)
        driven.runBlock();
    talvex::bench::reportCostAndRatio (state, blockSize);
    talvex::bench::reportIdleOverActive (state, active / (0.5 * talvex::bench::sampleRate / blockSize));
}

std::vector<Setting> reverbOnly (int mode)
{
    return { { "reverb_on", 1.0f }, { "delay_on", 0.0f }, { "rev_mode", (float)mode } };
}

std::vector<Setting> delayOnly (int mode)
{
    return { { "reverb_on", 0.0f }, { "delay_on", 1.0f }, { "dly_mode", (float)mode } };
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

// The graph alone on an idle instance: silence long after the last sound, against the same
// instance fed noise (idle_over_active). What is left is the cost of a block, not of its samples.
static void BM_Processor_EnginesOffIdle (benchmark::State& state)
{
    runIdle (state, { { "reverb_on", 0.0f }, { "delay_on", 0.0f } });
}
BENCHMARK (BM_Processor_EnginesOffIdle)->Arg (128);

static void BM_Processor_EnginesOffDucking (benchmark::State& state)
{
    runProcessor (state, { { "reverb_on", 0.0f }, { "delay_on", 0.0f }, { "duck_amount", 50.0f } });
}
BENCHMARK (BM_Processor_EnginesOffDucking)->Arg (128);

// Every reverb mode, the delay off, blocks of 128: the ratio (x_juce_reverb) is the figure that
// the reverb's cost targets.
static void BM_Processor_ReverbMode (benchmark::State& state)
{
    runWarmedUp (state, reverbOnly ((int)state.range (1)));
}
BENCHMARK (BM_Processor_ReverbMode)
    ->ArgNames ({ "block", "mode" })
    ->ArgsProduct ({ { 128 }, benchmark::CreateDenseRange (0, talvex::numReverbModeProfiles - 1, 1) });

// Every reverb mode frozen: a second of noise, then freeze, and three more seconds so that the
// hold and its frozen reads have taken over, and the input side, which then reads nothing but
// zeros (up to 1.8 s of pre-delay lines), rests, before the timing starts.
static void BM_Processor_ReverbModeFrozen (benchmark::State& state)
{
    const int blockSize = (int)state.range (0);
    DrivenProcessor driven (blockSize, reverbOnly ((int)state.range (1)));
    driven.run (1.0);
    auto* freeze = driven.processor.apvts.getParameter ("rev_freeze");
    freeze->setValueNotifyingHost (1.0f);
    driven.run (3.0);
    for (auto _ : state)
        driven.runBlock();
    talvex::bench::reportCostAndRatio (state, blockSize);
}
BENCHMARK (BM_Processor_ReverbModeFrozen)
    ->ArgNames ({ "block", "mode" })
    ->ArgsProduct ({ { 128 }, benchmark::CreateDenseRange (0, talvex::numReverbModeProfiles - 1, 1) });

// An idle instance: the reverb on, fed silence long after its tail is gone, against the same
// instance fed noise (idle_over_active).
static void BM_Processor_ReverbIdle (benchmark::State& state)
{
    runIdle (state, reverbOnly ((int)state.range (1)));
}
BENCHMARK (BM_Processor_ReverbIdle)
    ->ArgNames ({ "block", "mode" })
    ->ArgsProduct ({ { 128 }, { 0, 3, 21, 26 } });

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

// Every delay mode, the reverb off, blocks of 128: the ratio (x_juce_reverb) is the figure that
// the delay's cost targets.
static void BM_Processor_DelayMode (benchmark::State& state)
{
    runWarmedUp (state, delayOnly ((int)state.range (1)));
}
BENCHMARK (BM_Processor_DelayMode)
    ->ArgNames ({ "block", "mode" })
    ->ArgsProduct ({ { 128 }, benchmark::CreateDenseRange (0, talvex::numDelayModeProfiles - 1, 1) });

// An idle instance with the delay on. Modes: plain, wow and flutter, the pitch shifter, reverse,
// and one with hiss (which never sleeps).
static void BM_Processor_DelayIdle (benchmark::State& state)
{
    runIdle (state, delayOnly ((int)state.range (1)));
}
BENCHMARK (BM_Processor_DelayIdle)
    ->ArgNames ({ "block", "mode" })
    ->ArgsProduct ({ { 128 }, { 0, 5, 17, 26, 8 } });

// The dearest pair: the dearest reverb mode behind the dearest delay mode, in series.
static void BM_Processor_HeaviestReverbAndDelay (benchmark::State& state)
{
    runProcessor (state, { { "reverb_on", 1.0f },
                           { "delay_on", 1.0f },
                           { "routing", 1.0f },
                           { "rev_mode", (float)state.range (1) },
                           { "dly_mode", (float)state.range (2) } });
}
BENCHMARK (BM_Processor_HeaviestReverbAndDelay)
    ->ArgNames ({ "block", "reverb", "delay" })
    ->Args ({ 128, 0, 17 });
