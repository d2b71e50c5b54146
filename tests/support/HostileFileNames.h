#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace talvex::test
{
/** File names, as raw bytes, that JUCE's directory listing on Linux used to overrun the heap on
    (not UTF-8, as a zip from another system leaves them) or list as blank entries. */
struct HostileFileName
{
    const char* what;
    std::string bytes;
    bool utf8; // valid UTF-8, but blank
};

/** The names above, each ending in extension. */
std::vector<HostileFileName> hostileFileNames (const std::string& extension);

/** Writes a file of that raw name into folder, which must exist; false if that fails. */
bool writeFileNamedInBytes (const juce::File& folder, const std::string& name, const juce::String& content);
} // namespace talvex::test
