#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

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
        areas.push_back (area);
        return true;
    }
    void releaseResources() override {}

    /** The areas marked since the last repaint that touch r, each as it was marked. */
    std::vector<juce::Rectangle<int>> touching (juce::Rectangle<int> r) const
    {
        std::vector<juce::Rectangle<int>> found;
        for (const auto& a : areas)
            if (a.intersects (r))
                found.push_back (a);
        return found;
    }

    /** What was marked since the last repaint, as a window's peer joins it. */
    juce::RectangleList<int> dirtyArea() const
    {
        juce::RectangleList<int> dirty;
        for (const auto& a : areas)
            dirty.add (a);
        return dirty;
    }

    /** Paints what was marked since the last call into window, as a window's repaint would. */
    void repaintInto (juce::Image& window)
    {
        juce::Graphics g (window);
        g.reduceClipRegion (dirtyArea());
        owner.paintEntireComponent (g, true);
        areas.clear();
    }

    juce::Component& owner;
    std::vector<juce::Rectangle<int>> areas; // in the order they were marked
};
} // namespace talvex::test
