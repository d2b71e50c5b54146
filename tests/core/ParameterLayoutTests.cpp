/*
 * Pins down the parameter list and the conversions between plain values, normalised values and
 * text. The layout is compared row by row with a table from the test support code, and the range,
 * note and formatting helpers are called directly. Other tests go through a processor's
 * parameters, so that range limits and rounding take part as they do for a host. The last test
 * drives the number reader itself, including how far it moves through the text.
 */
#include "core/Parameters.h"
#include "core/TalvexProcessor.h"
#include "tests/support/ParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (ParameterLayout, ListsEveryParameterInOrderWithRangesDefaultsAndTexts)
{
    TalvexProcessor processor;
    const auto& parameters = processor.getParameters();
    // Must stop the test on a mismatch, because the loop below indexes the parameters, the table
    // and the ids with the same fixed count.
    ASSERT_EQ (parameters.size(), 31);

    for (int i = 0; i < 31; ++i)
    {
        const auto& row = talvex::test::parameterTable[i];
        SCOPED_TRACE (row.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), row.id);
        EXPECT_STREQ (talvex::params::ids[i], row.id);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getLabel(), row.label);

        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        // The default is stored normalised, so reading it back through the range costs some float
        // precision. The allowance grows with the value: a default of 300 may be off by 0.0004.
        EXPECT_NEAR (range.convertFrom0to1 (p->getDefaultValue()), row.defaultValue,
                     1.0e-4f + std::abs (row.defaultValue) * 1.0e-6f);
        EXPECT_NEAR (p->getDefaultValue(), range.convertTo0to1 (row.defaultValue), 1.0e-6f);

        EXPECT_EQ (p->getText (0.0f, 100), row.textAt0);
        // The text at the half depends on the skew of the range, so it checks the curve between
        // the ends as well.
        EXPECT_EQ (p->getText (0.5f, 100), row.textAtHalf);
        EXPECT_EQ (p->getText (1.0f, 100), row.textAt1);
    }
}

TEST (ParameterLayout, CentredRangesPutTheCentreAtTheMiddle)
{
    struct Case
    {
        float start, end, centre, skew;
    };
    // The skew is ln 0.5 divided by ln of the centre's linear position. For 0 to 500 with centre
    // 60 that position is 0.12, and -0.6931 / -2.1203 gives 0.326916.
    const Case cases[] = {
        { 0.2f, 75.0f, 3.0f, 0.210991f },          { 0.0f, 500.0f, 60.0f, 0.326916f },
        { 1.0f, 2000.0f, 300.0f, 0.364822f },      { 20.0f, 2000.0f, 200.0f, 0.289065f },
        { 1000.0f, 20000.0f, 6000.0f, 0.519211f },
    };
    for (const auto& c : cases)
    {
        const auto range = talvex::params::rangeWithCentre (c.start, c.end, c.centre);
        EXPECT_NEAR (range.skew, c.skew, 1.0e-6f);
        EXPECT_NEAR (range.convertFrom0to1 (0.5f), c.centre, c.centre * 1.0e-5f);
        EXPECT_FALSE (range.symmetricSkew);
    }
}

TEST (ParameterLayout, NoteDivisionsHaveTheirNamesAndLengths)
{
    const auto names = talvex::params::noteDivisionNames();
    ASSERT_EQ (names.size(), 21);
    const char* expected[] = { "1/64",  "1/64D", "1/64T", "1/32", "1/32D", "1/32T", "1/16",
                               "1/16D", "1/16T", "1/8",   "1/8D", "1/8T",  "1/4",   "1/4D",
                               "1/4T",  "1/2",   "1/2D",  "1/2T", "1/1",   "1/1D",  "1/1T" };
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ (names[i], expected[i]);

    struct Case
    {
        int index;
        double beats;
    };
    // Each length takes three places: plain, dotted (times 1.5) and triplet (times 2/3). Index 10
    // is the dotted 1/8, 0.5 * 1.5 = 0.75 beats. Indices outside 0 to 20 take the nearest end, so
    // -1 reads as 0 and 25 as 20.
    const Case cases[] = { { -1, 0.0625 },         { 0, 0.0625 }, { 1, 0.09375 }, { 2, 0.0625 * 2.0 / 3.0 },
                           { 10, 0.75 },           { 12, 1.0 },   { 19, 6.0 },    { 20, 4.0 * 2.0 / 3.0 },
                           { 25, 4.0 * 2.0 / 3.0 } };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (talvex::params::noteDivisionToBeats (c.index), c.beats) << c.index;
}

