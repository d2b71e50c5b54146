#pragma once

#include <string>
#include <vector>

namespace talvex::test
{
/** UTF-8 sequences on each side of every bound of the shortest-form rules: the smallest
    character of each length and the overlong form of the one before it, the last character
    before the surrogates and the first after them, the last character and the first code
    beyond it, and lead bytes that start no sequence. */
struct Utf8Boundary
{
    const char* what;
    std::string bytes;
    bool valid;
};

std::vector<Utf8Boundary> utf8Boundaries();
} // namespace talvex::test
