/*
 * Draws a rotary knob in one of five looks and ties it to a plugin parameter. An inner slider
 * handles the mouse and paints the dial, while the outer component lays it out above a caption
 * strip and swaps the caption for the value when a small or mini knob is hovered. An attachment
 * carries values between slider and parameter. For each paint the value becomes an angle, which
 * the drawing function of the chosen look receives together with the radius; the look also selects
 * a row of layout numbers.
 */
#include "ui/Knob.h"

#include "ui/LookAndFeel.h"
#include "ui/Palette.h"

#include <cmath>

namespace talvex::ui
{
namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;
    // Angles run clockwise from the top: the start is 225 degrees, at the lower left, and the end
    // is 495, the same direction as 135, at the lower right. Halfway between them is 2 pi,
    // straight up.
    constexpr float rotaryStart = 1.25f * pi; // the 270 degree range leaves its gap at the bottom
    constexpr float rotaryEnd = 2.75f * pi;

    // Sizes are in pixels, but captionFactor is the font height as a share of stripHeight: 13 x
    // 0.76 gives a caption of about 9.9 pixels.
    struct StyleRow
    {
        int stripHeight;
        int gap;
        float captionFactor;
        float captionKerning;
        int dragPixels;
    };

    // large, medium, small, mini, tiny (tiny has no strip)
    constexpr StyleRow styleRows[] = {
        { 16, 3, 0.74f, 0.1f, 300 },  { 16, 3, 0.74f, 0.1f, 220 }, { 13, 3, 0.76f, 0.06f, 220 },
        { 11, 1, 0.76f, 0.06f, 220 }, { 0, 0, 0.0f, 0.0f, 220 },
    };

    const StyleRow& rowFor (Knob::Style style)
    {
        // The style's number is the row index, so the rows must keep the order of the styles; the
        // limit keeps any other number inside the table.
        return styleRows[juce::jlimit (0, 4, (int)style)];
    }

    // Angle 0 points up and y grows downwards, hence sine for x and minus cosine for y. An angle
    // of pi / 2 gives the point to the right, (cx + distance, cy).
    juce::Point<float> pointAt (float cx, float cy, float angle, float distance)
    {
        return { cx + distance * std::sin (angle), cy - distance * std::cos (angle) };
    }

    juce::Rectangle<float> circle (float cx, float cy, float radius)
    {
        return { cx - radius, cy - radius, radius * 2.0f, radius * 2.0f };
    }

    void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to,
                    float thickness, juce::Colour colour)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
        g.setColour (colour);
        // The rounded caps reach past both ends of the arc by half the thickness.
        g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));
    }

    juce::ColourGradient radial (juce::Colour inner, juce::Point<float> centre, juce::Colour outer,
                                 juce::Point<float> edge)
    {
        // The distance from centre to edge is the gradient's radius; beyond it the outer colour
        // continues.
        return juce::ColourGradient (inner, centre, outer, edge, true);
    }

    // The soft drop shadow under the large and small looks, offset down by drop x r.
    void fillShadow (juce::Graphics& g, float cx, float cy, float r, float drop, juce::Colour inner,
                     juce::Colour at86)
    {
        const juce::Point<float> centre (cx + 0.03f * r, cy + drop * r);
        // The edge lies 1.11 r - 0.03 r = 1.08 r from the centre, the same as the radius of the
        // ellipse filled below, so the shadow reaches full transparency just at its rim.
        auto shadow = radial (inner, centre, juce::Colour (0x00000000), { cx + 1.11f * r, centre.y });
        shadow.addColour (0.86, at86);
        g.setGradientFill (shadow);
        g.fillEllipse (circle (centre.x, centre.y, 1.08f * r));
    }

    juce::ColourGradient linear (juce::Colour from, juce::Point<float> start, juce::Colour to,
                                 juce::Point<float> end)
    {
        return juce::ColourGradient (from, start, to, end, false);
    }
} // namespace

// The dial's centre, radii and angles for one paint.
struct Knob::Dial::Geometry
{
    float cx, cy, radius; // radius of the style's look
    float value, origin;  // value angle, and where the value arc starts
    bool hovered;

