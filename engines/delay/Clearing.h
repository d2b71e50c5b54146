#pragma once

// Clearing the delay's lines without touching their memory. A soft reset takes as long as zeroing
// both main lines a few floats per processed sample would (the output stays silent meanwhile), but
// it writes nothing: from the clear on each line counts the samples written into it since, and its
// reads take every older slot as zero, which is what the zeroed line would hold. Once a line has
// been written through, every slot is younger than the clear and the reads go back to their plain
// path. The pitch shifter's lines are cleared the same way when a row is loaded.

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace talvex::delay
{
/** When a clear of lines ends: the timing of BufferClearer over the same number of floats. */
struct ClearCountdown
{
    std::size_t totalFloats = 0;
    std::size_t floatsPerSample = 1;
    std::size_t done = 0;
    bool active = false;

    /** Arms the countdown for zeroing floats within ms; nothing happens until restart. */
    void start (std::size_t floats, double sampleRate, float ms) noexcept
    {
        totalFloats = floats;
        const double samples = std::max ((double)ms * sampleRate * 0.001, 1.0);
        floatsPerSample = (std::size_t)std::max (1.0, std::ceil ((double)floats / samples));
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

/** Samples written into a line since its last clear, counted up to the line's size. A slot age
    samples old (0 = the newest) holds what was written into it only while age < count; older
    ones read as zero. */
struct FreshCount
{
    int count = 0;
    int size = 0;

    void clear() noexcept { count = 0; }
    void advance (int writes) noexcept { count = writes >= size - count ? size : count + writes; }
    bool writtenThrough() const noexcept { return count >= size; }
};
} // namespace talvex::delay
