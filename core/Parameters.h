#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace talvex
{
/** One reverb or delay mode as the user sees it. */
struct ModeInfo
{
    const char* name;
    const char* description;
};

inline constexpr int numReverbModes = 29;
inline constexpr int numDelayModes = 33;

extern const ModeInfo reverbModes[numReverbModes];
extern const ModeInfo delayModes[numDelayModes];

namespace params
{
    inline constexpr int numParameters = 31;
    inline constexpr int numNoteDivisions = 21;

    /** The 31 parameter IDs in layout order: the host's list, the state tree's children and
        every walk over all parameters follow it. */
    extern const char* const ids[numParameters];

    /** Position of an ID in layout order, or -1. */
    int indexOf (const juce::String& id);

    juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    /** A skewed range whose normalised position 0.5 lands exactly on centre. */
    juce::NormalisableRange<float> rangeWithCentre (float start, float end, float centre);

    using ValueToText = juce::String (*) (float value, int maximumLength);

    std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter (const juce::String& id,
                                                                   const juce::String& name,
                                                                   juce::NormalisableRange<float> range,
                                                                   float defaultValue,
                                                                   const juce::String& label,
                                                                   ValueToText valueToText);

    juce::StringArray noteDivisionNames();

    /** Length of note value index (0 … 20) in quarter-note beats; out-of-range indexes are
        repaired: below 0 gives 0.0625, above 20 counts as 20. */
    double noteDivisionToBeats (int index);

    juce::String formatDecibels (float value, int maximumLength = 0);
    juce::String formatPercent (float value, int maximumLength = 0);
    juce::String formatSeconds (float value, int maximumLength = 0);
    juce::String formatMilliseconds (float value, int maximumLength = 0);
    juce::String formatHertz (float value, int maximumLength = 0);
    juce::String formatSigned (float value, int maximumLength = 0);
    juce::String formatBpm (float value, int maximumLength = 0);

    /** Reads a text back in the unit family of a value-to-text function, so that text to
        value inverts value to text ("1.50 s" is 1500 for a millisecond parameter). A bare
        number is taken in the parameter's own label unit. The result is clamped to
        [minimum, maximum] in double precision before it becomes a float. */
    float parseValueText (const juce::String& text, ValueToText valueToText, float minimum, float maximum);

    /** Reads a number as juce::CharacterFunctions::readDoubleValue does (white space, a sign,
        digits with one point, an exponent, or "nan" or "inf") and moves text past it; text that
        does not start with one reads as 0 and stays. JUCE's reader overflows on a long exponent
        (1e4294967297 reads as 10): here an exponent beyond 400, or more than 400 whole digits,
        reads as infinity, and an exponent below -400 as 0, with the number's sign. */
    double readNumber (juce::String::CharPointerType& text);

    /** readNumber over the start of a whole text. */
    double numberValue (const juce::String& text);
} // namespace params
} // namespace talvex
