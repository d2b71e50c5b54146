#include "core/SafeXml.h"
#include "tests/support/Utf8Boundaries.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>
#include <ctime>
#include <pthread.h>
#include <string>

using talvex::parseUntrustedXml;
using talvex::parseUntrustedXmlBlock;

TEST (SafeXml, ParsesGoodTextAndRefusesWhatJuceWouldOverrun)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* expectedTag; // null: nothing parses
    };
    const Case cases[] = {
        { "plain", "<A x=\"1\"/>", "A" },
        { "UTF-8 byte-order mark", "\xef\xbb\xbf<A/>", "A" },
        { "UTF-16 little-endian", std::string ("\xff\xfe<\0A\0/\0>\0", 10), "A" },
        { "UTF-16 big-endian", std::string ("\xfe\xff\0<\0A\0/\0>", 10), "A" },
        { "cut at the first NUL", std::string ("<A/>\0<B", 7), "A" },
        { "entity cut at the end", "<A>&#x", nullptr },
        { "entity cut at the end of an attribute", "<A b=\"&#x12", nullptr },
        { "UTF-8 sequence cut at the end", "<A>\xf0", nullptr },
        { "UTF-8 lead byte with no continuation", "<A>\xe4</A>", nullptr },
        // JUCE decodes these to other characters than their bytes say (the first to a NUL).
        { "overlong NUL", "<A b=\"\xc0\x80\"/>", nullptr },
        { "overlong three-byte sequence", "<A>\xe0\x80\xaf</A>", nullptr },
        { "surrogate", "<A>\xed\xa0\x80</A>", nullptr },
        { "beyond U+10FFFF", "<A>\xf4\x90\x80\x80</A>", nullptr },
        { "four-byte character", "<A b=\"\xf0\x9f\x98\x80\"/>", "A" },
        { "a character in the last bytes", "<A/>\xc3\xa9", "A" },
        { "empty", "", nullptr },
        { "not XML", "hello", nullptr },
    };

    for (const auto& c : cases)
    {
        const auto xml = parseUntrustedXml (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (xml == nullptr ? juce::String() : xml->getTagName(), juce::String (c.expectedTag))
            << c.what;
    }

    for (const auto& b : talvex::test::utf8Boundaries())
    {
        const auto text = "<A b=\"" + b.bytes + "\"/>";
        EXPECT_EQ (parseUntrustedXml (text.data(), text.size()) != nullptr, b.valid) << b.what;
    }
}

TEST (SafeXml, ReadsTheFramingOfStateBlocks)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("TalvexState"), block);
    auto withLength = [&block] (juce::uint32 length)
    {
        juce::MemoryBlock copy (block);
        static_cast<juce::uint32*> (copy.getData())[1] = juce::ByteOrder::swapIfBigEndian (length);
        return copy;
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
        bool parses;
    };
    const Case cases[] = {
        { "as written", block, true },
        { "length beyond the block is clipped", withLength (100000), true },
        { "length beyond a block that ends with its text",
          juce::MemoryBlock ("\x56\x43\x32\x21\xa0\x86\x01\x00<A/>", 12), true },
        { "zero length", withLength (0), false },
        { "negative length", withLength (0x80000000u), false },
        { "text cut short", withLength (5), false },
        { "eight bytes", juce::MemoryBlock (block.getData(), 8), false },
        { "wrong magic", juce::MemoryBlock ("nonsense and more nonsense", 26), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parseUntrustedXmlBlock (c.data.getData(), (int)c.data.getSize()) != nullptr, c.parses)
            << c.what;
    // A size with no data behind it.
    EXPECT_EQ (parseUntrustedXmlBlock (nullptr, (int)block.getSize()), nullptr);
    EXPECT_EQ (parseUntrustedXml (nullptr, block.getSize()), nullptr);
}

