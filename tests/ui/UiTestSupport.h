/*
 * Gives UI tests a way to act on components and to see what reaches the parameters. UiDriver turns
 * points in a root component's space into mouse events and calls the handlers of the component
 * found there, while ParameterRecorder counts the gestures and value changes that follow. Both
 * hold references, so the component and the processor must outlive them. writeSnapshot() saves a
 * picture of a component.
 */
#pragma once

#include "core/TalvexProcessor.h"
#include "tests/support/EditorHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <set>

namespace talvex::test
{
// The id must name a parameter of the processor's state tree; there is no fallback for an unknown
// one.
inline juce::RangedAudioParameter& parameter (TalvexProcessor& processor, const char* id)
{
    auto* p = processor.apvts.getParameter (id);
    jassert (p != nullptr);
    return *p;
}

/** Records, per parameter ID, the change gestures and the value changes the host would see. */
class ParameterRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    explicit ParameterRecorder (TalvexProcessor& p)
        : processor (p)
    {
        for (auto* param : processor.getParameters())
            param->addListener (this);
    }

    // Unregisters from the parameters, so the recorder has to be destroyed before the processor.
    ~ParameterRecorder() override
    {
        for (auto* param : processor.getParameters())
            param->removeListener (this);
    }

    // Call it between gestures: if one is open, its begin is forgotten and its end then counts as
    // unbalanced.
    void clear()
    {
        begins.clear();
        ends.clear();
        changes.clear();
        unbalanced = false;
    }

    int beginCount (const juce::String& id) const { return countIn (begins, id); }
    int endCount (const juce::String& id) const { return countIn (ends, id); }
    int changeCount (const juce::String& id) const { return countIn (changes, id); }

    /** Every ID that saw a gesture or a value change. */
    std::set<juce::String> touchedIDs() const
    {
        std::set<juce::String> ids;
        for (auto* m : { &begins, &ends, &changes })
            for (auto& [id, count] : *m)
                ids.insert (id);
        return ids;
    }

    /** True when an end came without an open gesture on the same parameter. */
    bool sawUnbalancedGesture() const { return unbalanced; }

private:
    static int countIn (const std::map<juce::String, int>& m, const juce::String& id)
    {
        // find() rather than operator[], so that asking about an untouched ID gives 0 and adds no
        // entry.
        auto it = m.find (id);
        return it == m.end() ? 0 : it->second;
    }

    // Listener callbacks carry an index, while tests ask by ID. Parameters that are not ranged
    // have no ID here and are counted together under an empty one.
    juce::String idOf (int index) const
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]))
            return ranged->getParameterID();
        return {};
    }

    void parameterValueChanged (int index, float) override { ++changes[idOf (index)]; }

    void parameterGestureChanged (int index, bool starting) override
    {
        const auto id = idOf (index);
        if (starting)
            ++begins[id];
        else
        {
            ++ends[id];
            // Begin, end, end gives 1 begin against 2 ends and sets the flag, which stays set
            // until clear(). A gesture never ended does not set it; compare beginCount() with
            // endCount() for that.
            if (ends[id] > begins[id])
                unbalanced = true;
        }
    }

    TalvexProcessor& processor;
    std::map<juce::String, int> begins, ends, changes;
    bool unbalanced = false;
};

/** Sends mouse and key events to the deepest component under a point of a root component,
    as JUCE's mouse input would, with the position converted into that component's space. */
class UiDriver
{
public:
    explicit UiDriver (juce::Component& rootComponent)
        : root (rootComponent)
    {
    }

    // The point is in the root's space and is rounded to whole pixels. The result is null when
    // nothing is hit.
    juce::Component* targetAt (juce::Point<float> p) const { return root.getComponentAt (p.roundToInt()); }

    void move (juce::Point<float> p)
    {
        send (p, [] (juce::Component& c, const juce::MouseEvent& e) { c.mouseMove (e); });
    }

    void press (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        // Remembered so that drags and the release go to the component that was pressed, even when
        // the pointer has left it, as in JUCE.
        pressed = targetAt (p);
        downPosition = p;
        sendTo (pressed, p, mods, 1, [] (juce::Component& c, const juce::MouseEvent& e) { c.mouseDown (e); });
    }

