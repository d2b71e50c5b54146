#include "ui/PixelCache.h"

#include <cmath>

namespace talvex::ui
{
void PixelCache::show (juce::Graphics& g) const
{
    if (!image.isValid())
        return;

    // The inverse of the scale, chosen so that the two multiply to exactly 1: JUCE then copies
    // the pixels instead of resampling them.
    auto inverse = 1.0f / scale;
    for (const auto candidate :
         { inverse, std::nextafter (inverse, 0.0f), std::nextafter (inverse, 2.0f * inverse) })
        if (candidate * scale == 1.0f)
        {
            inverse = candidate;
            break;
        }

    juce::Graphics::ScopedSaveState state (g);
    // Off the pixel grid (a fractional window position) the nearest pixels, never a blur.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.setOpacity (1.0f);
    g.drawImageTransformed (image, juce::AffineTransform::scale (inverse));
}
} // namespace talvex::ui
