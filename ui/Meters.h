#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace talvex::ui
{
/** A thin two-bar (left, right) horizontal peak meter over -60 … +6 dB. */
class LevelMeter : public juce::Component
{
public:
    LevelMeter();

    /** Linear peaks; repaints only when a bar moves by more than 0.004 of its length. */
    void setLevels (float left, float right);
    /** 0 … 1 along the bar; silence and non-finite peaks give 0, 0 dB gives 60/66. */
    static float toPosition (float linearPeak);

    float getLeftPosition() const noexcept { return leftPosition; }
    float getRightPosition() const noexcept { return rightPosition; }

    void paint (juce::Graphics&) override;

private:
    float leftPosition = 0.0f;
    float rightPosition = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};

/** The ducker's gain reduction (0 … 24 dB) as a bar growing downwards, with its value and "GR". */
class GrMeter : public juce::Component
{
public:
    GrMeter();

    /** dB as the ducker reports it (0 or negative); repaints only on a move of more than 0.05 dB. */
    void setGainReduction (float gainDb);

    float getReductionDb() const noexcept { return reductionDb; }
    /** The value text: "0.0" or "-" and the reduction with one decimal. */
    juce::String valueText() const;
    /** The filled part of the bar, in the meter's coordinates (empty with no reduction). */
    juce::Rectangle<float> fillBounds() const;

    void paint (juce::Graphics&) override;

private:
    juce::Rectangle<float> barBounds() const;

    float reductionDb = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GrMeter)
};
} // namespace talvex::ui
