/*
 * Checks the two-handle frequency track that edits the delay's low and high cut: its logarithmic
 * scale, its label text, and how mouse input picks and moves a handle. Mouse points are given in
 * the track's own coordinates and turned into view coordinates before the driver sends them. The
 * result is then read from the parameters and from the gesture recorder, which has to be cleared
 * before a step whose gestures are counted. Handle 0 is the low cut and handle 1 the high cut.
 */
#include "SectionsTestView.h"

#include <gtest/gtest.h>

using namespace talvex;
using talvex::test::SectionsFixture;
using talvex::test::SectionsTestView;

namespace
{
class FilterRangeTest : public ::testing::Test, protected SectionsFixture
{
protected:
    // Looks the control up through the view at each call, so it must not be used once the view has
    // been reset.
    ui::FilterRange& range() { return view->filterRange; }
    // The track's centre line, in view coordinates.
    juce::Point<float> at (float localX) { return SectionsTestView::inView (range(), localX, 31.0f); }

    void expectOnlyTouched (const char* id, int gestures)
    {
        // Comparing the whole set also proves that the other handle's parameter had no gesture.
        // The counts run from the last clear of the recorder.
        EXPECT_EQ (recorder.touchedIDs(), std::set<juce::String>{ id });
        EXPECT_EQ (recorder.beginCount (id), gestures);
        EXPECT_EQ (recorder.endCount (id), gestures);
        EXPECT_FALSE (recorder.sawUnbalancedGesture());
    }
};
} // namespace

TEST_F (FilterRangeTest, LogScaleAtMainViewSize)
{
    ASSERT_EQ (range().getWidth(), 216);
    struct Case
    {
        double hz;
        float x;
    };
    // The scale spans 190 pixels, from 13 to 203, for three decades. 80 Hz is log10(80 / 20) =
    // 0.602 decades up, so x = 13 + 190 * 0.602 / 3 = 51.13. 5 Hz and 1 MHz lie outside and land
    // on the ends.
    for (auto c :
         { Case{ 20.0, 13.0f }, Case{ 20000.0, 203.0f }, Case{ 20.0 * std::sqrt (1000.0), 108.0f },
           Case{ 80.0, 51.13f }, Case{ 12000.0, 188.95f }, Case{ 5.0, 13.0f }, Case{ 1.0e6, 203.0f } })
    {
        EXPECT_NEAR (range().xForFrequency (c.hz), c.x, 0.01f) << c.hz;
        // A frequency beyond the scale is clamped to an end, so it cannot be recovered from its x.
        // For the others 0.01 pixel is about 0.04 % in frequency, well within the tolerance.
        if (c.hz >= 20.0 && c.hz <= 20000.0)
        {
            EXPECT_NEAR (range().frequencyForX (c.x), c.hz, c.hz * 1e-3) << c.hz;
        }
    }
    EXPECT_DOUBLE_EQ (range().frequencyForX (-50.0f), 20.0);
    EXPECT_DOUBLE_EQ (range().frequencyForX (500.0f), 20000.0);
}

TEST (FilterRangeFormat, LabelTexts)
{
    struct Case
    {
        double hz;
        const char* text;
    };
    // 999.6 is still written in whole hertz and rounds up to "1000 Hz", but 999.99994, a float
    // step below 1000, must already read as kilohertz.
    for (auto c : { Case{ 80.0, "80 Hz" }, Case{ 999.6, "1000 Hz" }, Case{ 1000.0, "1.0 kHz" },
                    Case{ 999.99994, "1.0 kHz" }, Case{ 1500.0, "1.5 kHz" }, Case{ 12000.0, "12.0 kHz" } })
        EXPECT_EQ (ui::FilterRange::formatFrequency (c.hz), juce::String (c.text));
}

TEST_F (FilterRangeTest, ClickMovesTheNearerHandleAsOneGesture)
{
    driver.click (at (70.0f)); // nearer the low handle (51.13) than the high one (188.95)
    expectOnlyTouched ("dly_lowcut", 1);
    EXPECT_NEAR (plain ("dly_lowcut"), range().frequencyForX (70.0f), 0.5);
    EXPECT_DOUBLE_EQ (range().getLowHz(), plain ("dly_lowcut"));

    // Without this the low cut's gesture would still be in the set and the next check would fail.
    recorder.clear();
    driver.click (at (150.0f));
    expectOnlyTouched ("dly_highcut", 1);
    EXPECT_NEAR (plain ("dly_highcut"), range().frequencyForX (150.0f), 1.0);
}

