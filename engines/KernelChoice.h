#pragma once

// How an engine picks its table of kernels (its inner loops, each as a scalar path and vector
// paths of identical output). x86-64 always has SSE2; elsewhere only the scalar tables exist.

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#define TALVEX_SSE2 1
#else
#define TALVEX_SSE2 0
#endif

namespace talvex
{
/** Every table of an engine's kernels that this build has and this CPU runs: the scalar one
    first, the widest last. */
template <typename Table>
struct KernelChoice
{
    const Table* tables[4]{};
    int count = 0;

    KernelChoice (const Table& scalar, const Table* sse2) noexcept
    {
        tables[count++] = &scalar;
        if (sse2 != nullptr)
            tables[count++] = sse2;
    }

    const Table& widest() const noexcept { return *tables[count - 1]; }
};
} // namespace talvex
