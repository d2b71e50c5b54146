#pragma once

#include <juce_core/juce_core.h>

namespace talvex::test
{
/** A fresh temporary place for user presets, deleted with everything in it when the object
    goes. folder() is <root>/Talvex/Presets and does not exist until created. */
class ScopedPresetFolder
{
public:
    ScopedPresetFolder();
    ~ScopedPresetFolder();

    const juce::File& root() const noexcept { return rootFolder; }
    juce::File folder() const { return rootFolder.getChildFile ("Talvex").getChildFile ("Presets"); }

    /** Writes a file into folder() (created if need be) and returns it. */
    juce::File write (const juce::String& fileName, const juce::String& content) const;

    /** Every file and folder below root(), for checking that nothing was written. */
    int countEntries() const;

private:
    juce::File rootFolder;

    JUCE_DECLARE_NON_COPYABLE (ScopedPresetFolder)
};
} // namespace talvex::test
