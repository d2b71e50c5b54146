#include "presets/PresetManager.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/EditorHelpers.h"
#include "tests/support/ProcessorHelpers.h"
#include "tests/support/RepaintCollector.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainView.h"
#include "ui/TalvexEditor.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>
#include <thread>

using talvex::test::makePreparedProcessor;
using talvex::test::pumpMessages;
using talvex::test::setPlainValue;
using talvex::ui::MainView;

namespace
{
// The main view's children, back to front, as it adds them.
enum Child
{
    topBar,
    orb,
    reverbSection,
    delaySection,
    reverbTimeKnob,
    depthKnob,
    preDelayKnob,
    preDelayNoteKnob,
    lowColorKnob,
    highColorKnob,
    sizeKnob,
    diffusionKnob,
    modulationKnob,
    freezeButton,
    preDelaySyncButton,
    routingPicker,
    duckAmountKnob,
    duckShapeKnob,
    widthKnob,
    grMeter,
    mixKnob,
    blendSlider,
    delayTimeKnob,
    delayNoteKnob,
    feedbackKnob,
    tapButton,
    pongToggle,
    rateChoice,
    bpmSlider,
    filterRange,
    bottomStrip,
    numChildren
};

juce::Component& child (MainView& view, Child c)
{
    return *view.getChildComponent ((int)c);
}

// JUCE keeps a component's alpha as one byte.
constexpr float alphaTolerance = 0.5f / 255.0f;

/** A mouse that presses, drags and releases through a window's peer, so that events take JUCE's
    whole route (hit-testing, mouse-over, click detection). Its own clock stamps the events:
    click() keeps clicks far enough apart never to count as double-clicks, tap() takes the gap
    to the next press. */
class PeerMouse
{
public:
    explicit PeerMouse (juce::Component& window)
        : peer (*window.getPeer())
    {
    }

    void click (juce::Point<float> p)
    {
        send (p, {});
        send (p, juce::ModifierKeys::leftButtonModifier);
        send (p, {});
        time += 1000;
    }

    void doubleClick (juce::Point<float> p)
    {
        send (p, {});
        for (int i = 0; i < 2; ++i)
        {
            send (p, juce::ModifierKeys::leftButtonModifier);
            send (p, {});
        }
        time += 1000;
    }

    void dragBy (juce::Point<float> from, juce::Point<float> delta)
    {
        send (from, {});
        send (from, juce::ModifierKeys::leftButtonModifier);
        for (int i = 1; i <= 6; ++i)
            send (from + delta * ((float)i / 6.0f), juce::ModifierKeys::leftButtonModifier);
        send (from + delta, {});
        time += 1000;
    }

    /** A move to p, 20 ms after the last event. */
    void moveTo (juce::Point<float> p) { send (p, {}); }

    /** A press at p at the mouse's time and its release 10 ms later; then the clock moves on by
        gapMs, so that the next press comes gapMs after this one. */
    void tap (juce::Point<float> p, juce::int64 gapMs,
              juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        sendAt (p, button, time);
        sendAt (p, {}, time + 10);
        time += gapMs;
    }

    void wait (juce::int64 ms) noexcept { time += ms; }

    /** The time of the mouse's events, in milliseconds. */
    juce::int64 now() const noexcept { return time; }

private:
    void send (juce::Point<float> p, juce::ModifierKeys mods)
    {
        time += 20;
        sendAt (p, mods, time);
    }

    void sendAt (juce::Point<float> p, juce::ModifierKeys mods, juce::int64 at)
    {
        // As the window system does before it hands JUCE a mouse event.
        juce::ModifierKeys::currentModifiers = mods;
        peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods,
                               juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, at);
    }

    juce::ComponentPeer& peer;
    juce::int64 time = juce::Time::currentTimeMillis();
};

struct MainViewFixture : public ::testing::Test
{
    std::unique_ptr<TalvexProcessor> processor = makePreparedProcessor();
    std::unique_ptr<MainView> view = std::make_unique<MainView> (*processor);

    void set (TalvexProcessor& p, const char* id, float plain)
    {
        setPlainValue (p, id, plain);
        pumpMessages (5);
    }
    void set (const char* id, float plain) { set (*processor, id, plain); }

    float plain (const char* id) const { return processor->apvts.getRawParameterValue (id)->load(); }

    /** Every parameter's plain value by ID. */
    std::map<std::string, float> allValues() const
    {
        std::map<std::string, float> values;
        for (auto* p : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                values[ranged->getParameterID().toStdString()] = plain (ranged->getParameterID().toRawUTF8());
        return values;
    }

    /** body runs with the main view of an editor on the desktop, at scale 1. */
    void withEditorView (const std::function<void (MainView&, PeerMouse&)>& body)
    {
        talvex::test::withEditor (*processor,
                                  [&] (TalvexEditor& editor)
                                  {
                                      PeerMouse mouse (editor);
                                      body (editor.getMainView(), mouse);
                                  });
    }
};
} // namespace

