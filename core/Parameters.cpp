/*
 * Defines the plug-in's parameter set: the mode tables, the ordered ID list, the layout handed to
 * the value tree state, and the conversions between values and text. createLayout builds its
 * choice lists from the mode tables and noteDivisionNames, and each numeric parameter through
 * makeFloatParameter, which pairs a formatter with parseValueText. That function reads typed text
 * back by way of readNumber and uses the formatter's address to tell which unit family applies.
 * The order of entries is shared knowledge: ids matches createLayout, and noteDivisionNames
 * matches noteDivisionToBeats, so either side of a pair changes only together with the other.
 */
#include "core/Parameters.h"

#include <cmath>
#include <limits>

namespace talvex
{
// A row's position is its index in the "rev_mode" choice, so inserting or reordering rows changes
// which mode a given index selects. The explicit array size rejects surplus rows at compile time,
// but a missing row would leave a trailing entry with null pointers.
const ModeInfo reverbModes[numReverbModes] = {
    { "Vintage Hall", "Early digital hall: dark modulation, slow attack, lush tail" },
    { "Dome", "Large curved ceiling: dark, reflective, reflections set back in the mix" },
    { "Vintage Plate", "80s digital plate: crisp and punchy, slightly gritty" },
    { "Cathedral", "Huge stone space: slow build, long dark tail" },
    { "Arena", "Big venue: natural early reflections, short travel time" },
    { "Digital Room", "Classic hardware room: tight, fast attack" },
    { "Plate", "Modern studio plate: smooth and bright" },
    { "Vocal Plate", "Plate voiced for vocals: tighter low-mids" },
    { "Gold Hall", "Digital hall with rich custom reflection map" },
    { "Cinema Hall", "Dense, smooth, controlled tail" },
    { "Metro Room", "Compact room with dense early reflections" },
    { "Pure Chamber", "Darker reflective chamber" },
    { "Echo Chamber", "Sparse spatial reflections for width" },
    { "Choral Chamber", "Cinematic, modulated, choir-like" },
    { "Room", "Natural room, neutral and versatile" },
    { "Studio Room", "Darker room: warm lows, tight top" },
    { "Bathroom", "Bright, snappy, close tiles" },
    { "Hallway", "Long corridor with fluttering early echoes" },
    { "Drum Room", "Dense, percussive live room" },
    { "Bloom", "Delayed swell into a modulated tail" },
    { "Radial", "Bright top-end lift with motion" },
    { "Diamond", "Metallic sparkle with shimmer" },
    { "Metallic", "Raw, minimal, resonant digital reverb" },
    { "Ambiance", "Short dense ambience, no obvious tail" },
    { "Time Scatter", "Scattered glitchy taps" },
    { "Glass", "Wide, crystal-clear, artificial shimmer" },
    { "Void", "Dark, echoing, colourful space" },
    { "Open", "Wide space with complex reflections" },
    { "Cyber", "Dense digital, grainy reverb" },
};

// Tied to the "dly_mode" choice by position, in the same way as reverbModes is to "rev_mode".
const ModeInfo delayModes[numDelayModes] = {
    { "Mellow Digital", "Clean digital delay with a soft top" },
    { "Downsample x2", "Half sample-rate digital repeats" },
    { "Downsample x4", "Quarter sample-rate, aliased repeats" },
    { "Modern Digital", "Transparent, full-range repeats" },
    { "Bright Digital", "Crisp repeats with lifted highs" },
    { "Modern Tape", "Clean tape: gentle saturation and wow" },
    { "HiFi", "Pristine, wide-band repeats" },
    { "Dirty", "Driven, saturated repeats" },
    { "Tape", "Classic tape echo: wow, flutter, warmth" },
    { "Telephone", "Narrow band-passed repeats" },
    { "Microshifter", "Pitch-shifted, widened repeats (best with Ping Pong off)" },
    { "LoFi", "Bit-crushed, downsampled repeats" },
    { "Old Tape", "Worn tape: heavy wow, hiss, dark" },
    { "Old Radio", "AM radio band, light crackle" },
    { "Analog Chorus", "BBD-style repeats with chorus" },
    { "Crunchy", "Gritty slapback" },
    { "Walkie Talkie", "Squashed, distorted narrow band" },
    { "Detuned", "Repeats drift slightly out of tune" },
    { "Deep Phase", "Repeats through a deep phaser" },
    { "Spin Phase", "Fast rotating phaser repeats" },
    { "Scrambler", "Chops and rearranges the repeats" },
    { "Reverse", "Backwards repeats" },
    { "Colorful Mod", "Chorus plus phaser movement" },
    { "Stereo x2", "Two taps across the stereo field" },
    { "Stereo Complex", "Straight left, dotted right" },
    { "Stereo Slap", "Short stereo slapback" },
    { "Stereo Reverse", "Reverse repeats, opposite sides" },
    { "Stereo x4", "Four taps, works with Ping Pong" },
    { "Stereo x8", "Eight fast taps" },
    { "Stereo Phase", "Stereo repeats with opposing phasers" },
    { "Stereo Tape", "Tape echo with independent L/R wow" },
    { "Stereo Wide", "Haas-widened repeats" },
    { "Stereo x16", "Ultra-fast tap cloud" },
};

namespace params
{
    // These strings are repeated as literals in createLayout, and nothing ties the two lists
    // together at compile time. Adding a parameter means adding it at the same position in both
    // and raising numParameters. A size raised without a new string leaves a null pointer for
    // indexOf to compare with.
    const char* const ids[numParameters] = {
        "input_gain",
        "output_gain",
        "mix",
        "width",
        "routing",
        "blend",
        "reverb_on",
        "delay_on",
        "rev_mode",
        "rev_time",
        "rev_freeze",
        "rev_predelay",
        "rev_predelay_sync",
        "rev_predelay_div",
        "rev_lowcolor",
        "rev_highcolor",
        "rev_depth",
        "rev_size",
        "rev_diffusion",
        "rev_mod",
        "dly_mode",
        "dly_time",
        "dly_sync",
        "dly_div",
        "dly_bpm",
        "dly_feedback",
        "dly_pingpong",
        "dly_lowcut",
        "dly_highcut",
        "duck_amount",
        "duck_shape",
    };

