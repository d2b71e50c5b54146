/*
 * Turns mouse positions on a logarithmic track into two cutoff frequencies and draws the track
 * with its handles. A press picks the nearer handle and opens a gesture, drags go through
 * frequencyForX and setHandle to that handle's attachment, and the release closes the gesture.
 * lowHz and highHz change only in the attachment callbacks, so painting and limiting follow the
 * parameters whether the mouse or the host moved them.
 */
#include "ui/FilterRange.h"

#include "ui/ControlHelpers.h"
#include "ui/LookAndFeel.h"
#include "ui/Palette.h"

#include <cmath>

namespace talvex::ui
{
namespace
{
    // A handle has a radius of 11, so at either end of the track 2 pixels remain beside it.
    constexpr float trackInset = 13.0f;
    constexpr double minimumHz = 20.0;
    constexpr double maximumHz = 20000.0;
} // namespace

FilterRange::FilterRange (juce::RangedAudioParameter& low, juce::RangedAudioParameter& high)
    : lowParam (low)
    , highParam (high)
    , lowAttachment (low,
                     [this] (float value)
                     {
                         lowHz = value;
                         repaint();
                     })
    , highAttachment (high,
                      [this] (float value)
                      {
                          highHz = value;
                          repaint();
                      })
{
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    setTooltip ("Delay filter: low cut / high cut");
    // Both callbacks run once here, replacing the default frequencies by the parameters' present
    // values.
    lowAttachment.sendInitialUpdate();
    highAttachment.sendInitialUpdate();
}

FilterRange::~FilterRange()
{
    // If the component goes away during a drag, the host still gets the end of the gesture that
    // mouseDown began.
    if (dragHandle >= 0)
        attachmentFor (dragHandle).endGesture();
}

float FilterRange::xForFrequency (double hz) const
{
    // Limiting first keeps zero and negative values out of the logarithm. The 1000 below is
    // maximumHz / minimumHz: at a width of 326 the track is 300 long, and 200 Hz, a third of the
    // way, lands at x = 113.
    const double clamped = juce::jlimit (minimumHz, maximumHz, hz);
    const auto t = (float)(std::log (clamped / minimumHz) / std::log (1000.0));
    return t * ((float)getWidth() - 2.0f * trackInset) + trackInset;
}

double FilterRange::frequencyForX (float x) const
{
    // The inverse of xForFrequency: at a width of 326, x = 113 gives a third and so 200 Hz.
    // safeSpan prevents a division by zero when the insets use up the width, and positions past
    // the ends give 20 Hz or 20 kHz.
    const float t = (x - trackInset) / safeSpan ((float)getWidth() - 2.0f * trackInset);
    const double limited = juce::jlimit (0.0, 1.0, (double)t);
    return minimumHz * std::pow (1000.0, limited);
}

int FilterRange::handleAt (float x) const
{
    const float xL = xForFrequency (lowHz);
    const float xH = xForFrequency (highHz);
    const float dL = std::abs (x - xL);
    const float dH = std::abs (x - xH);

    // Overlapping handles: the side of the click decides, so both stay reachable.
    if (std::abs (dL - dH) < 0.5f)
        return x >= xL ? 1 : 0;

    // Here the two distances differ by at least half a pixel, so the nearer handle wins.
    return dH <= dL ? 1 : 0;
}

void FilterRange::setHandle (int handle, double hz, bool partOfGesture)
{
    double value = 0.0;

    if (handle == 0)
    {
        const auto& range = lowParam.getNormalisableRange();
        const double start = range.start;
        // The handles may meet but not cross: with highHz at 12000, dragging low to 15000 stops at
        // 12000. The other branch holds high at or above lowHz in the same way.
        value = hz < start ? start : juce::jmin (hz, highHz, (double)range.end);
    }
    else
    {
        const auto& range = highParam.getNormalisableRange();
        const double bound = juce::jmax (lowHz, (double)range.start);
        value = hz < bound ? bound : juce::jmin (hz, (double)range.end);
    }

    auto& attachment = attachmentFor (handle);
    // The first form relies on the caller's beginGesture and endGesture; the second wraps the one
    // change in a gesture of its own.
    if (partOfGesture)
        attachment.setValueAsPartOfGesture ((float)value);
    else
        attachment.setValueAsCompleteGesture ((float)value);
}

juce::String FilterRange::formatFrequency (double hz)
{
    // 999.99994 reads "1.0 kHz" and not "1000 Hz"; 12000 reads "12.0 kHz".
    if (reachesBoundary (hz, 1000.0))
        return juce::String (hz / 1000.0, 1) + " kHz";

    return juce::String (juce::roundToInt (hz)) + " Hz";
}

void FilterRange::mouseMove (const juce::MouseEvent& e)
{
    const int handle = handleAt (e.position.x);
    if (handle != hoverHandle)
    {
        hoverHandle = handle;
        repaint();
    }
}

void FilterRange::mouseExit (const juce::MouseEvent&)
{
    hoverHandle = -1;
    repaint();
}

void FilterRange::mouseDown (const juce::MouseEvent& e)
{
    // The handle is chosen once per press, so a drag keeps it even where both handles meet. The
    // press itself already moves it to the pointer.
    dragHandle = handleAt (e.position.x);
    attachmentFor (dragHandle).beginGesture();
    setHandle (dragHandle, frequencyForX (e.position.x), true);
}

void FilterRange::mouseDrag (const juce::MouseEvent& e)
{
    if (dragHandle >= 0)
        setHandle (dragHandle, frequencyForX (e.position.x), true);
}

void FilterRange::mouseUp (const juce::MouseEvent&)
{
    if (dragHandle >= 0)
    {
        // This must come before dragHandle is reset, because attachmentFor takes -1 for the high
        // handle.
        attachmentFor (dragHandle).endGesture();
        dragHandle = -1;
        repaint();
    }
}

void FilterRange::mouseDoubleClick (const juce::MouseEvent& e)
{
    // JUCE calls this after the second mouseUp, when the drag's gesture has ended, hence the
    // complete gesture. A default beyond the other handle stops at that handle.
    const int handle = handleAt (e.position.x);
    setHandle (handle, defaultPlainValue (handle == 0 ? lowParam : highParam), false);
}

void FilterRange::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    const float ty = h - 15.0f;
    const float xL = xForFrequency (lowHz);
    const float xH = xForFrequency (highHz);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)178));
    // One pixel lower than the dark track drawn next, so a light edge stays visible beneath it.
    g.fillRoundedRectangle ({ 9.0f, ty - 1.5f, w - 18.0f, 5.0f }, 2.5f);

    g.setGradientFill (
        verticalGradient (juce::Colour (0xff26252c), ty - 2.5f, juce::Colour (0xff4a4952), ty + 2.5f));
    g.fillRoundedRectangle ({ 9.0f, ty - 2.5f, w - 18.0f, 5.0f }, 2.5f);

    g.setColour (Palette::accentReverb.withAlpha ((juce::uint8)76));
    g.fillRoundedRectangle ({ xL, ty - 2.5f, xH - xL, 5.0f }, 2.5f);

    g.setColour (juce::Colours::white);
    g.fillRoundedRectangle ({ xL, ty - 1.0f, xH - xL, 2.0f }, 1.0f);

    // The high handle is drawn last and covers the low one where they overlap.
    for (int i = 0; i < 2; ++i)
    {
        const float hx = i == 0 ? xL : xH;

        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8)102), hx,
                                                 ty + 3.0f, juce::Colours::transparentBlack, hx + 14.3f,
                                                 ty + 3.0f, true));
        g.fillEllipse (hx - 14.3f, ty + 3.0f - 14.3f, 28.6f, 28.6f);

        g.setGradientFill (verticalGradient (juce::Colour (0xfffefeff), ty - 11.0f, juce::Colour (0xff9b9aa4),
                                             ty + 11.0f, hx));
        g.fillEllipse (hx - 11.0f, ty - 11.0f, 22.0f, 22.0f);

        g.setGradientFill (verticalGradient (juce::Colour (0xffd3d2da), ty - 11.0f, juce::Colour (0xfffafafc),
                                             ty + 11.0f, hx));
        g.fillEllipse (hx - 8.8f, ty - 8.8f, 17.6f, 17.6f);

        g.setColour (juce::Colour (0x996f6e78));
        g.drawEllipse (hx - 10.6f, ty - 10.6f, 21.2f, 21.2f, 0.8f);

        // During a drag only the dragged handle has a label, wherever the pointer is; otherwise
        // the hovered one does.
        const bool labelled = i == dragHandle || (dragHandle < 0 && i == hoverHandle);
        if (labelled)
        {
            g.setColour (Palette::textDim);
            g.setFont (uiFont (10.5f, 3, 0.04f));
            const auto hz = i == 0 ? lowHz : highHz;
            g.drawText ((i == 0 ? "LOW " : "HIGH ") + formatFrequency (hz), labelBoxAbove (hx, 100.0f, *this),
                        juce::Justification::centred, true);
        }
    }
}
} // namespace talvex::ui
