// The kernel tables, and the choice among them.

#include "engines/reverb/Kernels.h"

namespace talvex::reverb
{
// In the order of KernelTable's fields.
const KernelTable scalarKernels{ "scalar",
                                 scalar::filterInput,
                                 scalar::sumTaps,
                                 scalar::readLines,
                                 scalar::readFreshLines,
                                 scalar::feedLines,
                                 scalar::advanceModulators,
                                 scalar::idleModulators,
                                 scalar::loFiClock,
                                 scalar::loFi };

#if TALVEX_REVERB_SSE2
const KernelTable sse2Kernels{
    "sse2",          sse2::filterInput,       sse2::sumTaps,        sse2::readLines, sse2::readFreshLines,
    sse2::feedLines, sse2::advanceModulators, sse2::idleModulators, sse2::loFiClock, sse2::loFi
};
#endif

const KernelTable& fastestKernels() noexcept
{
#if TALVEX_REVERB_SSE2
    return sse2Kernels; // every x86-64 CPU has SSE2
#else
    return scalarKernels;
#endif
}

KernelChoice runnableKernels() noexcept
{
    KernelChoice choice;
    choice.tables[choice.count++] = &scalarKernels;
#if TALVEX_REVERB_SSE2
    choice.tables[choice.count++] = &sse2Kernels;
#endif
    return choice;
}
} // namespace talvex::reverb