    // Linear scan with an exact, case-sensitive comparison. The -1 for an unknown ID must be
    // tested before the result is used as an array index.
    int indexOf (const juce::String& id)
    {
        for (int i = 0; i < numParameters; ++i)
            if (id == ids[i])
                return i;
        return -1;
    }

    juce::NormalisableRange<float> rangeWithCentre (float start, float end, float centre)
    {
        // A normalised position p maps to the proportion p^(1/skew) of the range, so solving for p
        // = 0.5 gives this quotient of logarithms. For 0 to 500 with centre 60 the proportion is
        // 0.12 and the skew about 0.327. The centre must lie strictly between start and end, or
        // the logarithm is undefined or the skew useless.
        const float skew = std::log (0.5f) / std::log ((centre - start) / (end - start));
        // The interval of 0 means no snapping to steps, which could otherwise move the value at
        // 0.5 off the centre. The final false keeps the skew one-sided, measured from start.
        return { start, end, 0.0f, skew, false };
    }

    // Seven bases with three variants each give the 21 names counted by numNoteDivisions. The
    // sequence plain, dotted, triplet within a base is what noteDivisionToBeats undoes with its
    // division and remainder by 3.
    juce::StringArray noteDivisionNames()
    {
        juce::StringArray names;
        for (auto* base : { "1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1/1" })
        {
            names.add (base);
            names.add (juce::String (base) + "D");
            names.add (juce::String (base) + "T");
        }
        return names;
    }

    double noteDivisionToBeats (int index)
    {
        // Tested before the arithmetic below because C++ division truncates toward zero: -4 / 3 is
        // -1, which would index in front of the table.
        if (index < 0)
            return 0.0625;
        index = std::min (index, numNoteDivisions - 1);
        // One entry per base name in noteDivisionNames, in the same order, with a quarter note as
        // 1 beat. Index 10 is "1/8D": 10 / 3 selects 0.5, the remainder 1 means dotted, and the
        // result is 0.75 beats.
        static constexpr double bases[] = { 0.0625, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0 };
        const double base = bases[index / 3];
        switch (index % 3)
        {
            case 1:
                return base * 1.5;
            case 2:
                // A triplet note lasts two thirds of the plain one, so "1/4T" (index 14) gives
                // about 0.667 beats.
                return base * 2.0 / 3.0;
            default:
                return base;
        }
    }

