#include "tests/support/EditorHelpers.h"
#include "ui/ClickContinuationGuard.h"

#include <gtest/gtest.h>

using namespace talvex;

namespace
{
/** A short double-click time for as long as it exists, so that the patch's timer fires soon. */
struct ScopedDoubleClickTimeout
{
    explicit ScopedDoubleClickTimeout (int ms) { juce::MouseEvent::setDoubleClickTimeout (ms); }
    ~ScopedDoubleClickTimeout() { juce::MouseEvent::setDoubleClickTimeout (saved); }
    const int saved = juce::MouseEvent::getDoubleClickTimeout();
};
} // namespace

// The patch's clock alone decides how long it covers; its timer only takes it away afterwards.
// A timer that fires while the clock is short of the deadline (the two run apart) waits for the
// rest, and a press that begins a click of its own ends the cover at once.
TEST (ClickContinuationGuard, CoversUntilItsClockPassesTheDeadlineThenLeaves)
{
    const ScopedDoubleClickTimeout timeout (20);
    juce::Component parent;
    parent.setSize (100, 100);
    parent.setVisible (true);
    double now = 1000.0;
    ui::ClickContinuationGuard guard;
    guard.setClock ([&now] { return now; });
    const juce::Point<float> centre (50.0f, 50.0f);
    const auto under = [&] { return parent.getComponentAt (centre); };
    const auto press = [&] (juce::Component& c)
    {
        return test::makeMouseEvent (c, c.getLocalPoint (&parent, centre),
                                     juce::ModifierKeys::leftButtonModifier);
    };

    guard.cover (parent, press (parent));
    EXPECT_EQ (under(), &guard);
    test::pumpMessages (60); // the timer has fired; the clock stands still
    EXPECT_EQ (under(), &guard);

    now += 19.0;
    EXPECT_EQ (under(), &guard);
    now += 1.0;
    EXPECT_EQ (under(), &parent);
    test::pumpMessages (30);
    EXPECT_EQ (guard.getParentComponent(), nullptr);

    guard.cover (parent, press (parent));
    guard.mouseDown (press (guard));
    EXPECT_EQ (under(), &parent);
    test::pumpMessages (30);
    EXPECT_EQ (guard.getParentComponent(), nullptr);
}
