#include "core/SafeXml.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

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
        { "cut at the first NUL", std::string ("<A/>\0<B", 7), "A" },
        { "entity cut at the end", "<A>&#x", nullptr },
        { "entity cut at the end of an attribute", "<A b=\"&#x12", nullptr },
        { "UTF-8 sequence cut at the end", "<A>\xf0", nullptr },
        { "UTF-8 lead byte with no continuation", "<A>\xe4</A>", nullptr },
        { "empty", "", nullptr },
        { "not XML", "hello", nullptr },
    };

    for (const auto& c : cases)
    {
        const auto xml = parseUntrustedXml (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (xml == nullptr ? juce::String() : xml->getTagName(), juce::String (c.expectedTag))
            << c.what;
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
        { "zero length", withLength (0), false },
        { "negative length", withLength (0x80000000u), false },
        { "text cut short", withLength (5), false },
        { "eight bytes", juce::MemoryBlock (block.getData(), 8), false },
        { "wrong magic", juce::MemoryBlock ("nonsense and more nonsense", 26), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parseUntrustedXmlBlock (c.data.getData(), (int)c.data.getSize()) != nullptr, c.parses)
            << c.what;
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
        // Text after a processing instruction sends JUCE's parser round the same loop for ever.
        { "text after an instruction", "<r><?p?>x</r>", false },
        { "an ampersand with no semicolon after it, in a value", "<r v=\"AT&\"/>", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parses (c.text), c.parses) << c.what;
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
