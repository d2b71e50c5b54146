#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace talvex::ui
{
/** Three stacked rows, one signal-flow icon per routing, with the caption "ROUTING" below. */
class RoutingPicker : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit RoutingPicker (juce::RangedAudioParameter& routing);
    ~RoutingPicker() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    juce::Rectangle<float> rowBounds (int row) const;
    /** The row under p, or -1 (the caption is no row). */
    int rowAt (juce::Point<float> p) const;

    int getCurrent() const noexcept { return current; }
    int getHoverRow() const noexcept { return hoverRow; }

private:
    void drawRow (juce::Graphics&, juce::Rectangle<float> area, int row, float brightness) const;

    int current = 0;
    int hoverRow = -1;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingPicker)
};
} // namespace talvex::ui
