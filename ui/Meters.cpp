/*
 * Turns peak levels and gain reduction into bar lengths and draws them. Both meters take the same
 * path: a setter cleans and scales the incoming value, compares it with the stored one, and only a
 * large enough move is stored and asks for a repaint. Painting then works from the stored values
 * alone. Since the comparison is with the last stored value, not the last one received, a slow
 * drift still shows once it adds up.
 */
#include "ui/Meters.h"

#include "ui/LookAndFeel.h"
#include "ui/Palette.h"

#include <cmath>

namespace talvex::ui
{
namespace
{
    constexpr float meterFloorDb = -60.0f;
    constexpr float meterSpanDb = 66.0f;
    constexpr float maximumReductionDb = 24.0f;
} // namespace

LevelMeter::LevelMeter()
{
    setInterceptsMouseClicks (false, false);
}

float LevelMeter::toPosition (float linearPeak)
{
    // Zero has no finite logarithm and a NaN would slip through the comparison with zero, so both
    // are caught before log10.
    if (!std::isfinite (linearPeak) || linearPeak <= 0.0f)
        return 0.0f;

    // A peak of 0.5 is about -6 dB, so (-6 + 60) / 66 puts it at about 0.82; a peak of 2 lands
    // just above +6 dB and is cut to 1.
    const float db = juce::jmax (20.0f * std::log10 (linearPeak), meterFloorDb);
    return juce::jlimit (0.0f, 1.0f, (db - meterFloorDb) / meterSpanDb);
}

void LevelMeter::setLevels (float left, float right)
{
    const float newLeft = toPosition (left);
    const float newRight = toPosition (right);

    if (std::abs (newLeft - leftPosition) > 0.004f || std::abs (newRight - rightPosition) > 0.004f)
    {
        leftPosition = newLeft;
        rightPosition = newRight;
        repaint();
    }
}

void LevelMeter::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();

    // The gradient spans the full width rather than the filled length, so a colour stands for the
    // same level however long the bar is.
    juce::ColourGradient gradient (juce::Colour (0xff4b3bd8), 0.0f, 0.0f, juce::Colour (0xffffb3c8), w, 0.0f,
                                   false);
    gradient.addColour (0.55, Palette::accentReverb);
    gradient.addColour (0.85, juce::Colour (0xffff6f9c));

    const float positions[2] = { leftPosition, rightPosition };
    for (int i = 0; i < 2; ++i)
    {
        // The bars start at h/2 - 4.5 and h/2 + 1.5; with 3 px each and a 3 px gap the pair is
        // centred vertically.
        const float y = h / 2.0f - 4.5f + 6.0f * (float)i;
        g.setColour (juce::Colour (0xff1d1c23));
        g.fillRoundedRectangle ({ 0.0f, y, w, 3.0f }, 1.5f);

        const float length = w * positions[i];
        if (length > 0.5f)
        {
            g.setGradientFill (gradient);
            g.fillRoundedRectangle ({ 0.0f, y, length, 3.0f }, 1.5f);
        }
    }

    g.setColour (juce::Colours::white.withAlpha (0.25f));
    // The 0 dB tick sits at 60/66 of the width, from the same constants as toPosition, so the two
    // stay aligned.
    g.fillRect (
        juce::Rectangle<float> (w * -meterFloorDb / meterSpanDb - 0.5f, h / 2.0f - 6.5f, 1.0f, 13.0f));
}

GrMeter::GrMeter()
{
    setInterceptsMouseClicks (false, false);
}

void GrMeter::setGainReduction (float gainDb)
{
    // The sign is dropped, so -6 and 6 both store 6; infinities and NaN store 0 instead of a full
    // bar.
    const float v = std::isfinite (gainDb) ? juce::jmin (std::abs (gainDb), maximumReductionDb) : 0.0f;
    if (std::abs (v - reductionDb) > 0.05f)
    {
        reductionDb = v;
        repaint();
    }
}

juce::String GrMeter::valueText() const
{
    // Smaller values would round to "-0.0".
    if (reductionDb < 0.05f)
        return "0.0";

    return "-" + juce::String (reductionDb, 1);
}

juce::Rectangle<float> GrMeter::barBounds() const
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    const float captionHeight = juce::jmin (h, 12.0f);
    const float valueHeight = juce::jmin (h - captionHeight, 14.0f);
    // At a height of 100 this leaves 100 - 12 - 14 - 6 = 68 px, with 3 px free above and below.
    // The bar needs a component taller than 32 px.
    const float barHeight = h - captionHeight - valueHeight - 6.0f;
    return { (juce::jmax (w, 0.0f) - 5.0f) / 2.0f, valueHeight + 3.0f, 5.0f, barHeight };
}

juce::Rectangle<float> GrMeter::fillBounds() const
{
    const float amount = reductionDb / maximumReductionDb;
    if (amount <= 0.0f)
        return {};

    const auto bar = barBounds();
    // At least 1.5 px keeps a slight reduction visible: 0.1 dB on a 68 px bar would be under 0.3
    // px.
    return bar.withHeight (juce::jmax (bar.getHeight() * amount, 1.5f));
}

void GrMeter::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    // These two heights must match those in barBounds, or the texts run into the bar.
    const float captionHeight = juce::jmin (h, 12.0f);
    const float valueHeight = juce::jmin (h - captionHeight, 14.0f);

    g.setColour (Palette::text);
    g.setFont (uiFont (11.0f, 3));
    g.drawText (valueText(), juce::Rectangle<float> (0.0f, 0.0f, w, valueHeight),
                juce::Justification::centred, true);

    const auto bar = barBounds();
    g.setColour (juce::Colour (0xff24222b));
    g.fillRoundedRectangle (bar, 2.0f);

    const auto fill = fillBounds();
    if (!fill.isEmpty())
    {
        g.setGradientFill (juce::ColourGradient (Palette::glowPink, 0.0f, bar.getY(), Palette::glowViolet,
                                                 0.0f, bar.getBottom(), false));
        g.fillRoundedRectangle (fill, 2.0f);
    }

    g.setColour (Palette::textSecondary);
    g.setFont (uiFont (8.5f, 3, 0.1f));
    g.drawText ("GR", juce::Rectangle<float> (0.0f, h - captionHeight, w, captionHeight),
                juce::Justification::centred, true);
}
} // namespace talvex::ui
