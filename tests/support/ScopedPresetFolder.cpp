#include "tests/support/ScopedPresetFolder.h"

#include <filesystem>

namespace talvex::test
{
ScopedPresetFolder::ScopedPresetFolder()
    : rootFolder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      // Unique across the test processes that ctest runs side by side.
                      .getChildFile ("talvex-presets-test-" + juce::Uuid().toString()))
{
    rootFolder.createDirectory();
}

ScopedPresetFolder::~ScopedPresetFolder()
{
    // Give back write permission a test may have taken away, so that everything goes.
    for (const auto& entry : rootFolder.findChildFiles (juce::File::findFilesAndDirectories, true))
        entry.setReadOnly (false);
    rootFolder.setReadOnly (false);
    // Not deleteRecursively: JUCE's listing passes over names that are not UTF-8, which some
    // tests write on purpose.
    std::error_code error;
#if JUCE_WINDOWS
    std::filesystem::remove_all (std::filesystem::path (rootFolder.getFullPathName().toWideCharPointer()),
                                 error);
#else
    std::filesystem::remove_all (std::filesystem::path (rootFolder.getFullPathName().toStdString()), error);
#endif
}

juce::File ScopedPresetFolder::write (const juce::String& fileName, const juce::String& content) const
{
    const auto dir = folder();
    dir.createDirectory();
    const juce::File file (dir.getFullPathName() + juce::File::getSeparatorString() + fileName);
    file.replaceWithText (content);
    return file;
}

int ScopedPresetFolder::countEntries() const
{
    return rootFolder.findChildFiles (juce::File::findFilesAndDirectories, true).size();
}
} // namespace talvex::test