    void drag (juce::Point<float> p)
    {
        sendTo (pressed, p, juce::ModifierKeys::leftButtonModifier, 1,
                [] (juce::Component& c, const juce::MouseEvent& e) { c.mouseDrag (e); });
    }

    void release (juce::Point<float> p)
    {
        sendTo (pressed, p, {}, 1, [] (juce::Component& c, const juce::MouseEvent& e) { c.mouseUp (e); });
        // A drag after this does nothing until the next press.
        pressed = nullptr;
    }

    void click (juce::Point<float> p)
    {
        press (p);
        release (p);
    }

    /** JUCE's order: both clicks' down and up, then mouseDoubleClick. */
    void doubleClick (juce::Point<float> p)
    {
        click (p);
        // Looked up again after the first click, which may have changed what lies under the point.
        auto* target = targetAt (p);
        press (p);
        release (p);
        sendTo (target, p, {}, 2,
                [] (juce::Component& c, const juce::MouseEvent& e) { c.mouseDoubleClick (e); });
    }

    void dragFromTo (juce::Point<float> from, juce::Point<float> to, int steps = 8)
    {
        press (from);
        // From x = 0 to 80 in 8 steps the drags land on 10, 20 and so on to 80, so the last one is
        // already at the release point.
        for (int i = 1; i <= steps; ++i)
            drag (from + (to - from) * ((float)i / (float)steps));
        release (to);
    }

    void wheel (juce::Point<float> p, float deltaY, float deltaX = 0.0f)
    {
        juce::MouseWheelDetails details{};
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        sendTo (targetAt (p), p, {}, 1,
                [&details] (juce::Component& c, const juce::MouseEvent& e)
                { c.mouseWheelMove (e, details); });
    }

    /** A press and release on one component at a point in its own coordinates, wherever it lies. */
    void clickOn (juce::Component& c, juce::Point<float> local)
    {
        // sendTo() expects root coordinates and converts them back for the target. No hit test is
        // made, so this also works on a component that is covered or out of view.
        const auto p = root.getLocalPoint (&c, local);
        downPosition = p;
        sendTo (&c, p, juce::ModifierKeys::leftButtonModifier, 1,
                [] (juce::Component& comp, const juce::MouseEvent& e) { comp.mouseDown (e); });
        sendTo (&c, p, {}, 1, [] (juce::Component& comp, const juce::MouseEvent& e) { comp.mouseUp (e); });
    }

    void exit (juce::Component& c)
    {
        // The difference of the screen positions is the component's top-left corner in the root's
        // space.
        sendTo (&c, c.getScreenPosition().toFloat() - root.getScreenPosition().toFloat(), {}, 1,
                [] (juce::Component& comp, const juce::MouseEvent& e) { comp.mouseExit (e); });
    }

private:
    template <typename Fn>
    void send (juce::Point<float> p, Fn fn)
    {
        sendTo (targetAt (p), p, {}, 1, fn);
    }

    template <typename Fn>
    void sendTo (juce::Component* target, juce::Point<float> rootPosition, juce::ModifierKeys mods,
                 int clicks, Fn fn)
    {
        // An event that hits nothing is dropped without failing the test.
        if (target == nullptr)
            return;

        // The press position is converted too, so that drag distances are measured in the target's
        // own space.
        const auto e = makeMouseEvent (*target, target->getLocalPoint (&root, rootPosition), mods, clicks,
                                       target->getLocalPoint (&root, downPosition));
        fn (*target, e);
    }

    juce::Component& root;
    juce::Component* pressed = nullptr;
    juce::Point<float> downPosition;
};

/** Like saveSnapshot, for an area of a component (all of it by default) at a scale. */
inline juce::File writeSnapshot (juce::Component& component, const juce::String& name, float scale = 1.0f,
                                 juce::Rectangle<int> area = {})
{
    // Without an area the whole component is drawn. At scale 2, an area of 100 by 50 gives an
    // image of 200 by 100.
    saveSnapshotImage (
        component.createComponentSnapshot (area.isEmpty() ? component.getLocalBounds() : area, true, scale),
        name);
    // The path is put together here, so it must match the folder and extension that
    // saveSnapshotImage() uses.
    return juce::File (TALVEX_BINARY_DIR).getChildFile ("snapshots").getChildFile (name + ".png");
}
} // namespace talvex::test