namespace
{
juce::String repeated (const char* text, int times)
{
    return juce::String::repeatedString (text, times);
}

/** Elements nested depth deep, each closed again. */
juce::String nested (int depth, const juce::String& inner = {})
{
    return repeated ("<a>", depth) + inner + repeated ("</a>", depth);
}

bool parses (const juce::String& text)
{
    return parseUntrustedXml (text.toRawUTF8(), text.getNumBytesAsUTF8()) != nullptr;
}
} // namespace

TEST (SafeXml, RefusesDeclarationsAndDeepNestingAsJucesParserWouldSeeIt)
{
    // Deep enough that JUCE's parser, were it given one of the refused texts, would end the run.
    constexpr int deep = 30000;
    struct Case
    {
        const char* what;
        juce::String text;
        bool parses;
    };
    const Case cases[] = {
        { "a document type", "<!DOCTYPE r><r/>", false },
        { "a document type in lower case", "<!doctype r><r/>", false },
        { "an entity declaration anywhere", "<r><!ENTITY e \"x\"></r>", false },
        { "64 levels", nested (64), true },
        { "65 levels", nested (65), false },
        { "an empty element below 64 levels", nested (64, "<b/>"), true },
        // JUCE reads a tag name after white space that follows the "<".
        { "64 levels with a space before each name", repeated ("< a>", 64) + repeated ("</a>", 64), true },
        { "65 levels with a space before each name", repeated ("< a>", 65) + repeated ("</a>", 65), false },
        { "many siblings", "<r>" + repeated ("<b/><c></c>", 5000) + "</r>", true },
        { "tags in attribute values, comments, CDATA and instructions",
          "<?p " + nested (100) + "?><r v=\"" + nested (100) + "\" w='>" + repeated ("<b>", 100) + "'>" +
              "<!--" + nested (100) + "--><![CDATA[" + nested (100) + "]]><?p " + nested (100) + "?></r>",
          true },
        { "the usual entities", "<r v=\"&lt;&gt;&amp;&quot;&apos;&#60;&#x3C;\">&lt;a&gt;&#x3c;a></r>", true },
        // JUCE leaves a tag at a stray quote and reads on as text, so what follows does nest.
        { "tags after a stray quote", "<r><a \"" + repeated ("<b>", deep), false },
        // "&#x" eats the quote that ends the value: the next quote opens nothing for JUCE.
        { "tags after a cut numeric entity", "<r><a v=\"&#x\" w=\"" + repeated ("<b>", deep) + "\">", false },
        // An unknown entity whose name starts with "<" is parsed as elements.
        { "tags in an entity name", "<r>&" + repeated ("<b>", deep) + ";</r>", false },
        { "an entity named only \"<\", which JUCE keeps as text", "<r>&<;</r>", true },
        // Text after a processing instruction sends JUCE's parser round the same loop for ever.
        { "text after an instruction", "<r><?p?>x</r>", false },
        { "an ampersand with no semicolon after it, in a value", "<r v=\"AT&\"/>", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parses (c.text), c.parses) << c.what;
}

namespace
{
/** An element r with the attributes a0 ... a(count - 1). */
juce::String withAttributes (int count)
{
    juce::String text ("<r");
    for (int i = 0; i < count; ++i)
        text << " a" << i << "=\"\"";
    return text + "/>";
}

/** Valid XML of exactly numBytes bytes: an element padded with a comment. */
std::string paddedTo (size_t numBytes)
{
    const std::string open = "<r><!--", close = "--></r>";
    return open + std::string (numBytes - open.size() - close.size(), 'x') + close;
}
} // namespace

TEST (SafeXml, RefusesTextsJucesParserWouldCrawlThroughOrMisread)
{
    // JUCE grows an attribute value by each piece it reads, quadratic in its length; the limit
    // counts the value as read, so what JUCE's writer writes again, however it escapes it,
    // reads back.
    auto escapedByJuce = [] (const juce::String& value)
    {
        juce::XmlElement element ("r");
        element.setAttribute ("v", value);
        return element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    };
    const auto e = juce::String::fromUTF8 ("\xc3\xa9");
    struct Case
    {
        const char* what;
        juce::String text;
        bool parses;
    };
    const Case cases[] = {
        { "a value of 4096 bytes", "<r v=\"" + repeated ("x", 4096) + "\"/>", true },
        { "a value of 4097 bytes", "<r v=\"" + repeated ("x", 4097) + "\"/>", false },
        { "4096 bytes of two-byte characters", "<r v=\"" + repeated ("\xc3\xa9", 2048) + "\"/>", true },
        { "one byte more", "<r v=\"x" + repeated ("\xc3\xa9", 2048) + "\"/>", false },
        { "4096 ampersands read from entities", "<r v=\"" + repeated ("&#", 4096) + "\"/>", true },
        { "4097 ampersands read from entities", "<r v=\"" + repeated ("&#", 4097) + "\"/>", false },
        { "4096 quotes as JUCE writes them", escapedByJuce (repeated ("\"", 4096)), true },
        { "2048 accented letters as JUCE writes them", escapedByJuce (repeated (e.toRawUTF8(), 2048)), true },
        { "a value that runs to the end", "<r v=\"" + repeated ("&#", 300000), false },
        // Every new name goes into JUCE's sorted pool of names, each in linear time.
        { "256 names", withAttributes (255), true },
        { "257 names", withAttributes (256), false },
        { "256 names besides those of our own blocks",
          "<TalvexState version=\"\" preset=\"\"><PARAMS preset_name=\"\"><PARAM id=\"\" value=\"\"/>" +
              withAttributes (255) + "</PARAMS></TalvexState>",
          true },
        // JUCE writes whatever number it is given as a character.
        { "the last character", "<r v=\"&#x10FFFF;\">&#1114111;</r>", true },
        { "character 0, which JUCE leaves out", "<r v=\"&#0;\"/>", true },
        { "beyond U+10FFFF", "<r v=\"&#x110000;\"/>", false },
        { "a code that JUCE writes as an overlong NUL", "<r v=\"&#x200000;\"/>", false },
        { "a surrogate, in text", "<r>&#55296;</r>", false },
        { "the last surrogate", "<r v=\"&#xDFFF;\"/>", false },
        { "the characters beside the surrogates", "<r v=\"&#xD7FF;&#57344;\"/>", true },
        // JUCE reads at most eight hex digits and twelve decimal ones, and skips the next one.
        { "eight hex digits", "<r v=\"&#x00110000;\"/>", false },
        { "nine hex digits, of which JUCE reads eight", "<r v=\"&#x000110000;\"/>", true },
        { "twelve decimal digits", "<r v=\"&#000001114112;\"/>", false },
        { "thirteen decimal digits, of which JUCE reads twelve", "<r v=\"&#0000001114112;\"/>", true },
        { "a code past 32 bits, which JUCE cuts to 0x41", "<r v=\"&#4294967361;\"/>", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parses (c.text), c.parses) << c.what;

    // The whole text, before anything is read.
    for (const size_t size : { talvex::maxUntrustedXmlBytes, talvex::maxUntrustedXmlBytes + 1 })
    {
        const auto text = paddedTo (size);
        EXPECT_EQ (parseUntrustedXml (text.data(), text.size()) != nullptr,
                   size <= talvex::maxUntrustedXmlBytes)
            << size << " bytes";
    }
}

namespace
{
/** The value as JUCE's String holds it: are its bytes what its characters encode, and do those
    characters exist? */
bool holdsOnlyRealCharacters (const juce::String& value)
{
    juce::String again;
    for (auto c : value)
    {
        if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
            return false;
        again += juce::String::charToString (c);
    }
    return std::strcmp (again.toRawUTF8(), value.toRawUTF8()) == 0;
}
} // namespace

TEST (SafeXml, MeasuresAnAttributeValueAsJuceBuildsIt)
{
    // Values near the limit made of the pieces JUCE reads differently, each compared with what
    // JUCE itself makes of it.
    const char* pieces[] = { "x",    "\xc3\xa9", "\xf0\x9f\x98\x80", "&amp;", "&quot;", "&LT;",
                             "&#",   "&#x",      "&#x41;",           "&#65;", "&#233;", "&#x1F600;",
                             "&#0;", "&#x;",     "&#12a;",           "&ab;",  "'",      "<",
                             ">" };
    const char* noCharacter[] = { "&#xD800;", "&#1114112;", "&#x200000;" };
    juce::Random random (0x4b1d);
    int compared = 0;
    for (int n = 0; n < 400; ++n)
    {
        std::string value;
        const size_t target = 6000 + (size_t)random.nextInt (6000);
        while (value.size() < target)
            value += pieces[random.nextInt ((int)std::size (pieces))];
        if (n % 4 == 0)
            value.insert ((size_t)random.nextInt ((int)value.size()), noCharacter[n % 3]);
        const auto text = "<r v=\"" + value + "\"/>";

        const auto juceXml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int)text.size()));
        if (juceXml == nullptr || !juceXml->hasAttribute ("v"))
            continue;
        ++compared;
        const auto built = juceXml->getStringAttribute ("v");
        const bool acceptable = built.getNumBytesAsUTF8() <= 4096 && holdsOnlyRealCharacters (built);
        EXPECT_EQ (parseUntrustedXml (text.data(), text.size()) != nullptr, acceptable)
            << "value " << n << " of " << built.getNumBytesAsUTF8() << " bytes";
    }
    EXPECT_GT (compared, 100);
}

