#pragma once

// Seams of DelayEngine for its tests; the plug-in never calls them.

#include "engines/DelayEngine.h"

#include <array>

namespace talvex
{
struct DelayEngineSeams
{
    /** Runs the engine on the given kernels from now on, also after a new prepare. */
    static void useKernels (DelayEngine& engine, const delay::KernelTable& table) noexcept
    {
        engine.kernels = &table;
        engine.kernelsChosen = true;
    }

    static const delay::KernelTable& kernels (const DelayEngine& engine) noexcept { return *engine.kernels; }

    /** With sleeping off, the engine runs every sample as if the input were never silent. */
    static void allowSleep (DelayEngine& engine, bool allowed) noexcept
    {
        engine.sleepAllowed = allowed;
        engine.asleep = engine.asleep && allowed;
    }

    static bool asleep (const DelayEngine& engine) noexcept { return engine.asleep; }

    /** Where each channel's line and pitch line write next: invisible in the output while they
        hold only zeros, yet a sleeping engine must move them on as if it ran. */
    static std::array<int, 4> writePositions (const DelayEngine& engine) noexcept
    {
        const auto& c = engine.channels;
        return { c[0].line.writeIndex, c[1].line.writeIndex, c[0].pitchLine.writeIndex,
                 c[1].pitchLine.writeIndex };
    }
};
} // namespace talvex
