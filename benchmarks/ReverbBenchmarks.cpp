#include "benchmarks/BenchmarkSupport.h"
#include "engines/ReverbEngine.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace
{
struct NoiseBlock
{
    explicit NoiseBlock (int numSamples)
        : left ((size_t)numSamples)
        , right ((size_t)numSamples)
    {
        std::uint32_t state = 1;
        for (int i = 0; i < numSamples; ++i)
        {
            left[(size_t)i] = talvex::xorshiftBipolar (state) * 0.5f;
            right[(size_t)i] = talvex::xorshiftBipolar (state) * 0.5f;
        }
    }

    std::vector<float> left, right;
};

// Every mode, freeze off (0) and on (1), at the reference's blocks. The engine first runs a
// second so that freeze, the smoothers and the tail have settled.
void BM_ReverbMode (benchmark::State& state)
{
    const int mode = (int)state.range (0);
    const int blockSize = (int)state.range (1);
    const bool freeze = state.range (2) != 0;

    talvex::ReverbEngine engine;
    engine.prepare (talvex::bench::sampleRate, blockSize);
    talvex::ReverbParameters params;
    params.mode = mode;
    params.freeze = freeze;
    engine.setParameters (params);
    engine.reset();

    const NoiseBlock noise (blockSize);
    std::vector<float> left ((size_t)blockSize), right ((size_t)blockSize);
    auto runBlock = [&]
    {
        std::copy (noise.left.begin(), noise.left.end(), left.begin());
        std::copy (noise.right.begin(), noise.right.end(), right.begin());
        engine.setParameters (params);
        engine.process (left.data(), right.data(), blockSize);
    };
    for (int done = 0; done < (int)talvex::bench::sampleRate; done += blockSize)
        runBlock();

    for (auto _ : state)
    {
        runBlock();
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    talvex::bench::reportRealTimeCost (state, blockSize);
}

void modeArguments (benchmark::internal::Benchmark* b)
{
    for (int blockSize : { 32, 512 })
        for (int freeze : { 0, 1 })
            for (int mode = 0; mode < talvex::numReverbModeProfiles; ++mode)
                b->Args ({ mode, blockSize, freeze });
}

// The worst single block of a mode change (fade-out, incremental clear, fade-in) at 384 kHz,
// where the lines are largest. Each iteration is one full change; its time is the slowest block.
void BM_ReverbModeChangeWorstBlock384k (benchmark::State& state)
{
    const int blockSize = (int)state.range (0);
    constexpr double rate = 384000.0;
    talvex::ReverbEngine engine;
    engine.prepare (rate, blockSize);
    talvex::ReverbParameters params;
    params.mode = 26; // the longest lines
    engine.setParameters (params);
    engine.reset();

    const NoiseBlock noise (blockSize);
    std::vector<float> left ((size_t)blockSize), right ((size_t)blockSize);
    const int changeBlocks = (int)(0.06 * rate) / blockSize + 2; // 20 ms out, clear, 20 ms in
    double worstSeconds = 0.0;
    int toggle = 0;
    for (auto _ : state)
    {
        params.mode = (toggle++ % 2 == 0) ? 3 : 26;
        double worst = 0.0;
        for (int b = 0; b < changeBlocks; ++b)
        {
            std::copy (noise.left.begin(), noise.left.end(), left.begin());
            std::copy (noise.right.begin(), noise.right.end(), right.begin());
            const auto start = std::chrono::steady_clock::now();
            engine.setParameters (params);
            engine.process (left.data(), right.data(), blockSize);
            const auto end = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize (left.data());
            worst = std::max (worst, std::chrono::duration<double> (end - start).count());
        }
        state.SetIterationTime (worst);
        worstSeconds = std::max (worstSeconds, worst);
    }
    // The same measure as the other cases, for one block of audio at this rate.
    state.counters["cpu_per_audio_s"] = worstSeconds / (blockSize / rate);
    state.counters["worst_block_s"] = worstSeconds;
}
} // namespace

BENCHMARK (BM_ReverbMode)->Apply (modeArguments);
BENCHMARK (BM_ReverbModeChangeWorstBlock384k)->Arg (32)->Arg (512)->UseManualTime()->Iterations (20);
