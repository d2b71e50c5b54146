#include "core/SafeXml.h"

#include <cstring>

namespace talvex
{
namespace
{
    // JUCE's parser recurses once per level of elements (and its destructor and fromXml once
    // more); neither of our writers goes deeper than three.
    constexpr int maxElementDepth = 64;

    using CharPointer = juce::String::CharPointerType;

    /** Walks text as juce::XmlDocument (7.0.5) reads it, step for step but with a depth count in
        place of its recursion, and says whether parsing it is safe: elements nest no deeper than
        maxElementDepth and the parser neither loops for ever nor crawls. The walk has to follow
        JUCE's own reading, not the XML rules: JUCE leaves a tag at a stray quote, jumps over
        whatever lies between "&" and the next ";", and parses the name of an unknown entity
        that starts with "<" as elements, so a stricter scan would miss the nesting it builds. */
    class ParserWalk
    {
    public:
        explicit ParserWalk (CharPointer text)
            : input (text)
        {
        }

        bool isSafe()
        {
            if (input.isEmpty())
                return true;

            // The header, as parseHeader reads it.
            skipWhiteSpace();
            if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<?xml"), 5) == 0)
            {
                const auto headerEnd = juce::CharacterFunctions::find (input, juce::CharPointer_ASCII ("?>"));
                if (headerEnd.isEmpty())
                    return true; // JUCE gives up
                input = headerEnd + 2;
                skipWhiteSpace();
            }

            if (startElement() != Start::open)
                return !unsafe;

            // depth = the number of readChildElements loops JUCE would have open.
            for (int depth = 1; depth > 0 && !unsafe;)
            {
                switch (childStep())
                {
                    case Step::next:
                        break;
                    case Step::childOpened:
                        if (++depth > maxElementDepth)
                            return false;
                        break;
                    case Step::end:
                        --depth;
                        break;
                }
            }
            return !unsafe;
        }

    private:
        enum class Start
        {
            none,   // readNextElement returns null
            closed, // an element whose children are not read
            open    // an element whose children follow
        };
        enum class Step
        {
            next,
            childOpened,
            end
        };

        static bool isIdentifierChar (juce::juce_wchar c) noexcept
        {
            static const juce::uint32 legalChars[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };
            if ((int)c < (int)juce::numElementsInArray (legalChars) * 32)
                return (legalChars[c >> 5] & (juce::uint32) (1 << (c & 31))) != 0;
            return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' ||
                   c == '.';
        }

        static CharPointer endOfToken (CharPointer p) noexcept
        {
            while (isIdentifierChar (*p))
                ++p;
            return p;
        }

        juce::juce_wchar readNextChar() noexcept
        {
            const auto c = input.getAndAdvance();
            if (c == 0)
            {
                outOfData = true;
                --input;
            }
            return c;
        }

        void skipWhiteSpace()
        {
            for (;;)
            {
                input.incrementToEndOfWhitespace();
                if (input.isEmpty())
                {
                    outOfData = true;
                    return;
                }
                if (*input != '<')
                    return;

                const bool comment = input[1] == '!' && input[2] == '-' && input[3] == '-';
                if (!comment && input[1] != '?')
                    return;

                input += comment ? 4 : 2;
                const auto close = input.indexOf (juce::CharPointer_ASCII (comment ? "-->" : "?>"));
                if (close < 0)
                {
                    outOfData = true;
                    return;
                }
                input += close + (comment ? 3 : 2);
            }
        }

        /** readEntity. Named entities are unknown without a document type: JUCE skips to the next
            ";" and uses the name as the text. */
        void readEntity (bool inText)
        {
            ++input;
            for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            {
                const auto length = (int)std::strlen (name);
                if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), length) == 0)
                {
                    input += length;
                    return;
                }
            }

            if (*input == '#')
            {
                ++input;
                if (*input == 'x' || *input == 'X')
                {
                    ++input;
                    for (int numChars = 0; input[0] != ';'; ++input)
                        if (juce::CharacterFunctions::getHexDigitValue (input[0]) < 0 || ++numChars > 8)
                            break;
                    ++input;
                }
                else if (input[0] >= '0' && input[0] <= '9')
                {
                    // Any character counts as a digit here, up to twelve of them.
                    for (int numChars = 0;; ++input)
                    {
                        if (input[0] == 0)
                            return;
                        if (input[0] == ';' || ++numChars > 12)
                            break;
                    }
                    ++input;
                }
                return;
            }

