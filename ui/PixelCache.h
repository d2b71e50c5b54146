#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace talvex::ui
{
/** The integer rectangle of the whole units that r covers in full (empty when none). */
inline juce::Rectangle<int> largestIntegerWithin (juce::Rectangle<float> r)
{
    const auto left = (int)std::ceil (r.getX());
    const auto top = (int)std::ceil (r.getY());
    const auto right = (int)std::floor (r.getRight());
    const auto bottom = (int)std::floor (r.getBottom());
    return { left, top, juce::jmax (0, right - left), juce::jmax (0, bottom - top) };
}

/** Still drawing kept as an image at the pixel density of the context it is shown in, so that
    showing it again is a copy of pixels, not a new rendering or a resampling. Opaque drawing
    (one that covers its whole area) is kept without an alpha channel, which a window's pixels
    take by plain copying. Message thread. */
class PixelCache
{
public:
    /** Pixel density (device pixels per unit) of a graphics context. */
    static float pixelScaleOf (juce::Graphics& g)
    {
        return g.getInternalContext().getPhysicalPixelScaleFactor();
    }

    /** Whether the image holds a drawing for this pixel density. */
    bool holds (float pixelScale) const noexcept { return image.isValid() && pixelScale == scale; }

    /** Draws into a new image covering (0, 0, width, height) in drawing units at pixelScale
        (transparent to begin with; without alpha channel when opaque); draw gets a context in
        those units. Leaves the cache empty when the image would be unreasonably large. */
    template <typename Draw>
    void render (int width, int height, float pixelScale, bool opaque, Draw&& draw)
    {
        reset();
        const auto w = juce::roundToInt ((float)width * pixelScale);
        const auto h = juce::roundToInt ((float)height * pixelScale);
        if (w <= 0 || h <= 0 || (juce::int64)w * h > maxPixels)
            return;

        image = juce::Image (opaque ? juce::Image::RGB : juce::Image::ARGB, w, h, true);
        scale = pixelScale;
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (pixelScale));
        draw (g);
    }

    /** Draws the image at the origin of g, one image pixel on one device pixel when g's pixels
        line up with the image's. */
    void show (juce::Graphics& g) const;

    void reset()
    {
        image = {};
        scale = 0.0f;
    }

private:
    static constexpr juce::int64 maxPixels = 4096 * 4096;

    juce::Image image;
    float scale = 0.0f;
};
} // namespace talvex::ui