TEST (ParameterLayout, ValueTextsFollowTheirRules)
{
    using namespace talvex::params;
    // Unit and precision follow the value as shown, after rounding.
    const float justBelow10 = std::nextafter (10.0f, 0.0f), justBelow1000 = std::nextafter (1000.0f, 0.0f);
    struct Case
    {
        ValueToText format;
        float value;
        const char* text;
    };
    // From 10 s on one decimal is shown, below it two: 9.994 stays "9.99 s", while 9.996 would
    // round to 10.00 and so becomes "10.0 s". Negative values never reach a threshold, so -1500 ms
    // keeps its unit. A signed value that rounds to 0 carries no sign.
    const Case cases[] = {
        { formatDecibels, 0.0f, "0.0 dB" },
        { formatDecibels, -24.0f, "-24.0 dB" },
        { formatPercent, 35.0f, "35 %" },
        { formatPercent, 110.0f, "110 %" },
        { formatSeconds, 2.5f, "2.50 s" },
        { formatSeconds, 12.0f, "12.0 s" },
        { formatSeconds, 9.994f, "9.99 s" },
        { formatSeconds, 9.996f, "10.0 s" },
        { formatSeconds, justBelow10, "10.0 s" },
        { formatSeconds, -12.0f, "-12.00 s" },
        { formatMilliseconds, 20.0f, "20.0 ms" },
        { formatMilliseconds, 1500.0f, "1.50 s" },
        { formatMilliseconds, 999.94f, "999.9 ms" },
        { formatMilliseconds, 999.96f, "1.00 s" },
        { formatMilliseconds, justBelow1000, "1.00 s" },
        { formatMilliseconds, -1500.0f, "-1500.0 ms" },
        { formatHertz, 80.0f, "80 Hz" },
        { formatHertz, 12000.0f, "12.00 kHz" },
        { formatHertz, 999.4f, "999 Hz" },
        { formatHertz, 999.6f, "1.00 kHz" },
        { formatHertz, justBelow1000, "1.00 kHz" },
        { formatHertz, 1000.0f, "1.00 kHz" },
        { formatHertz, -1500.0f, "-1500 Hz" },
        { formatSigned, 25.0f, "+25" },
        { formatSigned, -25.0f, "-25" },
        { formatSigned, 0.4f, "0" },
        { formatSigned, 0.6f, "+1" },
        { formatBpm, 120.0f, "120.0 BPM" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.format (c.value, 0), juce::String (c.text)) << c.value;
}

TEST (ParameterLayout, BoundaryTextsHoldForValuesSetThroughTheHost)
{
    // A host's normalised value leaves these a float step off on the skewed ranges.
    TalvexProcessor processor;
    struct Case
    {
        const char* id;
        float plain;
        const char* text;
    };
    const Case cases[] = {
        { "rev_time", 10.0f, "10.0 s" },        { "rev_time", 9.99f, "9.99 s" },
        { "dly_time", 1000.0f, "1.00 s" },      { "dly_time", 999.9f, "999.9 ms" },
        { "dly_lowcut", 1000.0f, "1.00 kHz" },  { "dly_lowcut", 999.0f, "999 Hz" },
        { "dly_highcut", 1000.0f, "1.00 kHz" }, { "rev_predelay", 500.0f, "500.0 ms" },
    };
    for (const auto& c : cases)
    {
        auto* p = processor.apvts.getParameter (c.id);
        // Takes the host's path, plain to normalised and back, instead of handing the plain value
        // to the formatter.
        p->setValueNotifyingHost (p->convertTo0to1 (c.plain));
        EXPECT_EQ (p->getCurrentValueAsText(), juce::String (c.text)) << c.id << " " << c.plain;
    }
}

TEST (ParameterLayout, TextToValueInvertsValueToText)
{
    TalvexProcessor processor;
    struct Case
    {
        const char* id;
        const char* text;
        float plain;
    };
    // A bare number is in the parameter's own unit, and a known unit is converted whatever its
    // case: "500 ms" gives 0.5 on the reverb time, which is in seconds. Numbers beyond the range
    // end at its nearest limit, so 1e300 gives 75. Text with no usable number counts as 0 and is
    // then limited as well, which is why an empty tempo gives 40.
    const Case cases[] = {
        { "dly_time", "1.50 s", 1500.0f },
        { "dly_time", "375.0 ms", 375.0f },
        { "dly_time", "375", 375.0f },
        { "dly_time", "2S", 2000.0f },
        { "rev_predelay", "60.0ms", 60.0f },
        { "rev_time", "2.50 s", 2.5f },
        { "rev_time", "500 ms", 0.5f },
        { "rev_time", "1e300", 75.0f },
        { "dly_highcut", "12.00 kHz", 12000.0f },
        { "dly_highcut", "6khz", 6000.0f },
        { "dly_lowcut", "80 Hz", 80.0f },
        { "dly_lowcut", "1.00 KHZ", 1000.0f },
        { "input_gain", "-6.0 dB", -6.0f },
        { "output_gain", "3db", 3.0f },
        { "mix", "35 %", 35.0f },
        { "mix", "1e39", 100.0f },
        { "rev_lowcolor", "+25", 25.0f },
        { "rev_highcolor", "-25", -25.0f },
        { "dly_bpm", "120.0 BPM", 120.0f },
        { "dly_bpm", "90bpm", 90.0f },
        { "dly_feedback", "110 %", 110.0f },
        { "mix", "abc", 0.0f },
        { "dly_bpm", "", 40.0f },
        { "dly_bpm", "nan", 40.0f },
        // JUCE's reader wraps a long exponent round (to 10 and 100 for these two).
        { "mix", "1e4294967297", 100.0f },
        { "mix", "1e4294967298 %", 100.0f },
        { "input_gain", "-1e4294967297 dB", -24.0f },
        { "dly_time", "1e-4294967297 s", 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " <- \"" + c.text + "\"");
        auto* p = processor.apvts.getParameter (c.id);
        ASSERT_NE (p, nullptr);
        const float plain = p->convertFrom0to1 (p->getValueForText (c.text));
        // The relative part allows for float steps on wide ranges, about 1.2 Hz at 12000 Hz; the
        // fixed part keeps the check usable where 0 is expected.
        EXPECT_NEAR (plain, c.plain, std::abs (c.plain) * 1.0e-4f + 1.0e-4f);
    }

    // Every float parameter reads its own value texts back.
    for (auto* base : processor.getParameters())
    {
        // The cast leaves out the parameters that are not float parameters.
        juce::RangedAudioParameter* p = dynamic_cast<juce::AudioParameterFloat*> (base);
        if (p == nullptr)
            continue;
        for (float normalised : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
        {
            const auto text = p->getText (normalised, 100);
            const float back = p->getValueForText (text);
            // Texts are compared, not values, because a text is rounded and cannot give back the
            // exact value. Showing the value read must give the same text again.
            EXPECT_EQ (p->getText (back, 100), text) << p->getParameterID();
        }
    }
}

TEST (ParameterLayout, NumbersAreReadWithTheirExponentBounded)
{
    const auto inf = std::numeric_limits<double>::infinity();
    // Writes long runs of zeros: a "1" with 300 zeros is 1e300 spelled out in 301 characters.
    const auto digits = [] (const char* first, int zeros, const char* rest)
    { return juce::String (first) + juce::String::repeatedString ("0", zeros) + rest; };
    struct Case
    {
        juce::String text;
        double value;
        int charactersRead;
    };
    // The count covers leading white space and stops where the number ends: " -2.5e3 ms" gives 7,
    // the space and six characters. An "e" without digits after it is not part of the number, so
    // "1e" gives 1.
    const Case cases[] = {
        { " -2.5e3 ms", -2500.0, 7 },
        { "1e400", inf, 5 },
        { "1e401", inf, 5 },
        { "-1e4294967297", -inf, 13 },
        { "1e4294967298", inf, 12 },
        { "1e" + juce::String::repeatedString ("9", 19), inf, 21 }, // an exponent past 2^63
        { "2e-401", 0.0, 6 },
        { "1e-4294967297x", 0.0, 13 },
        { "0e4294967297", 0.0, 12 },
        { "1e308", 1.0e308, 5 },
        { "1e-308", 1.0e-308, 6 },
        { digits ("1", 400, ""), inf, 401 },
        { digits ("1", 300, ""), 1.0e300, 301 },
        // JUCE's reader writes an exponent beyond 999 into three digits (this one read as 1e17).
        { digits ("1", 1999, ""), inf, 2000 },
        { digits ("0", 999, "1"), 1.0, 1001 },
        { digits ("1", 500, "e-450"), 0.0, 506 },
        { "1e", 1.0, 1 },
        { "nan", std::numeric_limits<double>::quiet_NaN(), 3 },
        { "-inf", -inf, 4 },
        { "abc", 0.0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto& text = c.text;
        auto p = text.getCharPointer();
        // The reader moves p past what it has used, which the character count below relies on.
        const auto value = talvex::params::readNumber (p);
        // Shortened, since some of these texts run to 2000 characters.
        SCOPED_TRACE (text.substring (0, 40));
        // NaN is not equal to itself, so it needs a check of its own.
        if (std::isnan (c.value))
            EXPECT_TRUE (std::isnan (value));
        else
            EXPECT_EQ (value, c.value);
        EXPECT_EQ ((int)(p - text.getCharPointer()), c.charactersRead);
    }

    // A text that is not shortest-form UTF-8 (any caller may make one with String::fromUTF8)
    // decodes shorter than its bytes: reading the unit after the number must not overrun.
    TalvexProcessor processor;
    const char bytes[] = "\x09\xc0\x80\x04\x04\x04\x04\x04\x04\x04\x04\x04";
    // The length is given explicitly, less the terminating zero that sizeof counts.
    const auto overlong = juce::String::fromUTF8 (bytes, (int)sizeof (bytes) - 1);
    for (auto* id : { "mix", "dly_time" })
    {
        auto* p = processor.apvts.getParameter (id);
        EXPECT_EQ (p->getValueForText (overlong), 0.0f) << id;
    }
}
