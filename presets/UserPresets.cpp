#include "presets/PresetManager.h"

#include "core/Parameters.h"
#include "core/SafeXml.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

namespace talvex
{
namespace
{
    const char* const presetExtension = ".talvexpreset";
    constexpr std::uintmax_t maxPresetFileBytes = maxUntrustedXmlBytes;

    std::filesystem::path toPath (const juce::File& file)
    {
#if JUCE_WINDOWS
        return std::filesystem::path (file.getFullPathName().toWideCharPointer());
#else
        return std::filesystem::path (file.getFullPathName().toStdString());
#endif
    }

    // A FIFO or device would block or never end, and a huge file would stall the message thread.
    bool isReadablePresetFile (const juce::File& file)
    {
        std::error_code error;
        const auto path = toPath (file);
        if (!std::filesystem::is_regular_file (path, error) || error)
            return false;
        const auto size = std::filesystem::file_size (path, error);
        return !error && size <= maxPresetFileBytes;
    }

    // A name of nothing but white space and control characters would list as a blank entry.
    bool isVisibleName (const juce::String& name)
    {
        for (auto c : name)
            if (c > 0x20 && c != 0x7f && !juce::CharacterFunctions::isWhitespace (c))
                return true;
        return false;
    }

    // Tags are matched without regard to case; hasTagName would also assert on that in a debug
    // build, and a lower-case tag is an accepted input here, not a mistake.
    bool tagIs (const juce::XmlElement& element, const char* tag)
    {
        return element.getTagName().equalsIgnoreCase (tag);
    }

    // createLegalFileName keeps control characters, which would make the listed name differ
    // from the name the user typed and the file carries. Trimmed again afterwards, so that a
    // name like " : " does not leave a blank one.
    juce::String legalPresetName (const juce::String& name)
    {
        juce::String printable;
        for (auto c : name)
            if (c >= 0x20 && c != 0x7f)
                printable += juce::String::charToString (c);
        auto legal = juce::File::createLegalFileName (printable.trim()).trim();

        // File systems limit a name to 255 bytes, not characters: 128 "é" and the extension are
        // already too long. Cut whole characters from the end until the file name fits.
        constexpr size_t maxFileNameBytes = 255;
        const auto maxNameBytes = maxFileNameBytes - std::strlen (presetExtension);
        if (legal.getNumBytesAsUTF8() > maxNameBytes)
        {
            const auto start = legal.getCharPointer();
            auto end = start;
            for (auto next = start; !next.isEmpty(); end = next)
            {
                ++next;
                if ((size_t)(next.getAddress() - start.getAddress()) > maxNameBytes)
                    break;
            }
            legal = juce::String (start, end).trim();
        }
        return legal;
    }
} // namespace

juce::File PresetManager::userPresetFolder()
{
    // With no documents folder reported, the two child names would resolve against the root of
    // the file system: fall back to the home folder, or to no folder at all (saving then fails).
    auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    if (documents == juce::File())
        documents = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    if (documents == juce::File())
        return {};
    return documents.getChildFile ("Talvex").getChildFile ("Presets");
}

void PresetManager::setUserPresetFolder (const juce::File& folder)
{
    userFolder = folder;
    refreshUserPresets();
}

bool comparePresetFiles (const juce::File& a, const juce::File& b)
{
    const auto nameA = a.getFileNameWithoutExtension();
    const auto nameB = b.getFileNameWithoutExtension();
    if (const int order = nameA.compareNatural (nameB, false); order != 0)
        return order < 0;
    return nameA.compare (nameB) < 0;
}

void PresetManager::refreshUserPresets()
{
    juce::File remembered;
    const bool hadUserEntry =
        currentIndex >= 0 && currentIndex < (int)entries.size() && !entries[(size_t)currentIndex].isFactory;
    if (hadUserEntry)
        remembered = entries[(size_t)currentIndex].file;

    entries.erase (
        std::remove_if (entries.begin(), entries.end(), [] (const PresetEntry& e) { return !e.isFactory; }),
        entries.end());

    // JUCE's listing on Linux passes over names that are not UTF-8 (a JUCE patch of ours): a
    // String could not hold them.
    if (userFolder.isDirectory())
    {
        auto files =
            userFolder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + presetExtension);
        std::sort (files.begin(), files.end(), comparePresetFiles);
        for (const auto& file : files)
            if (isVisibleName (file.getFileNameWithoutExtension()))
                entries.push_back ({ file.getFileNameWithoutExtension(), "User", false, file });
    }

