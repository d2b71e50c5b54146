#include "benchmarks/BenchmarkSupport.h"
#include "engines/ReverbEngine.h"
#include "engines/reverb/Seams.h"

#include <algorithm>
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

// An engine fed fresh noise block after block, the way a busy track drives it.
struct NoiseDrivenEngine
{
    NoiseDrivenEngine (double rate, int blockSize, const talvex::ReverbParameters& parameters)
        : params (parameters)
        , noise (blockSize)
        , left ((size_t)blockSize)
        , right ((size_t)blockSize)
    {
        engine.prepare (rate, blockSize);
        engine.setParameters (params);
        engine.reset();
    }

    void runBlock()
    {
        std::copy (noise.left.begin(), noise.left.end(), left.begin());
        std::copy (noise.right.begin(), noise.right.end(), right.begin());
        engine.setParameters (params);
        engine.process (left.data(), right.data(), (int)left.size());
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }

    void run (double seconds, double rate)
    {
        for (double done = 0.0; done < seconds * rate; done += (double)left.size())
            runBlock();
    }

    talvex::ReverbEngine engine;
    talvex::ReverbParameters params;
    NoiseBlock noise;
    std::vector<float> left, right;
};

// Every mode, freeze off (0) and on (1), at the reference's blocks. The engine first runs a
// second so that freeze, the smoothers and the tail have settled, two when frozen so that the
// hold and its frozen reads have taken over.
void BM_ReverbMode (benchmark::State& state)
{
    const int blockSize = (int)state.range (1);
    talvex::ReverbParameters params;
    params.mode = (int)state.range (0);
    params.freeze = state.range (2) != 0;
    NoiseDrivenEngine driven (talvex::bench::sampleRate, blockSize, params);
    driven.run (params.freeze ? 2.0 : 1.0, talvex::bench::sampleRate);

    for (auto _ : state)
        driven.runBlock();
    talvex::bench::reportCostAndRatio (state, blockSize);
}

void modeArguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "mode", "block", "freeze" });
    for (int blockSize : { 32, 128, 512 })
        for (int freeze : { 0, 1 })
            for (int mode = 0; mode < talvex::numReverbModeProfiles; ++mode)
                b->Args ({ mode, blockSize, freeze });
}

// The worst block around a mode change (event 0: fade-out, clear, fade-in) or a soft reset (event
// 1: what switching the engine on does), against the p99 of the same engine's steady blocks (in
// the dearer of the two modes for a mode change).
// Void, the mode with the longest lines, runs a second of noise first, so that every line is
// full. Each iteration is one event and the 0.75 s after it (the fades, the clear, and the time
// in which the cleared lines are written through); its time is its slowest block. The figure is
// the slowest block after the event at its median over the events, so that a stray interrupt in
// one event counts as no block's cost. Counters: p99_us, worst_us, worst_over_p99, and both as a
// share of the block's real-time budget.
void BM_ReverbEventWorstBlock (benchmark::State& state)
{
    const double rate = (double)state.range (0);
    const int blockSize = (int)state.range (1);
    const bool softReset = state.range (2) != 0;
    constexpr int longestLines = 26, other = 3;
    talvex::ReverbParameters params;
    params.mode = longestLines;
    NoiseDrivenEngine driven (rate, blockSize, params);
    driven.run (1.0, rate);

    // The steady p99 of five rounds, at their median: a round that another process disturbed
    // does not set it. A mode change runs half its events into the other mode, so the steady
    // figure is that of the dearer of the two.
    const auto steadyP99 = [&]
    {
        std::vector<double> roundP99;
        for (int round = 0; round < 5; ++round)
        {
            std::vector<double> steady;
            for (int b = 0; b < std::max (4000, (int)(0.5 * rate) / blockSize); ++b)
                steady.push_back (talvex::bench::timeOnce ([&] { driven.runBlock(); }));
            roundP99.push_back (talvex::bench::percentile (steady, 0.99));
        }
        return talvex::bench::percentile (roundP99, 0.5);
    };
    double p99 = steadyP99();
    if (!softReset)
    {
        driven.params.mode = other;
        driven.run (1.0, rate);
        p99 = std::max (p99, steadyP99());
        driven.params.mode = longestLines;
        driven.run (1.0, rate);
    }

    const int blocksPerEvent = (int)(0.75 * rate) / blockSize + 2;
    std::vector<std::vector<double>> blockTimes ((size_t)blocksPerEvent);
    for (auto _ : state)
    {
        if (softReset)
            driven.engine.softReset();
        else
            driven.params.mode = driven.params.mode == longestLines ? other : longestLines;
        double slowest = 0.0;
        for (auto& times : blockTimes)
        {
            times.push_back (talvex::bench::timeOnce ([&] { driven.runBlock(); }));
            slowest = std::max (slowest, times.back());
        }
        state.SetIterationTime (slowest);
    }
    double worst = 0.0;
    for (const auto& times : blockTimes)
        worst = std::max (worst, talvex::bench::percentile (times, 0.5));
    const double budget = blockSize / rate;
    state.counters["p99_us"] = p99 * 1.0e6;
    state.counters["worst_us"] = worst * 1.0e6;
    state.counters["worst_over_p99"] = worst / p99;
    state.counters["p99_budget_pct"] = 100.0 * p99 / budget;
    state.counters["worst_budget_pct"] = 100.0 * worst / budget;
}

void eventArguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "rate", "block", "softReset" });
    for (int rate : { 8000, 48000, 96000, 384000 })
        for (int blockSize : { 32, 256 })
            for (int softReset : { 0, 1 })
                b->Args ({ rate, blockSize, softReset });
}
// An idle engine: fed silence long after its tail is gone (it sleeps), against the same engine
// with noise. Counters: idle_over_active, and the idle cost as a ratio to juce::dsp::Reverb.
void BM_ReverbIdle (benchmark::State& state)
{
    const int blockSize = (int)state.range (1);
    talvex::ReverbParameters params;
    params.mode = (int)state.range (0);
    NoiseDrivenEngine driven (talvex::bench::sampleRate, blockSize, params);
    driven.run (1.0, talvex::bench::sampleRate);
    double active = 1.0e30;
    for (int attempt = 0; attempt < 5; ++attempt)
        active =
            std::min (active, talvex::bench::timeOnce ([&] { driven.run (0.5, talvex::bench::sampleRate); }));

    std::fill (driven.noise.left.begin(), driven.noise.left.end(), 0.0f);
    std::fill (driven.noise.right.begin(), driven.noise.right.end(), 0.0f);
    for (int second = 0; second < 120 && !talvex::ReverbEngineSeams::asleep (driven.engine); ++second)
        driven.run (1.0, talvex::bench::sampleRate);
    if (!talvex::ReverbEngineSeams::asleep (driven.engine))
    {
        state.SkipWithError ("still awake after two minutes of silence");
        return;
    }

    for (auto _ : state)
        driven.runBlock();
    talvex::bench::reportCostAndRatio (state, blockSize);
    talvex::bench::reportIdleOverActive (state, active / (0.5 * talvex::bench::sampleRate / blockSize));
}

void idleArguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "mode", "block" });
    for (int mode = 0; mode < talvex::numReverbModeProfiles; ++mode)
        b->Args ({ mode, 128 });
}
} // namespace

BENCHMARK (BM_ReverbMode)->Apply (modeArguments);
BENCHMARK (BM_ReverbIdle)->Apply (idleArguments);
BENCHMARK (BM_ReverbEventWorstBlock)->Apply (eventArguments)->UseManualTime()->Iterations (25);