TEST (MainViewFormat, DelayTimeTexts)
{
    const struct
    {
        double ms;
        const char* text;
    } cases[] = { { 1500.0, "1.50s" },
                  { 1000.0, "1.00s" },
                  { 999.9, "1000ms" },
                  { 250.4, "250ms" },
                  { 100.0, "100ms" },
                  { 99.96, "100.0ms" },
                  { 12.34, "12.3ms" },
                  { 5.0, "5.0ms" },
                  // Set through the host's normalised value, 1000 ms and 100 ms come back a float
                  // step short and still read as set.
                  { 999.99994, "1.00s" },
                  { 99.999992, "100ms" } };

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

TEST_F (MainViewFixture, LaysOutEveryChildAtItsPlace)
{
    ASSERT_EQ (view->getNumChildComponents(), (int)numChildren);
    EXPECT_EQ (view->getBounds(), juce::Rectangle<int> (0, 0, 960, 600));

    const struct
    {
        Child c;
        juce::Rectangle<int> bounds;
    } cases[] = {
        { topBar, { 0, 0, 960, 54 } },
        { bottomStrip, { 0, 556, 960, 44 } },

        { orb, { 300, 54, 360, 206 } },
        { reverbSection, { 45, 66, 240, 128 } },
        { delaySection, { 675, 66, 240, 128 } },
        { reverbTimeKnob, { 28, 222, 152, 171 } },
        { freezeButton, { 200, 266, 30, 30 } },
        { depthKnob, { 214, 318, 96, 115 } },
        { preDelayKnob, { 24, 458, 48, 58 } },
        { lowColorKnob, { 74, 458, 48, 58 } },
        { highColorKnob, { 124, 458, 48, 58 } },
        { sizeKnob, { 174, 458, 48, 58 } },
        { diffusionKnob, { 224, 458, 48, 58 } },
        { modulationKnob, { 274, 458, 48, 58 } },
        { preDelayNoteKnob, { 24, 458, 48, 58 } },
        { preDelaySyncButton, { 66, 452, 18, 18 } },
        { routingPicker, { 352, 278, 52, 70 } },
        { duckAmountKnob, { 412, 282, 52, 46 } },
        { duckShapeKnob, { 464, 282, 52, 46 } },
        { widthKnob, { 516, 282, 52, 46 } },
        { grMeter, { 578, 278, 32, 70 } },
        { mixKnob, { 436, 362, 88, 88 } },
        { blendSlider, { 380, 508, 200, 40 } },
        { tapButton, { 730, 266, 30, 30 } },
        { feedbackKnob, { 650, 318, 96, 115 } },
        { delayTimeKnob, { 780, 222, 152, 152 } },
        { delayNoteKnob, { 780, 222, 152, 152 } },
        { pongToggle, { 816, 318, 80, 16 } },
        { rateChoice, { 796, 396, 120, 26 } },
        { bpmSlider, { 816, 428, 80, 16 } },
        { filterRange, { 724, 442, 216, 46 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (child (*view, c.c).getBounds(), c.bounds) << "child " << (int)c.c;

    EXPECT_EQ (view->getScreenArea(), juce::Rectangle<int> (346, 272, 268, 82));
}

// Every control, used as a musician would, changes its own parameter(s) and nothing else, as
// one gesture per parameter.
TEST_F (MainViewFixture, EveryControlChangesExactlyItsOwnParameters)
{
    TALVEX_SKIP_WITHOUT_DISPLAY();
    enum Action
    {
        dragUp,
        dragRight,
        click
    };

    struct Case
    {
        Child control;
        Action action;
        std::set<juce::String> ids;
        std::vector<std::pair<const char*, float>> setup; // makes hidden controls show
        juce::Point<float> at{};                          // click point inside the control; centre when 0
    };

    const Case cases[] = {
        { reverbTimeKnob, dragUp, { "rev_time" } },
        { depthKnob, dragUp, { "rev_depth" } },
        { preDelayKnob, dragUp, { "rev_predelay" }, { { "rev_predelay_sync", 0.0f } } },
        { preDelayNoteKnob, dragUp, { "rev_predelay_div" }, { { "rev_predelay_sync", 1.0f } } },
        { lowColorKnob, dragUp, { "rev_lowcolor" } },
        { highColorKnob, dragUp, { "rev_highcolor" } },
        { sizeKnob, dragUp, { "rev_size" } },
        { diffusionKnob, dragUp, { "rev_diffusion" } },
        { modulationKnob, dragUp, { "rev_mod" } },
        { duckAmountKnob, dragUp, { "duck_amount" } },
        { duckShapeKnob, dragUp, { "duck_shape" } },
        { widthKnob, dragUp, { "width" } },
        { mixKnob, dragUp, { "mix" } },
        { delayTimeKnob, dragUp, { "dly_time" }, { { "dly_sync", 0.0f } } },
        { delayNoteKnob, dragUp, { "dly_div" }, { { "dly_sync", 1.0f } } },
        { feedbackKnob, dragUp, { "dly_feedback" } },
        { blendSlider, dragRight, { "blend" } },
        { bpmSlider, dragRight, { "dly_bpm" }, { { "dly_sync", 2.0f } } },
        { filterRange, dragRight, { "dly_lowcut", "dly_highcut" } },
        { freezeButton, click, { "rev_freeze" } },
        { preDelaySyncButton, click, { "rev_predelay_sync" } },
        { pongToggle, click, { "dly_pingpong" } },
        { routingPicker, click, { "routing" }, { { "routing", 2.0f } }, { 26.0f, 8.0f } }, // top row
        { rateChoice, click, { "dly_sync" }, { { "dly_sync", 1.0f } }, { 20.0f, 13.0f } }, // "BPM"
        { reverbSection, click, { "reverb_on" }, {}, { 120.0f, 12.0f } },                  // power title
        { delaySection, click, { "delay_on" }, {}, { 120.0f, 12.0f } },
    };

    withEditorView (
        [&] (MainView& view, PeerMouse& mouse)
        {
            for (const auto& c : cases)
            {
                SCOPED_TRACE ("child " + juce::String ((int)c.control));
                for (const auto& [id, value] : c.setup)
                    set (id, value);

                auto& control = child (view, c.control);
                ASSERT_TRUE (control.isShowing());

                const auto bounds = control.getBounds().toFloat();
                const auto start = c.at.isOrigin() ? bounds.getCentre() : bounds.getTopLeft() + c.at;

                talvex::test::ParameterRecorder recorder (*processor);
                switch (c.action)
                {
                    case dragUp:
                        mouse.dragBy (start, { 12.0f, -40.0f });
                        break;
                    case dragRight:
                        mouse.dragBy (start, { 30.0f, 0.0f });
                        break;
                    case click:
                        mouse.click (start);
                        break;
                }
                pumpMessages (5);

                int changed = 0;
                for (const auto& id : recorder.touchedIDs())
                {
                    EXPECT_EQ (c.ids.count (id), 1u) << "changed " << id;
                    changed += recorder.changeCount (id) > 0 ? 1 : 0;
                    EXPECT_EQ (recorder.beginCount (id), 1) << id;
                    EXPECT_EQ (recorder.endCount (id), 1) << id;
                }
                EXPECT_GE (changed, 1) << "changed nothing";
            }
        });
}

// A mode selector opens its grid over the whole main view; a cell sets the mode in one gesture.
TEST_F (MainViewFixture, ModeGridsOpenOverTheWholeView)
{
    TALVEX_SKIP_WITHOUT_DISPLAY();
    const struct
    {
        Child section;
        const char* id;
    } cases[] = { { reverbSection, "rev_mode" }, { delaySection, "dly_mode" } };

    withEditorView (
        [&] (MainView& view, PeerMouse& mouse)
        {
            for (const auto& c : cases)
            {
                auto& section = dynamic_cast<talvex::ui::EngineSection&> (child (view, c.section));
                auto& selector = section.getModeSelector();
                mouse.click (
                    selector.getBounds().translated (section.getX(), section.getY()).toFloat().getCentre());

                auto* grid = selector.getGrid();
                ASSERT_NE (grid, nullptr) << c.id;
                EXPECT_EQ (grid->getParentComponent(), &view);
                EXPECT_EQ (grid->getBounds(), view.getLocalBounds());
                EXPECT_EQ (view.getIndexOfChildComponent (grid), view.getNumChildComponents() - 1);

                talvex::test::ParameterRecorder recorder (*processor);
                mouse.click (grid->cellBounds (7).toFloat().getCentre());
                pumpMessages (20);
                EXPECT_EQ (recorder.touchedIDs(), std::set<juce::String>{ c.id });
                EXPECT_EQ (recorder.beginCount (c.id), 1);
                EXPECT_EQ (plain (c.id), 7.0f);
            }
        });
}

// The presses after the first of a double-, triple- or quadruple-click on a selector land on the
// browser that the first opened: they neither choose the cell under the pointer nor close the
// browser from the scrim. The next single press is the user's own, and so is the press that JUCE
// counts as its double-click.
TEST_F (MainViewFixture, TheRestOfTheClickThatOpensABrowserChoosesNothing)
{
    TALVEX_SKIP_WITHOUT_DISPLAY();
    const struct
    {
        Child section;
        const char* id;
        juce::Point<float> at; // on the selector
    } cases[] = {
        { reverbSection, "rev_mode", { 120.0f, 12.0f } }, // over a cell of the open browser
        { delaySection, "dly_mode", { 120.0f, 12.0f } },  // over a cell
        { reverbSection, "rev_mode", { 15.0f, 12.0f } },  // over the scrim, left of the panel
        { delaySection, "dly_mode", { 120.0f, 16.0f } },  // over the gap between two rows of cells
    };

    set ("rev_mode", 3.0f);
    set ("dly_mode", 3.0f);
    withEditorView (
        [&] (MainView& view, PeerMouse& mouse)
        {
            for (const auto& c : cases)
                for (int presses : { 2, 3, 4 })
                {
                    SCOPED_TRACE (juce::String (c.id) + " at " + c.at.toString() + ", " +
                                  juce::String (presses) + " presses");
                    auto& section = dynamic_cast<talvex::ui::EngineSection&> (child (view, c.section));
                    auto& selector = section.getModeSelector();
                    const auto at = view.getLocalPoint (&selector, c.at);
                    const float before = plain (c.id);

                    talvex::test::ParameterRecorder recorder (*processor);
                    mouse.moveTo (at);
                    for (int i = 1; i <= presses; ++i)
                        mouse.tap (at, i < presses ? 150 : 1000);
                    pumpMessages (20);
                    auto* grid = selector.getGrid();
                    ASSERT_NE (grid, nullptr);
                    EXPECT_TRUE (grid->isVisible());
                    EXPECT_EQ (plain (c.id), before);
                    EXPECT_TRUE (recorder.touchedIDs().empty());

                    // A press in the gap right of cell 7 does nothing; 6 units to its left, the
                    // next press (a double-click by JUCE's count) chooses the cell.
                    const auto cell = grid->cellBounds (7).toFloat();
                    const juce::Point<float> gap (cell.getRight() + 3.0f, cell.getCentreY());
                    mouse.moveTo (gap);
                    mouse.tap (gap, 150);
                    mouse.tap (gap - juce::Point<float> (6.0f, 0.0f), 1000);
                    pumpMessages (20);
                    EXPECT_EQ (plain (c.id), 7.0f);
                    EXPECT_EQ (selector.getGrid(), nullptr);
                    set (c.id, 3.0f);
                }
        });
}

namespace
{
talvex::ui::ModeSelector& selectorOf (MainView& view, Child section)
{
    return dynamic_cast<talvex::ui::EngineSection&> (child (view, section)).getModeSelector();
}

/** Both selectors' click guards read the mouse's clock, which runs apart from the wall clock. */
void guardOnTheClockOf (MainView& view, PeerMouse& mouse)
{
    for (auto section : { reverbSection, delaySection })
        selectorOf (view, section).getClickGuard().setClock ([&mouse] { return (double)mouse.now(); });
}
} // namespace

// The first press on a cell or the scrim closes the browser at once, so the presses that
// continue its click (a double-, triple- or quadruple-click) would land on what it uncovers: a
// knob would reset, the other engine's selector would open its browser. They reach nothing; a
// press one double-click time after the last reaches what lies beneath as any click does.
TEST_F (MainViewFixture, TheRestOfTheClickThatClosesABrowserReachesNothing)
{
    TALVEX_SKIP_WITHOUT_DISPLAY();
    const struct
    {
        const char* what;
        Child browser;         // the section whose browser is open
        juce::Point<float> at; // every press, in the main view
        Child beneath;         // what lies there while no browser is open
        const char* beneathID; // the knob's parameter; null for the other section's selector
    } cases[] = {
        { "reverb cell over Depth", reverbSection, { 280.0f, 345.0f }, depthKnob, "rev_depth" },
        { "delay cell over Feedback", delaySection, { 680.0f, 330.0f }, feedbackKnob, "dly_feedback" },
        { "reverb cell over the delay selector", reverbSection, { 780.0f, 182.0f }, delaySection, nullptr },
        { "delay cell over the reverb selector", delaySection, { 180.0f, 178.0f }, reverbSection, nullptr },
        { "reverb scrim over Reverb Time", reverbSection, { 60.0f, 300.0f }, reverbTimeKnob, "rev_time" },
        { "delay scrim over Delay Time", delaySection, { 900.0f, 290.0f }, delayTimeKnob, "dly_time" },
    };
    const int timeout = juce::MouseEvent::getDoubleClickTimeout();
    constexpr int pressGap = 150;

    set ("dly_sync", 0.0f); // free time, so that the delay-time knob shows
    withEditorView (
        [&] (MainView& view, PeerMouse& mouse)
        {
            guardOnTheClockOf (view, mouse);
            for (const auto& c : cases)
                for (int presses : { 1, 2, 3, 4 })
                {
                    SCOPED_TRACE (juce::String (c.what) + ", " + juce::String (presses) + " presses");
                    ASSERT_TRUE (
                        child (view, c.beneath).isParentOf (view.getComponentAt (c.at.roundToInt())));

                    const bool reverb = c.browser == reverbSection;
                    const char* modeID = reverb ? "rev_mode" : "dly_mode";
                    auto& selector = selectorOf (view, c.browser);
                    auto& other = selectorOf (view, reverb ? delaySection : reverbSection);
                    set ("rev_mode", 3.0f);
                    set ("dly_mode", 3.0f);
                    if (c.beneathID != nullptr)
                        processor->apvts.getParameter (c.beneathID)->setValueNotifyingHost (0.77f);
                    pumpMessages (5);

                    selector.openGrid();
                    const int cell = selector.getGrid()->cellAt (c.at);
                    ASSERT_EQ (cell < 0, c.beneath == reverbTimeKnob || c.beneath == delayTimeKnob);
                    auto expected = allValues();
                    expected[modeID] = cell >= 0 ? (float)cell : 3.0f;

                    mouse.moveTo (c.at);
                    for (int i = 0; i < presses; ++i)
                        mouse.tap (c.at, pressGap);
                    pumpMessages (20);

                    EXPECT_EQ (allValues(), expected);
                    EXPECT_EQ (selector.getGrid(), nullptr);
                    EXPECT_EQ (other.getGrid(), nullptr);

                    talvex::test::ParameterRecorder recorder (*processor);
                    mouse.wait (timeout - pressGap);
                    mouse.tap (c.at, 1000);
                    pumpMessages (20);
                    if (c.beneathID != nullptr)
                    {
                        EXPECT_EQ (recorder.touchedIDs(), std::set<juce::String>{ c.beneathID });
                        EXPECT_EQ (recorder.beginCount (c.beneathID), 1);
                    }
                    else
                    {
                        EXPECT_NE (other.getGrid(), nullptr);
                        other.closeGrid();
                        pumpMessages (20);
                    }
                }
        });
}

// A press continues the click before it only within the double-click time of the press before
// and closer to it than 8 screen pixels along each axis (JUCE's rule); past either bound it is a
// click of its own and reaches the knob beneath, also in an editor drawn at twice the size or on a
// desktop scaled by 2. JUCE finds components on whole units of the view, so at scale 2 the bound
// holds to within one unit.
TEST_F (MainViewFixture, OnlyThePressesJuceCountsAsTheClosingClickAreHeldBack)
{
    TALVEX_SKIP_WITHOUT_DISPLAY();
    const int timeout = juce::MouseEvent::getDoubleClickTimeout();
    struct Later
    {
        int afterMs; // after the press before
        juce::Point<float> byPixels;
        bool rightButton = false; // the others are left presses
    };
    const struct
    {
        int editorWidth;
        std::vector<Later> later; // the presses after the first, which closes the browser
        bool lastReachesKnob;     // all the earlier ones are held back
        float desktopScale = 1.0f;
    } cases[] = {
        { 960, { { timeout - 1, {} } }, false },
        { 960, { { timeout, {} } }, true },
        { 960, { { 150, { 7.0f, 0.0f } } }, false },
        { 960, { { 150, { 9.0f, 0.0f } } }, true },
        { 960, { { 150, { -7.0f, 7.0f } } }, false },
        { 960, { { 150, { 0.0f, -9.0f } } }, true },
        { 1920, { { 150, { 7.0f, -7.0f } } }, false },
        { 1920, { { 150, { -10.0f, 0.0f } } }, true },
        { 1920, { { 150, { 0.0f, 10.0f } } }, true },
        // A third press counts from the second: 600 ms after the first, 12 pixels from it.
        { 960, { { 300, {} }, { 300, {} } }, false },
        { 960, { { 150, { 6.0f, 0.0f } }, { 150, { 6.0f, 0.0f } } }, false },
        { 960, { { 300, {} }, { timeout, {} } }, true },
        { 960, { { 150, { 0.0f, -6.0f } }, { 150, { 0.0f, -6.0f } } }, false },
        // Each edge just inside the bound (a press that rounds to the last unit of the patch) and
        // one step past it, at both scales.
        { 960, { { 150, { 7.9f, -7.9f } } }, false },
        { 960, { { 150, { -7.9f, 7.9f } } }, false },
        { 960, { { 150, { -9.0f, 0.0f } } }, true },
        { 960, { { 150, { 0.0f, 9.0f } } }, true },
        { 1920, { { 150, { 7.9f, -7.9f } } }, false },
        { 1920, { { 150, { -7.9f, 7.9f } } }, false },
        { 1920, { { 150, { 10.0f, 0.0f } } }, true },
        { 1920, { { 150, { 0.0f, -10.0f } } }, true },
        // A desktop scaled by 2 makes the units twice as large, as the editor's own scale does.
        { 960, { { 150, { -7.9f, 7.9f } } }, false, 2.0f },
        { 960, { { 150, { 10.0f, 0.0f } } }, true, 2.0f },
        // A press with another button begins a click of its own, wherever and whenever it comes.
        { 960, { { 150, {}, true } }, true },
        { 960, { { 150, {} }, { 150, {}, true } }, true },
    };
    const juce::Point<float> cellOverDepth (280.0f, 345.0f);
    struct ScopedDesktopScale
    {
        ~ScopedDesktopScale() { juce::Desktop::getInstance().setGlobalScaleFactor (1.0f); }
    } restoreDesktopScale;

    withEditorView (
        [&] (MainView& view, PeerMouse& mouse)
        {
            guardOnTheClockOf (view, mouse);
            auto& selector = selectorOf (view, reverbSection);
            for (const auto& c : cases)
            {
                juce::String trace (c.editorWidth);
                trace << " wide, desktop scale " << c.desktopScale;
                for (const auto& press : c.later)
                    trace << ", then " << press.afterMs << " ms and " << press.byPixels.toString() << " px"
                          << (press.rightButton ? " with the right button" : "");
                SCOPED_TRACE (trace);

                juce::Desktop::getInstance().setGlobalScaleFactor (c.desktopScale);
                view.getParentComponent()->setSize (c.editorWidth, c.editorWidth * 10 / 16);
                set ("rev_mode", 3.0f);
                const float depth = plain ("rev_depth");
                selector.openGrid();

                // In the window's own pixels.
                auto at = cellOverDepth * ((float)c.editorWidth / 960.0f * c.desktopScale);
                talvex::test::ParameterRecorder recorder (*processor);
                mouse.moveTo (at);
                juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier;
                for (const auto& press : c.later)
                {
                    mouse.tap (at, press.afterMs, button);
                    at += press.byPixels;
                    button = press.rightButton ? juce::ModifierKeys::rightButtonModifier
                                               : juce::ModifierKeys::leftButtonModifier;
                }
                mouse.tap (at, 1000, button);
                pumpMessages (20);

                EXPECT_EQ (plain ("rev_mode"), 21.0f); // the cell under the first press
                EXPECT_EQ (recorder.beginCount ("rev_depth"), c.lastReachesKnob ? 1 : 0);
                EXPECT_EQ (plain ("rev_depth"), depth);
                EXPECT_EQ (selector.getGrid(), nullptr);
            }
        });
}

// At scale 2 a press falls between whole units of the 960 by 600 space; the cell edges decide
// on the exact position.
TEST_F (MainViewFixture, AtScaleTwoAPressJustInsideACellsEdgeSelectsIt)
{
    set ("rev_mode", 5.0f);
    withEditorView (
        [&] (MainView& view, PeerMouse& mouse)
        {
            view.getParentComponent()->setSize (1920, 1200);
            auto& selector =
                dynamic_cast<talvex::ui::EngineSection&> (child (view, reverbSection)).getModeSelector();
            selector.openGrid();
            auto* grid = selector.getGrid();
            ASSERT_NE (grid, nullptr);
            const auto cell = grid->cellBounds (0).toFloat();
            const auto inEditor = [] (float x, float y) { return juce::Point<float> (x, y) * 2.0f; };

            // Half a unit left of the cell: the panel's margin, which does nothing.
            mouse.click (inEditor (cell.getX() - 0.5f, cell.getCentreY()));
            EXPECT_TRUE (grid->isVisible());
            EXPECT_EQ (plain ("rev_mode"), 5.0f);

            // Half a unit inside its right edge: the cell.
            mouse.click (inEditor (cell.getRight() - 0.5f, cell.getCentreY()));
            EXPECT_EQ (plain ("rev_mode"), 0.0f);
            pumpMessages (20);
        });
}

TEST_F (MainViewFixture, TwoTapsSetTheDelayTimeInFreeTime)
{
    TALVEX_SKIP_WITHOUT_DISPLAY();
    set ("dly_sync", 1.0f);
    withEditorView (
        [&] (MainView& view, PeerMouse& mouse)
        {
            const auto centre = child (view, tapButton).getBounds().toFloat().getCentre();

            // The taps are at least 250 ms apart and at most as far apart as the whole sequence.
            const double start = juce::Time::getMillisecondCounterHiRes();
            mouse.click (centre);
            pumpMessages (5);
            EXPECT_EQ (plain ("dly_sync"), 1.0f) << "a first tap changes nothing";

            std::this_thread::sleep_for (std::chrono::milliseconds (250));
            mouse.click (centre);
            const double longest = juce::Time::getMillisecondCounterHiRes() - start;
            pumpMessages (5);

            EXPECT_EQ (plain ("dly_sync"), 0.0f);
            EXPECT_GE (plain ("dly_time"), 249.0f);
            EXPECT_LE (plain ("dly_time"), (float)longest + 1.0f);
            EXPECT_EQ (view.getRateMode(), 0);
            EXPECT_TRUE (child (view, delayTimeKnob).isVisible());
            EXPECT_FALSE (child (view, delayNoteKnob).isVisible());
            EXPECT_FALSE (dynamic_cast<juce::Button&> (child (view, tapButton)).getToggleState())
                << "TAP is never on";
        });
}

// The tempo field moves from where it was, 600 units of travel for the whole range.
TEST_F (MainViewFixture, TempoFieldDragsRelativelyAndResetsTo120)
{
    TALVEX_SKIP_WITHOUT_DISPLAY();
    set ("dly_sync", 2.0f);
    set ("dly_bpm", 100.0f);
    withEditorView (
        [&] (MainView& view, PeerMouse& mouse)
        {
            const auto bounds = child (view, bpmSlider).getBounds().toFloat();

            mouse.click (bounds.getTopLeft() + juce::Point<float> (70.0f, 8.0f));
            EXPECT_FLOAT_EQ (plain ("dly_bpm"), 100.0f) << "a click alone changes nothing";

            mouse.dragBy (bounds.getCentre(), { 60.0f, 0.0f });
            EXPECT_NEAR (plain ("dly_bpm"), 100.0f + 260.0f * 60.0f / 600.0f, 0.02f);

            mouse.doubleClick (bounds.getCentre());
            EXPECT_FLOAT_EQ (plain ("dly_bpm"), 120.0f);
        });
}

// Rendered through JUCE's own Slider painting, which outlines a bar slider without a text box
// itself, over the look-and-feel's pill.
TEST_F (MainViewFixture, TempoFieldDrawsOnlyItsPill)
{
    set ("dly_sync", 2.0f);
    withEditorView (
        [&] (MainView& view, PeerMouse&)
        {
            auto& field = child (view, bpmSlider);
            constexpr int scale = 4;
            const auto image = field.createComponentSnapshot (field.getLocalBounds(), true, (float)scale);
            ASSERT_EQ (image.getWidth(), field.getWidth() * scale);

            // JUCE insets a bar by one unit, so the pill's ends are half circles of radius 7 around
            // (8, 8) and (72, 8): the field's 2 by 2 corners lie well outside it.
            const int w = image.getWidth(), h = image.getHeight(), c = 2 * scale;
            int drawnOutside = 0;
            for (const auto& corner : { juce::Rectangle<int> (0, 0, c, c),
                                        { w - c, 0, c, c },
                                        { 0, h - c, c, c },
                                        { w - c, h - c, c, c } })
                for (int y = corner.getY(); y < corner.getBottom(); ++y)
                    for (int x = corner.getX(); x < corner.getRight(); ++x)
                        drawnOutside += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

            EXPECT_EQ (drawnOutside, 0);
            EXPECT_EQ (image.getPixelAt (w / 2, 6).getAlpha(), 255) << "the pill's own outline is there";
        });
}

TEST_F (MainViewFixture, DelayRateModesSwapTheirControls)
{
    const struct
    {
        float sync;
        bool timeKnob, noteKnob, bpm;
    } cases[] = { { 1.0f, false, true, false }, { 2.0f, false, true, true }, { 0.0f, true, false, false } };

    for (const auto& c : cases)
    {
        set ("dly_sync", c.sync);
        EXPECT_EQ (view->getRateMode(), (int)c.sync);
        EXPECT_EQ (child (*view, delayTimeKnob).isVisible(), c.timeKnob) << c.sync;
        EXPECT_EQ (child (*view, delayNoteKnob).isVisible(), c.noteKnob) << c.sync;
        EXPECT_EQ (child (*view, bpmSlider).isVisible(), c.bpm) << c.sync;
    }
}

TEST_F (MainViewFixture, PreDelaySyncSwapsTheKnobInPlace)
{
    EXPECT_TRUE (child (*view, preDelayKnob).isVisible());
    EXPECT_FALSE (child (*view, preDelayNoteKnob).isVisible());

    set ("rev_predelay_sync", 1.0f);
    EXPECT_FALSE (child (*view, preDelayKnob).isVisible());
    EXPECT_TRUE (child (*view, preDelayNoteKnob).isVisible());
    EXPECT_EQ (child (*view, preDelaySyncButton).getPosition(), juce::Point<int> (66, 452));
}

TEST_F (MainViewFixture, StartsWithTheParametersItFinds)
{
    auto p = makePreparedProcessor();
    setPlainValue (*p, "reverb_on", 0.0f);
    setPlainValue (*p, "delay_on", 1.0f);
    setPlainValue (*p, "dly_sync", 2.0f);
    setPlainValue (*p, "rev_predelay_sync", 1.0f);
    MainView fresh (*p);

    EXPECT_NEAR (child (fresh, reverbTimeKnob).getAlpha(), 0.42f, alphaTolerance);
    EXPECT_NEAR (child (fresh, delayTimeKnob).getAlpha(), 1.0f, alphaTolerance);
    EXPECT_TRUE (child (fresh, bpmSlider).isVisible());
    EXPECT_TRUE (child (fresh, preDelayNoteKnob).isVisible());
    EXPECT_EQ (fresh.getRateMode(), 2);
}

// With an engine off exactly its group is dimmed, and stays operable.
TEST_F (MainViewFixture, DimsExactlyTheGroupOfAnEngineThatIsOff)
{
    const std::set<int> reverbMembers{ reverbTimeKnob, depthKnob,     preDelayKnob,      preDelayNoteKnob,
                                       lowColorKnob,   highColorKnob, sizeKnob,          diffusionKnob,
                                       modulationKnob, freezeButton,  preDelaySyncButton };
    const std::set<int> delayMembers{ delayTimeKnob, delayNoteKnob, feedbackKnob, tapButton,
                                      pongToggle,    rateChoice,    bpmSlider,    filterRange };

    const struct
    {
        const char* power;
        const std::set<int>& members;
    } cases[] = { { "reverb_on", reverbMembers }, { "delay_on", delayMembers } };

    set ("reverb_on", 1.0f);
    set ("delay_on", 1.0f);

    for (const auto& c : cases)
    {
        set (c.power, 0.0f);
        for (int i = 0; i < (int)numChildren; ++i)
        {
            const float expected = c.members.count (i) != 0 ? 0.42f : 1.0f;
            EXPECT_NEAR (view->getChildComponent (i)->getAlpha(), expected, alphaTolerance)
                << c.power << " child " << i;
            EXPECT_TRUE (view->getChildComponent (i)->isEnabled()) << c.power << " child " << i;
        }

        set (c.power, 1.0f);
        for (int i = 0; i < (int)numChildren; ++i)
            EXPECT_NEAR (view->getChildComponent (i)->getAlpha(), 1.0f, alphaTolerance)
                << c.power << " child " << i;
    }
}

TEST_F (MainViewFixture, AHiddenMemberOfADimmedGroupAppearsDimmed)
{
    set ("reverb_on", 0.0f);
    set ("delay_on", 0.0f);
    set ("rev_predelay_sync", 1.0f);
    set ("dly_sync", 2.0f);

    for (const auto c : { preDelayNoteKnob, bpmSlider, delayNoteKnob })
    {
        EXPECT_TRUE (child (*view, c).isVisible()) << (int)c;
        EXPECT_NEAR (child (*view, c).getAlpha(), 0.42f, alphaTolerance) << (int)c;
    }
}

TEST_F (MainViewFixture, ADimmedControlStillWorks)
{
    TALVEX_SKIP_WITHOUT_DISPLAY();
    set ("reverb_on", 0.0f);
    withEditorView (
        [&] (MainView& view, PeerMouse& mouse)
        {
            const float before = plain ("rev_size");
            mouse.dragBy (child (view, sizeKnob).getBounds().toFloat().getCentre(), { 0.0f, -30.0f });
            EXPECT_GT (plain ("rev_size"), before);

            mouse.click (child (view, freezeButton).getBounds().toFloat().getCentre());
            EXPECT_EQ (plain ("rev_freeze"), 1.0f);
        });
}

//==============================================================================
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

TEST_F (MainViewFixture, TimerTickAllocatesNothingWhileNothingChanges)
{
    // A named preset: the preset manager builds the text "Init" anew on every call.
    processor->presetManager->loadPreset (0);
    for (const float v : { 0.3f, 0.1f })
        processor->levelFifo.push (v);
    processor->meters.inputLeft = 0.5f;
    processor->meters.gainReductionDb = -6.0f;
    view->tick(); // takes the new name, levels and reduction

    talvex::test::ScopedAllocationCounter allocations;
    processor->levelFifo.push (0.2f);
    view->tick();
    view->tick();
    EXPECT_EQ (allocations.count(), 0u);
}

TEST_F (MainViewFixture, TimerShowsSlotAndRestoredPresetNameWithinOneTick)
{
    processor->switchSlot();
    view->tick();
    EXPECT_EQ (view->getTopBar().getCopyButton().getButtonText(), "B>A");

    // A state the host restores carries its preset name; the slot stays.
    auto other = makePreparedProcessor();
    other->presetManager->loadPreset (3);
    juce::MemoryBlock state;
    other->getStateInformation (state);
    processor->setStateInformation (state.getData(), (int)state.getSize());

    view->tick();
    EXPECT_EQ (view->getTopBar().getPresetNameButton().getButtonText(),
               other->presetManager->getEntries()[3].name);
    EXPECT_EQ (view->getTopBar().getSlotSwitch().getSlot(), 1);
}

// The host's tempo reaches the painted caption only through the timer. The caption shows it
// rounded to a whole BPM: a change of less than one BPM across a half must repaint it, a change
// of almost one BPM that rounds the same must not, upwards and downwards.
TEST_F (MainViewFixture, HostTempoCaptionFollowsTheHostWithinOneTick)
{
    const juce::Rectangle<int> caption (796, 428, 120, 16);
    view->setVisible (true); // a hidden component passes no repaint on
    auto* repaints = new talvex::test::RepaintCollector (*view);
    view->setCachedComponentImage (repaints); // the view owns it

    constexpr float freeTime = 0.0f, host = 1.0f, manual = 2.0f;
    const struct
    {
        float mode; // "dly_sync", set (if it changes) before the tempo
        double bpm;
        bool repainted;
        const char* text;
    } steps[] = { { host, 120.0, false, "HOST 120 BPM" },
                  { host, 120.4, false, "HOST 120 BPM" },
                  { host, 120.6, true, "HOST 121 BPM" },
                  { host, 121.4, false, "HOST 121 BPM" },
                  { host, 120.6, false, "HOST 121 BPM" },
                  { host, 120.4, true, "HOST 120 BPM" },
                  { host, 140.0, true, "HOST 140 BPM" },
                  { host, 140.0, false, "HOST 140 BPM" },
                  { host, 127.6, true, "HOST 128 BPM" },
                  // A host's absurd tempo is shown as it is, not wrapped round to a negative one.
                  { host, 2147483647.4, true, "HOST 2147483647 BPM" },
                  { host, 3.0e9, true, "HOST 3000000000 BPM" },
                  // Held at 1e15, where rounding a double still fits 64 bits.
                  { host, 1.0e15, true, "HOST 1000000000000000 BPM" },
                  { host, 1.0e300, false, "HOST 1000000000000000 BPM" },
                  { host, 127.6, true, "HOST 128 BPM" },
                  // Outside host mode the tempo is not shown, and its changes repaint nothing.
                  { freeTime, 90.0, false, "FREE TIME" },
                  { manual, 100.0, false, "" },
                  // Back in host mode (at 100 BPM) the caption is drawn afresh: a change to the
                  // tempo it showed when it was last in host mode is a change all the same.
                  { host, 127.6, true, "HOST 128 BPM" } };

    float mode = -1.0f;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (testing::Message() << "mode " << step.mode << ", " << step.bpm << " BPM");
        if (step.mode != mode)
        {
            set ("dly_sync", step.mode);
            mode = step.mode;
        }
        repaints->areas.clear();
        processor->hostBpm = step.bpm;
        view->tick();
        EXPECT_EQ (view->getRateCaption(), step.text);
        const auto touching = repaints->touching (caption);
        juce::StringArray texts;
        for (const auto& area : touching)
            texts.add (area.toString());
        EXPECT_EQ (texts.joinIntoString ("; "), step.repainted ? caption.toString() : juce::String())
            << "only the caption's area, only on a change";
    }
}

TEST_F (MainViewFixture, TimerTickAllocatesNothingWhenTheHostTempoChanges)
{
    set ("dly_sync", 1.0f);
    view->setVisible (true);
    processor->presetManager->loadPreset (0);
    view->tick();

    talvex::test::ScopedAllocationCounter allocations;
    processor->hostBpm = 141.0;
    view->tick();
    EXPECT_EQ (allocations.count(), 0u);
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
    TALVEX_SKIP_WITHOUT_DISPLAY();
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

// The other face of each swap: reverb off, pre-delay synced, delay on at a manual tempo, then
// in free time.
TEST (MainViewSnapshots, RendersTheSwappedControls)
{
    TALVEX_SKIP_WITHOUT_DISPLAY();
    auto processor = makePreparedProcessor();
    for (const auto& [id, value] : { std::pair<const char*, float>{ "reverb_on", 0.0f },
                                     { "rev_predelay_sync", 1.0f },
                                     { "delay_on", 1.0f },
                                     { "dly_sync", 2.0f } })
        setPlainValue (*processor, id, value);

    talvex::test::withEditor (*processor,
                              [&] (TalvexEditor& editor)
                              {
                                  pumpMessages (40);
                                  talvex::test::saveSnapshot (editor, "main-view-manual-tempo");
                                  setPlainValue (*processor, "dly_sync", 0.0f);
                                  pumpMessages (40);
                                  const auto image =
                                      talvex::test::saveSnapshot (editor, "main-view-free-time");
                                  EXPECT_EQ (image.getWidth(), 960);
                              });
}
