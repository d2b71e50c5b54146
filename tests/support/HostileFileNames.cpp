/*
 * Supplies awkward file names as raw bytes and creates files under them through the C library, so
 * that the name does not pass through juce::String on its way to disk.
 */
#include "tests/support/HostileFileNames.h"

#include <cstdio>

namespace talvex::test
{
std::vector<HostileFileName> hostileFileNames (const std::string& extension)
{
    return {
        { "Latin-1 accents", "Voil\xe0 mon preset pr\xe9f\xe9r\xe9" + extension, false },
        { "an overlong NUL first", "\xc0\x80 Start" + extension, false },
        { "a lead byte alone", "\xe0" + extension, false },
        { "white space only", "   " + extension, true },
        { "control characters only", "\x01\x7f" + extension, true },
    };
}

bool writeFileNamedInBytes (const juce::File& folder, const std::string& name, const juce::String& content)
{
    const auto path = folder.getFullPathName().toStdString() + "/" + name;
    auto* file = std::fopen (path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite (content.toRawUTF8(), 1, content.getNumBytesAsUTF8(), file) ==
                         content.getNumBytesAsUTF8();
    // Closing comes first so that the file is closed even after a short write; a failed close also
    // counts as failure.
    return std::fclose (file) == 0 && written;
}
} // namespace talvex::test
