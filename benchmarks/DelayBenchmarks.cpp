#include "benchmarks/BenchmarkSupport.h"
#include "engines/DelayEngine.h"
#include "engines/delay/Seams.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
// The delay engine fed fresh stereo noise block after block, with feedback and ping-pong, the way
// a busy preset drives it.
struct NoiseDrivenDelay
{
    NoiseDrivenDelay (double rate, int blockSize, int mode)
        : sourceLeft ((size_t)blockSize)
        , sourceRight ((size_t)blockSize)
        , left ((size_t)blockSize)
        , right ((size_t)blockSize)
    {
        params.mode = mode;
        params.timeMs = 375.0f;
        params.feedback = 0.6f;
        params.pingPong = true;
        engine.prepare (rate, blockSize);
        engine.setParameters (params);
        engine.reset();
        std::uint32_t rng = 1;
        for (int i = 0; i < blockSize; ++i)
        {
            sourceLeft[(size_t)i] = 0.5f * talvex::xorshiftBipolar (rng);
            sourceRight[(size_t)i] = 0.5f * talvex::xorshiftBipolar (rng);
        }
    }

    void runBlock()
    {
        // Fresh input each block (a copy of a few floats), so the output never feeds itself.
        std::copy (sourceLeft.begin(), sourceLeft.end(), left.begin());
        std::copy (sourceRight.begin(), sourceRight.end(), right.begin());
        engine.setParameters (params);
        engine.process (left.data(), right.data(), (int)left.size());
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }

    void runSilentBlock()
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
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

    talvex::DelayEngine engine;
    talvex::DelayParameters params;
    std::vector<float> sourceLeft, sourceRight, left, right;
};

// Every mode at 48 kHz, at the reference's blocks, after a second of noise has filled the lines.
void BM_DelayMode (benchmark::State& state)
{
    const int blockSize = (int)state.range (1);
    NoiseDrivenDelay driven (talvex::bench::sampleRate, blockSize, (int)state.range (0));
    driven.run (1.0, talvex::bench::sampleRate);
    for (auto _ : state)
        driven.runBlock();
    talvex::bench::reportCostAndRatio (state, blockSize);
}

void delayModeArguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "mode", "block" });
    for (const int blockSize : { 32, 128, 512 })
        for (int mode = 0; mode < talvex::numDelayModeProfiles; ++mode)
            b->Args ({ mode, blockSize });
}

