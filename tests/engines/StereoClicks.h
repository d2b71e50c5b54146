#pragma once

// The single samples that the engines' silence tests feed in: in one channel only (the common
// case of a hard-panned source), in both, and in both with opposite signs, which a check that
// adds the channels would take for silence. The left-only one is negative, so that a check that
// looks for positive values misses it.

namespace talvex::test
{
struct StereoClick
{
    const char* name;
    float left, right;
};

inline constexpr StereoClick stereoClicks[] = { { "left only, negative", -0.5f, 0.0f },
                                                { "right only", 0.0f, 0.5f },
                                                { "both", 0.5f, 0.5f },
                                                { "opposite signs", 0.5f, -0.5f } };
} // namespace talvex::test
