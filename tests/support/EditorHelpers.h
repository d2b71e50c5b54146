#pragma once

#include "core/TalvexProcessor.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class TalvexEditor;

/** Skips the test (from its body or its fixture's SetUp) unless condition holds, saying why. */
#define TALVEX_SKIP_UNLESS(condition, why)                                                                   \
    if (condition)                                                                                           \
    {                                                                                                        \
    }                                                                                                        \
    else                                                                                                     \
        GTEST_SKIP() << why

/** Skips the test when there is no display to open windows on, as when ctest runs outside
    xvfb-run. */
#define TALVEX_SKIP_WITHOUT_DISPLAY()                                                                        \
    TALVEX_SKIP_UNLESS (talvex::test::hasDisplay(), "needs a display: run under xvfb-run")

/** Skips the test unless it runs in the UiPointerTests ctest entry, which has the display to
    itself: for tests that move the display's pointer or take the keyboard focus, which windows
    of tests running beside them would take away. */
#define TALVEX_SKIP_UNLESS_ALONE_ON_THE_DISPLAY()                                                            \
    TALVEX_SKIP_UNLESS (talvex::test::runsAloneOnTheDisplay(), "runs in the UiPointerTests ctest entry")

namespace talvex::test
{
/** Whether the window system gave JUCE a display. */
bool hasDisplay();

/** Whether this run has the display to itself (see TALVEX_SKIP_UNLESS_ALONE_ON_THE_DISPLAY). */
bool runsAloneOnTheDisplay();

/** Gives the keyboard focus to the window that holds component, as a click on its title bar
    would; false when the window system did not give it. */
bool focusWindowOf (juce::Component& component);

/** Dispatches the message thread's pending messages for about the given time. */
void pumpMessages (int milliseconds);

/** Opens the processor's editor as a host does (createEditor, then a window on the desktop),
    runs body with it and closes it again. Needs a display: see TALVEX_SKIP_WITHOUT_DISPLAY. */
void withEditor (TalvexProcessor& processor, const std::function<void (TalvexEditor&)>& body);

/** Writes image to <build>/snapshots/<name>.png. */
bool saveSnapshotImage (const juce::Image& image, const juce::String& name);

/** Renders component into <build>/snapshots/<name>.png and returns the rendered image. */
juce::Image saveSnapshot (juce::Component& component, const juce::String& name);

/** Counts the JUCE assertions that fire while it exists. Assertions are only compiled into
    debug builds or builds with JUCE_LOG_ASSERTIONS, so elsewhere the count stays 0. */
class ScopedAssertionCounter : private juce::Logger
{
public:
    ScopedAssertionCounter();
    ~ScopedAssertionCounter() override;

    int count() const noexcept { return assertions.load(); }

private:
    void logMessage (const juce::String& message) override;

    juce::Logger* previous = nullptr;
    std::atomic<int> assertions{ 0 };
};

/** Moves the mouse over a point of component as the window system would, through the peer of
    the window that holds it (the component must be on the desktop). */
void moveMouseTo (juce::Component& component, juce::Point<float> localPosition);

/** A mouse event on component at a local position, for driving mouse handlers directly. */
juce::MouseEvent makeMouseEvent (juce::Component& component, juce::Point<float> position,
                                 juce::ModifierKeys modifiers = {}, int clicks = 1,
                                 juce::Point<float> downPosition = {}, bool wasDragged = false);
} // namespace talvex::test
