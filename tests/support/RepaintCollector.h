#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace talvex::test
{
/** Collects the areas that a component's children mark for repainting, as a window's peer would
    (JUCE hands every repaint of a component to its cached image first). Install it with
    juce::Component::setCachedComponentImage, which hands it to the component to own. */
struct RepaintCollector : juce::CachedComponentImage
{
    explicit RepaintCollector (juce::Component& c)
        : owner (c)
    {
    }

    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
    bool invalidateAll() override { return invalidate (owner.getLocalBounds()); }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        dirty.add (area);
        return true;
    }
    void releaseResources() override {}

    /** Paints what was marked since the last call into window, as a window's repaint would. */
    void repaintInto (juce::Image& window)
    {
        juce::Graphics g (window);
        g.reduceClipRegion (dirty);
        owner.paintEntireComponent (g, true);
        dirty.clear();
    }

    juce::Component& owner;
    juce::RectangleList<int> dirty;
};
} // namespace talvex::test
