// The kernel tables, and the choice among them.

#include "engines/delay/Kernels.h"

namespace talvex::delay
{
const KernelTable scalarKernels{
    "scalar",           scalar::readCubicRun, scalar::readCubicAt, scalar::lfoRun,
    scalar::modulation, scalar::bandLimit,    scalar::onePoleBand, scalar::phasers
};

#if TALVEX_SSE2
const KernelTable sse2Kernels{ "sse2",           sse2::readCubicRun, sse2::readCubicAt, sse2::lfoRun,
                               sse2::modulation, sse2::bandLimit,    sse2::onePoleBand, sse2::phasers };
#endif

KernelChoice runnableKernels() noexcept
{
#if TALVEX_SSE2
    return { scalarKernels, &sse2Kernels }; // every x86-64 CPU has SSE2
#else
    return { scalarKernels, nullptr };
#endif
}

const KernelTable& fastestKernels() noexcept
{
    return runnableKernels().widest();
}
} // namespace talvex::delay
