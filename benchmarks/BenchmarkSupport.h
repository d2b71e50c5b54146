#pragma once

#include <benchmark/benchmark.h>

namespace talvex::bench
{
inline constexpr double sampleRate = 48000.0;

/** Reports "cpu_s_per_audio_s": CPU seconds spent per second of stereo audio at 48 kHz. Call
    after the timing loop with the samples processed per iteration. */
inline void reportRealTimeCost (benchmark::State& state, int samplesPerIteration)
{
    state.SetItemsProcessed ((int64_t) state.iterations() * samplesPerIteration);
    state.counters["audio_s"] = benchmark::Counter ((double) state.iterations() * samplesPerIteration / sampleRate);
    state.counters["cpu_per_audio_s"] = benchmark::Counter (
        (double) state.iterations() * samplesPerIteration / sampleRate,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace talvex::bench
