#include "core/TalvexProcessor.h"
#include "tests/support/RepaintCollector.h"
#include "ui/PixelCache.h"
#include "ui/TalvexEditor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
/** An editor at a size (by default of the design's proportions), with its paint shortcuts (the
    caches, and leaving out what an opaque layer covers) on or off. */
struct ScaledEditor
{
    ScaledEditor (int width, bool shortcuts, int height = 0)
        : editor (processor.createEditorIfNeeded())
        , view (dynamic_cast<TalvexEditor&> (*editor).getMainView())
    {
        editor->setSize (width, height > 0 ? height : width * 600 / 960);
        view.setUsesPaintShortcuts (shortcuts);
    }

    ~ScaledEditor() { processor.editorBeingDeleted (editor.get()); }

    talvex::ui::Orb& orb()
    {
        for (auto* child : view.getChildren())
            if (auto* found = dynamic_cast<talvex::ui::Orb*> (child))
                return *found;
        throw std::logic_error ("no orb");
    }

    void tick (float wetLevel)
    {
        processor.levelFifo.push (wetLevel);
        view.tick();
    }

    /** The whole editor, as a window that repaints all of it draws it. */
    juce::Image paint()
    {
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        return image;
    }

    TalvexProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    talvex::ui::MainView& view;
};

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    jassert (a.getBounds() == b.getBounds() && a.getFormat() == b.getFormat());
    const auto lineBytes = (size_t)(da.width * da.pixelStride);
    int differing = 0;
    // Equal lines, the usual case, are passed over at once.
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), lineBytes) != 0)
            for (int x = 0; x < a.getWidth(); ++x)
                differing += da.getPixelColour (x, y) != db.getPixelColour (x, y) ? 1 : 0;
    return differing;
}
} // namespace

// The cached way must give the same pixels as drawing everything anew: at the design size (the
// approved renders), at twice it, and at a size where the orb's corner falls between pixels.
TEST (PixelCache, EditorPaintsTheSamePixelsAsDrawingAnew)
{
    for (const int width : { 960, 1920, 720 })
    {
        SCOPED_TRACE (width);
        ScaledEditor cached (width, true), plain (width, false);

        int step = 0;
        const auto compare = [&]
        {
            SCOPED_TRACE (++step);
            EXPECT_EQ (differingPixels (cached.paint(), plain.paint()), 0);
        };

        compare();                                    // at rest
        for (const float wet : { 0.05f, 0.3f, 0.1f }) // a moving level
        {
            cached.tick (wet);
            plain.tick (wet);
            compare();
        }
        // Loud until the level holds, then three paints at that level: the first draws the
        // glow, the second caches it, the third only copies it.
        for (int i = 0; i < 80; ++i)
        {
            cached.tick (0.5f);
            plain.tick (0.5f);
        }
        ASSERT_EQ (cached.orb().getLevel(), plain.orb().getLevel());
        for (int i = 0; i < 3; ++i)
        {
            cached.tick (0.5f);
            plain.tick (0.5f);
            compare();
        }
        cached.tick (0.05f); // falling again: a cached glow is of no use
        plain.tick (0.05f);
        compare();

        // The still layers were drawn once, and the glow once for the held level (where the
        // orb's corner lies on a pixel).
        EXPECT_EQ (cached.view.getStillLayerRenders(), 1);
        EXPECT_EQ (cached.orb().getGlowRenders(), width == 720 ? 0 : 1);
        EXPECT_EQ (plain.view.getStillLayerRenders() + plain.orb().getGlowRenders(), 0);
    }
}

// Music moves the orb's level on every tick. A window repaints only what each tick marks, over
// what it showed before; now and then it repaints everything (as when it is uncovered), which
// paints the orb a second time at the same level and so draws its glow into the cache. All of it
// must show what drawing everything anew shows: at the sizes above, and at one whose bottom edge
// leaves the main view covering a row of pixels only in part.
TEST (PixelCache, WindowPaintsTheSamePixelsAsDrawingAnewWhileMusicPlays)
{
    struct Size
    {
        int width, height;
    };
    for (const auto size : { Size{ 960, 600 }, Size{ 1920, 1200 }, Size{ 720, 450 }, Size{ 722, 500 } })
    {
        SCOPED_TRACE (juce::String (size.width) + " x " + juce::String (size.height));
        ScaledEditor cached (size.width, true, size.height), plain (size.width, false, size.height);
        cached.editor->setVisible (true); // a hidden component passes no repaint on
        auto* collector = new talvex::test::RepaintCollector (*cached.editor);
        cached.editor->setCachedComponentImage (collector); // the editor owns it

        juce::Image window (juce::Image::ARGB, size.width, size.height, true);
        collector->invalidateAll();
        collector->repaintInto (window);

        // Wandering like the wet level of music, then held at two levels (the glow is cached)
        // and falling away again.
        juce::Random random (11);
        float wet = 0.1f;
        for (int tick = 0; tick < 120; ++tick)
        {
            SCOPED_TRACE (tick);
            wet = tick < 60   ? juce::jlimit (0.03f, 0.5f, wet * (0.7f + 0.6f * random.nextFloat()))
                  : tick < 80 ? 0.2f
                  : tick < 95 ? 0.3f
                              : wet * 0.85f;
            cached.tick (wet);
            plain.tick (wet);

            collector->repaintInto (window);
            const auto anew = plain.paint();
            EXPECT_EQ (differingPixels (window, anew), 0);
            if (tick % 7 == 3)
            {
                collector->invalidateAll();
                collector->repaintInto (window);
                EXPECT_EQ (differingPixels (window, anew), 0);
            }
        }

        cached.editor->setCachedComponentImage (nullptr);
    }
}