    // The suffix needs no entry in unitScale: any unit not listed there reads back with a factor
    // of 1. The same holds for formatPercent, formatSigned and formatBpm.
    juce::String formatDecibels (float value, int)
    {
        return juce::String (value, 1) + " dB";
    }
    juce::String formatPercent (float value, int)
    {
        return juce::String (juce::roundToInt (value)) + " %";
    }

    // The unit and precision follow the value as it will be shown, rounded: a value a float step
    // below a boundary (10 s stored as 9.9999981) reads as the boundary does.

    juce::String formatSeconds (float value, int)
    {
        // Formatting first and comparing the printed number avoids "10.00 s": 9.996 prints as
        // "10.00", fails the test and comes out as "10.0 s".
        const juce::String hundredths (value, 2);
        if (hundredths.getDoubleValue() < 10.0)
            return hundredths + " s";
        return juce::String (value, 1) + " s";
    }

    juce::String formatMilliseconds (float value, int)
    {
        // The same approach at the switch to seconds: 999.96 rounds to "1000.0" and is therefore
        // shown as "1.00 s".
        const juce::String tenths (value, 1);
        if (tenths.getDoubleValue() < 1000.0)
            return tenths + " ms";
        return juce::String (value / 1000.0f, 2) + " s";
    }

    juce::String formatHertz (float value, int)
    {
        // Testing the rounded integer makes 999.6 read "1.00 kHz" instead of "1000 Hz".
        const int rounded = juce::roundToInt (value);
        if (rounded < 1000)
            return juce::String (rounded) + " Hz";
        return juce::String (value / 1000.0f, 2) + " kHz";
    }

    juce::String formatSigned (float value, int)
    {
        // The sign is chosen after rounding, so 0.4 and -0.4 both read "0", without a stray plus
        // or minus.
        const int rounded = juce::roundToInt (value);
        return (rounded > 0 ? "+" : "") + juce::String (rounded);
    }

    juce::String formatBpm (float value, int)
    {
        return juce::String (value, 1) + " BPM";
    }

    namespace
    {
        // How many label units one unit word stands for, for the unit family of a formatter.
        double unitScale (const juce::String& unit, ValueToText valueToText)
        {
            // Formatters are compared by address, so a new formatter that switches units needs its
            // own case here, or its larger or smaller unit will read back unscaled. The unit must
            // arrive trimmed and in lower case, which is why "kHz" is spelled "khz" below.
            if (valueToText == formatSeconds && unit == "ms")
                return 0.001;
            if (valueToText == formatMilliseconds && unit == "s")
                return 1000.0;
            if (valueToText == formatHertz && unit == "khz")
                return 1000.0;
            return 1.0;
        }
    } // namespace

    double readNumber (juce::String::CharPointerType& text)
    {
        // The number's extent and exponent, read as JUCE's reader reads them, with the exponent
        // held to a bound it cannot overflow.
        constexpr long limit = 400;
        // All scanning is done on copies; text itself moves only when JUCE's reader is called on
        // it or when p is assigned to it at the end.
        auto p = text.findEndOfWhitespace();
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;

        bool anyDigit = false, nonZero = false;
        // Counted from the first non-zero digit, so leading zeros do not make a number large:
        // "000123" counts 3. The count stops at 401, which is enough to know that the limit is
        // passed.
        long wholeDigits = 0;
        for (; p.isDigit(); ++p)
        {
            anyDigit = true;
            nonZero = nonZero || *p != '0';
            if (nonZero && wholeDigits <= limit)
                ++wholeDigits;
        }
        if (*p == '.')
        {
            for (++p; p.isDigit(); ++p)
            {
                anyDigit = true;
                nonZero = nonZero || *p != '0';
            }
        }

        bool hasExponent = false;
        long exponent = 0;
        if (anyDigit && (*p == 'e' || *p == 'E'))
        {
            // A second pointer looks ahead, so an "e" without digits after it is not consumed and
            // stays as the start of whatever follows the number.
            auto q = p + 1;
            const bool negativeExponent = *q == '-';
            if (*q == '-' || *q == '+')
                ++q;
            if (q.isDigit())
            {
                hasExponent = true;
                // The cap applies after every digit, so the product never exceeds 4000 * 10 + 9
                // and cannot overflow a long, however many digits follow.
                for (; q.isDigit(); ++q)
                    exponent = juce::jmin (exponent * 10 + (long)(*q - '0'), 10 * limit);
                if (negativeExponent)
                    exponent = -exponent;
                p = q;
            }
        }

        // The digit count decides only when there is no exponent; otherwise the exponent alone
        // does. For 1e4294967297 the capped exponent is 4000, well over 400.
        const bool tooLarge = exponent > limit || (!hasExponent && wholeDigits > limit);
        // Text without digits also goes to JUCE's reader, since it may be "nan" or "inf", or no
        // number at all.
        if (!anyDigit || (!tooLarge && exponent >= -limit))
            return juce::CharacterFunctions::readDoubleValue (text);

        text = p;
        // A zero mantissa stays zero whatever its exponent: "0e999" is 0, not infinity.
        const double magnitude = nonZero && tooLarge ? std::numeric_limits<double>::infinity() : 0.0;
        return negative ? -magnitude : magnitude;
    }

