#include "core/Parameters.h"
#include "core/SafeXml.h"
#include "core/TalvexProcessor.h"
#include "core/TalvexProcessorImpl.h"

#include <charconv>
#include <cmath>
#include <map>
#include <set>

namespace
{
// The type of the parameter state tree, fixed when apvts is built. Compared with a constant so
// that a restore on another thread never reads the live tree.
const char* const paramsType = "PARAMS";
const char* const paramType = "PARAM";

// Tags are matched without regard to case (hasTagName would also assert on a lower-case tag in
// a debug build, and that is an input to handle, not a mistake).
bool tagIs (const juce::XmlElement& element, const char* tag)
{
    return element.getTagName().equalsIgnoreCase (tag);
}

const juce::XmlElement* findChildIgnoringCase (const juce::XmlElement& parent, const char* tag)
{
    for (auto* child : parent.getChildIterator())
        if (tagIs (*child, tag))
            return child;
    return nullptr;
}

bool isNumberText (const juce::String& text)
{
    return text.containsOnly ("0123456789+-.eE") && text.containsAnyOf ("0123456789");
}

// The plain value a "PARAM" child stands for; false when it has none (it then takes the
// default). A finite value beyond float range is clamped in double, before narrowing.
bool readStateValue (const juce::ValueTree& child, const juce::NormalisableRange<float>& range, float& value)
{
    static const juce::Identifier valueID ("value");
    if (!child.hasProperty (valueID))
        return false;

    const auto& v = child.getProperty (valueID);
    double number = 0.0;
    if (v.isString())
    {
        const auto text = v.toString().trim();
        if (!isNumberText (text))
            return false;
        number = talvex::params::numberValue (text);
    }
    else if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
    {
        number = (double)v;
    }
    else
    {
        return false;
    }

    if (!std::isfinite (number))
        return false;

    number = juce::jlimit ((double)range.start, (double)range.end, number);
    value = range.snapToLegalValue (juce::jlimit (range.start, range.end, (float)number));
    return true;
}

// A value as the state block writes it. A restore brings a value back through its normalised
// form, which on the skewed ranges moves it by up to about one unit of the sixth significant
// digit; five digits absorb that, so that saving a restored block writes the same text again,
// and are still far finer than any control or value text. Written without regard to locale.
juce::String stateValueText (double value)
{
    char text[32];
    const auto written = std::to_chars (text, text + sizeof (text), value, std::chars_format::general, 5);
    return juce::String (text, (size_t)(written.ptr - text));
}

// The processor's lock around "preset_name" writes and state copies. Replacing the tree takes it
// too, so that it is always taken before the parameter state's own lock, never after.
juce::CriticalSection& stateLockOf (juce::AudioProcessorValueTreeState& apvts)
{
    return static_cast<TalvexProcessor&> (apvts.processor).stateLock;
}
} // namespace

void TalvexProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree copy;
    {
        const juce::ScopedLock sl (stateLock);
        copy = apvts.copyState();
    }

    // A tree restored on another thread and not yet applied already carries the live values;
    // its name has to travel with them.
    juce::String pendingName;
    if (impl->pendingPresetName (pendingName))
    {
        if (pendingName.isEmpty())
            copy.removeProperty ("preset_name", nullptr);
        else
            copy.setProperty ("preset_name", pendingName, nullptr);
    }

    for (auto child : copy)
        if (child.getType().toString() == paramType && child.getProperty ("value").isDouble())
            child.setProperty ("value", stateValueText (child.getProperty ("value")), nullptr);

    const auto name = copy.getProperty ("preset_name").toString();

    juce::XmlElement root ("TalvexState");
    root.setAttribute ("version", "1");
    root.setAttribute ("preset", name.isEmpty() ? juce::String ("Init") : name);
    if (auto xml = copy.createXml())
        root.addChildElement (xml.release());
    copyXmlToBinary (root, destData);
}

void TalvexProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = talvex::parseUntrustedXmlBlock (data, sizeInBytes);
    if (xml == nullptr)
        return;

    const bool wrapped = tagIs (*xml, "TalvexState");
    const juce::XmlElement* element = nullptr;
    if (wrapped)
        element = findChildIgnoringCase (*xml, paramsType);
    else if (tagIs (*xml, paramsType))
        element = xml.get();

    if (element == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml (*element);
    if (wrapped && xml->hasAttribute ("preset"))
    {
        // "Init" also stands for no name at all: a block saved without one restores without one,
        // so that saving it again writes the same block.
        const auto preset = xml->getStringAttribute ("preset");
        if (preset != "Init" || tree.hasProperty ("preset_name"))
            tree.setProperty ("preset_name", preset, nullptr);
    }

    impl->applyState (tree);
}

void TalvexProcessor::copyToOtherSlot()
{
    // A restore still waiting belongs in the copy, under its own name.
    impl->handleUpdateNowIfNeeded();

    const juce::ScopedLock sl (stateLock);
    slots[1 - currentSlot] = apvts.copyState();
}

void TalvexProcessor::switchSlot()
{
    // A restore still waiting would otherwise be stored in the slot under the old name.
    impl->handleUpdateNowIfNeeded();

    {
        const juce::ScopedLock sl (stateLock);
        slots[currentSlot] = apvts.copyState();
    }

    if (!slots[1 - currentSlot].isValid())
        slots[1 - currentSlot] = slots[currentSlot].createCopy();

    currentSlot = 1 - currentSlot;
    impl->applyState (slots[currentSlot].createCopy());
}