    // The value arc is left out when it would be a mere dot.
    bool hasValueArc() const { return std::abs (value - origin) > 0.002f; }
    // A bipolar knob below its middle has a value angle smaller than the origin, so the two are
    // put in order: value 1.5 pi and origin 2 pi give an arc from 1.5 pi to 2 pi.
    float arcFrom() const { return juce::jmin (value, origin); }
    float arcTo() const { return juce::jmax (value, origin); }
};

// Keeps a pointer to the knob that holds it as a member and reads its style, text and offset while
// painting.
Knob::Dial::Dial (Knob& knob)
    : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox)
    , owner (&knob)
{
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The last argument stops the drag at the ends of the range, so the value does not jump from
    // maximum to minimum.
    setRotaryParameters (rotaryStart, rotaryEnd, true);
    setPopupMenuEnabled (false);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

void Knob::Dial::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    const auto halfSide = juce::jmin (w, h) * 0.5f;
    // Uses the slider's own mapping, so a skewed range turns the dial by proportion and not by raw
    // value. A proportion of 0.25 gives 1.25 pi + 0.25 x 1.5 pi = 1.625 pi.
    const auto proportion = (float)valueToProportionOfLength (getValue());
    const auto value = rotaryStart + proportion * (rotaryEnd - rotaryStart);
    // A bipolar arc grows from the top in either direction, and at the middle value it has no
    // length and is left out.
    const auto origin = owner->bipolar ? (rotaryStart + rotaryEnd) * 0.5f : rotaryStart;

    Geometry geometry{ w * 0.5f, h * 0.5f, 0.0f, value, origin, isMouseOverOrDragging() };

    switch (owner->style)
    {
        case large:
        case medium:
            // Leaves room for the shadow, which reaches down to r x (drop + 1.08). Even the small
            // look's drop of 0.08 gives 1.16 x 0.86, just under 1, so the shadow stays within the
            // component.
            geometry.radius = 0.86f * halfSide;
            if (geometry.radius > 0.0f)
                drawLargeDial (g, geometry);
            break;
        case small:
            geometry.radius = 0.86f * halfSide;
            if (geometry.radius > 0.0f)
                drawSmallDial (g, geometry);
            break;
        case mini:
            // The margin is fixed in pixels, so a dial of 3 pixels or less has no radius left and
            // is not drawn.
            geometry.radius = halfSide - 1.5f;
            if (geometry.radius > 0.0f)
                drawMiniDial (g, geometry);
            break;
        case tiny:
            geometry.radius = halfSide - 1.0f;
            if (geometry.radius > 0.0f)
                drawTinyDial (g, geometry);
            break;
    }
}