    double numberValue (const juce::String& text)
    {
        auto p = text.getCharPointer();
        return readNumber (p);
    }

    float parseValueText (const juce::String& text, ValueToText valueToText, float minimum, float maximum)
    {
        // JUCE's reader takes the point as the decimal sign whatever the process locale is; a
        // host may run under a decimal-comma locale, where strtod would stop at the point.
        const auto trimmed = text.trim();
        // Both pointers refer to the storage of trimmed, which must stay alive and unmodified
        // until the unit has been copied out.
        const auto start = trimmed.getCharPointer();
        auto end = start;
        double value = readNumber (end);
        // NaN has to be replaced here because every comparison with it is false, so jlimit would
        // let it through. Text without a number becomes 0 as well, and then the minimum where 0
        // lies below the range: "abc" gives 40 for "dly_bpm". Infinity needs no such step, as the
        // clamp turns it into the nearer limit.
        if (end == start || std::isnan (value))
            value = 0.0;

        // With an explicit end: a text that is not shortest-form UTF-8 decodes shorter than its
        // bytes, and a copy sized by what it decodes would overrun.
        const auto unit =
            juce::String (end, trimmed.getCharPointer().findTerminatingNull()).trim().toLowerCase();
        value *= unitScale (unit, valueToText);
        // Both limits started as floats, so rounding the clamped double to float cannot step
        // outside them.
        return (float)juce::jlimit ((double)minimum, (double)maximum, value);
    }

    std::unique_ptr<juce::AudioParameterFloat>
    makeFloatParameter (const juce::String& id, const juce::String& name,
                        juce::NormalisableRange<float> range, float defaultValue, const juce::String& label,
                        ValueToText valueToText)
    {
        // Copied out of the range because the lambda below outlives this call; it is kept by the
        // parameter and captures by value for that reason.
        const float minimum = range.start, maximum = range.end;
        auto attributes =
            juce::AudioParameterFloatAttributes()
                .withLabel (label)
                .withStringFromValueFunction (valueToText)
                .withValueFromStringFunction ([valueToText, minimum, maximum] (const juce::String& t)
                                              { return parseValueText (t, valueToText, minimum, maximum); });
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{ id, 1 }, name, range,
                                                            defaultValue, attributes);
    }

    juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
    {
        using Range = juce::NormalisableRange<float>;
        juce::AudioProcessorValueTreeState::ParameterLayout layout;

        // These three helpers add to layout in call order, so the sequence of calls below is the
        // parameter order. defaultIndex is a position in choices, not a value.
        auto choice =
            [&] (const char* id, const char* name, const juce::StringArray& choices, int defaultIndex)
        {
            layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{ id, 1 }, name,
                                                                      choices, defaultIndex));
        };
        auto toggle = [&] (const char* id, const char* name, bool defaultOn) {
            layout.add (
                std::make_unique<juce::AudioParameterBool> (juce::ParameterID{ id, 1 }, name, defaultOn));
        };
        auto number = [&] (const char* id, const char* name, Range range, float defaultValue,
                           const char* label, ValueToText valueToText)
        { layout.add (makeFloatParameter (id, name, range, defaultValue, label, valueToText)); };

        // Filled by walking the tables from the front, which makes a choice index equal to its
        // table index.
        juce::StringArray reverbNames, delayNames;
        for (auto& m : reverbModes)
            reverbNames.add (m.name);
        for (auto& m : delayModes)
            delayNames.add (m.name);
        const auto notes = noteDivisionNames();

        number ("input_gain", "Input", Range (-24.0f, 12.0f, 0.01f), 0.0f, "dB", formatDecibels);
        number ("output_gain", "Output", Range (-24.0f, 12.0f, 0.01f), 0.0f, "dB", formatDecibels);
        number ("mix", "Mix", Range (0.0f, 100.0f, 0.1f), 35.0f, "%", formatPercent);
        number ("width", "Width", Range (0.0f, 200.0f, 0.1f), 100.0f, "%", formatPercent);
        choice ("routing", "Routing", { "Parallel", "Delay > Reverb", "Reverb > Delay" }, 0);
        number ("blend", "Blend", Range (0.0f, 100.0f, 0.1f), 70.0f, "%", formatPercent);
        toggle ("reverb_on", "Reverb On", true);
        toggle ("delay_on", "Delay On", false);
        choice ("rev_mode", "Reverb Mode", reverbNames, 0);
        number ("rev_time", "Reverb Time", rangeWithCentre (0.2f, 75.0f, 3.0f), 2.5f, "s", formatSeconds);
        toggle ("rev_freeze", "Freeze", false);
        // A start of 0 is fine for rangeWithCentre, which takes the logarithm of the centre's
        // share of the range and not of the limits.
        number ("rev_predelay", "Pre-Delay", rangeWithCentre (0.0f, 500.0f, 60.0f), 20.0f, "ms",
                formatMilliseconds);
        toggle ("rev_predelay_sync", "Pre-Delay Sync", false);
        // Index 3 is "1/32", or 0.125 beats.
        choice ("rev_predelay_div", "Pre-Delay Note", notes, 3);
        // The empty label matches formatSigned, which prints no unit; readNumber accepts the
        // leading plus it writes, so "+25" reads back as 25.
        number ("rev_lowcolor", "Low Color", Range (-100.0f, 100.0f, 0.1f), 0.0f, "", formatSigned);
        number ("rev_highcolor", "High Color", Range (-100.0f, 100.0f, 0.1f), 0.0f, "", formatSigned);
        number ("rev_depth", "Depth", Range (0.0f, 100.0f, 0.1f), 50.0f, "%", formatPercent);
        number ("rev_size", "Size", Range (0.0f, 100.0f, 0.1f), 50.0f, "%", formatPercent);
        number ("rev_diffusion", "Diffusion", Range (0.0f, 100.0f, 0.1f), 50.0f, "%", formatPercent);
        number ("rev_mod", "Modulation", Range (0.0f, 100.0f, 0.1f), 50.0f, "%", formatPercent);
        choice ("dly_mode", "Delay Mode", delayNames, 0);
        number ("dly_time", "Delay Time", rangeWithCentre (1.0f, 2000.0f, 300.0f), 375.0f, "ms",
                formatMilliseconds);
        choice ("dly_sync", "Delay Sync", { "Free", "Host", "BPM" }, 1);
        choice ("dly_div", "Delay Note", notes, 10);
        number ("dly_bpm", "Delay BPM", Range (40.0f, 300.0f, 0.01f), 120.0f, "BPM", formatBpm);
        number ("dly_feedback", "Feedback", Range (0.0f, 110.0f, 0.1f), 35.0f, "%", formatPercent);
        toggle ("dly_pingpong", "Ping Pong", false);
        number ("dly_lowcut", "Low Cut", rangeWithCentre (20.0f, 2000.0f, 200.0f), 80.0f, "Hz", formatHertz);
        // The default shows as "12.00 kHz" and reads back as 12 times 1000, the label unit being
        // Hz.
        number ("dly_highcut", "High Cut", rangeWithCentre (1000.0f, 20000.0f, 6000.0f), 12000.0f, "Hz",
                formatHertz);
        number ("duck_amount", "Ducking", Range (0.0f, 100.0f, 0.1f), 0.0f, "%", formatPercent);
        number ("duck_shape", "Duck Shape", Range (0.0f, 100.0f, 0.1f), 50.0f, "%", formatPercent);

        return layout;
    }
} // namespace params
} // namespace talvex
