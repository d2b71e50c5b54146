#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace talvex::ui
{
/** A small round metal button with a glyph, ringed in its accent colour while on. It knows no
    parameter: the owner makes it toggle and attaches it. */
class RoundButton : public juce::Button
{
public:
    enum class Kind
    {
        text = 0,
        snowflake = 1,
        note = 2
    };

    /** name is also the button's text (drawn by the text kind). */
    RoundButton (const juce::String& name, Kind kind, juce::Colour accent);

    Kind getKind() const noexcept { return kind; }
    juce::Colour getAccent() const noexcept { return accent; }

    /** Radius of the rim for a button of the given size: half the shorter side less 2. */
    static float rimRadius (float width, float height);

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    Kind kind;
    juce::Colour accent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoundButton)
};

/** The ping-pong switch: two interlocked rings and the word "PONG". */
class PongToggle : public juce::ToggleButton
{
public:
    PongToggle();

    /** Where the parts of the toggle go for a given size. */
    struct Layout
    {
        float textHeight, textWidth;
        float iconWidth, gap, left;
        juce::Rectangle<float> ring1, ring2, textArea;
    };
    static Layout layoutFor (float width, float height);

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PongToggle)
};
} // namespace talvex::ui