void TalvexProcessor::Impl::applyState (const juce::ValueTree& state)
{
    if (!state.isValid() || state.getType().toString() != paramsType)
        return;

    auto clean = sanitiseState (state);

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        {
            const juce::ScopedLock sl (pendingLock);
            pendingState = {};
        }
        const juce::ScopedLock sl (stateLockOf (apvts));
        apvts.replaceState (clean);
        return;
    }

    // Another thread: the audio thread hears the new values from its next block, while the
    // tree and its listeners change only on the message thread.
    for (const auto& child : clean)
    {
        if (child.getType().toString() != paramType)
            continue;
        if (auto* parameter = apvts.getParameter (child.getProperty ("id").toString()))
        {
            const auto plain = (float)(double)child.getProperty ("value");
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
        }
    }

    {
        const juce::ScopedLock sl (pendingLock);
        pendingState = clean;
    }
    triggerAsyncUpdate();
}

namespace
{
// Puts a tree restored on another thread in place of the live one. Its values were set when it
// was restored, and an edit made since then must stand: replaceState would set every parameter
// back to the tree's value, here on the message thread while a host may be reading them. So the
// live "PARAM" children, which JUCE binds to the parameters, stay with their values, and the rest
// comes from the restored tree: its root properties, its other children and its order. JUCE sets
// a parameter only when a "PARAM" child is added or changed, never when a child moves or another
// one comes or goes.
void adoptAllButValues (juce::ValueTree& live, const juce::ValueTree& restored)
{
    live.copyPropertiesFrom (restored, nullptr);

    // From the end, so that each removal moves only the "PARAM" children after it.
    for (int i = live.getNumChildren() - 1; i >= 0; --i)
        if (live.getChild (i).getType().toString() != paramType)
            live.removeChild (i, nullptr);

    std::map<juce::String, juce::ValueTree> liveParams;
    for (const auto& child : live)
        liveParams.emplace (child.getProperty ("id").toString(), child);

    // The live "PARAM" children now stand first, then the others in the restored order; each
    // "PARAM" child, from the last place to the first, goes in front of what already stands
    // behind its place.
    for (const auto& child : restored)
        if (child.getType().toString() != paramType)
            live.appendChild (child.createCopy(), nullptr);

    for (int i = restored.getNumChildren() - 1; i >= 0; --i)
    {
        const auto child = restored.getChild (i);
        if (child.getType().toString() != paramType)
            continue;
        const auto found = liveParams.find (child.getProperty ("id").toString());
        if (found != liveParams.end())
            live.moveChild (live.indexOf (found->second), i, nullptr);
    }
}
} // namespace

void TalvexProcessor::Impl::handleAsyncUpdate()
{
    juce::ValueTree taken;
    {
        const juce::ScopedLock sl (pendingLock);
        std::swap (taken, pendingState);
    }

    if (taken.isValid())
    {
        const juce::ScopedLock sl (stateLockOf (apvts));
        adoptAllButValues (apvts.state, taken);
    }
}

bool TalvexProcessor::Impl::pendingPresetName (juce::String& name)
{
    const juce::ScopedLock sl (pendingLock);
    if (!pendingState.isValid())
        return false;

    name = pendingState.getProperty ("preset_name").toString();
    return true;
}

juce::ValueTree TalvexProcessor::Impl::sanitiseState (const juce::ValueTree& state) const
{
    // Built anew, not copied. A block may give a property twice: JUCE keeps both, reads the
    // first and writes both, and the next load would take the last ("value" or even "id"). So
    // the root keeps the first of each name, and each entry is made again from its id and the
    // one value the instance uses; what is saved after a load is then exactly what was used.
    juce::ValueTree result (state.getType());
    for (int i = 0; i < state.getNumProperties(); ++i)
    {
        const auto name = state.getPropertyName (i);
        if (!result.hasProperty (name))
            result.setProperty (name, state.getProperty (name), nullptr);
    }

    // The first entry of each ID wins.
    std::set<juce::String> kept;
    for (const auto& child : state)
    {
        const auto id = child.getProperty ("id").toString();
        auto* parameter = apvts.getParameter (id);
        if (child.getType().toString() != paramType)
        {
            // JUCE ties a parameter to any child carrying its "id", whatever the type, and takes
            // its value unchecked; such a child would also draw the saved value away from the
            // real entry. Other children stay as they are.
            if (parameter == nullptr)
                result.appendChild (child.createCopy(), nullptr);
            continue;
        }

        if (parameter == nullptr || !kept.insert (id).second)
            continue;

        const auto& range = parameter->getNormalisableRange();
        float value = 0.0f;
        if (!readStateValue (child, range, value))
            value = parameter->convertFrom0to1 (parameter->getDefaultValue());
        result.appendChild (juce::ValueTree (paramType, { { "id", id }, { "value", (double)value } }),
                            nullptr);
    }

    for (auto* p : apvts.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (parameter == nullptr || kept.count (parameter->paramID) != 0)
            continue;

        juce::ValueTree child (paramType);
        child.setProperty ("id", parameter->paramID, nullptr);
        child.setProperty ("value", (double)parameter->convertFrom0to1 (parameter->getDefaultValue()),
                           nullptr);
        result.appendChild (child, nullptr);
    }

    return result;
}
