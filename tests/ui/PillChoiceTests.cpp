/*
 * Clicks, hovers and sets the rate choice inside the sections view, then checks the segment, the
 * parameter and the callback. A click travels from view coordinates to a segment, from there to
 * that segment's value and into dly_sync, while the recorder counts the gestures. Changes made
 * directly on the parameter must come back to the control the same way.
 */
#include "SectionsTestView.h"

#include <gtest/gtest.h>

using namespace talvex;
using talvex::test::SectionsFixture;
using talvex::test::SectionsTestView;

namespace
{
class PillChoiceTest : public ::testing::Test, protected SectionsFixture
{
protected:
    ui::PillChoice& choice() { return view->rateChoice; }
    // The default y is the middle of the 26 pixel high control, so tests need to give only x.
    juce::Point<float> at (float x, float y = 13.0f) { return SectionsTestView::inView (choice(), x, y); }
};
} // namespace

TEST_F (PillChoiceTest, SegmentsInsideTheMargin)
{
    ASSERT_EQ (choice().getBounds(), juce::Rectangle<int> (796, 396, 120, 26));
    const auto second = choice().segmentBounds (1);
    // A margin of 4 on each side leaves 112 by 18 of the 120 by 26, so segment 1 runs from about
    // 41.3 to 78.7 and x = 60 falls in it.
    EXPECT_NEAR (second.getX(), 4.0f + 112.0f / 3.0f, 1e-4f);
    EXPECT_NEAR (second.getWidth(), 112.0f / 3.0f, 1e-4f);
    EXPECT_FLOAT_EQ (second.getHeight(), 18.0f);
    EXPECT_EQ (choice().segmentAt ({ 2.0f, 13.0f }), -1);
    EXPECT_EQ (choice().segmentAt ({ 60.0f, 2.0f }), -1);
}

TEST_F (PillChoiceTest, SegmentsWriteTheirValuesAndReportThem)
{
    std::vector<int> reported;
    choice().onChange = [&] (int v) { reported.push_back (v); };

    struct Case
    {
        float x;
        int sync; // "MS" is Free (0), "SYNC" Host (1), "BPM" manual tempo (2)
    };
    // Values run against the segment order: x = 100 is segment 2, which writes 0. Each click must
    // select a value not yet current, since a repeated one opens no gesture.
    for (auto c : { Case{ 100.0f, 0 }, Case{ 60.0f, 1 }, Case{ 20.0f, 2 } })
    {
        recorder.clear();
        driver.click (at (c.x));
        EXPECT_EQ (juce::roundToInt (plain ("dly_sync")), c.sync) << c.x;
        EXPECT_EQ (choice().getCurrent(), c.sync);
        EXPECT_EQ (recorder.touchedIDs(), std::set<juce::String>{ "dly_sync" });
        EXPECT_EQ (recorder.beginCount ("dly_sync"), 1);
        EXPECT_EQ (recorder.endCount ("dly_sync"), 1);
    }
    EXPECT_EQ (reported, (std::vector<int>{ 0, 1, 2 }));

    recorder.clear();
    driver.click (at (20.0f)); // already selected
    driver.click (at (2.0f));  // margin
    EXPECT_TRUE (recorder.touchedIDs().empty());
}

TEST_F (PillChoiceTest, FollowsChangesFromElsewhere)
{
    int calls = 0, last = -1;
    choice().onChange = [&] (int v)
    {
        ++calls;
        last = v;
    };
    // No messages are pumped, so the control must have followed by the time set returns, and must
    // call onChange exactly once.
    set ("dly_sync", 1.0f);
    EXPECT_EQ (choice().getCurrent(), 1);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (last, 1);
}

TEST_F (PillChoiceTest, HoverTracksTheSegment)
{
    driver.move (at (60.0f));
    EXPECT_EQ (choice().getHoverSegment(), 1);
    driver.move (at (2.0f));
    EXPECT_EQ (choice().getHoverSegment(), -1);
    driver.move (at (100.0f));
    driver.exit (choice());
    EXPECT_EQ (choice().getHoverSegment(), -1);
}
