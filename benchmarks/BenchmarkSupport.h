#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace talvex::bench
{
inline constexpr double sampleRate = 48000.0;

/** Reports "cpu_s_per_audio_s": CPU seconds spent per second of stereo audio at 48 kHz. Call
    after the timing loop with the samples processed per iteration. */
inline void reportRealTimeCost (benchmark::State& state, int samplesPerIteration)
{
    state.SetItemsProcessed ((int64_t)state.iterations() * samplesPerIteration);
    state.counters["audio_s"] =
        benchmark::Counter ((double)state.iterations() * samplesPerIteration / sampleRate);
    state.counters["cpu_per_audio_s"] =
        benchmark::Counter ((double)state.iterations() * samplesPerIteration / sampleRate,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** CPU seconds per second of stereo audio that juce::dsp::Reverb takes on 128-sample blocks at
    48 kHz, measured once per run (the best of a few tries), as the yardstick of the ratios. */
double juceReverbCostPerAudioSecond();

/** reportRealTimeCost, and "x_juce_reverb": that cost over juce::dsp::Reverb's in this run. */
inline void reportCostAndRatio (benchmark::State& state, int samplesPerIteration)
{
    reportRealTimeCost (state, samplesPerIteration);
    const double audioSeconds = (double)state.iterations() * samplesPerIteration / sampleRate;
    // Divided by the case's time and inverted: its time per audio second over the yardstick's.
    state.counters["x_juce_reverb"] =
        benchmark::Counter (audioSeconds * juceReverbCostPerAudioSecond(),
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** Adds "idle_over_active": the case's time per iteration over the given time per iteration of
    the same instance when busy. */
inline void reportIdleOverActive (benchmark::State& state, double activeSecondsPerIteration)
{
    // Divided by the case's time and inverted.
    state.counters["idle_over_active"] =
        benchmark::Counter ((double)state.iterations() * activeSecondsPerIteration,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** Wall time of one call, in seconds. */
template <typename Call>
double timeOnce (Call&& call)
{
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

/** The value below which the given share of the samples lie. */
inline double percentile (std::vector<double> samples, double share)
{
    if (samples.empty())
        return 0.0;
    const auto at = (size_t)std::min ((double)samples.size() - 1.0, share * (double)samples.size());
    std::nth_element (samples.begin(), samples.begin() + (long)at, samples.end());
    return samples[at];
}
} // namespace talvex::bench
