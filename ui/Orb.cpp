#include "ui/Orb.h"

#include "ui/Palette.h"

#include <cmath>

namespace talvex::ui
{
namespace
{
    constexpr int numParticles = 46;
    constexpr float phaseWrap = 628.31854f; // 200 pi: keeps the float phase precise

    struct OrbRing
    {
        float widthFactor, heightFactor, angle, spin, alpha;
    };

    constexpr OrbRing orbRings[] = {
        { 6.4f, 1.5f, -0.1f, 0.6f, 0.3f },    { 5.6f, 2.3f, 0.32f, -0.9f, 0.22f },
        { 4.6f, 1.25f, -0.62f, 1.3f, 0.26f }, { 3.4f, 3.9f, 0.9f, 0.5f, 0.13f },
        { 7.2f, 2.9f, 0.08f, -0.35f, 0.12f },
    };

    juce::Colour at (juce::Colour colour, float alpha)
    {
        return colour.withAlpha (juce::jlimit (0.0f, 1.0f, alpha));
    }

    juce::Colour rgb (juce::uint32 rgbValue)
    {
        return juce::Colour (0xff000000 | rgbValue);
    }

    juce::Rectangle<float> circle (juce::Point<float> centre, float radius)
    {
        return { centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius };
    }
} // namespace

Orb::Orb()
{
    setInterceptsMouseClicks (false, false);

    // A fixed seed: the particle field is the same in every editor.
    juce::Random random (5517388);
    particles.reserve (numParticles);
    for (int i = 0; i < numParticles; ++i)
    {
        Particle p{};
        p.x = random.nextFloat();
        p.y = random.nextFloat();
        p.size = 0.6f + 1.1f * random.nextFloat();
        p.brightness = 0.15f + 0.55f * random.nextFloat();
        p.twinkle = juce::MathConstants<float>::twoPi * random.nextFloat();
        particles.push_back (p);
    }
}

Orb::~Orb() = default;

void Orb::setLevel (float linearLevel)
{
    float db = -90.0f;
    if (std::isfinite (linearLevel) && linearLevel != 0.0f)
        db = juce::jmax (20.0f * std::log10 (std::abs (linearLevel)), -90.0f);

    targetLevel = juce::jlimit (0.0f, 1.0f, (db + 54.0f) / 46.0f);
}

void Orb::advance()
{
    // Fast rise, slow fall.
    level += (targetLevel - level) * (targetLevel > level ? 0.35f : 0.07f);

    if (level < 0.0005f)
        level = 0.0f;
    else if (level > 0.01f)
        phase = std::fmod (phase + 0.003f + 0.012f * level, phaseWrap);

    if (std::abs (level - paintedLevel) > 0.003f || std::abs (phase - paintedPhase) > 0.0005f)
        repaint();
}

void Orb::setClipPath (juce::Path path)
{
    clipPath = std::move (path);
    glow.reset();
    repaint();
}

void Orb::setBackdrop (std::function<void (juce::Graphics&)> drawBeneath)
{
    backdrop = std::move (drawBeneath);
    glow.reset();
    repaint();
}

void Orb::setSkipsHiddenPixels (bool shouldSkip)
{
    skipsHiddenPixels = shouldSkip;
    repaint();
}

void Orb::paint (juce::Graphics& g)
{
    const float L = level;
    const float P = phase;
    const bool levelHeld = L == paintedLevel;
    paintedLevel = L;
    paintedPhase = P;

    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    const juce::Point<float> centre (0.5f * w, 0.48f * h);
    const float R = 42.0f * (1.0f + 0.05f * L);

    // The cache holds the backdrop with the glow drawn over it, as they appear on screen, and is
    // copied over the backdrop that the parent has just painted. A level that moves on every
    // tick would only make it cost a copy more: it is made once the level holds for a second
    // paint. It is drawn in the parent's space, clipped and placed as the parent paints the orb,
    // so that every coordinate goes through the same arithmetic as on screen: drawn in the
    // orb's own space, edges and gradient steps would round differently here and there. Only
    // where the orb's corner falls on a pixel (the parent itself sits on one) does the copy give
    // exactly what drawing gives: else its edge pixels also hold what a neighbour drew first.
    const auto pixelScale = PixelCache::pixelScaleOf (g);
    const auto corner = getPosition().toFloat() * pixelScale;
    const bool onPixels = corner.x == std::round (corner.x) && corner.y == std::round (corner.y);
    const bool cacheable = backdrop != nullptr && onPixels;
    if (cacheable && (glowLevel == L || levelHeld) && !(glowLevel == L && glow.holds (pixelScale)))
    {
        glow.render (getRight(), getBottom(), pixelScale, true,
                     [&] (juce::Graphics& cg)
                     {
                         cg.reduceClipRegion (getBounds());
                         cg.setOrigin (getPosition());
                         backdrop (cg);
                         if (!clipPath.isEmpty())
                             cg.reduceClipRegion (clipPath);
                         drawGlow (cg, centre, R, L);
                     });
        glowLevel = L;
        ++glowRenders;
    }

    const bool glowCached = cacheable && glowLevel == L && glow.holds (pixelScale);
    if (glowCached)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (-getPosition());
        glow.show (g);
    }

    if (!clipPath.isEmpty())
        g.reduceClipRegion (clipPath);

