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
                                 scalar::readFrozenLines,
                                 scalar::feedLines,
                                 scalar::advanceModulators,
                                 scalar::idleModulators,
                                 scalar::loFiClock,
                                 scalar::loFi };

#if TALVEX_SSE2
// Filled by position. Each kernel field has a signature of its own, so two swapped entries do not
// compile, but a missing last entry would compile and leave a null pointer. A scalar entry would
// also fit here unnoticed, as both paths share their signatures.
const KernelTable sse2Kernels{ "sse2",
                               sse2::filterInput,
                               sse2::sumTaps,
                               sse2::readLines,
                               sse2::readFreshLines,
                               sse2::readFrozenLines,
                               sse2::feedLines,
                               sse2::advanceModulators,
                               sse2::idleModulators,
                               sse2::loFiClock,
                               sse2::loFi };
#endif

// The scalar table is there in every build; the second entry is null where SSE2 is not compiled
// in.
KernelChoice runnableKernels() noexcept
{
#if TALVEX_SSE2
    return { scalarKernels, &sse2Kernels }; // every x86-64 CPU has SSE2
#else
    return { scalarKernels, nullptr };
#endif
}

// The choice is a temporary that ends with this statement, so the reference returned has to be to
// one of the static tables, not to anything inside the choice.
const KernelTable& fastestKernels() noexcept
{
    return runnableKernels().widest();
}
} // namespace talvex::reverb
