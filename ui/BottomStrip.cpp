/*
 * Lays out and draws a strip with the input controls on the left, their mirror image on the right
 * and a logo in the middle. The knobs are bound to the two gain parameters through the state; a
 * dial change only invalidates its readout area, and paint then formats the dial's current value.
 * The text rectangles are empty until resized has run. Meter levels take a separate path, as
 * setLevels hands them straight to the meters.
 */
#include "ui/BottomStrip.h"

#include "ui/LookAndFeel.h"
#include "ui/Palette.h"

#include <cmath>

namespace talvex::ui
{
namespace
{
    constexpr int sideMargin = 16;
    // At the full 320 units a meter gets what the fixed parts leave: 320 - 26 - 8 - 56 - 6 - 52 -
    // 8 = 164.
    constexpr int partWidth = 320;
    constexpr int knobSize = 26;
    constexpr int knobGap = 8;
    constexpr int readoutWidth = 56;
    constexpr int readoutGap = 6;
    constexpr int labelWidth = 52;
    constexpr int labelGap = 8;
    constexpr int meterHeight = 14;
} // namespace

BottomStrip::BottomStrip (juce::AudioProcessorValueTreeState& state)
    : inputKnob (state, "input_gain", {}, Knob::Style::tiny, false)
    , outputKnob (state, "output_gain", {}, Knob::Style::tiny, false)
    , logo (createLogoDrawable())
{
    addAndMakeVisible (inputKnob);
    addAndMakeVisible (outputKnob);
    addAndMakeVisible (inputMeter);
    addAndMakeVisible (outputMeter);

    // The readouts follow their knobs at once, automation included.
    inputKnob.dial.onValueChange = [this] { repaint (inputReadoutArea); };
    outputKnob.dial.onValueChange = [this] { repaint (outputReadoutArea); };
}

BottomStrip::~BottomStrip()
{
    // The callbacks use the strip and its readout rectangles, which are destroyed before the
    // knobs, so neither may fire during teardown.
    inputKnob.dial.onValueChange = nullptr;
    outputKnob.dial.onValueChange = nullptr;
    logo.reset();
}

void BottomStrip::setLevels (float inLeft, float inRight, float outLeft, float outRight)
{
    inputMeter.setLevels (inLeft, inRight);
    outputMeter.setLevels (outLeft, outRight);
}

juce::String BottomStrip::formatDb (double gainDb)
{
    // Zeroing tiny values first keeps a minus sign out of "0.0": -0.03 becomes "+0.0 dB", not
    // "+-0.0 dB". Larger negative numbers bring their own minus and need no prefix.
    const auto number = juce::String (std::abs (gainDb) < 0.05 ? 0.0 : gainDb, 1);
    // Between -0.049 and -0.05 the number is "0.0" but the sign was negative: no sign at all.
    const juce::String prefix = gainDb > 0.049 ? "+" : (gainDb < -0.049 ? "" : "+");
    return prefix + number + " dB";
}

void BottomStrip::resized()
{
    const int h = getHeight();
    auto content = getLocalBounds().reduced (sideMargin, 0);
    auto left = content.removeFromLeft (juce::jmin (partWidth, content.getWidth()));
    // The left part is cut first, so a narrow strip squeezes the right one: at width 500 the
    // content is 468, left keeps 320 and right gets 148, which leaves the output meter no width.
    auto right = content.removeFromRight (juce::jmin (partWidth, content.getWidth()));

    const auto knobBox = [h] (juce::Rectangle<int> column)
    {
        return juce::Rectangle<int> (column.getX() + (column.getWidth() - knobSize) / 2, (h - knobSize) / 2,
                                     knobSize, knobSize);
    };
    const auto meterBox = [h] (juce::Rectangle<int> span)
    { return juce::Rectangle<int> (span.getX(), (h - meterHeight) / 2, span.getWidth(), meterHeight); };

    // The order of the cuts is the order on screen, from the outer edge inwards. The meter comes
    // last because it fills whatever remains between readout and label.
    inputKnob.setBounds (knobBox (left.removeFromLeft (knobSize)));
    left.removeFromLeft (knobGap);
    inputReadoutArea = left.removeFromLeft (readoutWidth);
    left.removeFromLeft (readoutGap);
    inputLabelArea = left.removeFromRight (labelWidth);
    left.removeFromRight (labelGap);
    inputMeter.setBounds (meterBox (left));

    outputKnob.setBounds (knobBox (right.removeFromRight (knobSize)));
    right.removeFromRight (knobGap);
    outputReadoutArea = right.removeFromRight (readoutWidth);
    right.removeFromRight (readoutGap);
    outputLabelArea = right.removeFromLeft (labelWidth);
    right.removeFromLeft (labelGap);
    outputMeter.setBounds (meterBox (right));
}

void BottomStrip::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();

    g.fillAll (Palette::background);

    g.setColour (Palette::textSecondary);
    g.setFont (uiFont (12.0f, 2));
    g.drawText (formatDb (inputKnob.dial.getValue()), inputReadoutArea, juce::Justification::centredLeft,
                true);
    g.drawText (formatDb (outputKnob.dial.getValue()), outputReadoutArea, juce::Justification::centredRight,
                true);

    g.setColour (Palette::textMuted.brighter (0.2f));
    g.setFont (uiFont (9.5f, 3, 0.18f));
    g.drawText ("INPUT", inputLabelArea, juce::Justification::centredLeft, true);
    g.drawText ("OUTPUT", outputLabelArea, juce::Justification::centredRight, true);

    if (logo != nullptr)
        drawLogoDrawable (g, logo.get(), { w / 2.0f - 56.32f, h / 2.0f - 5.5f }, 11.0f, 0.55f);
}
} // namespace talvex::ui
