#include "benchmarks/BenchmarkSupport.h"
#include "engines/DelayEngine.h"

#include <algorithm>
#include <vector>

// The delay engine alone, one case per mode: stereo noise at 48 kHz with feedback and ping-pong,
// the way a busy preset drives it. Args: mode, block size.
static void BM_DelayMode (benchmark::State& state)
{
    const int mode = (int)state.range (0);
    const int blockSize = (int)state.range (1);

    talvex::DelayEngine engine;
    engine.prepare (talvex::bench::sampleRate, blockSize);
    talvex::DelayParameters parameters;
    parameters.mode = mode;
    parameters.timeMs = 375.0f;
    parameters.feedback = 0.6f;
    parameters.pingPong = true;
    engine.setParameters (parameters);
    engine.reset();

    std::vector<float> sourceLeft ((size_t)blockSize), sourceRight ((size_t)blockSize);
    std::uint32_t rng = 1;
    for (int i = 0; i < blockSize; ++i)
    {
        sourceLeft[(size_t)i] = 0.5f * talvex::xorshiftBipolar (rng);
        sourceRight[(size_t)i] = 0.5f * talvex::xorshiftBipolar (rng);
    }
    std::vector<float> left ((size_t)blockSize), right ((size_t)blockSize);

    for (auto _ : state)
    {
        // Fresh input each block (a copy of a few floats), so the output never feeds itself.
        std::copy (sourceLeft.begin(), sourceLeft.end(), left.begin());
        std::copy (sourceRight.begin(), sourceRight.end(), right.begin());
        engine.setParameters (parameters);
        engine.process (left.data(), right.data(), blockSize);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    talvex::bench::reportRealTimeCost (state, blockSize);
}

static void delayModeArguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "mode", "block" });
    for (const int blockSize : { 32, 512 })
        for (int mode = 0; mode < talvex::numDelayModeProfiles; ++mode)
            b->Args ({ mode, blockSize });
}
BENCHMARK (BM_DelayMode)->Apply (delayModeArguments);
