#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace talvex::ui
{
/** A labelled rotary control bound to one parameter: a drawn dial over an upper-cased caption.
    The style sets the caption strip, the drag distance and the dial's look. Message thread. */
class Knob : public juce::Component, private juce::Slider::Listener
{
public:
    enum Style
    {
        large = 0,
        medium = 1,
        small = 2,
        mini = 3,
        tiny = 4
    };

    /** The knob's rotary slider; it paints itself by its knob's style. */
    class Dial : public juce::Slider
    {
    public:
        explicit Dial (Knob& owner);

        void paint (juce::Graphics&) override;

    private:
        struct Geometry;
        void drawLargeDial (juce::Graphics&, const Geometry&) const;
        void drawSmallDial (juce::Graphics&, const Geometry&) const;
        void drawMiniDial (juce::Graphics&, const Geometry&) const;
        void drawTinyDial (juce::Graphics&, const Geometry&) const;

        Knob* owner;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Dial)
    };

    /** Binds a knob to parameterID of state; an unknown ID leaves it working but unbound. */
    Knob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID,
          const juce::String& label, Style style, bool bipolar = false);
    ~Knob() override;

    /** Replaces the parameter's value text in the knob (dial text and hovered caption). */
    void setValueToText (std::function<juce::String (double)> formatter);
    /** Moves the dial's centre text down by this fraction of the cap radius (negative: up). */
    void setValueTextOffset (float offset);

    /** The text the knob shows for the dial's current value. */
    juce::String valueText() const;
    /** A parameter value text in the knob's short form: "250.0 ms" -> "250.0ms", "1/8D" -> "1/8d". */
    static juce::String formatValueText (const juce::String& text);

    Style getStyle() const noexcept { return style; }
    bool isBipolar() const noexcept { return bipolar; }
    bool hasLabel() const;
    /** Height of the caption strip of the knob's style (0 for tiny). */
    int labelHeight() const;
    /** The bottom strip of the knob that holds the caption. */
    juce::Rectangle<int> labelArea() const;
    juce::RangedAudioParameter* getParameter() const noexcept { return parameter; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    Style style;
    bool bipolar;
    juce::String label;
    std::function<juce::String (double)> valueToText;
    float valueTextOffset = 0.0f;

public:
    Dial dial;

private:
    // Declared after the dial, so it is destroyed first.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    juce::RangedAudioParameter* parameter = nullptr;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
} // namespace talvex::ui
