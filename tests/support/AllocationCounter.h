#pragma once

#include <atomic>
#include <cstddef>

namespace talvex::test
{
/** Counts heap allocations (malloc and operator new) made on the calling thread while alive. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    std::size_t count() const noexcept;

private:
    std::size_t start;
};
} // namespace talvex::test
