/*
 * Compares a rendered image with a stored PNG and turns the result into a GoogleTest assertion
 * whose message names the files to look at. The checks run from cheap to costly: approval mode, a
 * readable approved image, equal bounds, then a count of differing pixels. The pixel loop relies
 * on the bounds check before it. Approval mode returns before any comparison, so such a run says
 * nothing about whether the renders match.
 */
#include "tests/support/ImageApproval.h"

namespace talvex::test
{
namespace
{
    juce::File approvedFile (const juce::String& name)
    {
        return juce::File (TALVEX_SOURCE_DIR).getChildFile ("tests/ui/approved").getChildFile (name + ".png");
    }

    juce::File outputFile (const juce::String& name)
    {
        // The run without the machine's fonts writes beside the ordinary run, not over it.
        const bool noSystemFonts =
            juce::SystemStats::getEnvironmentVariable ("TALVEX_EXPECT_NO_SYSTEM_FONTS", {}).isNotEmpty();
        return juce::File (TALVEX_BINARY_DIR)
            .getChildFile (noSystemFonts ? "approval-no-system-fonts" : "approval")
            .getChildFile (name + ".png");
    }

    bool writePng (const juce::Image& image, const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        // A juce::FileOutputStream appends to a file that exists, so without this the new PNG
        // would follow the old one's bytes and readers would still see the old picture.
        file.deleteFile();
        juce::FileOutputStream stream (file);
        return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
    }

    // The limit itself still matches: with a tolerance of 2, channel values 100 and 102 agree,
    // while 100 and 103 differ. One channel beyond it is enough, and alpha counts like the
    // colours.
    bool differs (juce::Colour a, juce::Colour b, int tolerance)
    {
        const auto off = [tolerance] (juce::uint8 x, juce::uint8 y)
        { return std::abs ((int)x - (int)y) > tolerance; };
        return off (a.getAlpha(), b.getAlpha()) || off (a.getRed(), b.getRed()) ||
               off (a.getGreen(), b.getGreen()) || off (a.getBlue(), b.getBlue());
    }

    /** The number of differing pixels of two images of one size, and an image that shows them. */
    int compare (const juce::Image& render, const juce::Image& approved, int tolerance, juce::Image& diff)
    {
        // Both inputs must have the same size, since the loop walks the render's bounds and reads
        // the approved image at the same positions.
        diff = juce::Image (juce::Image::ARGB, render.getWidth(), render.getHeight(), true);
        const juce::Image::BitmapData renderPixels (render, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData approvedPixels (approved, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData diffPixels (diff, juce::Image::BitmapData::writeOnly);

        int differing = 0;
        for (int y = 0; y < render.getHeight(); ++y)
            for (int x = 0; x < render.getWidth(); ++x)
            {
                const auto was = approvedPixels.getPixelColour (x, y);
                const bool off = differs (renderPixels.getPixelColour (x, y), was, tolerance);
                differing += off ? 1 : 0;
                // Matching pixels keep a quarter of the approved colour over black, so the red
                // ones stand out.
                diffPixels.setPixelColour (
                    x, y, off ? juce::Colours::red : juce::Colours::black.interpolatedWith (was, 0.25f));
            }
        return differing;
    }
} // namespace

::testing::AssertionResult matchesApprovedImage (const juce::Image& image, const juce::String& name,
                                                 RenderTolerance tolerance)
{
    const auto approved = approvedFile (name);
    // Only the exact text "1" switches this on; other values leave the comparison in force.
    if (juce::SystemStats::getEnvironmentVariable ("TALVEX_APPROVE_RENDERS", {}) == "1")
    {
        if (writePng (image, approved))
            return ::testing::AssertionSuccess() << "approved " << approved.getFullPathName();
        return ::testing::AssertionFailure() << "could not write " << approved.getFullPathName();
    }

    const auto received = outputFile (name);
    const auto diffFile = outputFile (name + "-diff");
    // Results of an earlier run go first, so that a test that now passes, or fails before the
    // pixel comparison, leaves no outdated render or difference image behind.
    received.deleteFile();
    diffFile.deleteFile();

    // The image is invalid both when the file is absent and when it cannot be decoded; the two
    // cases share one message.
    const auto expected = juce::ImageFileFormat::loadFrom (approved);
    if (!expected.isValid())
    {
        writePng (image, received);
        return ::testing::AssertionFailure()
               << "no approved image " << approved.getFullPathName() << "; the new render is "
               << received.getFullPathName() << " (scripts/approve-renders.sh approves it)";
    }

    if (expected.getBounds() != image.getBounds())
    {
        writePng (image, received);
        return ::testing::AssertionFailure()
               << "the render is " << image.getBounds().toString() << ", the approved image "
               << expected.getBounds().toString() << "; the new render is " << received.getFullPathName();
    }

    juce::Image diff;
    const int differing = compare (image, expected, tolerance.perChannel, diff);
    // The cast rounds down: a share of 0.0005 of a 100 x 50 image is 2.5 pixels, so 2 may differ.
    // The default share of 0 allows none.
    const int allowed = (int)(tolerance.differingShare * image.getWidth() * image.getHeight());
    if (differing <= allowed)
        return ::testing::AssertionSuccess();

    writePng (image, received);
    writePng (diff, diffFile);
    return ::testing::AssertionFailure()
           << differing << " pixels differ from " << approved.getFullPathName() << " by more than "
           << tolerance.perChannel << " (" << allowed << " may); the new render is "
           << received.getFullPathName() << ", the differences (red) are in " << diffFile.getFullPathName()
           << ". After an intended change, scripts/approve-renders.sh approves the new renders.";
}
} // namespace talvex::test