    if (!glowCached)
    {
        juce::Graphics::ScopedSaveState beneathCore (g);
        if (skipsHiddenPixels)
            excludeCoveredCore (g, centre, R, pixelScale);
        drawGlow (g, centre, R, L);
    }

    for (const auto& p : particles)
    {
        const juce::Point<float> position (w * p.x, h * p.y);
        if (position.getDistanceFrom (centre) < 1.25f * R)
            continue;

        g.setColour (at (rgb (0xe8dcff), (0.75f + 0.25f * std::sin (6.0f * P + p.twinkle)) * p.brightness));
        g.fillEllipse (circle (position, 0.5f * p.size));
    }

    drawRings (g, centre, R);
    drawCore (g, centre, R);
}

void Orb::excludeCoveredCore (juce::Graphics& g, juce::Point<float> centre, float R, float pixelScale)
{
    // The core's body is opaque: the pixels it covers in full show nothing of what lies beneath.
    // Its outline is flattened to within a fraction of a pixel and its edge is smoothed over
    // about one, so bands that keep 3 pixels inside it hold only pixels it covers in full.
    const float r = R - 3.0f / juce::jmax (pixelScale, 0.01f);
    if (r <= 0.0f)
        return;

    constexpr int numBands = 12;
    const float bandHeight = 2.0f * r / (float)numBands;
    for (int i = 1; i < numBands - 1; ++i)
    {
        const float top = centre.y - r + bandHeight * (float)i;
        const float farthest = juce::jmax (std::abs (top - centre.y), std::abs (top + bandHeight - centre.y));
        const float halfWidth = std::sqrt (r * r - farthest * farthest);
        const auto band = largestIntegerWithin ({ centre.x - halfWidth, top, 2.0f * halfWidth, bandHeight });
        if (!band.isEmpty())
            g.excludeClipRegion (band);
    }
}

void Orb::drawGlow (juce::Graphics& g, juce::Point<float> centre, float R, float L) const
{
    juce::ColourGradient gradient (at (Palette::glowViolet, 0.32f + 0.3f * L), centre.x, centre.y,
                                   juce::Colours::transparentBlack, centre.x + (3.0f + 0.6f * L) * R,
                                   centre.y, true);
    gradient.addColour (0.35, at (rgb (0x9d2cff), 0.16f + 0.2f * L));
    g.setGradientFill (gradient);
    g.fillEllipse (circle (centre, 0.5f * (6.0f + 1.2f * L) * R));
}

void Orb::drawRings (juce::Graphics& g, juce::Point<float> centre, float R) const
{
    for (const auto& ring : orbRings)
    {
        const float ringWidth = R * ring.widthFactor;
        const float ringHeight = R * ring.heightFactor;
        juce::Path path;
        path.addEllipse (centre.x - ringWidth / 2.0f, centre.y - ringHeight / 2.0f, ringWidth, ringHeight);
        path.applyTransform (
            juce::AffineTransform::rotation (ring.angle + ring.spin * phase * 0.2f, centre.x, centre.y));

        g.setColour (at (rgb (0xd9c8ff), juce::jmin ((0.85f + 0.5f * level) * ring.alpha, 1.0f)));
        g.strokePath (path, juce::PathStrokeType (0.8f));
    }
}

juce::ColourGradient Orb::rimGradient (juce::Point<float> centre, float R, float alpha) const
{
    juce::ColourGradient gradient (at (Palette::glowPink, alpha), centre.x + 0.8f * R, centre.y - 0.8f * R,
                                   at (Palette::glowViolet, alpha), centre.x - 0.8f * R, centre.y + 0.9f * R,
                                   false);
    gradient.addColour (0.45, at (rgb (0xb13cff), alpha));
    return gradient;
}

void Orb::drawCore (juce::Graphics& g, juce::Point<float> centre, float R) const
{
    const float L = level;

    juce::ColourGradient body (juce::Colour (0xff1a0726), centre.x, centre.y, juce::Colour (0xff5a1a8a),
                               centre.x + R, centre.y, true);
    body.addColour (0.6, juce::Colour (0xff2c0c46));
    g.setGradientFill (body);
    g.fillEllipse (circle (centre, R));

    juce::Path rim;
    rim.addEllipse (circle (centre, R));

    const struct
    {
        float width, alpha;
    } rimStrokes[] = { { (0.55f + 0.25f * L) * R, 0.12f + 0.12f * L },
                       { 0.3f * R, 0.3f + 0.2f * L },
                       { 0.15f * R, 1.0f } };

    for (const auto& stroke : rimStrokes)
    {
        g.setGradientFill (rimGradient (centre, R, stroke.alpha));
        g.strokePath (rim, juce::PathStrokeType (stroke.width));
    }

    juce::Path highlight;
    highlight.addCentredArc (centre.x, centre.y, R, R, 0.0f, -0.5f, 1.9f, true);
    g.setColour (at (rgb (0xffc4ff), 0.55f + 0.35f * L));
    g.strokePath (highlight, juce::PathStrokeType (0.05f * R, juce::PathStrokeType::curved,
                                                   juce::PathStrokeType::rounded));

    juce::Path inner;
    inner.addEllipse (circle (centre, 0.9f * R));
    g.setColour (juce::Colour (0x800e0414));
    g.strokePath (inner, juce::PathStrokeType (0.05f * R));
}
} // namespace talvex::ui
