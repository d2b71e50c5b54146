#pragma once

#include "presets/FactoryPresets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace talvex
{
/** One row of the preset list. */
struct PresetEntry
{
    juce::String name;
    juce::String bank;
    bool isFactory = false;
    juce::File file; // the user preset's file; empty for a factory preset
};

/** Factory and user presets of one processor: the list, loading, stepping, Init and saving user
    preset files. Message thread only. */
class PresetManager
{
public:
    /** Asked for one parameter ID: writes the preset's plain value and returns true, or false
        when the preset has no usable value for it (the parameter then takes its default). */
    using ValueLookup = std::function<bool (const juce::String& paramID, float& value)>;

    /** stateLock is the processor's lock taken around every write of "preset_name". The user
        preset folder is read, never created, until a save. */
    PresetManager (juce::AudioProcessorValueTreeState& state, juce::CriticalSection& stateLock,
                   const juce::File& folder = userPresetFolder());

    /** Applies entry index; out of range or an unusable file: nothing happens. */
    void loadPreset (int index);
    /** Every parameter to its default; shows "Init". */
    void loadInit();
    /** The name to show: "preset_name", or "Init" when it is empty. */
    juce::String currentPresetName() const;
    /** The index of the entry named name exactly, hint first; -1 if none. */
    int indexOf (int hint, const juce::String& name) const;
    /** Load the entry before / after the shown one, wrapping round the list and passing over
        entries that do not load. */
    void previousPreset();
    void nextPreset();

    /** The distinct bank names in list order. */
    juce::StringArray bankNames() const;
    const std::vector<PresetEntry>& getEntries() const noexcept { return entries; }
    /** The entry loaded or saved last; -1 when there is none. */
    int getCurrentIndex() const noexcept { return currentIndex; }

    /** Rebuilds the user part of the list from the folder; the current user entry follows its
        file, or is dropped (-1) when the file has gone. */
    void refreshUserPresets();
    /** Writes the live state as "<name>.talvexpreset" and makes it current; false when nothing
        was saved. The name is cleaned for a file name and cut to fit the file system's 255
        bytes. */
    bool saveUserPreset (const juce::String& name);

    /** Documents/Talvex/Presets of the user, where presets are kept; it need not exist. */
    static juce::File userPresetFolder();
    /** The folder this manager scans and saves to: userPresetFolder() unless set otherwise. */
    juce::File getUserPresetFolder() const { return userFolder; }
    /** Points the manager at another folder and rescans it. */
    void setUserPresetFolder (const juce::File& folder);

    /** Sets every ranged parameter from lookup, or to its default, each change as one gesture;
        a parameter already within 1e-7 of its target is left alone. */
    static void applyValues (juce::AudioProcessorValueTreeState& apvts, const ValueLookup& lookup);
    static std::vector<juce::RangedAudioParameter*>
    getRangedParameters (juce::AudioProcessorValueTreeState& apvts);

    /** Set by the processor: apply a state restored on another thread that still waits for the
        message thread, and report the name such a state carries (false when none waits). */
    std::function<void()> applyPendingState;
    std::function<bool (juce::String& name)> pendingPresetName;

private:
    bool tryLoadPreset (int index);
    void stepPreset (int direction);
    void setPresetName (const juce::String& name);
    void flushPendingState();

    juce::AudioProcessorValueTreeState& apvts;
    juce::CriticalSection& stateLock;
    juce::File userFolder;
    std::vector<PresetEntry> entries;
    int currentIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};

/** The lookup over one factory preset: the first value of that exact ID. */
bool findFactoryValue (const FactoryPreset& preset, const juce::String& paramID, float& value);

/** The lookup over a preset file's "PARAMS" element: the first "PARAM" with that exact "id" and
    a "value"; false (default) when there is none or its value is not finite as a float. */
bool findPresetFileValue (const juce::XmlElement& params, const juce::String& paramID, float& value);

/** Natural, case-blind order of the file names without extension; ties broken case-sensitively
    so that the order is stable. */
bool comparePresetFiles (const juce::File& a, const juce::File& b);

/** Reads a user preset file: its "PARAMS" element, or nothing when the file is not a regular
    file of at most 1 MiB, does not parse, or lacks the "TalvexPreset" root or the element. */
std::unique_ptr<juce::XmlElement> readPresetFile (const juce::File& file);
} // namespace talvex
