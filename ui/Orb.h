#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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

    void paint (juce::Graphics&) override;

private:
    void drawRings (juce::Graphics&, juce::Point<float> centre, float radius) const;
    void drawCore (juce::Graphics&, juce::Point<float> centre, float radius) const;
    juce::ColourGradient rimGradient (juce::Point<float> centre, float radius, float alpha) const;

    juce::Path clipPath;
    std::vector<Particle> particles;
    float targetLevel = 0.0f;
    float level = 0.0f;
    float paintedLevel = -1.0f;
    float phase = 0.0f;
    float paintedPhase = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Orb)
};
} // namespace talvex::ui
