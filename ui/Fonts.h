#pragma once

#include <juce_graphics/juce_graphics.h>

namespace talvex::ui::fonts
{
/** Style name of a uiFont style index: 0 "Light", 1 and 2 "Regular", 3 "Semibold", 4 "Bold",
    anything else "Regular". */
juce::String styleName (int style);

/** The embedded typeface for a style index (see styleName). Each typeface is made once from
    the compiled-in font file (and released when JUCE shuts down), so text looks the same
    whatever fonts the machine has. Null only when the font data does not load. Any thread. */
juce::Typeface::Ptr embeddedTypeface (int style);

/** The typeface of uiFont for a style index: the embedded face, which draws the characters it
    lacks with an installed face that has them (the same face object every time). Null only when
    the font data does not load. */
juce::Typeface::Ptr interfaceTypeface (int style);
} // namespace talvex::ui::fonts
