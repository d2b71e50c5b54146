#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace talvex::ui
{
/** The plain value a double-click resets a parameter to: its default, snapped into its range. */
inline float defaultPlainValue (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    const float normalised = juce::jlimit (0.0f, 1.0f, parameter.getDefaultValue());
    return range.snapToLegalValue (range.convertFrom0to1 (normalised));
}

/** A track or position divisor that can never reach zero, however narrow the control. */
inline float safeSpan (float span) noexcept
{
    return juce::jmax (span, 1.0f);
}

/** Whether a value counts as reaching a unit boundary of a text. A value the host sets through its
    normalised position comes back a float step or two below where it was set (1000 ms as
    999.99994), and must read as the boundary it was set to. */
inline bool reachesBoundary (double value, double boundary) noexcept
{
    return value >= boundary * (1.0 - 1.0e-6);
}

/** A vertical gradient from top to bottom at x = 0 (the controls' usual track and knob shading). */
inline juce::ColourGradient verticalGradient (juce::Colour top, float topY, juce::Colour bottom,
                                              float bottomY, float x = 0.0f)
{
    return juce::ColourGradient (top, x, topY, bottom, x, bottomY, false);
}

/** A value label above a thumb or handle: centred on x, kept inside the control. */
inline juce::Rectangle<float> labelBoxAbove (float centreX, float width, const juce::Component& control)
{
    return juce::Rectangle<float> (centreX - width * 0.5f, 0.0f, width, 12.0f)
        .constrainedWithin (control.getLocalBounds().toFloat());
}
} // namespace talvex::ui
