/*
 * Turns mouse position, wheel and double-click into values for one parameter, and draws the handle
 * where that parameter stands. The mouse handlers write only through the attachment, whose
 * callback stores the new value and asks for a repaint, so host automation and drags move the
 * handle the same way. valueForX and xForValue are the two directions of one mirrored mapping.
 * Press, drag and release share one host gesture, tracked by the dragging flag.
 */
#include "ui/BlendSlider.h"

#include "ui/ControlHelpers.h"
#include "ui/LookAndFeel.h"
#include "ui/Palette.h"

namespace talvex::ui
{
namespace
{
    // Wider than the handle's radius of 10 in paint, so the handle is not cut off at either end of
    // the track.
    constexpr float trackInset = 12.0f;
}

BlendSlider::BlendSlider (juce::RangedAudioParameter& blend)
    : param (blend)
    , attachment (blend,
                  [this] (float newValue)
                  {
                      value = newValue;
                      repaint();
                  })
{
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    // Runs the callback once with the parameter's current value; without it the slider would show
    // 0 until the first change.
    attachment.sendInitialUpdate();
}

BlendSlider::~BlendSlider()
{
    // A slider deleted in mid-drag gets no mouseUp, so the gesture is closed here to keep begin
    // and end paired for the host.
    if (dragging)
        attachment.endGesture();
}

float BlendSlider::valueForX (float x) const
{
    const float t =
        juce::jlimit (0.0f, 1.0f, (x - trackInset) / safeSpan ((float)getWidth() - 2.0f * trackInset));
    // The left end is full reverb: normalised blend 1.
    const float n = juce::jlimit (0.0f, 1.0f, 1.0f - t);
    const auto& range = param.getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 (n));
}

float BlendSlider::xForValue (float plainValue) const
{
    const auto& range = param.getNormalisableRange();
    const float n = range.convertTo0to1 (range.snapToLegalValue (plainValue));
    // At width 224 the track runs from 12 to 212, and normalised 0.75 lands at 0.25 * 200 + 12 =
    // 62.
    return (1.0f - n) * ((float)getWidth() - 2.0f * trackInset) + trackInset;
}

void BlendSlider::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void BlendSlider::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void BlendSlider::mouseDown (const juce::MouseEvent& e)
{
    dragging = true;
    attachment.beginGesture();
    attachment.setValueAsPartOfGesture (valueForX (e.position.x));
}

void BlendSlider::mouseDrag (const juce::MouseEvent& e)
{
    attachment.setValueAsPartOfGesture (valueForX (e.position.x));
}

void BlendSlider::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    attachment.endGesture();
    // Needed even when the value did not change: a release outside the slider has to remove the
    // label.
    repaint();
}

void BlendSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    attachment.setValueAsCompleteGesture (defaultPlainValue (param));
}

void BlendSlider::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    const auto& range = param.getNormalisableRange();
    // Scrolling up (positive deltaY) lowers n and so moves the handle right, towards delay: a
    // deltaY of 0.5 takes n from 0.5 to 0.475 before snapping.
    const float n = juce::jlimit (0.0f, 1.0f,
                                  range.convertTo0to1 (range.snapToLegalValue (value)) +
                                      (wheel.deltaX - wheel.deltaY) * 0.05f);
    attachment.setValueAsCompleteGesture (range.snapToLegalValue (range.convertFrom0to1 (n)));
}

juce::String BlendSlider::valueText() const
{
    const auto& range = param.getNormalisableRange();
    const int p = juce::roundToInt (100.0f * range.convertTo0to1 (range.snapToLegalValue (value)));
    // The delay share is taken from the rounded p, so the two add up to 100: 0.666 gives 67 and
    // 33.
    return "REV " + juce::String (p) + "  /  DLY " + juce::String (100 - p);
}

void BlendSlider::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    const float yc = h - 14.0f;
    const float tw = w - 2.0f * trackInset;
    const float m = trackInset + tw / 2.0f;
    const float tx = xForValue (value);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)89));
    g.fillRoundedRectangle ({ trackInset, yc - 1.5f, tw, 5.0f }, 2.5f);

    g.setGradientFill (
        verticalGradient (juce::Colour (0xff1d1c22), yc - 2.5f, juce::Colour (0xff3c3b44), yc + 2.5f));
    g.fillRoundedRectangle ({ trackInset, yc - 2.5f, tw, 5.0f }, 2.5f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)128));
    g.fillRect (juce::Rectangle<float> (m - 0.5f, yc - 4.0f, 1.0f, 8.0f));

    g.setColour (Palette::highlight.withAlpha ((juce::uint8)230));
    // Starting at the smaller x keeps the width from going negative on either side: handle at 62
    // and centre at 112 fill 62 to 112.
    g.fillRoundedRectangle ({ juce::jmin (m, tx), yc - 1.0f, std::abs (tx - m), 2.0f }, 1.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8)102), tx, yc + 2.0f,
                                             juce::Colours::transparentBlack, tx + 13.0f, yc + 2.0f, true));
    g.fillEllipse (tx - 13.0f, yc + 2.0f - 13.0f, 26.0f, 26.0f);

    g.setGradientFill (
        verticalGradient (juce::Colour (0xfffefeff), yc - 10.0f, juce::Colour (0xff9b9aa4), yc + 10.0f, tx));
    g.fillEllipse (tx - 10.0f, yc - 10.0f, 20.0f, 20.0f);

    g.setGradientFill (
        verticalGradient (juce::Colour (0xff3a3942), yc - 10.0f, juce::Colour (0xff15141a), yc + 10.0f, tx));
    g.fillEllipse (tx - 6.5f, yc - 6.5f, 13.0f, 13.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)204));
    g.fillEllipse (tx - 1.5f, yc - 1.5f, 3.0f, 3.0f);

    if (dragging || isMouseOver())
    {
        g.setColour (Palette::textDim);
        g.setFont (uiFont (10.5f, 3, 0.05f));
        g.drawText (valueText(), labelBoxAbove (tx, 120.0f, *this), juce::Justification::centred, true);
    }
}
} // namespace talvex::ui
