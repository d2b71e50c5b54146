#pragma once

// Seams of ReverbEngine for its tests; the plug-in never calls them.

#include "engines/ReverbEngine.h"

namespace talvex
{
struct ReverbEngineSeams
{
    /** Runs the engine on the given kernels from now on, also after a new prepare. */
    static void useKernels (ReverbEngine& engine, const reverb::KernelTable& table) noexcept
    {
        engine.kernels = &table;
        engine.kernelsChosen = true;
    }

    static const reverb::KernelTable& kernels (const ReverbEngine& engine) noexcept
    {
        return *engine.kernels;
    }

    /** With false, the engine never sleeps on silence (and wakes if it sleeps). */
    static void allowSleep (ReverbEngine& engine, bool allowed) noexcept
    {
        engine.sleepAllowed = allowed;
        if (!allowed && engine.asleep)
            engine.wake();
    }

    static bool asleep (const ReverbEngine& engine) noexcept { return engine.asleep; }
};
} // namespace talvex
