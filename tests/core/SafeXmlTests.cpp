#include "core/SafeXml.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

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
