#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Stand-ins for a few newer JUCE calls that 7.0.5 lacks. Each behaves like the call it is named
// after, so moving to a newer JUCE means replacing compat:: by juce:: and nothing else.
namespace talvex::ui::compat
{
/** Builds a juce::Font the way juce::FontOptions does: a typeface (or a name and a style),
    a height and an extra kerning factor, JUCE's defaults otherwise. */
class FontOptions
{
public:
    FontOptions() = default;
    explicit FontOptions (float fontHeight);
    FontOptions (const juce::String& typefaceName, const juce::String& typefaceStyle, float fontHeight);
    explicit FontOptions (juce::Typeface::Ptr typeface);

    [[nodiscard]] FontOptions withName (const juce::String& typefaceName) const;
    [[nodiscard]] FontOptions withStyle (const juce::String& typefaceStyle) const;
    [[nodiscard]] FontOptions withTypeface (juce::Typeface::Ptr typeface) const;
    [[nodiscard]] FontOptions withHeight (float fontHeight) const;
    [[nodiscard]] FontOptions withKerningFactor (float kerningFactor) const;

    juce::String getName() const { return name; }
    juce::String getStyle() const { return style; }
    juce::Typeface::Ptr getTypeface() const { return typeface; }
    float getHeight() const { return height; }
    float getKerningFactor() const { return kerning; }

    /** The font these options describe (what juce::Font (juce::FontOptions) builds). */
    juce::Font toFont() const;

private:
    juce::String name, style;
    juce::Typeface::Ptr typeface;
    float height = 15.0f;
    float kerning = 0.0f;
};

/** Width of text laid out on one line in font, whitespace included
    (juce::GlyphArrangement::getStringWidth). */
float getStringWidth (const juce::Font& font, const juce::String& text);

/** Options of a message box with one button (juce::MessageBoxOptions::makeOptionsOk);
    an empty button text means "OK". */
juce::MessageBoxOptions makeOptionsOk (juce::MessageBoxIconType iconType, const juce::String& title,
                                       const juce::String& message, const juce::String& buttonText = {},
                                       juce::Component* associatedComponent = nullptr);
} // namespace talvex::ui::compat
