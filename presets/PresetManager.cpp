#include "presets/PresetManager.h"

#include <cmath>

namespace talvex
{
PresetManager::PresetManager (juce::AudioProcessorValueTreeState& state, juce::CriticalSection& lock,
                              const juce::File& folder)
    : apvts (state)
    , stateLock (lock)
    , userFolder (folder)
{
    for (const auto& preset : getFactoryPresets())
        entries.push_back ({ preset.name, preset.bank, true, {} });

    refreshUserPresets();
}

void PresetManager::flushPendingState()
{
    // A restore from another thread that has not reached the tree yet would otherwise land
    // later and undo what is done now.
    if (applyPendingState != nullptr)
        applyPendingState();
}

void PresetManager::setPresetName (const juce::String& name)
{
    const juce::ScopedLock sl (stateLock);
    apvts.state.setProperty ("preset_name", name, nullptr);
}

std::vector<juce::RangedAudioParameter*>
PresetManager::getRangedParameters (juce::AudioProcessorValueTreeState& state)
{
    std::vector<juce::RangedAudioParameter*> result;
    for (auto* p : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            result.push_back (ranged);
    return result;
}

void PresetManager::applyValues (juce::AudioProcessorValueTreeState& state, const ValueLookup& lookup)
{
    for (auto* p : getRangedParameters (state))
    {
        float v = 0.0f;
        float target = p->getDefaultValue();
        if (lookup != nullptr && lookup (p->paramID, v) && std::isfinite (v))
        {
            const auto& range = p->getNormalisableRange();
            target = range.convertTo0to1 (range.snapToLegalValue (v));
        }

        if (std::abs (p->getValue() - target) < 1.0e-7f)
            continue;

        p->beginChangeGesture();
        p->setValueNotifyingHost (target);
        p->endChangeGesture();
    }
}

bool findFactoryValue (const FactoryPreset& preset, const juce::String& paramID, float& value)
{
    for (const auto& entry : preset.values)
    {
        if (paramID == entry.paramID)
        {
            value = entry.value;
            return true;
        }
    }
    return false;
}

void PresetManager::loadPreset (int index)
{
    tryLoadPreset (index);
}

bool PresetManager::tryLoadPreset (int index)
{
    if (index < 0 || index >= (int)entries.size())
        return false;

    flushPendingState();

    const auto entry = entries[(size_t)index];
    if (entry.isFactory)
    {
        const auto& preset = getFactoryPresets()[(size_t)index];
        applyValues (apvts, [&preset] (const juce::String& id, float& v)
                     { return findFactoryValue (preset, id, v); });
    }
    else
    {
        const auto params = readPresetFile (entry.file);
        if (params == nullptr)
            return false;
        applyValues (apvts, [&params] (const juce::String& id, float& v)
                     { return findPresetFileValue (*params, id, v); });
    }

    currentIndex = index;
    setPresetName (entry.name);
    return true;
}

void PresetManager::loadInit()
{
    flushPendingState();
    applyValues (apvts, [] (const juce::String&, float&) { return false; });
    currentIndex = -1;
    setPresetName ("Init");
}

juce::String PresetManager::currentPresetName() const
{
    // While a restore from another thread waits for the message thread, its name is the one
    // that holds: the tree still carries the old one.
    juce::String name;
    if (pendingPresetName == nullptr || !pendingPresetName (name))
        name = apvts.state.getProperty ("preset_name").toString();
    // Shared, so the editor's timer can ask every tick without allocating.
    static const juce::String init ("Init");
    return name.isEmpty() ? init : name;
}

int PresetManager::indexOf (int hint, const juce::String& name) const
{
    const int count = (int)entries.size();
    if (hint >= 0 && hint < count && entries[(size_t)hint].name == name)
        return hint;

    for (int i = 0; i < count; ++i)
        if (entries[(size_t)i].name == name)
            return i;
    return -1;
}

void PresetManager::previousPreset()
{
    stepPreset (-1);
}

void PresetManager::nextPreset()
{
    stepPreset (1);
}

void PresetManager::stepPreset (int direction)
{
    const int count = (int)entries.size();
    if (count == 0)
        return;

    // An entry that does not load (a file gone or damaged since the scan) is passed over, or the
    // user could never step beyond it. Each entry is tried once; if none loads, nothing changes.
    const int shown = indexOf (currentIndex, currentPresetName());
    int candidate = shown < 0 ? (direction > 0 ? 0 : count - 1) : shown + direction;
    const int tries = shown < 0 ? count : count - 1;
    for (int k = 0; k < tries; ++k, candidate += direction)
        if (tryLoadPreset ((candidate % count + count) % count))
            return;
}

juce::StringArray PresetManager::bankNames() const
{
    juce::StringArray banks;
    for (const auto& entry : entries)
        if (!banks.contains (entry.bank))
            banks.add (entry.bank);
    return banks;
}
} // namespace talvex
