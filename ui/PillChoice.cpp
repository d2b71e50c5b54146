/*
 * Draws a row of labelled segments and ties it to one parameter in both directions. A press looks
 * up its segment and writes that segment's value to the parameter; the shown choice moves only
 * when the attachment reports back, so presses and host automation take the same path. Painting
 * and hit testing both take their geometry from segmentBounds, which keeps them in step.
 */
#include "ui/PillChoice.h"

#include "ui/ControlHelpers.h"
#include "ui/LookAndFeel.h"
#include "ui/Palette.h"

namespace talvex::ui
{
PillChoice::PillChoice (juce::RangedAudioParameter& parameter, juce::StringArray segmentLabels,
                        std::vector<int> segmentValues)
    : labels (std::move (segmentLabels))
    , values (std::move (segmentValues))
    , attachment (parameter,
                  [this] (float value)
                  {
                      // Runs for presses and outside changes alike. The first call comes from
                      // sendInitialUpdate in the constructor, while onChange is still empty.
                      current = juce::roundToInt (value);
                      repaint();
                      if (onChange)
                          onChange (current);
                  })
{
    jassert (values.size() >= (size_t)labels.size());
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    attachment.sendInitialUpdate();
}

PillChoice::~PillChoice() = default;

juce::Rectangle<float> PillChoice::segmentBounds (int segment) const
{
    const int n = juce::jmax (labels.size(), 1);
    // The 4 pixel margins come off first: a width of 108 with two segments gives 50 each, the
    // second starting at x = 54.
    const float segmentWidth = juce::jmax ((float)getWidth() - 8.0f, 0.0f) / (float)n;
    return { 4.0f + (float)segment * segmentWidth, 4.0f, segmentWidth,
             juce::jmax ((float)getHeight() - 8.0f, 0.0f) };
}

int PillChoice::segmentAt (juce::Point<float> p) const
{
    // contains() leaves out the right and bottom edges, so a shared edge belongs to the segment on
    // its right alone.
    for (int i = 0; i < numSegments(); ++i)
        if (segmentBounds (i).contains (p))
            return i;

    return -1;
}

void PillChoice::mouseMove (const juce::MouseEvent& e)
{
    const int segment = segmentAt (e.position);
    if (segment != hoverSegment)
    {
        hoverSegment = segment;
        repaint();
    }
}

void PillChoice::mouseExit (const juce::MouseEvent&)
{
    hoverSegment = -1;
    repaint();
}

void PillChoice::mouseDown (const juce::MouseEvent& e)
{
    const int segment = segmentAt (e.position);
    // current is left alone here, as the attachment's callback sets it. The value is in the
    // parameter's own units, not normalised to 0..1.
    if (segment >= 0)
        attachment.setValueAsCompleteGesture ((float)values[(size_t)segment]);
}

void PillChoice::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    const float wellHeight = juce::jmax (h - 4.0f, 0.0f);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)46));
    g.fillRoundedRectangle ({ 0.0f, 1.5f, w, h }, 7.0f);

    g.setGradientFill (verticalGradient (juce::Colour (0xff9c9ba5), 0.0f, juce::Colour (0xfff7f7fa), h));
    g.fillRoundedRectangle ({ 0.0f, 0.0f, w, h }, 7.0f);

    g.setGradientFill (
        verticalGradient (juce::Colour (0xff1b1a21), 2.0f, juce::Colour (0xff0b0a0e), wellHeight + 2.0f));
    g.fillRoundedRectangle ({ 2.0f, 2.0f, juce::jmax (w - 4.0f, 0.0f), wellHeight }, 6.0f);

    for (int i = 0; i < numSegments(); ++i)
    {
        const auto s = segmentBounds (i);
        auto colour = Palette::textSecondary;
        int style = 2;

        // Matched by value, not by index: a parameter value missing from the list lights no
        // segment. The chosen look wins over hover.
        if (values[(size_t)i] == current)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8)18));
            g.fillRoundedRectangle (
                { s.getX() + 1.0f, 4.0f, juce::jmax (s.getWidth() - 2.0f, 0.0f), s.getHeight() }, 4.0f);
            colour = juce::Colours::white;
            style = 4;
        }
        else if (i == hoverSegment)
        {
            colour = Palette::textSecondary.brighter (0.3f);
        }

        g.setColour (colour);
        g.setFont (uiFont (s.getHeight() * 0.56f, style, 0.06f));
        g.drawText (labels[i], s, juce::Justification::centred, true);
    }
}
} // namespace talvex::ui