namespace
{
void* parseText (void* text)
{
    const auto& t = *static_cast<const std::string*> (text);
    parseUntrustedXml (t.data(), t.size());
    return nullptr;
}

/** Runs parseUntrustedXml on a thread whose 64 KiB stack holds the 64 levels allowed, with room
    to spare, but not 200: a text that reaches JUCE's parser nested deeper ends the run. False
    when it has not finished after ten seconds (the thread is then left to spin until the run
    ends, and the text must live as long). */
bool finishesOnASmallStack (const std::string& text)
{
    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    pthread_attr_setstacksize (&attributes, 64 * 1024);
    pthread_t thread;
    const bool started =
        pthread_create (&thread, &attributes, parseText, const_cast<std::string*> (&text)) == 0;
    pthread_attr_destroy (&attributes);
    if (!started)
        return false;

    timespec deadline{};
    clock_gettime (CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 10;
    if (pthread_timedjoin_np (thread, nullptr, &deadline) == 0)
        return true;
    pthread_detach (thread);
    return false;
}
} // namespace

TEST (SafeXml, WhatItLetsThroughNeitherNestsDeepNorStallsJucesParser)
{
    // In text, JUCE searches to the end again for every "&" without a ";" after it.
    static const auto ampersands = "<r>" + std::string (300000, '&') + "</r>";
    EXPECT_TRUE (finishesOnASmallStack (ampersands)) << "ampersands with no semicolon after them";

    // Random texts of the pieces that decide how JUCE's parser reads.
    const char* pieces[] = { "<a>",       "<a>", "<a>",  "<a ",  "</a>", "/>",       ">",
                             "\"",        "'",   " x=",  "=",    "&#x",  "&#1",      "&amp;",
                             "&",         ";",   "&<a>", "<!--", "-->",  "<?p",      "?>",
                             "<![CDATA[", "]]>", "t",    " ",    "\r\n", "\xc3\xa9", "<" };
    juce::Random random (0x5afe);
    for (int n = 0; n < 2000; ++n)
    {
        auto* text = new std::string ("<r>");
        for (int i = 500 + random.nextInt (3500); --i >= 0;)
            *text += pieces[random.nextInt ((int)std::size (pieces))];
        ASSERT_TRUE (finishesOnASmallStack (*text)) << "JUCE's parser never finishes on text " << n;
        delete text;
    }
}
