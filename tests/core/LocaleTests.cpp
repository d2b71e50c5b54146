/*
 * Checks that parameter texts and saved states use a decimal point while the C library's numeric
 * locale writes a comma. A guard object switches the locale, which is global to the process, and
 * puts it back when the test ends. Without a suitable locale installed the test is skipped.
 */
#include "core/TalvexProcessor.h"
#include "tests/support/StateHelpers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

using namespace talvex::test;

namespace
{
/** Switches LC_NUMERIC to an installed locale that writes a decimal comma, and back. */
class DecimalCommaLocale
{
public:
    DecimalCommaLocale()
    {
        for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "it_IT.UTF-8",
                                  "es_ES.UTF-8", "nl_NL.UTF-8", "ru_RU.UTF-8" })
        {
            // A locale can be installed and still not write a comma, so the decimal point it
            // reports is checked too.
            if (std::setlocale (LC_NUMERIC, name) != nullptr && std::localeconv()->decimal_point[0] == ',')
            {
                active = name;
                return;
            }
        }
        // A candidate that was set but turned down would otherwise stay in force.
        std::setlocale (LC_NUMERIC, previous.c_str());
    }

    ~DecimalCommaLocale() { std::setlocale (LC_NUMERIC, previous.c_str()); }

    std::string active; // empty: none installed

private:
    // Initialised before the constructor's body changes anything. It is a copy because later
    // setlocale calls may overwrite the text returned.
    std::string previous = std::setlocale (LC_NUMERIC, nullptr);
};
} // namespace

TEST (NumberTexts, ReadAndWrittenWithAPointUnderADecimalCommaLocale)
{
    DecimalCommaLocale locale;
    if (locale.active.empty())
        GTEST_SKIP() << "No decimal-comma locale is installed (de_DE.UTF-8 or similar); nothing to check.";

    TalvexProcessor processor;
    struct Case
    {
        const char* id;
        const char* text;
        float plain;
    };
    // A reader that followed the locale would stop at the point: "1.50 s" would give 1000 ms, not
    // 1500.
    const Case cases[] = { { "dly_time", "1.50 s", 1500.0f },
                           { "rev_time", "2.50 s", 2.5f },
                           { "dly_bpm", "97.25", 97.25f } };
    for (const auto& c : cases)
    {
        auto* p = processor.apvts.getParameter (c.id);
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getValueForText (c.text)), c.plain)
            << locale.active << ": " << c.text;
    }

    // A state block's values are text as well, read and written.
    restore (processor, blockFromXml ("<PARAMS><PARAM id=\"dly_bpm\" value=\"97.25\"/></PARAMS>"));
    EXPECT_FLOAT_EQ (plainValue (processor, "dly_bpm"), 97.25f) << locale.active;
    const auto saved = xmlFromBlock (stateOf (processor));
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (
        saved->getChildByName ("PARAMS")->getChildByAttribute ("id", "dly_bpm")->getStringAttribute ("value"),
        juce::String ("97.25"));
}
