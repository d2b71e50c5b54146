#include "core/TalvexProcessor.h"
#include "ui/PixelCache.h"
#include "ui/TalvexEditor.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
/** An editor at a width, with its main view's and orb's caches on or off. */
struct ScaledEditor
{
    ScaledEditor (int width, bool caching)
        : editor (processor.createEditorIfNeeded())
        , view (dynamic_cast<TalvexEditor&> (*editor).getMainView())
    {
        editor->setSize (width, width * 600 / 960);
        view.setCachesStillLayers (caching);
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
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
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
