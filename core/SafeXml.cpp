#include "core/SafeXml.h"

#include <cstring>
#include <string_view>
#include <unordered_set>

namespace talvex
{
namespace
{
    // JUCE's parser recurses once per level of elements (and its destructor and fromXml once
    // more); neither of our writers goes deeper than three.
    constexpr int maxElementDepth = 64;

    // JUCE builds an attribute value by growing its string by exactly each piece, in quadratic
    // time. Ours hold an id, a number or a name of at most 255 bytes. Counted in the bytes of
    // the value as read, which is what the writer writes again, however it escapes it.
    constexpr size_t maxAttributeValueBytes = 4096;

    // JUCE keeps every tag and attribute name in one sorted pool, inserting each new one in
    // linear time. Ours use eleven.
    constexpr size_t maxDistinctNames = 256;

    using CharPointer = juce::String::CharPointerType;

    /** Walks text as juce::XmlDocument (7.0.5) reads it, step for step but with a depth count in
        place of its recursion, and says whether parsing it is safe: elements nest no deeper than
        maxElementDepth, the parser neither loops for ever nor crawls, and every character an
        entity stands for exists (JUCE writes any number it is given as if it were one, and a
        String holding such bytes is sized wrongly when copied). The walk has to follow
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

        /** readEntity; returns the number of bytes JUCE adds to the text for it. Named entities
            are unknown without a document type: JUCE skips to the next ";" and uses the name as
            the text. */
        size_t readEntity (bool inText)
        {
            ++input;
            for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            {
                const auto length = (int)std::strlen (name);
                if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), length) == 0)
                {
                    input += length;
                    return 1;
                }
            }

            if (*input == '#')
            {
                ++input;
                juce::int64 code = 0;
                if (*input == 'x' || *input == 'X')
                {
                    ++input;
                    for (int numChars = 0; input[0] != ';'; ++input)
                    {
                        const auto digit = juce::CharacterFunctions::getHexDigitValue (input[0]);
                        if (digit < 0 || ++numChars > 8)
                            break;
                        code = (code << 4) | digit;
                    }
                    ++input;
                }
                else if (input[0] >= '0' && input[0] <= '9')
                {
                    // Any character counts as a digit here, up to twelve of them.
                    for (int numChars = 0;; ++input)
                    {
                        if (input[0] == 0)
                            return 0;
                        if (input[0] == ';' || ++numChars > 12)
                            break;
                        code = code * 10 + ((int)input[0] - '0');
                    }
                    ++input;
                }
                else
                {
                    return 1; // JUCE keeps the "&"
                }
                return characterBytes (code);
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
                return 1;
            }
            // An entity named "<a><a>..." would be parsed as elements, outside this walk.
            if (inText && name[0] == '<' && semicolon > name + 1)
                unsafe = true;
            input = CharPointer (semicolon + 1);
            return (size_t)(semicolon - name);
        }

        /** The bytes that JUCE's String gets for the character code of a numeric entity, which it
            narrows to 32 bits. No character at all (a surrogate, beyond U+10FFFF) is unsafe. */
        size_t characterBytes (juce::int64 code)
        {
            const auto c = (juce::uint32) (juce::uint64)code;
            if (c == 0)
                return 0;
            if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
            {
                unsafe = true;
                return 0;
            }
            return juce::CharPointer_UTF8::getBytesRequiredFor ((juce::juce_wchar)c);
        }

        /** JUCE pools the name of every element and attribute it reads. The names our own
            writers use are not counted, so that whatever else a text holds reads back once it
            has been saved with them. */
        void addName (CharPointer start, CharPointer end)
        {
            static const std::unordered_set<std::string_view> ours = {
                "TalvexState", "TalvexPreset", "PARAMS", "PARAM", "version", "preset",
                "preset_name", "name",         "bank",   "id",    "value"
            };
            const std::string_view name (start.getAddress(), (size_t)(end.getAddress() - start.getAddress()));
            if (ours.count (name) == 0 && names.insert (name).second && names.size() > maxDistinctNames)
                unsafe = true;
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
            size_t valueBytes = 0;
            auto grow = [this, &valueBytes] (size_t bytes)
            {
                valueBytes += bytes;
                if (valueBytes > maxAttributeValueBytes)
                    unsafe = true;
            };

            while (!outOfData && !unsafe)
            {
                const auto c = readNextChar();
                if (c == quote)
                    return;
                --input;

                if (c == '&')
                {
                    grow (readEntity (false));
                    continue;
                }

                const auto start = input.getAddress();
                for (;;)
                {
                    const auto character = *input;
                    if (character == quote)
                    {
                        grow ((size_t)(input.getAddress() - start));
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
                grow ((size_t)(input.getAddress() - start));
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
            addName (input, end);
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

                const auto nameStart = input;
                const auto nameEnd = endOfToken (input);
                input = nameEnd;
                skipWhiteSpace();
                if (readNextChar() != '=')
                    return Start::closed;
                skipWhiteSpace();
                if (*input != '"' && *input != '\'')
                    return Start::closed;
                addName (nameStart, nameEnd);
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
        std::unordered_set<std::string_view> names;
    };

    /** UTF-8 whose every sequence stands for the character it encodes in the fewest bytes, and
        that character exists. juce::CharPointer_UTF8::isValidString lets overlong sequences and
        surrogates through, which JUCE then decodes to other characters (C0 80 to a NUL). */
    bool isShortestFormUtf8 (const char* text, size_t numBytes) noexcept
    {
        const auto* p = reinterpret_cast<const juce::uint8*> (text);
        const auto* end = p + numBytes;
        while (p < end)
        {
            const auto lead = *p++;
            if (lead < 0x80)
                continue;

            int numExtraBytes = 0;
            juce::uint32 c = 0, smallest = 0;
            if ((lead & 0xe0) == 0xc0)
            {
                numExtraBytes = 1;
                c = lead & 0x1fu;
                smallest = 0x80;
            }
            else if ((lead & 0xf0) == 0xe0)
            {
                numExtraBytes = 2;
                c = lead & 0x0fu;
                smallest = 0x800;
            }
            else if ((lead & 0xf8) == 0xf0)
            {
                numExtraBytes = 3;
                c = lead & 0x07u;
                smallest = 0x10000;
            }
            else
            {
                return false;
            }

            if (end - p < numExtraBytes)
                return false;
            for (; numExtraBytes > 0; --numExtraBytes, ++p)
            {
                if ((*p & 0xc0) != 0x80)
                    return false;
                c = (c << 6) | (*p & 0x3fu);
            }
            if (c < smallest || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
                return false;
        }
        return true;
    }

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

        if (numBytes == 0 || !isShortestFormUtf8 (utf8, numBytes))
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
    if (bytes == nullptr || numBytes == 0 || numBytes > maxUntrustedXmlBytes)
        return nullptr;

    const bool utf16 =
        numBytes >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff));
    if (utf16)
    {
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
