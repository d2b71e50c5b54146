#include "tests/support/EditorHelpers.h"
#include "tests/support/ProcessorHelpers.h"
#include "ui/MainView.h"
#include "ui/TalvexEditor.h"

#include <gtest/gtest.h>

#include <limits>

using talvex::test::makePreparedProcessor;
using talvex::ui::MainView;

namespace
{
struct MainViewFixture : public ::testing::Test
{
    std::unique_ptr<TalvexProcessor> processor = makePreparedProcessor();
    std::unique_ptr<MainView> view = std::make_unique<MainView> (*processor);
};
} // namespace

TEST (MainViewFormat, DelayTimeTexts)
{
    const struct
    {
        double ms;
        const char* text;
    } cases[] = { { 1500.0, "1.50s" }, { 1000.0, "1.00s" },  { 999.9, "1000ms" }, { 250.4, "250ms" },
                  { 100.0, "100ms" },  { 99.96, "100.0ms" }, { 12.34, "12.3ms" }, { 5.0, "5.0ms" } };

    for (const auto& c : cases)
        EXPECT_EQ (talvex::ui::formatDelayTime (c.ms), c.text) << c.ms;
}

TEST (MainViewPaths, ChassisTopEdgeDipsUnderTheOrb)
{
    const auto above = talvex::ui::makeOrbClipPath();
    const auto chassis = talvex::ui::makeChassisOutline();

    // Top edge at y 206 at the sides and 258 between x 362 and 598.
    const struct
    {
        float x, y;
        bool inOrbRegion;
    } points[] = { { 100.0f, 203.0f, true },  { 100.0f, 209.0f, false }, { 850.0f, 203.0f, true },
                   { 850.0f, 209.0f, false }, { 480.0f, 255.0f, true },  { 480.0f, 261.0f, false },
                   { 370.0f, 255.0f, true },  { 590.0f, 261.0f, false } };

    for (const auto& p : points)
    {
        EXPECT_EQ (above.contains (p.x, p.y), p.inOrbRegion) << p.x << ", " << p.y;
        EXPECT_EQ (chassis.contains (p.x, p.y), !p.inOrbRegion) << p.x << ", " << p.y;
    }
}

TEST_F (MainViewFixture, TimerDrainsTheLevelRingIntoTheOrb)
{
    EXPECT_TRUE (view->isTicking());

    for (const float v : { 0.2f, -0.5f, std::numeric_limits<float>::quiet_NaN() })
        processor->levelFifo.push (v);
    view->tick();
    EXPECT_FLOAT_EQ (view->getOrbLevel(), 0.5f);

    // No audio: the level falls by 0.8 per tick.
    view->tick();
    EXPECT_FLOAT_EQ (view->getOrbLevel(), 0.4f);

    // Only non-finite values: consumed, and the orb gets 0.
    processor->levelFifo.push (std::numeric_limits<float>::infinity());
    view->tick();
    EXPECT_FLOAT_EQ (view->getOrbLevel(), 0.0f);
    float left = 0.0f;
    EXPECT_FALSE (processor->levelFifo.pop (left));
}

TEST_F (MainViewFixture, TimerRefreshesTheTopBar)
{
    processor->switchSlot();
    view->tick();
    EXPECT_EQ (view->getTopBar().getCopyButton().getButtonText(), "B>A");
}

// The timer must be stopped before the members it feeds go.
TEST_F (MainViewFixture, TimerStopsBeforeAnyMemberIsDestroyed)
{
    struct Watcher : juce::ComponentListener
    {
        MainView* view = nullptr;
        bool checked = false, tickingWhenMembersWent = true;

        void componentBeingDeleted (juce::Component&) override
        {
            checked = true;
            tickingWhenMembersWent = view->isTicking();
        }
    } watcher;

    watcher.view = view.get();
    // The last child added is also the last member, so the first to be destroyed.
    view->getChildComponent (view->getNumChildComponents() - 1)->addComponentListener (&watcher);
    view.reset();

    EXPECT_TRUE (watcher.checked);
    EXPECT_FALSE (watcher.tickingWhenMembersWent);
}

//==============================================================================
// Renders of the whole editor at its smallest, natural and largest sizes, for looking at.
TEST (MainViewSnapshots, RendersTheEditorAtThreeSizes)
{
    auto processor = makePreparedProcessor();
    talvex::test::withEditor (
        *processor,
        [] (TalvexEditor& editor)
        {
            for (const auto& size :
                 { juce::Point<int> (720, 450), juce::Point<int> (960, 600), juce::Point<int> (1920, 1200) })
            {
                editor.setSize (size.x, size.y);
                const auto image = talvex::test::saveSnapshot (editor, "main-view-" + juce::String (size.x) +
                                                                           "x" + juce::String (size.y));
                EXPECT_EQ (image.getWidth(), size.x);
                EXPECT_EQ (image.getHeight(), size.y);
            }
        });
}
