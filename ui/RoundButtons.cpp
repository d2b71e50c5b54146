/*
 * Paints two buttons from plain shapes and gradients: a round one carrying text, a snowflake or a
 * note, and a toggle with two overlapping rings beside a word. Shapes scale with the component's
 * size, while the outlines of rims, rings and glyphs keep a fixed width. Both read the toggle
 * state on each paint and let it override the hover look. Click handling stays with the JUCE base
 * classes.
 */
#include "ui/RoundButtons.h"

#include "ui/Compat.h"
#include "ui/LookAndFeel.h"
#include "ui/Palette.h"

#include <cmath>

namespace talvex::ui
{
namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    juce::Rectangle<float> circle (juce::Point<float> centre, float diameter)
    {
        return { centre.x - diameter * 0.5f, centre.y - diameter * 0.5f, diameter, diameter };
    }

    juce::PathStrokeType glyphStroke (float thickness)
    {
        return juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    }

    // A point at angle (clockwise from twelve o'clock) and distance from centre.
    juce::Point<float> polar (juce::Point<float> centre, float angle, float distance)
    {
        // y grows downwards, hence the minus: angle 0 lands straight above the centre, pi / 2 to
        // its right.
        return { centre.x + distance * std::sin (angle), centre.y - distance * std::cos (angle) };
    }
} // namespace

RoundButton::RoundButton (const juce::String& name, Kind glyph, juce::Colour accentColour)
    : juce::Button (name)
    , kind (glyph)
    , accent (accentColour)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

float RoundButton::rimRadius (float width, float height)
{
    // The 2 pixels leave room for the ring of the on state. In a 40 by 40 button r is 18, and that
    // ring, at r + 1 and 1.6 thick, ends at 19.8, just inside the edge at 20.
    return juce::jmin (width, height) * 0.5f - 2.0f;
}

void RoundButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto r = rimRadius ((float)getWidth(), (float)getHeight());
    // Buttons of 4 pixels or less in either direction have no rim left and draw nothing.
    if (r <= 0.0f)
        return;

    const juce::Point<float> c ((float)getWidth() * 0.5f, (float)getHeight() * 0.5f);
    const auto on = getToggleState();

    const juce::Point<float> shadowCentre (c.x, c.y + 0.2f * r);
    // The gradient turns transparent at 1.2 r, the radius of the ellipse filled with it, so the
    // shadow fades out without a hard edge.
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8)76), shadowCentre,
                                             juce::Colours::transparentBlack,
                                             { c.x + 1.2f * r, shadowCentre.y }, true));
    g.fillEllipse (circle (shadowCentre, 2.4f * r));

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfffefeff), { c.x, c.y - r },
                                             juce::Colour (0xffa3a2ac), { c.x, c.y + r }, false));
    g.fillEllipse (circle (c, 2.0f * r));

    // The face's shading turns over while pressed.
    const auto face = 0.84f * r;
    g.setGradientFill (
        juce::ColourGradient (juce::Colour (down ? 0xffcfced6 : 0xfff6f6f9), { c.x, c.y - face },
                              juce::Colour (down ? 0xffe6e6eb : 0xffd4d3da), { c.x, c.y + face }, false));
    g.fillEllipse (circle (c, 2.0f * face));

    // Half the 0.8 stroke lies outside its path, so a path at r - 0.4 puts the outer edge exactly
    // on r.
    g.setColour (juce::Colour (0xb27a7983));
    g.drawEllipse (circle (c, 2.0f * (r - 0.4f)), 0.8f);

    juce::Colour glyph;
    if (on)
    {
        g.setColour (accent.withAlpha ((juce::uint8)128));
        g.drawEllipse (circle (c, 2.0f * (r + 1.0f)), 1.6f);
        glyph = accent.darker (0.2f);
    }
    else
    {
        glyph = highlighted ? juce::Colour (0xff2a2930) : Palette::textDim;
    }

    // One colour serves every glyph below, whether it is drawn as text, filled or stroked.
    g.setColour (glyph);

    switch (kind)
    {
        case Kind::text:
        {
            // The text starts out as the name given to the constructor, since juce::Button uses
            // its name as its initial text.
            g.setFont (uiFont (0.62f * r, 3, 0.04f));
            g.drawText (getButtonText(), juce::Rectangle<float> (c.x - r, c.y - r, 2.0f * r, 2.0f * r),
                        juce::Justification::centred, true);
            break;
        }
        case Kind::snowflake:
        {
            const auto a = 0.5f * r;
            juce::Path flake;
            // Each line runs through the centre to the opposite side, so three of them make six
            // arms.
            for (int i = 0; i < 3; ++i)
            {
                const auto theta = (float)i * pi / 3.0f;
                flake.startNewSubPath (polar (c, theta, a));
                flake.lineTo (polar (c, theta + pi, a));
            }
            for (int j = 0; j < 6; ++j)
            {
                const auto phi = (float)j * pi / 3.0f;
                const auto tip = polar (c, phi, 0.62f * a);
                const auto b = 0.3f * a;
                // A V on each arm, opening outwards. With r = 18 the arm is 9 long, the V's point
                // sits at 5.58 and its ends reach about 7.6 along the arm, so the arm still sticks
                // out beyond them.
                flake.startNewSubPath (polar (tip, phi - 0.7f, b));
                flake.lineTo (tip);
                flake.lineTo (polar (tip, phi + 0.7f, b));
            }
            g.strokePath (flake, glyphStroke (1.2f));
            break;
        }
        case Kind::note:
        {
            const auto s = 0.48f * r;
            juce::Path head;
            // Built around the origin so that the rotation tilts the head about its own centre;
            // only then is it moved into place.
            head.addEllipse (-0.42f * s, -0.28f * s, 0.84f * s, 0.56f * s);
            head.applyTransform (
                juce::AffineTransform::rotation (-0.45f).translated (c.x - 0.22f * s, c.y + 0.55f * s));
            g.fillPath (head);

            juce::Path stem;
            // 0.17 s is about where the tilted head ends on the right (centre at -0.22 s, half
            // width near 0.4 s), so the stem joins its side. The curve at the top is the flag.
            stem.startNewSubPath (c.x + 0.17f * s, c.y + 0.45f * s);
            stem.lineTo (c.x + 0.17f * s, c.y - 0.85f * s);
            stem.quadraticTo (c.x + 0.3f * s, c.y - 0.3f * s, c.x + 0.75f * s, c.y - 0.2f * s);
            g.strokePath (stem, glyphStroke (1.2f));
            break;
        }
    }
}

