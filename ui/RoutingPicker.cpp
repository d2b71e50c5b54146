/*
 * Shows the routing parameter as three stacked icon rows and lets a click choose one. The
 * parameter is the source of truth: mouseDown only sends the row number to the attachment, whose
 * callback then sets current and repaints, so host automation and clicks take the same path.
 * Hovering is separate state that affects just brightness and tooltip. Painting and hit testing
 * both take their geometry from rowBounds, which keeps what is drawn and what reacts in step.
 */
#include "ui/RoutingPicker.h"

#include "ui/LookAndFeel.h"
#include "ui/Palette.h"

namespace talvex::ui
{
namespace
{
    constexpr int numRows = 3;
    constexpr float captionSpace = 14.0f;

    // Indexed by row, which is also the parameter value; the order must match the cases in
    // drawRow.
    const char* const rowTooltips[numRows] = { "Routing: Parallel", "Routing: Delay > Reverb",
                                               "Routing: Reverb > Delay" };

    // The halo is 1.7 times the core's radius and goes down first, so the solid core lies on top.
    void drawNode (juce::Graphics& g, float x, float y, juce::Colour colour, float brightness)
    {
        constexpr float radius = 2.8f;
        g.setColour (colour.withAlpha (0.35f * brightness));
        g.fillEllipse (x - 1.7f * radius, y - 1.7f * radius, 3.4f * radius, 3.4f * radius);
        g.setColour (colour.withMultipliedAlpha (brightness));
        g.fillEllipse (x - radius, y - radius, 2.0f * radius, 2.0f * radius);
    }
} // namespace

RoutingPicker::RoutingPicker (juce::RangedAudioParameter& routing)
    : attachment (routing,
                  [this] (float value)
                  {
                      // Rounding and clamping to 0..2 keeps current a valid row whatever value
                      // arrives.
                      current = juce::jlimit (0, numRows - 1, juce::roundToInt (value));
                      repaint();
                  })
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Runs the callback once with the present value; otherwise current would stay 0 until the
    // parameter next changed.
    attachment.sendInitialUpdate();
}

RoutingPicker::~RoutingPicker() = default;

juce::Rectangle<float> RoutingPicker::rowBounds (int row) const
{
    // A height of 74 leaves 60 above the caption, so rows are 20 high and start at 0, 20 and 40.
    // At 14 or less they have no height and rowAt finds none.
    const float rowHeight = juce::jmax ((float)getHeight() - captionSpace, 0.0f) / (float)numRows;
    return { 0.0f, (float)row * rowHeight, (float)getWidth(), rowHeight };
}

int RoutingPicker::rowAt (juce::Point<float> p) const
{
    // A rectangle excludes its bottom edge, so a point on a shared border belongs to the lower
    // row.
    for (int i = 0; i < numRows; ++i)
        if (rowBounds (i).contains (p))
            return i;

    return -1;
}

void RoutingPicker::mouseMove (const juce::MouseEvent& e)
{
    const int row = rowAt (e.position);
    if (row != hoverRow)
    {
        hoverRow = row;
        setTooltip (row >= 0 ? rowTooltips[row] : "Routing");
        repaint();
    }
}

void RoutingPicker::mouseExit (const juce::MouseEvent&)
{
    // With no row remembered, moving back onto the same row counts as a change and lights it
    // again.
    hoverRow = -1;
    repaint();
}

void RoutingPicker::mouseDown (const juce::MouseEvent& e)
{
    // A complete gesture brackets the change with begin and end, so the host sees one finished
    // edit.
    const int row = rowAt (e.position);
    if (row >= 0)
        attachment.setValueAsCompleteGesture ((float)row);
}

void RoutingPicker::paint (juce::Graphics& g)
{
    for (int i = 0; i < numRows; ++i)
    {
        const auto row = rowBounds (i);
        const juce::Rectangle<float> r (0.0f, row.getY() + 1.0f, (float)getWidth(),
                                        juce::jmax (row.getHeight() - 2.0f, 0.0f));
        // Idle rows are dimmest. The current row is tested before the hovered one, so pointing at
        // it does not dim it.
        float brightness = 0.32f;

        if (i == current)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8)18));
            g.fillRoundedRectangle (r, 3.0f);
            brightness = 1.0f;
        }
        else if (i == hoverRow)
        {
            brightness = 0.6f;
        }

        drawRow (g, r, i, brightness);
    }

    const float caption = juce::jmin ((float)getHeight(), 12.0f);
    g.setColour (Palette::textSecondary);
    g.setFont (uiFont (8.5f, 3, 0.1f));
    g.drawText ("ROUTING",
                juce::Rectangle<float> (0.0f, (float)getHeight() - caption, (float)getWidth(), caption),
                juce::Justification::centred, true);
}

void RoutingPicker::drawRow (juce::Graphics& g, juce::Rectangle<float> r, int row, float brightness) const
{
    const float cy = r.getCentreY();
    const float x0 = r.getX() + 6.0f;
    const float x1 = r.getRight() - 6.0f;
    const auto lineColour = juce::Colours::white.withAlpha (0.85f * brightness);
    const juce::PathStrokeType stroke (1.1f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    if (row == 0)
    {
        // The signal splits, runs through both engines side by side and joins again.
        const float xm = (x0 + x1) / 2.0f;
        // The branches stop 5 px either side of the middle, which leaves room for the nodes: their
        // halo radius is 1.7 * 2.8 = 4.76.
        juce::Path path;
        path.startNewSubPath (x0, cy);
        path.lineTo (x0 + 5.0f, cy);
        path.lineTo (xm - 5.0f, cy - 3.6f);
        path.startNewSubPath (x0 + 5.0f, cy);
        path.lineTo (xm - 5.0f, cy + 3.6f);
        path.startNewSubPath (xm + 5.0f, cy - 3.6f);
        path.lineTo (x1 - 5.0f, cy);
        path.lineTo (x1, cy);
        path.startNewSubPath (xm + 5.0f, cy + 3.6f);
        path.lineTo (x1 - 5.0f, cy);

        g.setColour (lineColour);
        g.strokePath (path, stroke);
        drawNode (g, xm, cy - 3.6f, Palette::accentReverb, brightness);
        drawNode (g, xm, cy + 3.6f, Palette::accentDelay, brightness);
        return;
    }

    juce::Path line;
    // Ends 2 px short so that the rounded line end stays hidden under the arrowhead.
    line.startNewSubPath (x0, cy);
    line.lineTo (x1 - 2.0f, cy);

    juce::Path arrow;
    arrow.addTriangle (x1, cy, x1 - 4.0f, cy - 2.5f, x1 - 4.0f, cy + 2.5f);

    g.setColour (lineColour);
    g.strokePath (line, stroke);
    g.fillPath (arrow);

    // Row 1 runs delay into reverb, row 2 the reverse; only the node colours differ.
    const auto first = row == 1 ? Palette::accentDelay : Palette::accentReverb;
    const auto second = row == 1 ? Palette::accentReverb : Palette::accentDelay;
    drawNode (g, x0 + 0.32f * (x1 - x0), cy, first, brightness);
    drawNode (g, x0 + 0.66f * (x1 - x0), cy, second, brightness);
}
} // namespace talvex::ui
