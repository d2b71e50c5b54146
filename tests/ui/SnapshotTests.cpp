/*
 * Puts the sections into chosen states through parameters, meter values and mouse moves, then
 * writes each one to an image. State carries over from one render to the next within a test, so
 * the order of the calls decides what each picture shows.
 */
#include "SectionsTestView.h"

#include <gtest/gtest.h>

using namespace talvex;
using talvex::test::SectionsFixture;
using talvex::test::SectionsTestView;
using talvex::test::writeSnapshot;

// Renders the sections to build/snapshots/*.png for a look by eye; checks only that they render.
namespace
{
class SectionSnapshots : public ::testing::Test, protected SectionsFixture
{
protected:
    void render (juce::Component& c, const char* name, float scale = 1.0f)
    {
        // A child is taken from the view, so that it shows on the view's background.
        const bool child = c.getParentComponent() == view.get();
        // The view itself and controls nested deeper, such as the input meter, are not direct
        // children of the view and are drawn on their own.
        const auto file =
            child ? writeSnapshot (*view, name, scale, c.getBounds()) : writeSnapshot (c, name, scale);
        EXPECT_TRUE (file.existsAsFile()) << name;
        EXPECT_GT (file.getSize(), 0) << name;
    }
};
} // namespace

TEST_F (SectionSnapshots, SectionsAndControls)
{
    set ("rev_mode", 4.0f);
    set ("dly_mode", 12.0f);
    set ("routing", 1.0f);
    set ("dly_lowcut", 200.0f);
    view->grMeter.setGainReduction (-9.0f);
    view->orb.setLevel (0.3f);
    // A level set without advancing would leave the orb at rest. 0.3 is about -10.5 dB, a target
    // near 0.947, and twelve ticks bring the level to about 0.941.
    for (int i = 0; i < 12; ++i)
        view->orb.advance();

    // The mouse stays here for the renders that follow, so the hover shows in the full view as
    // well.
    driver.move (SectionsTestView::inView (view->filterRange, 60.0f, 31.0f));
    render (*view, "sections-view");
    render (view->reverbSection, "reverb-section-on", 3.0f);
    render (view->delaySection, "delay-section-off", 3.0f);
    render (view->filterRange, "filter-range-hover-low", 3.0f);
    render (view->routingPicker, "routing-picker", 3.0f);
    render (view->rateChoice, "pill-choice", 3.0f);
    render (view->blendSlider, "blend-slider", 3.0f);
    render (view->grMeter, "gr-meter", 3.0f);
    render (view->orb, "orb");

    set ("output_gain", -6.0f);
    view->bottomStrip.setLevels (1.0f, 0.25f, 0.5f, 0.01f);
    render (view->bottomStrip, "bottom-strip", 1.0f);
    render (view->bottomStrip.inputMeter, "level-meter", 3.0f);
}

TEST_F (SectionSnapshots, OpenModeGrids)
{
    set ("rev_mode", 2.0f);
    set ("dly_mode", 30.0f);
    for (auto* section : { &view->reverbSection, &view->delaySection })
    {
        auto& selector = section->getModeSelector();
        selector.openGrid();
        auto* grid = selector.getGrid();
        ASSERT_NE (grid, nullptr);
        // The cell lies in the grid's coordinates, while the driver expects those of the view.
        driver.move (view->getLocalPoint (grid, grid->cellBounds (8).getCentre()).toFloat());
        render (*view, section == &view->reverbSection ? "reverb-mode-grid" : "delay-mode-grid");
        selector.closeGrid();
        // Lets pending messages run after closing, before the next section opens its grid.
        test::pumpMessages (10);
    }
}
