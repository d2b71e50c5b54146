#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

// Counts at the C allocator, so that JUCE's HeapBlock (malloc) is seen as well as operator new
// (which calls malloc). Under a sanitizer the runtime's allocation hook counts instead.
namespace
{
thread_local std::size_t allocations = 0;
thread_local int counting = 0;

inline void noteAllocation() noexcept
{
    if (counting > 0)
        ++allocations;
}
} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));

// The sanitizer owns malloc and operator new; it reports every allocation to this hook.
namespace
{
void onAllocation (const volatile void*, std::size_t) { noteAllocation(); }
void onFree (const volatile void*) {}
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onAllocation, onFree);
} // namespace

#else

extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);

    void* malloc (std::size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        noteAllocation();
        return __libc_realloc (p, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** out, std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        *out = __libc_memalign (alignment, size);
        return *out != nullptr ? 0 : 12; // ENOMEM
    }
}

#endif

namespace talvex::test
{
ScopedAllocationCounter::ScopedAllocationCounter() : start (allocations) { ++counting; }
ScopedAllocationCounter::~ScopedAllocationCounter() { --counting; }
std::size_t ScopedAllocationCounter::count() const noexcept { return allocations - start; }
} // namespace talvex::test