void Knob::Dial::drawLargeDial (juce::Graphics& g, const Geometry& d) const
{
    // Paints from back to front: shadow, metal rim, inner bevel, dark cap, gloss, arcs, hover veil
    // and text. The radii shrink in the same order, and each layer covers the middle of the one
    // before, so the order of the calls matters.
    const auto cx = d.cx, cy = d.cy, r = d.radius;
    const auto face = 0.935f * r;
    const auto cap = 0.89f * r;
    const auto arcRadius = 0.86f * cap;
    // Follows the size but stays visible on small dials: r = 100 gives 2.8, while r = 40 would
    // give 1.12 and is raised to 1.6.
    const auto thickness = juce::jmax (0.028f * r, 1.6f);

    fillShadow (g, cx, cy, r, 0.07f, juce::Colour (0x73000000), juce::Colour (0x52000000));

    g.setGradientFill (linear (juce::Colour (0xfffbfbfd), { cx - 0.4f * r, cy - r },
                               juce::Colour (0xff76757f), { cx + 0.3f * r, cy + r }));
    g.fillEllipse (circle (cx, cy, r));

    g.setColour (juce::Colour (0x8c5d5c66));
    g.drawEllipse (circle (cx, cy, r - 0.5f), 1.0f);

    g.setGradientFill (
        linear (juce::Colour (0xff8c8b96), { cx, cy - face }, juce::Colour (0xffeeeef3), { cx, cy + face }));
    g.fillEllipse (circle (cx, cy, face));

    {
        const juce::Point<float> centre (cx, cy + 0.12f * cap);
        auto fill = radial (juce::Colour (0xff55308c), centre, juce::Colour (0xff09070c),
                            { cx + 1.05f * cap, cy + 0.12f * cap });
        fill.addColour (0.35, juce::Colour (0xff3a1f63));
        fill.addColour (0.72, juce::Colour (0xff180e27));
        g.setGradientFill (fill);
        g.fillEllipse (circle (cx, cy, cap));
    }

    g.setGradientFill (linear (juce::Colour (0x21ffffff), { cx, cy - cap }, juce::Colour (0x00ffffff),
                               { cx, cy - 0.1f * cap }));
    g.fillEllipse (juce::Rectangle<float> (1.6f * cap, 1.05f * cap).withCentre ({ cx, cy - 0.42f * cap }));

    g.setColour (juce::Colour (0x99000000));
    g.drawEllipse (circle (cx, cy, cap), 1.2f);

    strokeArc (g, cx, cy, arcRadius, rotaryStart, rotaryEnd, thickness, juce::Colour (0x0fffffff));

    if (d.hasValueArc())
    {
        // A wide, translucent stroke under the thin one makes the glow; drawn in the opposite
        // order it would tint the bright line.
        strokeArc (g, cx, cy, arcRadius, d.arcFrom(), d.arcTo(), 3.2f * thickness,
                   Palette::accentReverb.withAlpha ((juce::uint8)0x47));
        strokeArc (g, cx, cy, arcRadius, d.arcFrom(), d.arcTo(), thickness, Palette::highlight);
    }

    // Laid over the cap before the text is drawn, so hovering does not veil the number.
    if (d.hovered)
    {
        g.setColour (juce::Colour (0x0dffffff));
        g.fillEllipse (circle (cx, cy, cap));
    }

    // The text is sized from the cap, with a larger share for medium than for large, and
    // valueTextOffset moves it by a fraction of the cap radius.
    const auto font = uiFont ((owner->style == large ? 0.36f : 0.42f) * cap, 1);
    const auto box = juce::Rectangle<float> (1.7f * cap, 1.3f * font.getHeight())
                         .withCentre ({ cx, cy + owner->valueTextOffset * cap });
    g.setColour (juce::Colour (0xf2ffffff));
    g.setFont (font);
    g.drawFittedText (owner->valueText(),
                      juce::Rectangle<int> (juce::roundToInt (box.getX()), juce::roundToInt (box.getY()),
                                            juce::roundToInt (box.getWidth()),
                                            juce::roundToInt (box.getHeight())),
                      juce::Justification::centred, 1, 0.8f);
}

void Knob::Dial::drawSmallDial (juce::Graphics& g, const Geometry& d) const
{
    // Has neither value arc nor text: the dot shows the position, and Knob::paint writes the value
    // in the strip below.
    const auto cx = d.cx, cy = d.cy, r = d.radius;
    const auto face = 0.8f * r;

    fillShadow (g, cx, cy, r, 0.08f, juce::Colour (0x5c000000), juce::Colour (0x40000000));

    g.setGradientFill (linear (juce::Colour (0xfffdfdfe), { cx - 0.5f * r, cy - 0.8f * r },
                               juce::Colour (0xff9e9da7), { cx + 0.4f * r, cy + r }));
    g.fillEllipse (circle (cx, cy, r));

    {
        auto fill = radial (juce::Colour (0xffffffff), { cx - 0.35f * face, cy - 0.45f * face },
                            juce::Colour (0xffc9c8d0), { cx + 0.9f * face, cy + 0.9f * face });
        fill.addColour (0.45, juce::Colour (0xffe9e9ee));
        g.setGradientFill (fill);
        g.fillEllipse (circle (cx, cy, face));
    }

    g.setColour (juce::Colour (0x1f000000));
    g.drawEllipse (circle (cx, cy, face), 0.8f);

    g.setColour (juce::Colour (0x996f6e78));
    g.drawEllipse (circle (cx, cy, r - 0.4f), 0.8f);

    const auto dot = pointAt (cx, cy, d.value, 0.56f * r);
    g.setColour (juce::Colour (0xff28272e));
    // Below r = 15 the dot stops shrinking at a radius of 1.8 pixels, so it can still be seen.
    g.fillEllipse (circle (dot.x, dot.y, juce::jmax (0.12f * r, 1.8f)));

    if (d.hovered)
    {
        g.setColour (Palette::glowViolet.withAlpha ((juce::uint8)0x59));
        g.drawEllipse (circle (cx, cy, r + 1.2f), 1.2f);
    }
}

