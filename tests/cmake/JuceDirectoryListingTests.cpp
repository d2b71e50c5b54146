/*
 * Writes files whose names are given as raw bytes, some valid UTF-8 and some not, into a scratch
 * folder and checks that JUCE's listings return exactly the valid ones. The expected list grows as
 * the files are written. It is compared first with a recursive findChildFiles and then, cut down
 * to its top level, with a DirectoryContentsList filled on a background thread. The font scan
 * between the two gives nothing to compare, so it only has to return.
 */
#include "tests/support/HostileFileNames.h"
#include "tests/support/ScopedPresetFolder.h"
#include "tests/support/Utf8Boundaries.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#if !JUCE_WINDOWS
#include <sys/stat.h>
#endif

#if !JUCE_WINDOWS
using namespace talvex::test;

namespace
{
juce::StringArray relativeNames (const juce::Array<juce::File>& files, const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : files)
        names.add (file.getRelativePathFrom (folder));
    // The order of a listing is up to the file system, so both sides are sorted the same
    // case-sensitive way before they are joined and compared.
    names.sort (false);
    return names;
}
} // namespace

// Besides the preset scan (see the preset tests), JUCE lists folders for the program in two
// places: the font folders it scans, recursively, when the first typeface is made, and the
// file browser of the standalone program's state dialogs where no desktop dialog is installed.
TEST (JuceDirectoryListing, PassesOverNamesThatAreNotUtf8AndListsTheRest)
{
    const ScopedPresetFolder scratch;
    const auto folder = scratch.root().getChildFile ("fonts");
    const auto inner = folder.getChildFile ("inner");
    // 0xe9 opens a three-byte UTF-8 sequence, which "t" cannot continue, so this name is not
    // UTF-8.
    const std::string latin1Folder = "\xe9t\xe9";
    ASSERT_TRUE (inner.createDirectory().wasOk());
    ASSERT_TRUE (folder.getChildFile ("Good.ttf").replaceWithText ("not a font"));

    juce::StringArray expected ("Good.ttf", "inner");
    for (const auto& name : hostileFileNames (".ttf"))
    {
        ASSERT_TRUE (writeFileNamedInBytes (folder, name.bytes, "not a font")) << name.what;
        ASSERT_TRUE (writeFileNamedInBytes (inner, name.bytes, "not a font")) << name.what;
        if (name.utf8)
            expected.addArray ({ juce::String::fromUTF8 (name.bytes.c_str()),
                                 "inner/" + juce::String::fromUTF8 (name.bytes.c_str()) });
    }
    // Each bound of the check, both sides.
    for (const auto& b : utf8Boundaries())
    {
        const auto name = "b" + b.bytes + ".ttf";
        ASSERT_TRUE (writeFileNamedInBytes (folder, name, "not a font")) << b.what;
        if (b.valid)
            expected.add (juce::String::fromUTF8 (name.c_str()));
    }
    // Neither this folder nor the file in it joins the expected list, so the recursive listing
    // must not report what lies below a name it passes over.
    ASSERT_EQ (mkdir ((folder.getFullPathName().toStdString() + "/" + latin1Folder).c_str(), 0755), 0);
    ASSERT_TRUE (writeFileNamedInBytes (folder, latin1Folder + "/Hidden.ttf", "not a font"));
    expected.sort (false);

    EXPECT_EQ (relativeNames (folder.findChildFiles (juce::File::findFilesAndDirectories, true), folder)
                   .joinIntoString ("|"),
               expected.joinIntoString ("|"));

    juce::Typeface::scanFolderForFonts (folder);

    juce::TimeSliceThread thread ("Directory listing");
    thread.startThread();
    juce::DirectoryContentsList list (nullptr, thread);
    list.setDirectory (folder, true, true);
    // Polls for about ten seconds at most, so a listing that never ends does not hang the test
    // here.
    for (int waited = 0; list.isStillLoading() && waited < 10000; waited += 5)
        juce::Thread::sleep (5);
    juce::Array<juce::File> listed;
    for (int i = 0; i < list.getNumFiles(); ++i)
        listed.add (list.getFile (i));
    juce::StringArray topLevel;
    for (const auto& name : expected)
        if (!name.contains ("/"))
            topLevel.add (name);
    EXPECT_EQ (relativeNames (listed, folder).joinIntoString ("|"), topLevel.joinIntoString ("|"));
}
#endif
