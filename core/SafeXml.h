#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace talvex
{
/** The most text parseUntrustedXml reads; ours is a few kilobytes. */
constexpr size_t maxUntrustedXmlBytes = 1024 * 1024;

/** Parses XML that comes from outside (a host's state block, a preset file). A text of more
    than maxUntrustedXmlBytes is refused unread. JUCE's parser can read past the end of its text
    on some damaged input (an unterminated "&#x" entity or a cut UTF-8 sequence at the very
    end), so the text is cut at its first NUL, must be valid shortest-form UTF-8 (UTF-16 with a
    byte-order mark is converted first) and gets a trailing newline. It expands entities and
    nests elements by unbounded recursion, loops for ever or crawls on some texts, and writes
    any number an entity gives as a character, so a text with a document type or entity
    declaration, with elements nested deeper than 64 levels as JUCE would read them, with an
    attribute value of more than 4 KiB, more than 256 different names, an entity for no
    character, or that would stall the parser otherwise is refused, found by a linear walk
    before parsing. Null when it is refused or does not parse. */
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const void* data, size_t numBytes);

/** The XML inside a block framed as juce::AudioProcessor::copyXmlToBinary writes it, found as
    getXmlFromBinary finds it, then parsed with parseUntrustedXml. */
std::unique_ptr<juce::XmlElement> parseUntrustedXmlBlock (const void* data, int sizeInBytes);
} // namespace talvex