TEST_F (FilterRangeTest, HandlesStopAtEachOtherAndAtTheirRanges)
{
    set ("dly_highcut", 1500.0f);
    recorder.clear();
    driver.dragFromTo (at (range().xForFrequency (80.0)), at (216.0f));
    expectOnlyTouched ("dly_lowcut", 1);
    EXPECT_FLOAT_EQ (plain ("dly_lowcut"), 1500.0f); // the high cut shown

    set ("dly_highcut", 12000.0f);
    // The drag above left the low cut at 1500; it has to be back at 80 for the next press to land
    // on its handle.
    set ("dly_lowcut", 80.0f);
    driver.dragFromTo (at (range().xForFrequency (80.0)), at (216.0f));
    EXPECT_FLOAT_EQ (plain ("dly_lowcut"), 2000.0f); // the end of its own range

    set ("dly_lowcut", 1200.0f);
    recorder.clear();
    driver.dragFromTo (at (range().xForFrequency (12000.0)), at (0.0f));
    expectOnlyTouched ("dly_highcut", 1);
    EXPECT_FLOAT_EQ (plain ("dly_highcut"), 1200.0f); // the low cut shown

    set ("dly_lowcut", 80.0f);
    // The high cut now stands at 1200 Hz, near x = 125.6, not under the press at 188.95. It is
    // still the nearer handle, so the drag takes it and stops at 1000, the lower end of its range.
    driver.dragFromTo (at (range().xForFrequency (12000.0)), at (0.0f));
    EXPECT_FLOAT_EQ (plain ("dly_highcut"), 1000.0f);

    driver.dragFromTo (at (range().xForFrequency (80.0)), at (-40.0f));
    EXPECT_FLOAT_EQ (plain ("dly_lowcut"), 20.0f);
    EXPECT_LE (range().getLowHz(), range().getHighHz());
}

TEST_F (FilterRangeTest, OverlappingHandlesSplitBySide)
{
    set ("dly_lowcut", 1500.0f);
    set ("dly_highcut", 1500.0f);
    const float x = range().xForFrequency (1500.0);
    // Both handles are equally far from any x here, so the side decides: left of them is the low
    // one, and the shared point itself goes to the high one. Otherwise one of the two could not be
    // pulled out of the overlap.
    EXPECT_EQ (range().handleAt (x - 3.0f), 0);
    EXPECT_EQ (range().handleAt (x), 1);
    EXPECT_EQ (range().handleAt (x + 3.0f), 1);

    recorder.clear();
    driver.click (at (x - 20.0f));
    expectOnlyTouched ("dly_lowcut", 1);
    EXPECT_LT (plain ("dly_lowcut"), 1500.0f);

    // The click moved the low cut away, so it is put back to make the handles overlap again.
    set ("dly_lowcut", 1500.0f);
    recorder.clear();
    driver.click (at (x + 20.0f));
    expectOnlyTouched ("dly_highcut", 1);
    EXPECT_GT (plain ("dly_highcut"), 1500.0f);
}

TEST_F (FilterRangeTest, DoubleClickResetsTheNearerHandle)
{
    struct Case
    {
        const char* id;
        float startHz;
        float defaultHz;
    };
    for (auto c : { Case{ "dly_lowcut", 400.0f, 80.0f }, Case{ "dly_highcut", 3000.0f, 12000.0f } })
    {
        set (c.id, c.startHz);
        recorder.clear();
        driver.doubleClick (at (range().xForFrequency (c.startHz)));
        EXPECT_FLOAT_EQ (plain (c.id), c.defaultHz) << c.id;
        // Two presses (each a gesture) and the reset as one complete gesture.
        expectOnlyTouched (c.id, 3);
    }
}

TEST_F (FilterRangeTest, HoverTracksTheNearerHandleAndClearsOnExit)
{
    // -1 means that no handle is hovered.
    EXPECT_EQ (range().getHoverHandle(), -1);
    driver.move (at (40.0f));
    EXPECT_EQ (range().getHoverHandle(), 0);
    driver.move (at (200.0f));
    EXPECT_EQ (range().getHoverHandle(), 1);
    driver.exit (range());
    EXPECT_EQ (range().getHoverHandle(), -1);
}

TEST_F (FilterRangeTest, ShownValuesFollowTheParameters)
{
    set ("dly_lowcut", 250.0f);
    set ("dly_highcut", 6000.0f);
    EXPECT_NEAR (range().getLowHz(), 250.0, 1e-3);
    EXPECT_NEAR (range().getHighHz(), 6000.0, 1e-2);
}

TEST_F (FilterRangeTest, DeletedMidDragClosesItsGesture)
{
    driver.press (at (60.0f));
    driver.drag (at (80.0f));
    EXPECT_EQ (recorder.beginCount ("dly_lowcut"), 1);
    EXPECT_EQ (recorder.endCount ("dly_lowcut"), 0);
    // Destroys the track with the button still down. The recorder is still there to see the end of
    // the gesture, without which a host would take the parameter as still being held.
    view.reset();
    EXPECT_EQ (recorder.endCount ("dly_lowcut"), 1);
}

TEST_F (FilterRangeTest, TooNarrowTrackStillWritesFiniteValues)
{
    // With 13 pixels of margin on both sides, width 26 leaves a track of length zero and the
    // smaller widths a negative one. Dividing by that length unguarded could send infinity or NaN
    // to the parameters.
    for (int width : { 26, 20, 0 })
    {
        range().setSize (width, 46);
        EXPECT_TRUE (std::isfinite (range().frequencyForX (13.0f))) << width;
        driver.clickOn (range(), { 13.0f, 31.0f });
        EXPECT_TRUE (std::isfinite (plain ("dly_lowcut"))) << width;
        EXPECT_TRUE (std::isfinite (plain ("dly_highcut"))) << width;
    }
}
