#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace talvex::test
{
/** XML texts that crash or stall JUCE's parser, each built around rootTag with a "PARAMS" child
    that sets "mix" to 12 %: were the text ever accepted, that parameter would move. */
struct HostileXml
{
    const char* what;
    juce::String text;
};

std::vector<HostileXml> hostileXmlTexts (const juce::String& rootTag);
} // namespace talvex::test