            const auto* name = input.getAddress();
            const auto* semicolon = nextSemicolon();
            if (semicolon == nullptr)
            {
                // JUCE gives up on the text (in an attribute value only on that value). In text
                // it reads on and searches to the end again for every later "&": quadratic time
                // for a document it refuses in the end anyway.
                outOfData = true;
                unsafe = inText;
                return;
            }
            // An entity named "<a><a>..." would be parsed as elements, outside this walk.
            if (inText && name[0] == '<' && semicolon > name + 1)
                unsafe = true;
            input = CharPointer (semicolon + 1);
        }

        /** The first ";" at or after input, found in one pass over the whole text. */
        const char* nextSemicolon() noexcept
        {
            const auto* from = input.getAddress();
            if (!noSemicolonLeft && (cachedSemicolon == nullptr || cachedSemicolon < from))
            {
                cachedSemicolon = std::strchr (from, ';');
                noSemicolonLeft = cachedSemicolon == nullptr;
            }
            return noSemicolonLeft ? nullptr : cachedSemicolon;
        }

        void readQuotedString()
        {
            const auto quote = readNextChar();
            while (!outOfData && !unsafe)
            {
                const auto c = readNextChar();
                if (c == quote)
                    return;
                --input;

                if (c == '&')
                {
                    readEntity (false);
                    continue;
                }

                for (;;)
                {
                    const auto character = *input;
                    if (character == quote)
                    {
                        ++input;
                        return;
                    }
                    if (character == '&')
                        break;
                    if (character == 0)
                    {
                        outOfData = true;
                        break;
                    }
                    ++input;
                }
            }
        }

        /** readNextElement, up to where it would read the children. */
        Start startElement()
        {
            skipWhiteSpace();
            if (outOfData || *input != '<')
                return Start::none;

            ++input;
            auto end = endOfToken (input);
            if (end == input)
            {
                skipWhiteSpace();
                end = endOfToken (input);
                if (end == input)
                    return Start::none;
            }
            input = end;

            for (;;)
            {
                skipWhiteSpace();
                const auto c = *input;
                if (c == '/' && input[1] == '>')
                {
                    input += 2;
                    return Start::closed;
                }
                if (c == '>')
                {
                    ++input;
                    return Start::open;
                }
                if (!isIdentifierChar (c))
                    return Start::closed;

                input = endOfToken (input);
                skipWhiteSpace();
                if (readNextChar() != '=')
                    return Start::closed;
                skipWhiteSpace();
                if (*input != '"' && *input != '\'')
                    return Start::closed;
                readQuotedString();
                if (unsafe)
                    return Start::closed;
            }
        }

        /** One turn of readChildElements' loop. */
        Step childStep()
        {
            const auto preWhiteSpace = input;
            skipWhiteSpace();
            if (outOfData)
                return Step::end;

            if (*input == '<')
            {
                if (input[1] == '/')
                {
                    const auto close = input.indexOf ((juce::juce_wchar)'>');
                    if (close >= 0)
                        input += close + 1;
                    return Step::end;
                }

                if (input[1] == '!' && juce::CharacterFunctions::compareUpTo (
                                           input + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
                {
                    input += 9;
                    for (;; ++input)
                    {
                        if (*input == 0)
                        {
                            outOfData = true;
                            break;
                        }
                        if (*input == ']' && input[1] == ']' && input[2] == '>')
                        {
                            input += 3;
                            break;
                        }
                    }
                    return Step::next;
                }

                const auto start = startElement();
                return start == Start::none ? Step::end
                                            : (start == Start::open ? Step::childOpened : Step::next);
            }

            // A character block: JUCE goes back to include the white space it skipped.
            input = preWhiteSpace;
            for (;;)
            {
                const auto c = *input;
                if (c == '<')
                {
                    if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                    {
                        input += 4;
                        const auto close = input.indexOf (juce::CharPointer_ASCII ("-->"));
                        if (close < 0)
                        {
                            outOfData = true;
                            return Step::end;
                        }
                        input += close + 3;
                        continue;
                    }
                    // Back where this turn began (a processing instruction before the text):
                    // JUCE would take the same turn for ever.
                    if (input == preWhiteSpace)
                        unsafe = true;
                    return Step::next;
                }
                if (c == 0)
                {
                    outOfData = true;
                    return Step::end;
                }
                if (c == '&')
                {
                    readEntity (true);
                    if (unsafe)
                        return Step::end;
                    continue;
                }
                while (*input != '<' && *input != '&' && *input != 0)
                    ++input;
            }
        }

        CharPointer input;
        bool outOfData = false;
        bool unsafe = false;
        const char* cachedSemicolon = nullptr;
        bool noSemicolonLeft = false;
    };

    /** Neither of our writers makes a document type or entity declarations, and JUCE expands
        entities by recursion without a limit. */
    bool declaresEntities (const juce::String& text)
    {
        return text.containsIgnoreCase ("<!DOCTYPE") || text.containsIgnoreCase ("<!ENTITY");
    }

    std::unique_ptr<juce::XmlElement> parseCheckedText (const char* utf8, size_t numBytes)
    {
        if (const auto* end = static_cast<const char*> (std::memchr (utf8, 0, numBytes)))
            numBytes = (size_t)(end - utf8);

        if (numBytes == 0 || numBytes > (size_t)std::numeric_limits<int>::max() - 1 ||
            !juce::CharPointer_UTF8::isValidString (utf8, (int)numBytes))
            return nullptr;

        // The newline gives the parser's one-character overrun somewhere harmless to land.
        const auto text = juce::String::fromUTF8 (utf8, (int)numBytes) + "\n";
        if (declaresEntities (text) || !ParserWalk (text.getCharPointer()).isSafe())
            return nullptr;
        return juce::parseXML (text);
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