void Knob::Dial::drawMiniDial (juce::Graphics& g, const Geometry& d) const
{
    const auto cx = d.cx, cy = d.cy, r = d.radius;

    juce::Path ring;
    // A closed ring drawn first, so the lighter track covers it along the 270 degree range and it
    // remains visible in the gap at the bottom.
    ring.addCentredArc (cx, cy, r, r, 0.0f, 0.0f, 2.0f * pi, true);
    g.setColour (juce::Colour (0xff3b3944));
    g.strokePath (ring,
                  juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    strokeArc (g, cx, cy, r, rotaryStart, rotaryEnd, 1.6f, juce::Colour (0xff55525f));

    if (d.hasValueArc())
    {
        strokeArc (g, cx, cy, r, d.arcFrom(), d.arcTo(), 4.0f, juce::Colour (0x40ffffff));
        strokeArc (g, cx, cy, r, d.arcFrom(), d.arcTo(), 1.8f, juce::Colours::white);
    }

    g.setColour (d.hovered ? juce::Colours::white : Palette::textSecondary);
    g.drawLine ({ pointAt (cx, cy, d.value, 0.25f * r), pointAt (cx, cy, d.value, 0.62f * r) }, 1.4f);
}

void Knob::Dial::drawTinyDial (juce::Graphics& g, const Geometry& d) const
{
    const auto cx = d.cx, cy = d.cy, r = d.radius;

    g.setGradientFill (radial (juce::Colour (0xff3a3942), { cx - 0.3f * r, cy - 0.5f * r },
                               juce::Colour (0xff111115), { cx + r, cy + r }));
    g.fillEllipse (circle (cx, cy, r));

    g.setColour (juce::Colour (0xff4a4954));
    // Half of (2 r - 1) is r - 0.5, which keeps the one-pixel line inside the disc; the lower
    // limit stops a radius under 0.5 from turning negative.
    g.drawEllipse (circle (cx, cy, juce::jmax (2.0f * r - 1.0f, 0.0f) * 0.5f), 1.0f);

    g.setColour (d.hovered ? juce::Colours::white : juce::Colour (0xffd8d6e0));
    g.drawLine ({ pointAt (cx, cy, d.value, 0.2f * r), pointAt (cx, cy, d.value, 0.8f * r) }, 1.8f);
}

//==============================================================================
Knob::Knob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID,
            const juce::String& text, Style knobStyle, bool isBipolar)
    : style (knobStyle)
    , bipolar (isBipolar)
    , label (text)
    , dial (*this)
{
    dial.setMouseDragSensitivity (rowFor (style).dragPixels);
    // A plain drag moves by distance; Shift switches to velocity mode.
    dial.setVelocityModeParameters (0.9, 1, 0.0, true, juce::ModifierKeys::shiftModifier);
    addAndMakeVisible (dial);

    // Null when the state has no parameter with this ID. The dial then works without an
    // attachment, default value or tooltip, and later uses of parameter check for null.
    parameter = state.getParameter (parameterID);
    if (parameter != nullptr)
    {
        attachment =
            std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterID, dial);
        // Comes after the attachment, which gives the slider the parameter's range. The default is
        // stored from 0 to 1, while the slider works in real units, so it is converted first. A
        // click with Alt held resets the value as a double click does.
        dial.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()),
                                        juce::ModifierKeys::altModifier);
        dial.setTooltip (parameter->getName (64));
    }

    dial.addListener (this);
    // The dial covers most of the knob and takes the mouse events there. Listening to it brings
    // its enter and exit events to this class, which then repaints the caption strip.
    dial.addMouseListener (this, false);
}

Knob::~Knob()
{
    // A knob removed mid-drag must not leave the host waiting for the gesture's end.
    if (dragging && parameter != nullptr)
        parameter->endChangeGesture();

    // Both registrations are undone while the dial still exists, so it cannot call a knob that is
    // being destroyed.
    dial.removeMouseListener (this);
    dial.removeListener (this);
}

