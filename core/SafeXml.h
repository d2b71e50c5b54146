#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace talvex
{
/** Parses XML that comes from outside (a host's state block, a preset file). JUCE's parser can
    read past the end of its text on some damaged input (an unterminated "&#x" entity or a cut
    UTF-8 sequence at the very end), so the text is cut at its first NUL, must be valid UTF-8
    (UTF-16 with a byte-order mark is converted first) and gets a trailing newline. Null when it
    does not parse. */
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const void* data, size_t numBytes);

/** The XML inside a block framed as juce::AudioProcessor::copyXmlToBinary writes it, found as
    getXmlFromBinary finds it, then parsed with parseUntrustedXml. */
std::unique_ptr<juce::XmlElement> parseUntrustedXmlBlock (const void* data, int sizeInBytes);
} // namespace talvex
