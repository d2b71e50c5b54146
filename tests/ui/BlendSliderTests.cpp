/*
 * Drives the blend slider with simulated mouse input and checks the parameter value, the shown
 * text and the gestures a host would record. The fixture supplies the view, the driver and the
 * recorder; tests that count over several cases set a start value, clear the recorder and then
 * act, so that only the action is counted.
 */
#include "SectionsTestView.h"

#include <gtest/gtest.h>

using namespace talvex;
using talvex::test::SectionsFixture;
using talvex::test::SectionsTestView;

namespace
{
class BlendSliderTest : public ::testing::Test, protected SectionsFixture
{
protected:
    ui::BlendSlider& slider() { return view->blendSlider; }
    // The track's centre line, in view coordinates.
    juce::Point<float> at (float localX) { return SectionsTestView::inView (slider(), localX, 26.0f); }

    // Requires blend to be touched and nothing else. The wheel test has a case without a gesture
    // and therefore compares the counts itself.
    void expectBlendGestures (int gestures)
    {
        EXPECT_EQ (recorder.touchedIDs(), std::set<juce::String>{ "blend" });
        EXPECT_EQ (recorder.beginCount ("blend"), gestures);
        EXPECT_EQ (recorder.endCount ("blend"), gestures);
    }
};
} // namespace

TEST_F (BlendSliderTest, ThumbPositionsAndText)
{
    ASSERT_EQ (slider().getWidth(), 200);
    EXPECT_FLOAT_EQ (slider().xForValue (100.0f), 12.0f); // full reverb at the left end
    EXPECT_FLOAT_EQ (slider().xForValue (0.0f), 188.0f);
    // The track runs from 12 to 188, 176 wide, with 100 at the left: 12 + 0.3 * 176 = 64.8.
    EXPECT_NEAR (slider().xForValue (70.0f), 64.8f, 1e-4f);
    EXPECT_FLOAT_EQ (slider().getValue(), 70.0f);
    EXPECT_EQ (slider().valueText(), juce::String ("REV 70  /  DLY 30"));
}

TEST_F (BlendSliderTest, ClicksAtAndBeyondTheEnds)
{
    struct Case
    {
        float x;
        float blend;
    };
    for (auto c : { Case{ 12.0f, 100.0f }, Case{ 2.0f, 100.0f }, Case{ 188.0f, 0.0f }, Case{ 199.0f, 0.0f },
                    Case{ 100.0f, 50.0f } })
    {
        // The start value differs from every expected result, so a click that does nothing fails.
        set ("blend", 70.0f);
        recorder.clear();
        driver.click (at (c.x));
        EXPECT_NEAR (plain ("blend"), c.blend, 1e-3f) << c.x;
        expectBlendGestures (1);
        EXPECT_FALSE (slider().isDragging());
    }
}

TEST_F (BlendSliderTest, DragIsOneGesture)
{
    driver.dragFromTo (at (150.0f), at (30.0f), 10);
    expectBlendGestures (1);
    EXPECT_GT (recorder.changeCount ("blend"), 1);
    EXPECT_NEAR (plain ("blend"), slider().valueForX (30.0f), 1e-3f);
    // x = 30 is 18 of 176 along the track, which gives 100 - 10.23 = 89.77, shown rounded.
    EXPECT_EQ (slider().valueText(), juce::String ("REV 90  /  DLY 10"));
}

TEST_F (BlendSliderTest, DoubleClickResetsToSeventy)
{
    set ("blend", 10.0f);
    recorder.clear();
    driver.doubleClick (at (180.0f));
    EXPECT_FLOAT_EQ (plain ("blend"), 70.0f);
    expectBlendGestures (3); // two presses, then the reset
}

TEST_F (BlendSliderTest, WheelStepsAreCompleteGesturesOfFive)
{
    struct Case
    {
        float from, deltaY, deltaX, to;
        int gestures;
    };
    for (auto c : { Case{ 70.0f, 1.0f, 0.0f, 65.0f, 1 },   // wheel up: towards the delay end
                    Case{ 70.0f, -1.0f, 0.0f, 75.0f, 1 },  // wheel down: towards the reverb end
                    Case{ 70.0f, 0.0f, 1.0f, 75.0f, 1 },   // sideways
                    Case{ 98.0f, -1.0f, 0.0f, 100.0f, 1 }, // stops at the end
                    Case{ 100.0f, -1.0f, 0.0f, 100.0f, 0 } })
    {
        set ("blend", c.from);
        recorder.clear();
        driver.wheel (at (100.0f), c.deltaY, c.deltaX);
        EXPECT_NEAR (plain ("blend"), c.to, 1e-3f) << c.from << " " << c.deltaY;
        EXPECT_EQ (recorder.beginCount ("blend"), c.gestures);
        EXPECT_EQ (recorder.endCount ("blend"), c.gestures);
    }
}

TEST_F (BlendSliderTest, DeletedMidDragClosesItsGesture)
{
    driver.press (at (100.0f));
    // Destroys the slider with the button still down; without an end from its teardown the host
    // would be left with an open gesture.
    view.reset();
    EXPECT_EQ (recorder.beginCount ("blend"), 1);
    EXPECT_EQ (recorder.endCount ("blend"), 1);
}

TEST_F (BlendSliderTest, TooNarrowTrackStillWritesFiniteValues)
{
    // With the 12 pixel margins seen at width 200, a width of 24 leaves a track of length zero and
    // the smaller ones a negative length, where a plain division could give infinity or NaN.
    for (int width : { 24, 10, 0 })
    {
        slider().setSize (width, 40);
        EXPECT_TRUE (std::isfinite (slider().valueForX (12.0f))) << width;
        driver.clickOn (slider(), { 12.0f, 26.0f });
        EXPECT_TRUE (std::isfinite (plain ("blend"))) << width;
    }
}
