#pragma once

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace talvex::test
{
/** How far a render may stray from its approved image and still match it. */
struct RenderTolerance
{
    /** A pixel differs when one of its channels (0 ... 255) is further off than this. */
    int perChannel = 0;
    /** The share of differing pixels that is still a match. */
    double differingShare = 0.0;
};

/** Compares image with the approved tests/ui/approved/<name>.png. On a difference it writes the
    new render to <build>/approval/<name>.png and a difference image (differing pixels in red over
    a faded copy of the approved image) to <build>/approval/<name>-diff.png (approval-no-system-fonts/
    in the run without the machine's fonts), and names both.
    With the environment variable TALVEX_APPROVE_RENDERS=1 it writes image as the approved one
    instead (scripts/approve-renders.sh). */
::testing::AssertionResult matchesApprovedImage (const juce::Image& image, const juce::String& name,
                                                 RenderTolerance tolerance);
} // namespace talvex::test