    if (hadUserEntry)
    {
        currentIndex = -1;
        for (size_t i = 0; i < entries.size(); ++i)
            if (!entries[i].isFactory && entries[i].file == remembered)
                currentIndex = (int)i;
    }
}

bool PresetManager::saveUserPreset (const juce::String& name)
{
    const auto legalName = legalPresetName (name);
    if (legalName.isEmpty())
        return false;

    flushPendingState();

    const auto folder = userFolder;
    if (folder == juce::File() || (!folder.isDirectory() && !folder.createDirectory().wasOk()))
        return false;

    // A name beginning with "~" would send getChildFile to the home folder: build the path by
    // name and check where it lands.
    const juce::File file (folder.getFullPathName() + juce::File::getSeparatorString() + legalName +
                           presetExtension);
    if (file.getParentDirectory() != folder || file.getFileName() != legalName + presetExtension)
        return false;

    juce::ValueTree copy;
    {
        const juce::ScopedLock sl (stateLock);
        copy = apvts.copyState();
    }
    copy.setProperty ("preset_name", legalName, nullptr);

    juce::XmlElement root ("TalvexPreset");
    root.setAttribute ("name", legalName);
    root.setAttribute ("bank", "User");
    root.setAttribute ("version", 1);
    if (auto params = copy.createXml())
        root.addChildElement (params.release());

    // The temporary file must not look like a preset, or a crash mid-save would list it.
    const juce::TemporaryFile temp (
        file,
        folder.getChildFile (".talvex-save-" +
                             juce::String::toHexString (juce::Random::getSystemRandom().nextInt()) + ".tmp"));
    {
        juce::FileOutputStream out (temp.getFile());
        if (!out.openedOk())
            return false;
        root.writeTo (out, juce::XmlElement::TextFormat());
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    if (!temp.overwriteTargetFileWithTemporary())
        return false;

    refreshUserPresets();

    int savedIndex = -1;
    for (size_t i = 0; i < entries.size(); ++i)
        if (!entries[i].isFactory && entries[i].file == file)
            savedIndex = (int)i;
    if (savedIndex < 0)
        return false;

    currentIndex = savedIndex;
    setPresetName (legalName);
    return true;
}

std::unique_ptr<juce::XmlElement> readPresetFile (const juce::File& file)
{
    if (!isReadablePresetFile (file))
        return nullptr;

    juce::MemoryBlock data;
    {
        juce::FileInputStream in (file);
        if (!in.openedOk())
            return nullptr;
        // The file may have grown since it was looked at.
        in.readIntoMemoryBlock (data, (int)maxPresetFileBytes + 1);
        if (data.getSize() > maxPresetFileBytes)
            return nullptr;
    }

    auto root = parseUntrustedXml (data.getData(), data.getSize());
    if (root == nullptr || !tagIs (*root, "TalvexPreset"))
        return nullptr;

    for (auto* child : root->getChildIterator())
    {
        if (tagIs (*child, "PARAMS"))
        {
            root->removeChildElement (child, false);
            return std::unique_ptr<juce::XmlElement> (child);
        }
    }
    return nullptr;
}

bool findPresetFileValue (const juce::XmlElement& params, const juce::String& paramID, float& value)
{
    for (auto* child : params.getChildIterator())
    {
        if (!tagIs (*child, "PARAM") || child->getStringAttribute ("id") != paramID ||
            !child->hasAttribute ("value"))
            continue;

        // Text that does not start with a number reads as 0; a value that is not finite as a
        // float gives the default (narrowing it would be undefined).
        const double number = params::numberValue (child->getStringAttribute ("value"));
        if (!std::isfinite (number) || std::abs (number) > (double)std::numeric_limits<float>::max())
            return false;
        value = (float)number;
        return true;
    }
    return false;
}
} // namespace talvex
