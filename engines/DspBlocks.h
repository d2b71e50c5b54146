#pragma once

// Small DSP building blocks shared by both engines. Plain value types, single precision, no
// framework. Allocates: DelayLine::resize and BufferClearer::start only (call from prepare).
// Everything else is audio-thread safe: no locks, no allocation.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace talvex
{
/** Whether both channels hold nothing but zeros (of either sign) over n samples; NaN and
    infinity count as sound. All the samples' bits together tell at once, which vectorises. */
inline bool holdsOnlyZeros (const float* left, const float* right, int n) noexcept
{
    std::uint32_t bits = 0;
    for (int i = 0; i < n; ++i)
    {
        std::uint32_t l, r;
        std::memcpy (&l, left + i, sizeof (l));
        std::memcpy (&r, right + i, sizeof (r));
        bits |= l | r;
    }
    return (bits & 0x7fffffffu) == 0;
}

/** 0 for |x| < 1e-20 and for NaN, else x: keeps denormals and NaN out of recursive states. */
inline float flushTiny (float x) noexcept
{
    return std::abs (x) >= 1.0e-20f ? x : 0.0f;
}

/** Marsaglia's 32-bit xorshift (13, 17, 5). Advances the state and returns it. */
inline std::uint32_t xorshift32 (std::uint32_t& state) noexcept
{
    std::uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return x;
}

/** Below 1 in float: draws near 2^32 would otherwise round up to exactly 1. */
inline constexpr float largestBelowOne = 0.99999994f;

/** A draw in [0, 1). */
inline float xorshiftUnit (std::uint32_t& state) noexcept
{
    return std::min ((float)xorshift32 (state) * (1.0f / 4294967296.0f), largestBelowOne);
}

/** A draw in [-1, 1). */
inline float xorshiftBipolar (std::uint32_t& state) noexcept
{
    return std::min ((float)xorshift32 (state) * (1.0f / 2147483648.0f) - 1.0f, largestBelowOne);
}

/** A stream seed; 0 would lock the generator at 0 for ever. */
inline std::uint32_t nonZeroSeed (std::uint32_t seed) noexcept
{
    return seed == 0 ? 1u : seed;
}

/** sin (2 pi turns) for turns in [0, 1), to within 2e-7: a polynomial instead of the library
    call, since the delay's modulators and read heads need one or two per sample and channel. */
inline float sinTurns (float turns) noexcept
{
    // Fold onto [-0.25, 0.25], where an odd Taylor series to x^11 is accurate to float precision.
    // As min and max, not branches, so loops over it vectorise.
    const float y = 0.5f - turns; // sin (2 pi t) = sin (2 pi (0.5 - t))
    const float x = std::max (std::min (y, 0.5f - y), -0.5f - y);
    const float x2 = x * x;
    constexpr float c1 = 6.28318530717959f;  // 2 pi
    constexpr float c3 = -41.3417022403997f; // -(2 pi)^3 / 3!
    constexpr float c5 = 81.6052492760750f;
    constexpr float c7 = -76.7058597530613f;
    constexpr float c9 = 42.0586939448976f;
    constexpr float c11 = -15.0946425768229f;
    return x * (c1 + x2 * (c3 + x2 * (c5 + x2 * (c7 + x2 * (c9 + x2 * c11)))));
}

/** Leaves |x| <= knee untouched and bends larger values smoothly towards +-ceiling. */
inline float softClip (float x, float knee, float ceiling) noexcept
{
    const float a = std::abs (x);
    if (!(a > knee))
        return x;

    const float range = ceiling - knee;
    const float e = (a - knee) / range;
    float s;
    if (e > 3.0f)
        s = 1.0f;
    else if (e < -3.0f)
        s = -1.0f;
    else
        s = e * (e * e + 27.0f) / (9.0f * e * e + 27.0f); // rational tanh
    return std::copysign (knee + s * range, x);
}

/** Power-of-two ring buffer; the newest sample sits at writeIndex. */
struct DelayLine
{
    std::vector<float> buffer;
    int mask = 0;
    int writeIndex = 0;

    /** Allocates: the smallest power of two not below required, zero-filled. */
    void resize (int required)
    {
        int size = 1;
        while (size < required)
            size *= 2;
        buffer.assign ((std::size_t)size, 0.0f);
        mask = size - 1;
        writeIndex = 0;
    }

    void clear() noexcept { std::fill (buffer.begin(), buffer.end(), 0.0f); }

    void write (float x) noexcept
    {
        writeIndex = (writeIndex + 1) & mask;
        buffer[(std::size_t)writeIndex] = x;
    }

    /** d = 0 is the newest sample. */
    float read (int d) const noexcept { return buffer[(std::size_t) ((writeIndex - d) & mask)]; }

    float readLinear (float d) const noexcept
    {
        const int i = (int)d;
        const float f = d - (float)i;
        const float a = read (i);
        const float b = read (i + 1);
        return a + (b - a) * f;
    }

    /** 4-point Hermite; valid for 1 <= d <= size - 3. */
    float readCubic (float d) const noexcept
    {
        const int i = (int)d;
        return hermite (read (i - 1), read (i), read (i + 1), read (i + 2), d - (float)i);
    }

    /** The interpolation of readCubic: yNewer is the sample one newer than the read point, y0 the
        one at it, y1 and y2 one and two older, t the fraction between y0 and y1. */
    static float hermite (float yNewer, float y0, float y1, float y2, float t) noexcept
    {
        const float c = (y1 - yNewer) * 0.5f;
        const float v = y0 - y1;
        const float w = c + v;
        const float a = w + v + (y2 - y0) * 0.5f;
        const float bNeg = w + a;
        return ((a * t - bNeg) * t + c) * t + y0;
    }
};

/** Schroeder allpass of delaySamples samples. */
struct AllpassStage
{
    DelayLine line;
    int delaySamples = 1;

    float process (float x, float g) noexcept
    {
        const float delayed = line.read (delaySamples - 1);
        const float v = flushTiny (x + g * delayed);
        line.write (v);
        return delayed - g * v;
    }
};

/** One-pole low-pass; with the defaults it passes its input through. */
struct OnePole
{
    float inputGain = 1.0f;
    float pole = 0.0f;
    float state = 0.0f;

    /** Callers clamp the cut-off first. */
    void setCutoff (float cutoffHz, double sampleRate) noexcept
    {
        pole = std::exp (-2.0f * 3.14159265f * cutoffHz / (float)sampleRate);
        inputGain = 1.0f - pole;
    }

    float process (float x) noexcept
    {
        state = flushTiny (pole * state + inputGain * x);
        return state;
    }
};

/** Topology-preserving (trapezoidal) state-variable filter. */
struct StateVariableFilter
{
    struct Outputs
    {
        float low;
        float band;
        float high;
    };

    float g = 0.0f;
    float k = 1.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    float ic1 = 0.0f;
    float ic2 = 0.0f;

    /** Keeps the integrator states, so it may be called while audio runs. */
    void setup (double sampleRate, float cutoffHz, float q) noexcept
    {
        float fc;
        if (cutoffHz > 0.49 * sampleRate)
            fc = (float)(0.49 * sampleRate);
        else
            fc = cutoffHz >= 5.0f ? cutoffHz : 5.0f; // NaN too: a NaN coefficient would never recover
        g = std::tan (3.14159265f * fc / (float)sampleRate);
        k = 1.0f / (q >= 0.05f ? q : 0.05f);
        a1 = 1.0f / (1.0f + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }

    Outputs processSample (float x) noexcept
    {
        const float d = x - ic2;
        const float band = a1 * ic1 + a2 * d;
        const float low = ic2 + a2 * ic1 + a3 * d;
        ic1 = flushTiny (2.0f * band - ic1);
        ic2 = flushTiny (2.0f * low - ic2);
        return { low, band, x - k * band - low };
    }
};

/** One-pole parameter smoother with an optional step limit; lands exactly on its target. */
struct SlewSmoother
{
    float coefficient = 1.0f;
    float maxStep = 1.0e30f;
    float current = 0.0f;
    float target = 0.0f;

    /** The coefficient for a time constant given in milliseconds. */
    static float coefficientForMs (float ms, double sampleRate) noexcept
    {
        const double timeSeconds = (double)ms * 0.001;
        return (float)(1.0 - std::exp (-1.0 / (timeSeconds * sampleRate)));
    }

    float next() noexcept
    {
        if (current == target)
            return current;
        const float wanted = (target - current) * coefficient;
        const float step = std::clamp (wanted, -maxStep, maxStep);
        float moved = current + step;
        // A step below half an ulp would leave the value short of its target for ever; creep
        // on by one ulp instead, which never jumps.
        if (moved == current && step == wanted)
            moved = std::nextafter (current, target);
        current = std::abs (target - moved) < 1.0e-6f ? target : moved;
        return current;
    }

    void snap() noexcept { current = target; }
};

/** Zeroes a list of large buffers a few floats per processed sample, so that no single audio
    block pays for clearing seconds of delay memory. Holds plain pointers its owner keeps alive. */
struct BufferClearer
{
    std::vector<std::vector<float>*> buffers;
    std::size_t floatsPerSample = 1;
    std::size_t bufferIndex = 0;
    int position = 0;
    bool active = false;

    /** Allocates (takes the list over). Only arms the clearer: every listed buffer is zero after
        ms worth of processed samples once restarted. */
    void start (std::vector<std::vector<float>*> bufferList, double sampleRate, float ms)
    {
        buffers = std::move (bufferList);
        double total = 0.0;
        for (auto* b : buffers)
            total += (double)b->size();
        const double samples = std::max ((double)ms * sampleRate * 0.001, 1.0);
        floatsPerSample = (std::size_t)std::max (1.0, std::ceil (total / samples));
        bufferIndex = 0;
        position = 0;
        active = false;
    }

    void restart() noexcept
    {
        bufferIndex = 0;
        position = 0;
        active = !buffers.empty();
    }

    void stop() noexcept
    {
        bufferIndex = 0;
        position = 0;
        active = false;
    }

    void step (int numSamples) noexcept
    {
        std::size_t budget = (std::size_t)std::max (numSamples, 1) * floatsPerSample;
        while (active && budget > 0)
        {
            auto& b = *buffers[bufferIndex];
            const std::size_t size = b.size();
            const std::size_t left = size > (std::size_t)position ? size - (std::size_t)position : 0;
            const std::size_t n = std::min (left, budget);
            std::fill_n (b.begin() + position, n, 0.0f);
            position += (int)n;
            budget -= n;
            if ((std::size_t)position >= size)
            {
                ++bufferIndex;
                position = 0;
                if (bufferIndex >= buffers.size())
                    active = false;
            }
        }
    }
};

/** When a clear of lines ends: the timing of BufferClearer over the same number of floats. */
struct ClearCountdown
{
    std::size_t totalFloats = 0;
    std::size_t floatsPerSample = 1;
    std::size_t done = 0;
    bool active = false;

    /** Arms the countdown; nothing happens until restart. */
    void start (std::size_t floats, double sampleRate, float ms) noexcept
    {
        totalFloats = floats;
        const double samples = ms * sampleRate * 0.001 > 1.0 ? ms * sampleRate * 0.001 : 1.0;
        const double perSample = std::ceil ((double)floats / samples);
        floatsPerSample = perSample > 1.0 ? (std::size_t)perSample : 1;
        stop();
    }

    void restart() noexcept
    {
        done = 0;
        active = totalFloats > 0;
    }

    void stop() noexcept
    {
        done = 0;
        active = false;
    }

    /** The budget of numSamples processed samples (at least one). */
    void step (int numSamples) noexcept
    {
        if (!active)
            return;
        done += (std::size_t) (numSamples > 1 ? numSamples : 1) * floatsPerSample;
        active = done < totalFloats;
    }
};

/** Samples written into a line since its last clear, up to the point (reach) from which every
    slot that a read can reach has been written since. A slot age samples old (0 = the newest)
    holds what was written into it only while age < count; older ones read as zero. */
struct FreshCount
{
    int count = 0;
    int reach = 0;

    void clear() noexcept { count = 0; }
    void clear (int newReach) noexcept
    {
        reach = newReach;
        count = 0;
    }
    /** The line is zero wherever it is not written through: reads need no care. */
    void markWrittenThrough() noexcept { count = reach; }
    void advance (int writes) noexcept { count = writes >= reach - count ? reach : count + writes; }
    bool writtenThrough() const noexcept { return count >= reach; }
    /** Steps before a read at a fixed age (reach - 1, as in a comb or an allpass) sees a slot
        written since the clear; 0 once written through. */
    int staleSteps() const noexcept { return reach - count; }
};
} // namespace talvex
