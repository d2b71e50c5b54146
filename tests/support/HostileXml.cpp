/*
 * Builds XML texts that strain a parser through entities, nesting depth or sheer length, from
 * shared opening, closing and "mix" pieces. A DOCTYPE, where there is one, has to stand before the
 * root element.
 */
#include "tests/support/HostileXml.h"

namespace talvex::test
{
std::vector<HostileXml> hostileXmlTexts (const juce::String& rootTag)
{
    const juce::String open = "<" + rootTag + "><PARAMS>";
    const juce::String close = "</PARAMS></" + rootTag + ">";
    const juce::String mix = "<PARAM id=\"mix\" value=\"12\"/>";

    juce::String bomb = "<!DOCTYPE r [<!ENTITY a0 \"x\">";
    // Each level refers ten times to the one below, so a1 stands for 10 characters, a2 for 100 and
    // a9 for a billion, from a text of very modest size.
    for (int level = 1; level <= 9; ++level)
    {
        bomb << "<!ENTITY a" << level << " \"";
        for (int i = 0; i < 10; ++i)
            bomb << "&a" << (level - 1) << ";";
        bomb << "\">";
    }
    bomb << "]>";

    // valueBytes measures the attribute value alone: 1 << 20 gives 524288 pairs. The 200 bytes
    // taken off in the smallest case make room for the markup around it, so with a short rootTag
    // the whole text stays below 1 MiB.
    auto entities = [&] (int valueBytes)
    {
        return "<" + rootTag + " preset=\"" + juce::String::repeatedString ("&#", valueBytes / 2) +
               "\"><PARAMS>" + mix + close;
    };

    auto nested = [] (const juce::String& openTag, const juce::String& closeTag, int depth) {
        return juce::String::repeatedString (openTag, depth) + juce::String::repeatedString (closeTag, depth);
    };

    return {
        { "self-referencing entity",
          "<!DOCTYPE r [<!ENTITY a \"&xa;\">]>" + open + mix + "<x v=\"&a;\"/>" + close },
        { "entity bomb, nine levels of ten", bomb + open + mix + "<x>&a9;</x>" + close },
        { "external entity naming a local file",
          "<!DOCTYPE r [<!ENTITY e SYSTEM \"/etc/passwd\">]>" + open + mix + "<x>&e;</x>" + close },
        { "30000 nested elements", open + mix + nested ("<a>", "</a>", 30000) + close },
        { "20000 nested PARAM elements",
          open + nested ("<PARAM id=\"mix\" value=\"12\">", "</PARAM>", 20000) + close },
        // JUCE grows the value by one character per "&#": seconds at 1 MiB, minutes at 4 MiB.
        { "an attribute of entities, just under 1 MiB", entities ((1 << 20) - 200) },
        { "an attribute of entities, 1 MiB", entities (1 << 20) },
        { "an attribute of entities, 2 MiB", entities (2 << 20) },
        { "an attribute of entities, 4 MiB", entities (4 << 20) },
    };
}
} // namespace talvex::test
