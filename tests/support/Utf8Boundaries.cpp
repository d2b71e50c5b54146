/*
 * Builds the table of labelled byte sequences, each with the verdict a UTF-8 check should reach.
 */
#include "tests/support/Utf8Boundaries.h"

namespace talvex::test
{
std::vector<Utf8Boundary> utf8Boundaries()
{
    // No sequence holds a zero byte, which would cut the std::string short. The literal before "a"
    // is split because a hex escape takes every hex digit that follows, the letter a included.
    return {
        { "U+007F in one byte", "\x7f", true },
        { "U+007F in two bytes", "\xc1\xbf", false },
        { "U+0080", "\xc2\x80", true },
        { "U+07FF in three bytes", "\xe0\x9f\xbf", false },
        { "U+0800", "\xe0\xa0\x80", true },
        { "U+D7FF", "\xed\x9f\xbf", true },
        { "U+D800", "\xed\xa0\x80", false },
        { "U+DFFF", "\xed\xbf\xbf", false },
        { "U+E000", "\xee\x80\x80", true },
        { "U+FFFF in four bytes", "\xf0\x8f\xbf\xbf", false },
        { "U+10000", "\xf0\x90\x80\x80", true },
        { "U+10FFFF", "\xf4\x8f\xbf\xbf", true },
        { "U+110000", "\xf4\x90\x80\x80", false },
        { "a continuation byte alone", "\x80", false },
        { "a two-byte lead before a character",
          "\xc3"
          "a",
          false },
        { "a five-byte lead", "\xf8\x90\x80\x80", false },
    };
}
} // namespace talvex::test
