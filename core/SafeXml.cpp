#include "core/SafeXml.h"

#include <cstring>

namespace talvex
{
namespace
{
    std::unique_ptr<juce::XmlElement> parseCheckedText (const char* utf8, size_t numBytes)
    {
        if (const auto* end = static_cast<const char*> (std::memchr (utf8, 0, numBytes)))
            numBytes = (size_t)(end - utf8);

        if (numBytes == 0 || numBytes > (size_t)std::numeric_limits<int>::max() - 1 ||
            !juce::CharPointer_UTF8::isValidString (utf8, (int)numBytes))
            return nullptr;

        // The newline gives the parser's one-character overrun somewhere harmless to land.
        return juce::parseXML (juce::String::fromUTF8 (utf8, (int)numBytes) + "\n");
    }
} // namespace

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    if (bytes == nullptr || numBytes == 0)
        return nullptr;

    const bool utf16 =
        numBytes >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff));
    if (utf16)
    {
        if (numBytes > (size_t)std::numeric_limits<int>::max())
            return nullptr;
        const auto text = juce::String::createStringFromData (data, (int)numBytes);
        return parseCheckedText (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    if (numBytes >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
        return parseCheckedText (reinterpret_cast<const char*> (bytes + 3), numBytes - 3);

    return parseCheckedText (reinterpret_cast<const char*> (bytes), numBytes);
}

std::unique_ptr<juce::XmlElement> parseUntrustedXmlBlock (const void* data, int sizeInBytes)
{
    // The framing of copyXmlToBinary: a magic number, the text's length, then the text.
    constexpr juce::uint32 magicXmlNumber = 0x21324356;
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return nullptr;

    const auto length = (int)juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length <= 0)
        return nullptr;

    return parseUntrustedXml (juce::addBytesToPointer (data, 8),
                              (size_t)juce::jmin (sizeInBytes - 8, length));
}
} // namespace talvex
