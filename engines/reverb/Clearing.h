#pragma once

// Clearing the reverb's lines without touching their memory. A clear takes as long as zeroing
// the lines a few floats per processed sample would (the fade-in starts when it ends), but it
// writes nothing: from the moment of the clear each line counts the samples written into it
// since, and its reads take every older slot as zero, which is what the zeroed line would have
// held. Once a line has been written through to every slot a read can reach, it is as good as
// cleared and the reads go back to their plain path.

#include <cmath>
#include <cstddef>

namespace talvex::reverb
{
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
} // namespace talvex::reverb