//==============================================================================
PongToggle::PongToggle()
    : juce::ToggleButton ("PONG")
{
    setClickingTogglesState (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Ping pong");
}

PongToggle::Layout PongToggle::layoutFor (float width, float height)
{
    Layout l{};
    l.textHeight = 0.62f * height;
    // Must be the same font as in paintButton, or the measured width no longer fits the drawn word
    // and the group sits off centre.
    l.textWidth = compat::getStringWidth (uiFont (l.textHeight, 3, 0.06f), "PONG");
    l.iconWidth = 0.95f * height;
    l.gap = 0.25f * height;
    // Centres rings, gap and word as one group; left goes negative when the button is narrower
    // than the group.
    l.left = width * 0.5f - (l.iconWidth + l.gap + l.textWidth) * 0.5f;

    // d is a ring's radius. Two diameters (1.08 of the height) exceed the icon's 0.95, so the
    // rings overlap: at height 20 each is 10.8 wide and they share 2.6.
    const auto d = 0.27f * height;
    const auto cy = height * 0.5f;
    l.ring1 = { l.left, cy - d, 2.0f * d, 2.0f * d };
    l.ring2 = { l.left + l.iconWidth - 2.0f * d, cy - d, 2.0f * d, 2.0f * d };
    // The 4 extra pixels are slack against the word being cut short with an ellipsis; they are not
    // counted in the centring.
    l.textArea = { l.left + l.iconWidth + l.gap, 0.0f, l.textWidth + 4.0f, height };
    return l;
}

void PongToggle::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto l = layoutFor ((float)getWidth(), (float)getHeight());
    const auto on = getToggleState();

    juce::Colour colour;
    if (on)
    {
        // A wide translucent stroke under the thin one drawn later, which leaves a soft halo on
        // both sides of each ring.
        g.setColour (Palette::accentDelay.withAlpha ((juce::uint8)89));
        g.drawEllipse (l.ring1, 3.0f);
        g.drawEllipse (l.ring2, 3.0f);
        colour = juce::Colours::white;
    }
    else
    {
        colour = highlighted ? juce::Colour (0xff8a8298).brighter (0.3f) : juce::Colour (0xff8a8298);
    }

    g.setColour (colour);
    g.drawEllipse (l.ring1, 1.1f);
    g.drawEllipse (l.ring2, 1.1f);
    g.setFont (uiFont (l.textHeight, 3, 0.06f));
    g.drawText ("PONG", l.textArea, juce::Justification::centredLeft, true);
}
} // namespace talvex::ui
