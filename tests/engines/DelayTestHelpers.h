/*
 * Builds, drives and measures a DelayEngine: a parameter set goes into makeDelay, render runs a
 * StereoSignal through the engine in place, and the other functions measure the resulting vectors.
 * Ranges include their first index and exclude their last. Some functions clamp a range to the
 * vector and others index it as given, so check which before passing a window that overhangs.
 */
#pragma once

#include "engines/DelayEngine.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace talvex::test
{
/** A stereo signal as two plain vectors. */
struct StereoSignal
{
    std::vector<float> left;
    std::vector<float> right;

    explicit StereoSignal (int numSamples = 0)
        : left ((size_t)numSamples, 0.0f)
        , right ((size_t)numSamples, 0.0f)
    {
    }

    int size() const { return (int)left.size(); }
};

/** Digital-clean settings: no feedback, cut filters wide open. */
inline DelayParameters cleanParameters (int mode, float timeMs)
{
    DelayParameters p;
    p.mode = mode;
    p.timeMs = timeMs;
    p.feedback = 0.0f;
    p.lowCutHz = 20.0f;
    p.highCutHz = 20000.0f;
    return p;
}

/** Prepared with the parameters in place before the reset, so nothing glides at the start. */
inline std::unique_ptr<DelayEngine> makeDelay (double sampleRate, const DelayParameters& p)
{
    auto engine = std::make_unique<DelayEngine>();
    engine->prepare (sampleRate, 512);
    engine->setParameters (p);
    engine->reset();
    return engine;
}

/** Processes the signal in place in blocks of blockSize samples. */
inline void render (DelayEngine& engine, StereoSignal& signal, int blockSize = 64)
{
    for (int start = 0; start < signal.size(); start += blockSize)
    {
        // The last block may be shorter: 150 samples in blocks of 64 go as 64, 64 and 22.
        // blockSize must be positive, or start never advances.
        const int n = std::min (blockSize, signal.size() - start);
        engine.process (signal.left.data() + start, signal.right.data() + start, n);
    }
}

inline int peakIndex (const std::vector<float>& x, int from, int to)
{
    // Only the upper end is clamped. Equal peaks yield the earliest index, and an empty range
    // returns from.
    to = std::min (to, (int)x.size());
    int best = from;
    for (int i = from; i < to; ++i)
        if (std::abs (x[(size_t)i]) > std::abs (x[(size_t)best]))
            best = i;
    return best;
}

inline double energy (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = std::max (from, 0); i < std::min (to, (int)x.size()); ++i)
        sum += (double)x[(size_t)i] * x[(size_t)i];
    return sum;
}

inline double rmsDb (const std::vector<float>& x, int from, int to)
{
    // The divisor is the requested width, so any part of the window outside the vector counts as
    // silence. The 1.0e-30 makes pure silence read -300 dB instead of minus infinity.
    return 10.0 * std::log10 (energy (x, from, to) / std::max (to - from, 1) + 1.0e-30);
}

inline float maxAbs (const std::vector<float>& x, int from = 0, int to = -1)
{
    if (to < 0)
        to = (int)x.size();
    float m = 0.0f;
    // std::max keeps m when the other value is NaN, so NaN samples are passed over here;
    // allFiniteWithin rejects them.
    for (int i = from; i < to; ++i)
        m = std::max (m, std::abs (x[(size_t)i]));
    return m;
}

inline bool allFiniteWithin (const std::vector<float>& x, float limit)
{
    return std::all_of (x.begin(), x.end(),
                        [limit] (float v) { return std::isfinite (v) && std::abs (v) <= limit; });
}

/** Frequency from the count and spacing of upward zero crossings, interpolated. */
inline double zeroCrossingFrequency (const std::vector<float>& x, int from, int to, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = from + 1; i < to; ++i)
    {
        const float a = x[(size_t)i - 1], b = x[(size_t)i];
        if (a < 0.0f && b >= 0.0f)
        {
            // A straight line from a to b places the crossing: a = -1 and b = 3 put it 0.25 after
            // sample i - 1.
            const double at = (i - 1) + a / (double)(a - b);
            if (first < 0.0)
                first = at;
            else
                ++crossings;
            last = at;
        }
    }
    // Intervals are counted, not crossings: three at 10, 110 and 210 give 2 * 48000 / 200 = 480
    // Hz. A single crossing has no interval and returns 0.
    return crossings > 0 ? crossings * sampleRate / (last - first) : 0.0;
}

/** Normalised correlation of x[from..from+length) with y[from - lag ..). */
inline double correlationAtLag (const std::vector<float>& x, const std::vector<float>& y, int from,
                                int length, int lag)
{
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (int i = from; i < from + length; ++i)
    {
        const double a = x[(size_t)i];
        // A positive lag treats x as a delayed copy of y. The index is not checked, so from - lag
        // must not be negative.
        const double b = y[(size_t)(i - lag)];
        xy += a * b;
        xx += a * a;
        yy += b * b;
    }
    return xy / std::sqrt (xx * yy + 1.0e-30);
}
} // namespace talvex::test
