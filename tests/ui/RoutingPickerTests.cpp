/*
 * Clicks and hovers the routing picker inside the sections view and checks which row answers, what
 * reaches the routing parameter and what the tooltip says. Points are given by their height in the
 * picker, and the shared helper turns them into view coordinates. The caption below the rows
 * belongs to the control but selects nothing.
 */
#include "SectionsTestView.h"

#include <gtest/gtest.h>

using namespace talvex;
using talvex::test::SectionsFixture;
using talvex::test::SectionsTestView;

namespace
{
class RoutingPickerTest : public ::testing::Test, protected SectionsFixture
{
protected:
    ui::RoutingPicker& picker() { return view->routingPicker; }
    juce::Point<float> at (float y) { return SectionsTestView::inView (picker(), 26.0f, y); }
};
} // namespace

TEST_F (RoutingPickerTest, RowsShareTheSpaceAboveTheCaption)
{
    ASSERT_EQ (picker().getBounds(), juce::Rectangle<int> (352, 278, 52, 70));
    // The caption takes the lowest 14 of the 70 pixels, leaving 56 / 3 = 18.6667 for each row. The
    // lower edge is exclusive: 55.9 is still row 2 and 56.0 is no row.
    EXPECT_NEAR (picker().rowBounds (1).getY(), 18.6667f, 1e-3f);
    EXPECT_NEAR (picker().rowBounds (2).getHeight(), 18.6667f, 1e-3f);
    EXPECT_EQ (picker().rowAt ({ 26.0f, 55.9f }), 2);
    EXPECT_EQ (picker().rowAt ({ 26.0f, 56.0f }), -1);
}

TEST_F (RoutingPickerTest, EachRowSelectsItsRoutingAsOneGesture)
{
    struct Case
    {
        float y;
        int routing;
    };
    for (auto c : { Case{ 9.0f, 0 }, Case{ 28.0f, 1 }, Case{ 47.0f, 2 }, Case{ 1.0f, 0 } })
    {
        recorder.clear();
        // Read before the click, so the expected gesture count holds whichever routing the
        // processor starts with.
        const int before = picker().getCurrent();
        driver.click (at (c.y));
        EXPECT_EQ (juce::roundToInt (plain ("routing")), c.routing) << c.y;
        EXPECT_EQ (picker().getCurrent(), c.routing);
        const int gestures = before == c.routing ? 0 : 1; // the current row sends nothing
        EXPECT_EQ (recorder.beginCount ("routing"), gestures) << c.y;
        EXPECT_EQ (recorder.endCount ("routing"), gestures) << c.y;
        EXPECT_TRUE (gestures == 0 ? recorder.touchedIDs().empty()
                                   : recorder.touchedIDs() == std::set<juce::String>{ "routing" });
    }
}

TEST_F (RoutingPickerTest, CaptionClickChangesNothing)
{
    driver.click (at (62.0f));
    EXPECT_TRUE (recorder.touchedIDs().empty());
}

TEST_F (RoutingPickerTest, TooltipNamesTheRowUnderTheMouse)
{
    EXPECT_TRUE (picker().getTooltip().isEmpty());
    driver.move (at (28.0f));
    EXPECT_EQ (picker().getTooltip(), juce::String ("Routing: Delay > Reverb"));
    EXPECT_EQ (picker().getHoverRow(), 1);
    driver.move (at (62.0f));
    EXPECT_EQ (picker().getTooltip(), juce::String ("Routing"));
    driver.move (at (47.0f));
    driver.exit (picker());
    EXPECT_EQ (picker().getHoverRow(), -1);
    // Leaving the picker clears the hovered row but not the tooltip, which keeps the text of the
    // last row.
    EXPECT_EQ (picker().getTooltip(), juce::String ("Routing: Reverb > Delay"));
}

TEST_F (RoutingPickerTest, FollowsTheParameter)
{
    set ("routing", 2.0f);
    EXPECT_EQ (picker().getCurrent(), 2);
}