// The worst block around a mode change (event 0: 20 ms fade-out, the new row, 20 ms fade-in) or a
// soft reset (event 1: what switching the delay on does), against the p99 of steady blocks. The
// change goes between Detuned (the pitch shifter and its line) and Stereo Reverse (the dearest
// reads); the soft reset runs in Stereo Reverse. Two seconds of noise fill the lines first. Each
// iteration is one event; its time is its slowest block of the 100 ms that follow. Counters:
// p99_us (steady, the dearer of the two modes), worst_us (the median over the events) and
// worst_over_p99; steady_window_worst_us (the same measure over as many steady blocks, which on a
// shared machine lies well above the p99 too) and worst_over_steady_window_worst;
// typical_worst_us (the slowest block position, each position's time the median over the events)
// and typical_worst_over_p99; and p99 and worst as shares of the block's real-time budget.
void BM_DelayEventWorstBlock (benchmark::State& state)
{
    const double rate = (double)state.range (0);
    const int blockSize = (int)state.range (1);
    const bool softReset = state.range (2) != 0;
    constexpr int detuned = 17, stereoReverse = 26;
    NoiseDrivenDelay driven (rate, blockSize, stereoReverse);

    double p99 = 0.0;
    for (const int mode : { detuned, stereoReverse })
    {
        driven.params.mode = mode;
        driven.run (2.0, rate);
        std::vector<double> steady;
        for (int b = 0; b < std::max (4000, (int)(0.5 * rate) / blockSize); ++b)
            steady.push_back (talvex::bench::timeOnce ([&] { driven.runBlock(); }));
        p99 = std::max (p99, talvex::bench::percentile (steady, 0.99));
    }

    const int blocksPerEvent = (int)(0.1 * rate) / blockSize + 2;
    // What the slowest of that many steady blocks is anyway, on this machine now.
    std::vector<double> steadyWorsts;
    for (int w = 0; w < 10; ++w)
    {
        double worst = 0.0;
        for (int b = 0; b < blocksPerEvent; ++b)
            worst = std::max (worst, talvex::bench::timeOnce ([&] { driven.runBlock(); }));
        steadyWorsts.push_back (worst);
    }
    const double steadyWorst = talvex::bench::percentile (steadyWorsts, 0.5);

    std::vector<double> worsts;
    std::vector<std::vector<double>> byBlock ((size_t)blocksPerEvent);
    for (auto _ : state)
    {
        if (softReset)
            driven.engine.softReset();
        else
            driven.params.mode = driven.params.mode == stereoReverse ? detuned : stereoReverse;
        double worst = 0.0;
        for (int b = 0; b < blocksPerEvent; ++b)
        {
            const double seconds = talvex::bench::timeOnce ([&] { driven.runBlock(); });
            byBlock[(size_t)b].push_back (seconds);
            worst = std::max (worst, seconds);
        }
        state.SetIterationTime (worst);
        worsts.push_back (worst);
    }
    // On a machine that other work shares, an event's slowest block is often one that something
    // else interrupted. The median of each block over the events keeps what the event itself costs.
    double typical = 0.0;
    for (const auto& times : byBlock)
        typical = std::max (typical, talvex::bench::percentile (times, 0.5));
    const double worst = talvex::bench::percentile (worsts, 0.5);
    const double budget = blockSize / rate;
    state.counters["p99_us"] = p99 * 1.0e6;
    state.counters["worst_us"] = worst * 1.0e6;
    state.counters["worst_over_p99"] = worst / p99;
    state.counters["steady_window_worst_us"] = steadyWorst * 1.0e6;
    state.counters["worst_over_steady_window_worst"] = worst / steadyWorst;
    state.counters["typical_worst_us"] = typical * 1.0e6;
    state.counters["typical_worst_over_p99"] = typical / p99;
    state.counters["p99_budget_pct"] = 100.0 * p99 / budget;
    state.counters["worst_budget_pct"] = 100.0 * worst / budget;
}

// Every mode idle at 48 kHz in 128-sample blocks: silence long after its tail has died away (an
// engine asleep), against the same engine busy with noise just before. Counters: idle_over_active
// and asleep (0 for the rows with hiss or crackle, which never sleep).
void BM_DelayIdle (benchmark::State& state)
{
    constexpr int blockSize = 128;
    constexpr double rate = talvex::bench::sampleRate;
    NoiseDrivenDelay driven (rate, blockSize, (int)state.range (0));
    driven.run (1.0, rate);
    constexpr int activeBlocks = 2000;
    double active = 1.0e30;
    for (int attempt = 0; attempt < 3; ++attempt)
        active = std::min (active, talvex::bench::timeOnce (
                                       [&]
                                       {
                                           for (int b = 0; b < activeBlocks; ++b)
                                               driven.runBlock();
                                       }));
    for (double done = 0.0; done < 120.0 * rate && !talvex::DelayEngineSeams::asleep (driven.engine);
         done += blockSize)
        driven.runSilentBlock();

    for (auto _ : state)
        driven.runSilentBlock();
    talvex::bench::reportCostAndRatio (state, blockSize);
    talvex::bench::reportIdleOverActive (state, active / activeBlocks);
    state.counters["asleep"] = talvex::DelayEngineSeams::asleep (driven.engine) ? 1.0 : 0.0;
}

void eventArguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "rate", "block", "softReset" });
    for (int rate : { 8000, 48000, 96000, 384000 })
        for (int blockSize : { 32, 256 })
            for (int softReset : { 0, 1 })
                b->Args ({ rate, blockSize, softReset });
}
} // namespace

BENCHMARK (BM_DelayMode)->Apply (delayModeArguments);
BENCHMARK (BM_DelayIdle)->ArgName ("mode")->DenseRange (0, talvex::numDelayModeProfiles - 1);
BENCHMARK (BM_DelayEventWorstBlock)->Apply (eventArguments)->UseManualTime()->Iterations (40);