// Replaces the text in the dial and in the strip; an empty function brings back the slider's own
// text.
void Knob::setValueToText (std::function<juce::String (double)> formatter)
{
    valueToText = std::move (formatter);
    dial.repaint();
}

// Measured in cap radii, positive values moving the text down; it affects the large and medium
// looks, which write inside the dial.
void Knob::setValueTextOffset (float offset)
{
    valueTextOffset = offset;
    dial.repaint();
}

juce::String Knob::valueText() const
{
    const auto value = dial.getValue();
    if (valueToText)
        return valueToText (value);

    // juce::Slider::getTextFromValue only reads, but is not declared const.
    return formatValueText (const_cast<Dial&> (dial).getTextFromValue (value));
}

// Closes up the number and its unit, "250 ms" becoming "250ms", and writes the last letter of note
// lengths small, "1/8T" becoming "1/8t". Other text comes back merely trimmed.
juce::String Knob::formatValueText (const juce::String& text)
{
    auto result = text.trim();

    for (const char* unit : { " ms", " s", " %", " Hz", " kHz", " dB", " BPM" })
    {
        const juce::String spaced (unit);
        // Drops the unit with its space and adds it again without the space. As the space is part
        // of the comparison, " s" does not match the end of "250 ms".
        if (result.endsWith (spaced))
            result = result.dropLastCharacters (spaced.length()) + spaced.substring (1);
    }

    if (result.startsWith ("1/") && (result.endsWith ("D") || result.endsWith ("T")))
        result = result.dropLastCharacters (1) + result.getLastCharacters (1).toLowerCase();
    return result;
}

bool Knob::hasLabel() const
{
    return style != tiny && label.isNotEmpty();
}

int Knob::labelHeight() const
{
    return rowFor (style).stripHeight;
}

juce::Rectangle<int> Knob::labelArea() const
{
    // The strip takes no more than the whole height, so a very low knob gets a shorter strip and
    // not one that starts above its top edge.
    const auto height = juce::jmin (getHeight(), labelHeight());
    return { 0, getHeight() - height, getWidth(), height };
}

void Knob::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void Knob::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void Knob::paint (juce::Graphics& g)
{
    if (!hasLabel())
        return;

    const auto& row = rowFor (style);
    const auto strip = (float)row.stripHeight;
    juce::String text;

    // The large and medium looks write the value in the dial, so their strip keeps the caption
    // even when hovered.
    if ((style == small || style == mini) && dial.isMouseOverOrDragging())
    {
        g.setColour (style == small ? juce::Colour (0xff5a2fc0) : juce::Colours::white);
        g.setFont (uiFont (strip * 0.86f, 3));
        text = valueText();
    }
    else
    {
        g.setColour (style == mini ? Palette::textSecondary : Palette::textDim);
        g.setFont (uiFont (strip * row.captionFactor, 3, row.captionKerning));
        text = label.toUpperCase();
    }

    g.drawFittedText (text, labelArea(), juce::Justification::centred, 1, 0.7f);
}

// Gives the dial the largest square that fits above the strip. A small knob of 60 x 80 with a
// label reserves 13 + 3 = 16, leaving 64, so the dial is 60 wide and sits at y = 2. Without a
// label nothing is reserved, and a knob too low for its strip gets a dial of size 0.
void Knob::resized()
{
    const auto& row = rowFor (style);
    const auto reserved = hasLabel() ? row.stripHeight + row.gap : 0;
    const auto available = getHeight() - juce::jmin (getHeight(), reserved);
    const auto side = juce::jmax (0, juce::jmin (getWidth(), available));
    dial.setBounds ((getWidth() - side) / 2, (available - side) / 2, side, side);
}

void Knob::sliderValueChanged (juce::Slider*)
{
    // A hovered small or mini knob shows its value in the caption strip.
    if (hasLabel() && dial.isMouseOverOrDragging())
        repaint (labelArea());
}

void Knob::sliderDragStarted (juce::Slider*)
{
    // Lets the destructor know that a gesture is still open and has to be ended.
    dragging = true;
    repaint();
}

void Knob::sliderDragEnded (juce::Slider*)
{
    dragging = false;
    repaint();
}
} // namespace talvex::ui
