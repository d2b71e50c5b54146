/*
 * Gathers font settings in a small value type that becomes a juce::Font only in toFont, and adds
 * helpers that measure a line of text and fill in message box options. Each with-method changes a
 * copy and returns it, so calls chain and the object they start from stays as it was.
 */
#include "ui/Compat.h"

namespace talvex::ui::compat
{
FontOptions::FontOptions (float fontHeight)
    : height (fontHeight)
{
}

FontOptions::FontOptions (const juce::String& typefaceName, const juce::String& typefaceStyle,
                          float fontHeight)
    : name (typefaceName)
    , style (typefaceStyle)
    , height (fontHeight)
{
}

FontOptions::FontOptions (juce::Typeface::Ptr face)
{
    *this = withTypeface (std::move (face));
}

FontOptions FontOptions::withName (const juce::String& typefaceName) const
{
    auto copy = *this;
    copy.name = typefaceName;
    return copy;
}

FontOptions FontOptions::withStyle (const juce::String& typefaceStyle) const
{
    auto copy = *this;
    copy.style = typefaceStyle;
    return copy;
}

FontOptions FontOptions::withTypeface (juce::Typeface::Ptr face) const
{
    // Name and style are read before the move, which leaves face null. A null face clears both, so
    // toFont then builds JUCE's default font at this height.
    auto copy = *this;
    copy.name = face != nullptr ? face->getName() : juce::String();
    copy.style = face != nullptr ? face->getStyle() : juce::String();
    copy.typeface = std::move (face);
    return copy;
}

FontOptions FontOptions::withHeight (float fontHeight) const
{
    auto copy = *this;
    copy.height = fontHeight;
    return copy;
}

FontOptions FontOptions::withKerningFactor (float kerningFactor) const
{
    auto copy = *this;
    copy.kerning = kerningFactor;
    return copy;
}

juce::Font FontOptions::toFont() const
{
    auto font = [this]
    {
        // A typeface decides alone; the name counts only without one, and the style only together
        // with a name.
        if (typeface != nullptr)
            return juce::Font (typeface).withHeight (height);

        if (name.isEmpty())
            return juce::Font (height);

        return style.isEmpty() ? juce::Font (name, height, juce::Font::plain)
                               : juce::Font (name, style, height);
    }();

    if (kerning != 0.0f)
        font.setExtraKerningFactor (kerning);

    return font;
}

float getStringWidth (const juce::Font& font, const juce::String& text)
{
    // The box runs from glyph 0 to the last one (-1), and true counts whitespace, so trailing
    // spaces widen the result.
    juce::GlyphArrangement arrangement;
    arrangement.addLineOfText (font, text, 0.0f, 0.0f);
    return arrangement.getBoundingBox (0, -1, true).getWidth();
}

juce::MessageBoxOptions makeOptionsOk (juce::MessageBoxIconType iconType, const juce::String& title,
                                       const juce::String& message, const juce::String& buttonText,
                                       juce::Component* associatedComponent)
{
    // An empty button text turns into "OK" passed through TRANS, so it follows the current
    // translation.
    return juce::MessageBoxOptions()
        .withIconType (iconType)
        .withTitle (title)
        .withMessage (message)
        .withButton (buttonText.isEmpty() ? TRANS ("OK") : buttonText)
        .withAssociatedComponent (associatedComponent);
}
} // namespace talvex::ui::compat
