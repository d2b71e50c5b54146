#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace talvex::ui
{
/** The balance between reverb (left end) and delay (right end), with a bar from the centre. */
class BlendSlider : public juce::Component
{
public:
    explicit BlendSlider (juce::RangedAudioParameter& blend);
    ~BlendSlider() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    float valueForX (float x) const;
    float xForValue (float plainValue) const;

    /** The balance text shown while hovered or dragged, e.g. "REV 70  /  DLY 30". */
    juce::String valueText() const;

    float getValue() const noexcept { return value; }
    bool isDragging() const noexcept { return dragging; }

private:
    juce::RangedAudioParameter& param;
    float value = 0.0f;
    bool dragging = false;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlendSlider)
};
} // namespace talvex::ui
