#include "tests/support/HostileXml.h"

namespace talvex::test
{
std::vector<HostileXml> hostileXmlTexts (const juce::String& rootTag)
{
    const juce::String open = "<" + rootTag + "><PARAMS>";
    const juce::String close = "</PARAMS></" + rootTag + ">";
    const juce::String mix = "<PARAM id=\"mix\" value=\"12\"/>";

    juce::String bomb = "<!DOCTYPE r [<!ENTITY a0 \"x\">";
    for (int level = 1; level <= 9; ++level)
    {
        bomb << "<!ENTITY a" << level << " \"";
        for (int i = 0; i < 10; ++i)
            bomb << "&a" << (level - 1) << ";";
        bomb << "\">";
    }
    bomb << "]>";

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
    };
}
} // namespace talvex::test
