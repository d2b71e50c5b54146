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
};
} // namespace talvex
