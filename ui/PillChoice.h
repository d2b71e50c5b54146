#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace talvex::ui
{
/** A pill-shaped segmented switch; each segment writes its own parameter value. */
class PillChoice : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** values needs at least one entry per label. */
    PillChoice (juce::RangedAudioParameter& parameter, juce::StringArray labels, std::vector<int> values);
    ~PillChoice() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    juce::Rectangle<float> segmentBounds (int segment) const;
    /** The segment under p, or -1 (the margin is no segment). */
    int segmentAt (juce::Point<float> p) const;

    int getCurrent() const noexcept { return current; }
    int getHoverSegment() const noexcept { return hoverSegment; }

    /** Called with the shown value after every update from the parameter, not during construction. */
    std::function<void (int)> onChange;

private:
    int numSegments() const noexcept { return juce::jmin (labels.size(), (int)values.size()); }

    juce::StringArray labels;
    std::vector<int> values;
    int current = 0;
    int hoverSegment = -1;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PillChoice)
};
} // namespace talvex::ui
