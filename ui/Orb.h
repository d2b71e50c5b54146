#pragma once

#include "ui/PixelCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace talvex::ui
{
/** The glowing sphere above the chassis, animated from the wet signal's level history. */
class Orb : public juce::Component
{
public:
    struct Particle
    {
        float x, y; // fractions of the orb's width and height
        float size; // diameter in pixels
        float brightness;
        float twinkle; // phase offset in radians
    };

    Orb();
    ~Orb() override;

    /** Linear level of the last timer tick; -54 dB and below rest the orb, -8 dB and above drive it fully. */
    void setLevel (float linearLevel);
    /** One 33 ms animation step. Allocates nothing. */
    void advance();
    /** Clips all drawing to this path, in the orb's coordinates. */
    void setClipPath (juce::Path path);

    float getTargetLevel() const noexcept { return targetLevel; }
    float getLevel() const noexcept { return level; }
    float getPhase() const noexcept { return phase; }
    const std::vector<Particle>& getParticles() const noexcept { return particles; }

    /** Draws what lies beneath the orb (in its coordinates, exactly as the parent paints it):
        with it, the orb caches its bottom layer, the glow, over that backdrop while the level
        holds. Without one (the default) the orb draws every layer anew. The cache assumes that
        the parent's origin falls on a pixel. */
    void setBackdrop (std::function<void (juce::Graphics&)> drawBeneath);
    /** How often the backdrop and the glow were drawn into their cache. */
    int getGlowRenders() const noexcept { return glowRenders; }
    /** On (the default): the glow is left out where the core's opaque body covers it. Off:
        every layer is drawn in full, the plain way, which gives the same pixels. */
    void setSkipsHiddenPixels (bool shouldSkip);

    void paint (juce::Graphics&) override;

private:
    void drawGlow (juce::Graphics&, juce::Point<float> centre, float radius, float level) const;
    void drawRings (juce::Graphics&, juce::Point<float> centre, float radius) const;
    void drawCore (juce::Graphics&, juce::Point<float> centre, float radius) const;
    static void excludeCoveredCore (juce::Graphics&, juce::Point<float> centre, float radius,
                                    float pixelScale);
    juce::ColourGradient rimGradient (juce::Point<float> centre, float radius, float alpha) const;

    juce::Path clipPath;
    std::vector<Particle> particles;
    float targetLevel = 0.0f;
    float level = 0.0f;
    float paintedLevel = -1.0f;
    float phase = 0.0f;
    float paintedPhase = -1.0f;

    // The glow, the orb's bottom layer, follows the level alone: while the level holds, a paint
    // copies it over its backdrop and draws only what turns and twinkles on top.
    std::function<void (juce::Graphics&)> backdrop;
    PixelCache glow;
    float glowLevel = -1.0f;
    int glowRenders = 0;
    bool skipsHiddenPixels = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Orb)
};
} // namespace talvex::ui
