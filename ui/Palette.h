#pragma once

#include <juce_graphics/juce_graphics.h>

namespace talvex::ui
{
/** The named colours of the interface, shared by every component and the look-and-feel.
    Colours a component uses only once stay literal in that component. */
struct Palette
{
    static inline const juce::Colour background{ 0xff060608 };
    static inline const juce::Colour surface{ 0xff0f0f13 };
    static inline const juce::Colour fieldBackground{ 0xff0c0b10 };
    static inline const juce::Colour panel{ 0xff16161b };
    static inline const juce::Colour outline{ 0xff2d2c35 };
    static inline const juce::Colour text{ 0xffeceaf2 };
    static inline const juce::Colour highlight{ 0xfff1e9ff };
    static inline const juce::Colour textSecondary{ 0xff9a97a6 };
    static inline const juce::Colour textCaption{ 0xff8b8994 };
    static inline const juce::Colour textMuted{ 0xff5a5764 };
    static inline const juce::Colour textDim{ 0xff4d4b56 };
    static inline const juce::Colour accentReverb{ 0xffb072ff };
    static inline const juce::Colour accentDelay{ 0xffff4f74 };
    static inline const juce::Colour glowPink{ 0xffe847ff };
    static inline const juce::Colour glowViolet{ 0xff7d3cff };
};
} // namespace talvex::ui
