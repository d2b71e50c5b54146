/*
 * Tests the Knob control against the parameters of a real processor. Most tests call the dial's
 * mouse handlers directly with made-up events, then read the parameter and the begin and end
 * counts of a GestureRecorder, so they need no window. Others compare layout rectangles and value
 * text, or render a knob to an image and examine its pixels. The KnobHover tests differ: they put
 * knobs into an open editor and move the real pointer, because hovering and tooltips depend on the
 * display.
 */
#include "tests/support/EditorHelpers.h"
#include "tests/support/GestureRecorder.h"
#include "ui/Knob.h"
#include "ui/Palette.h"
#include "ui/TalvexEditor.h"

#include <gtest/gtest.h>

using talvex::test::GestureRecorder;
using talvex::test::makeMouseEvent;
using talvex::ui::Knob;

namespace
{
// Gives each test a processor of its own, so parameter changes do not leak from one test into the
// next. Knobs made in a test body are destroyed before the processor they are attached to.
struct KnobFixture : public ::testing::Test
{
    TalvexProcessor processor;

    // The id must exist, since the pointer is dereferenced unchecked; the test with an unknown id
    // goes through makeKnob alone.
    juce::RangedAudioParameter& parameter (const char* id) { return *processor.apvts.getParameter (id); }

    std::unique_ptr<Knob> makeKnob (const char* id, Knob::Style style, const char* label = "Label",
                                    bool bipolar = false)
    {
        auto knob = std::make_unique<Knob> (processor.apvts, id, label, style, bipolar);
        // At this size a medium knob gets a dial of 96 by 96 with its caption below. The dial
        // needs a size before it receives mouse events.
        knob->setBounds (0, 0, 96, 115);
        return knob;
    }

    // One drag on the dial: press at start, move by (dx, dy) in steps, release.
    static void drag (Knob& knob, float dx, float dy,
                      juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        const juce::Point<float> start (20.0f, 20.0f);
        knob.dial.mouseDown (makeMouseEvent (knob.dial, start, mods, 1, start));
        // The steps are equal, so a drag of 10 pixels arrives as ten moves of one pixel; the
        // velocity test depends on that.
        for (int i = 1; i <= 10; ++i)
            knob.dial.mouseDrag (makeMouseEvent (
                knob.dial, start + juce::Point<float> (dx, dy) * (float)i / 10.0f, mods, 1, start, true));
        // The release carries no button flag, as the button is already up by then.
        knob.dial.mouseUp (
            makeMouseEvent (knob.dial, start + juce::Point<float> (dx, dy), {}, 1, start, true));
    }
};

// Brightest channel of the pixel at angle (clockwise from twelve o'clock) on the dial's arc.
int arcBrightness (const juce::Image& image, float angle, float radius)
{
    // Angle 0 gives a point straight above the centre and half pi one to its right, since y grows
    // downwards. A point outside the image would read as 0.
    const auto cx = (float)image.getWidth() * 0.5f, cy = (float)image.getHeight() * 0.5f;
    const auto pixel = image.getPixelAt (juce::roundToInt (cx + radius * std::sin (angle)),
                                         juce::roundToInt (cy - radius * std::cos (angle)));
    // Taking the strongest channel makes the result independent of the arc's hue.
    return juce::jmax (pixel.getRed(), pixel.getGreen(), pixel.getBlue());
}

juce::Image renderDial (Knob& knob)
{
    juce::Image image (juce::Image::ARGB, knob.dial.getWidth(), knob.dial.getHeight(), true);
    juce::Graphics g (image);
    // The image starts out transparent; an opaque ground keeps the brightness of half-covered
    // pixels meaningful.
    g.fillAll (talvex::ui::Palette::background);
    knob.dial.paintEntireComponent (g, false);
    return image;
}
} // namespace

TEST_F (KnobFixture, DragAcrossTheStyleRangeCoversTheParameterAsOneGesture)
{
    struct Case
    {
        Knob::Style style;
        float pixels;
    };
    // The pixels are the drag distance that covers the full range. For the large style 75 to the
    // right plus 75 upwards make 150 of 300, which is half.
    const Case cases[] = { { Knob::large, 300.0f },
                           { Knob::medium, 220.0f },
                           { Knob::small, 220.0f },
                           { Knob::mini, 220.0f },
                           { Knob::tiny, 220.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("style " + std::to_string ((int)c.style));
        auto& mix = parameter ("mix");
        // Set before the recorder exists, so this change is not counted as one outside a gesture.
        mix.setValueNotifyingHost (0.0f);
        auto knob = makeKnob ("mix", c.style);
        GestureRecorder gestures (mix);

        // Rightwards and upwards both count: half of the range each way.
        drag (*knob, c.pixels * 0.25f, -c.pixels * 0.25f);
        EXPECT_NEAR (mix.getValue(), 0.5f, 0.01f);

        drag (*knob, c.pixels * 0.5f, 0.0f);
        EXPECT_NEAR (mix.getValue(), 1.0f, 1.0e-6f);

        // Beyond the end the value stops there; the way back crosses the whole range.
        drag (*knob, 100.0f, 0.0f);
        EXPECT_NEAR (mix.getValue(), 1.0f, 1.0e-6f);
        // The overshoot of 100 pixels is not carried over: this is a new press that starts from
        // 1.0, so exactly the full distance leads back to 0.
        drag (*knob, -c.pixels, 0.0f);
        EXPECT_NEAR (mix.getValue(), 0.0f, 1.0e-6f);

        // One gesture per drag, including the one at the end stop that could not raise the value.
        EXPECT_EQ (gestures.begins, 4);
        EXPECT_EQ (gestures.ends, 4);
        EXPECT_EQ (gestures.valueChangesOutsideGesture, 0);
    }
}

TEST_F (KnobFixture, ShiftDragIsVelocityBased)
{
    // Ten one-pixel steps: a plain drag moves by distance (10 of 220 pixels); in velocity mode
    // steps at the 1-pixel threshold have no speed and leave the value where it was.
    auto& mix = parameter ("mix");
    auto knob = makeKnob ("mix", Knob::medium);
    // The left button has to be in the flags along with shift for the event to be an ordinary left
    // drag.
    const auto shift =
        juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier);

    mix.setValueNotifyingHost (0.5f);
    drag (*knob, 10.0f, 0.0f);
    // 10 of 220 pixels add 0.045, so the value ends near 0.545.
    EXPECT_NEAR (mix.getValue(), 0.5f + 10.0f / 220.0f, 0.002f);

    // Back to the same start, so the two drags differ in the modifier alone.
    mix.setValueNotifyingHost (0.5f);
    drag (*knob, 10.0f, 0.0f, shift);
    EXPECT_FLOAT_EQ (mix.getValue(), 0.5f);
}

TEST_F (KnobFixture, DoubleClickAltClickAndWheelAreCompleteGestures)
{
    auto& mix = parameter ("mix");
    const auto defaultValue = mix.getDefaultValue();
    auto knob = makeKnob ("mix", Knob::medium);
    const juce::Point<float> centre (40.0f, 40.0f);

    {
        // This start value and the 0.1 of the next block differ, so at least one of the two resets
        // has to move the parameter.
        mix.setValueNotifyingHost (0.9f);
        GestureRecorder gestures (mix);
        // Only the double-click handler runs, without the presses that come before it in real use,
        // so the reset by itself must open and close one gesture.
        knob->dial.mouseDoubleClick (
            makeMouseEvent (knob->dial, centre, juce::ModifierKeys::leftButtonModifier, 2));
        EXPECT_FLOAT_EQ (mix.getValue(), defaultValue);
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
    }
    {
        mix.setValueNotifyingHost (0.1f);
        GestureRecorder gestures (mix);
        const auto altClick =
            juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
        // Press and release together may make just one gesture: the reset must not be followed by
        // a second one for an ordinary drag.
        knob->dial.mouseDown (makeMouseEvent (knob->dial, centre, altClick));
        knob->dial.mouseUp (makeMouseEvent (knob->dial, centre, juce::ModifierKeys::altModifier));
        EXPECT_FLOAT_EQ (mix.getValue(), defaultValue);
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
    }
    {
        // Starts from the default value left by the block above, which is why the check below
        // compares with it. The order of these blocks matters.
        GestureRecorder gestures (mix);
        // The braces zero the remaining fields, so the event is a plain upward turn.
        juce::MouseWheelDetails wheel{};
        wheel.deltaY = 0.2f;
        knob->dial.mouseWheelMove (makeMouseEvent (knob->dial, centre, {}, 0), wheel);
        EXPECT_GT (mix.getValue(), defaultValue);
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
        EXPECT_EQ (gestures.valueChangesOutsideGesture, 0);
    }
}

TEST_F (KnobFixture, DestroyedMidDragStillEndsItsGesture)
{
    auto& time = parameter ("dly_time");
    // Declared outside the inner scope so that it is still listening when the knob is destroyed.
    GestureRecorder gestures (time);
    {
        auto knob = makeKnob ("dly_time", Knob::large);
        const juce::Point<float> start (20.0f, 20.0f);
        knob->dial.mouseDown (
            makeMouseEvent (knob->dial, start, juce::ModifierKeys::leftButtonModifier, 1, start));
        knob->dial.mouseDrag (makeMouseEvent (knob->dial, { 60.0f, 20.0f },
                                              juce::ModifierKeys::leftButtonModifier, 1, start, true));
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 0);
    }
    // The destructor closes the open gesture and starts no other. A missing end would leave the
    // host believing that the control is still held.
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
}

TEST_F (KnobFixture, DimmedKnobOfASwitchedOffEngineStillWorks)
{
    auto& feedback = parameter ("dly_feedback");
    feedback.setValueNotifyingHost (0.0f);
    auto knob = makeKnob ("dly_feedback", Knob::medium);
    // The dimming is set by hand, and no engine is switched here. Alpha affects drawing only, so
    // 110 of 220 pixels must still give half of the range.
    knob->setAlpha (0.42f);
    GestureRecorder gestures (feedback);

    drag (*knob, 110.0f, 0.0f);
    EXPECT_NEAR (feedback.getValue(), 0.5f, 0.01f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
}

TEST_F (KnobFixture, BindsToTheParameterWithItsNameAsTooltip)
{
    auto knob = makeKnob ("rev_size", Knob::small);
    // Compares addresses: the knob must hold the processor's own parameter object.
    EXPECT_EQ (knob->getParameter(), &parameter ("rev_size"));
    EXPECT_EQ (knob->dial.getTooltip(), parameter ("rev_size").getName (64));

    // The host's change reaches the dial through the attachment.
    parameter ("rev_size").setValueNotifyingHost (0.25f);
    // The dial works in the parameter's plain units, so the normalised 0.25 is converted before
    // comparing.
    EXPECT_NEAR (knob->dial.getValue(), parameter ("rev_size").convertFrom0to1 (0.25f), 1.0e-3);
}

TEST_F (KnobFixture, UnknownParameterLeavesAWorkingUnboundKnob)
{
    auto knob = makeKnob ("no_such_parameter", Knob::medium);
    EXPECT_EQ (knob->getParameter(), nullptr);
    EXPECT_TRUE (knob->dial.getTooltip().isEmpty());

    // Without a parameter the dial still has a range and value of its own. The test does not fix
    // that range, so it asks only that a drag to the right raises the value.
    const auto before = knob->dial.getValue();
    drag (*knob, 50.0f, 0.0f);
    EXPECT_GT (knob->dial.getValue(), before);
}

TEST (KnobText, ShortensUnitsAndNoteSuffixes)
{
    // Spaces are dropped, and a trailing D or T becomes lower case only after a fraction: "1/8D"
    // turns into "1/8d" while "8D" stays. Text that is already short, and empty text, passes
    // unchanged.
    const std::pair<const char*, const char*> cases[] = {
        { "1/8D", "1/8d" },    { "1/16T", "1/16t" },
        { "1/4", "1/4" },      { "250.0 ms", "250.0ms" },
        { "2.50 s", "2.50s" }, { "1.2 kHz", "1.2kHz" },
        { "800 Hz", "800Hz" }, { "-6.0 dB", "-6.0dB" },
        { "  35 % ", "35%" },  { "120.0 BPM", "120.0BPM" },
        { "8D", "8D" },        { "1/8d", "1/8d" },
        { "Hall", "Hall" },    { "", "" },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ (Knob::formatValueText (input), juce::String (expected)) << "input: '" << input << "'";
}

TEST_F (KnobFixture, ValueTextUsesTheParameterTextOrTheFormatter)
{
    auto noteKnob = makeKnob ("dly_div", Knob::large);
    auto& division = parameter ("dly_div");
    // Looked up by name so that the test does not depend on the order of the choices. The cast to
    // a reference throws if the parameter is not a choice.
    const auto dottedEighth = dynamic_cast<juce::AudioParameterChoice&> (division).choices.indexOf ("1/8D");
    ASSERT_GE (dottedEighth, 0);
    // A choice's plain value is its index, which has to be normalised before it is sent.
    division.setValueNotifyingHost (division.convertTo0to1 ((float)dottedEighth));
    EXPECT_EQ (noteKnob->valueText(), "1/8d");

    auto timeKnob = makeKnob ("dly_time", Knob::large);
    auto& time = parameter ("dly_time");
    time.setValueNotifyingHost (time.convertTo0to1 (250.0f));
    // Pins down the parameter's own text first, so the next check shows that the space is removed
    // by the knob.
    EXPECT_EQ (time.getCurrentValueAsText(), "250.0 ms");
    EXPECT_EQ (timeKnob->valueText(), "250.0ms");

    // A formatter replaces the parameter's text entirely. It receives the plain value, 250, and
    // its result is not shortened: the space before "ms" stays.
    timeKnob->setValueToText ([] (double ms) { return "t=" + juce::String (ms, 0) + " ms"; });
    EXPECT_EQ (timeKnob->valueText(), "t=250 ms");
}

TEST_F (KnobFixture, LaysOutTheDialAboveItsCaptionStrip)
{
    struct Case
    {
        Knob::Style style;
        const char* label;
        int width, height;
        juce::Rectangle<int> dial, labelArea;
    };
    // The caption strip is taken from the bottom and the dial is the largest centred square above
    // it. For medium, 115 - 16 - 3 of gap leaves 96. A large knob without a label gives its dial
    // the full height but still reports a strip, while tiny has a strip of height 0. At 10 by 10
    // the 13-pixel strip is cut to the knob's height and the dial shrinks to nothing rather than
    // to a negative size.
    const Case cases[] = {
        { Knob::large, "Time", 60, 100, { 0, 10, 60, 60 }, { 0, 84, 60, 16 } },
        { Knob::large, "", 152, 152, { 0, 0, 152, 152 }, { 0, 136, 152, 16 } },
        { Knob::medium, "Depth", 96, 115, { 0, 0, 96, 96 }, { 0, 99, 96, 16 } },
        { Knob::small, "Size", 48, 58, { 3, 0, 42, 42 }, { 0, 45, 48, 13 } },
        { Knob::mini, "Duck", 52, 46, { 9, 0, 34, 34 }, { 0, 35, 52, 11 } },
        { Knob::tiny, "In", 40, 50, { 0, 5, 40, 40 }, { 0, 50, 40, 0 } },
        { Knob::small, "Size", 10, 10, { 5, 0, 0, 0 }, { 0, 0, 10, 10 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int)c.style) + " " + c.label);
        Knob knob (processor.apvts, "mix", c.label, c.style);
        knob.setBounds (0, 0, c.width, c.height);
        EXPECT_EQ (knob.dial.getBounds(), c.dial);
        EXPECT_EQ (knob.labelArea(), c.labelArea);
        // Tiny never has a caption, even when it is given a text such as "In".
        EXPECT_EQ (knob.hasLabel(), c.style != Knob::tiny && juce::String (c.label).isNotEmpty());
    }
}

TEST_F (KnobFixture, ValueArcGrowsFromTheStartOrFromTheTopWhenBipolar)
{
    constexpr float pi = juce::MathConstants<float>::pi;
    auto& color = parameter ("rev_lowcolor");
    // Two knobs on one parameter: a single change moves both, so only the bipolar flag can explain
    // a difference between them.
    Knob bipolar (processor.apvts, "rev_lowcolor", "Low", Knob::medium, true);
    Knob plain (processor.apvts, "rev_lowcolor", "Low", Knob::medium, false);
    for (auto* knob : { &bipolar, &plain })
        knob->setBounds (0, 0, 96, 115);

    // Arc radius of the large look: 0.86 x cap (0.89 r) with r = 0.86 x half the side.
    const auto arcRadius = 0.86f * 0.89f * 0.86f * 48.0f;
    // Renders afresh at each call, so a check sees the value just set. The sampled point lies
    // about 31.6 pixels from the dial's centre.
    const auto lit = [&] (Knob& knob, float angle)
    { return arcBrightness (renderDial (knob), angle, arcRadius) > 120; }; // the bare track stays near 50

    // In the middle of the range the bipolar arc has no length, so both sides of the top stay
    // dark, while the plain arc already reaches from its start up to the top.
    color.setValueNotifyingHost (0.5f);
    EXPECT_FALSE (lit (bipolar, 0.3f));
    EXPECT_FALSE (lit (bipolar, -0.3f));
    EXPECT_TRUE (lit (plain, -0.5f * pi));

    // At the maximum the bipolar arc covers the right half only; the plain one still includes the
    // left.
    color.setValueNotifyingHost (1.0f);
    EXPECT_TRUE (lit (bipolar, 0.5f * pi));
    EXPECT_FALSE (lit (bipolar, -0.5f * pi));
    EXPECT_TRUE (lit (plain, -0.5f * pi));

    // At the minimum the picture turns round: the bipolar arc fills the left half and the plain
    // arc is empty.
    color.setValueNotifyingHost (0.0f);
    EXPECT_TRUE (lit (bipolar, -0.5f * pi));
    EXPECT_FALSE (lit (plain, -0.5f * pi));
    EXPECT_FALSE (lit (plain, 0.0f));
}

TEST_F (KnobFixture, RendersAllStylesForTheSnapshot)
{
    juce::Component board;
    board.setSize (620, 180);
    // Declared after the board, so the knobs are destroyed first and leave their parent while it
    // still exists.
    std::vector<std::unique_ptr<Knob>> knobs;
    const std::tuple<const char*, Knob::Style, const char*, bool, juce::Rectangle<int>> layout[] = {
        { "rev_time", Knob::large, "Reverb Time", false, { 10, 4, 152, 171 } },
        { "rev_depth", Knob::medium, "Depth", false, { 170, 40, 96, 115 } },
        { "rev_lowcolor", Knob::small, "Low", true, { 280, 60, 48, 58 } },
        { "rev_size", Knob::small, "Size", false, { 330, 60, 48, 58 } },
        { "duck_amount", Knob::mini, "Duck", false, { 390, 66, 52, 46 } },
        { "width", Knob::mini, "Width", false, { 444, 66, 52, 46 } },
        { "dly_time", Knob::large, "", false, { 500, 30, 110, 110 } },
        { "input_gain", Knob::tiny, "In", false, { 440, 130, 30, 30 } },
    };
    for (const auto& [id, style, label, bipolar, bounds] : layout)
    {
        knobs.push_back (std::make_unique<Knob> (processor.apvts, id, label, style, bipolar));
        knobs.back()->setBounds (bounds);
        board.addAndMakeVisible (*knobs.back());
    }
    // Changed after the knobs were made, so the picture also shows values that arrived through the
    // attachment.
    parameter ("rev_lowcolor").setValueNotifyingHost (0.8f);
    parameter ("rev_size").setValueNotifyingHost (0.3f);
    // The last entry of the layout is the tiny knob, so the offset applies to that one; a new row
    // at the end would change which knob gets it.
    knobs.back()->setValueTextOffset (-0.14f);

    struct Backdrop : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (talvex::ui::Palette::background); }
    } backdrop;
    backdrop.setBounds (board.getLocalBounds());
    board.addAndMakeVisible (backdrop);
    // The backdrop is added last and would otherwise be painted over the knobs.
    backdrop.toBack();

    const auto image = talvex::test::saveSnapshot (board, "knobs");
    // Only the width is checked; no pixels are compared with a stored picture.
    EXPECT_EQ (image.getWidth(), 620);
}

// These move the display's pointer and take the focus, so they run in a ctest entry of their
// own (UiPointerTests, run serially) rather than beside other windows.
TEST (KnobHover, SmallAndMiniKnobsShowTheirValueInTheCaptionStrip)
{
    TALVEX_SKIP_UNLESS_ALONE_ON_THE_DISPLAY();
    TALVEX_SKIP_WITHOUT_DISPLAY();
    TalvexProcessor processor;
    talvex::test::withEditor (
        processor,
        [&] (TalvexEditor& editor)
        {
            auto& view = editor.getMainView();
            // These knobs live in the lambda while the view outlives it, so they are taken out of
            // the view again at the end.
            Knob size (processor.apvts, "rev_size", "Size", Knob::small);
            Knob width (processor.apvts, "width", "Width", Knob::mini);
            Knob time (processor.apvts, "rev_time", "Reverb Time", Knob::large);
            size.setBounds (174, 458, 48, 58);
            width.setBounds (516, 282, 52, 46);
            time.setBounds (28, 222, 152, 171);
            for (auto* knob : { &size, &width, &time })
                view.addAndMakeVisible (*knob);

            // Violet text pixels of the hovered small caption; near-white ones of the mini caption.
            const auto captionPixels = [] (Knob& knob, std::function<bool (juce::Colour)> match)
            {
                juce::Image image (juce::Image::ARGB, knob.getWidth(), knob.getHeight(), true);
                {
                    // The inner scope ends the drawing context before the pixels are read.
                    juce::Graphics g (image);
                    g.fillAll (talvex::ui::Palette::background);
                    knob.paintEntireComponent (g, false);
                }
                int count = 0;
                // Only the caption strip is counted, so the coloured arc of the dial above cannot
                // affect the result.
                const auto strip = knob.labelArea();
                for (int y = strip.getY(); y < strip.getBottom(); ++y)
                    for (int x = strip.getX(); x < strip.getRight(); ++x)
                        count += match (image.getPixelAt (x, y)) ? 1 : 0;
                return count;
            };
            // Grey text has equal channels and fails the second condition however bright it is.
            // The sum is formed as int, so it cannot wrap at 255.
            const auto violet = [] (juce::Colour c)
            { return c.getBlue() > 120 && c.getBlue() > c.getRed() + 60; };
            const auto white = [] (juce::Colour c) { return c.getRed() > 215 && c.getBlue() > 215; };
            const auto bright = [] (juce::Colour c) { return c.getBrightness() > 0.45f; };

            // Parks the pointer in the view's corner, away from the three knobs, to get the
            // unhovered state first.
            talvex::test::moveMouseTo (view, { 5.0f, 5.0f });
            EXPECT_EQ (captionPixels (size, violet), 0);
            EXPECT_EQ (captionPixels (width, white), 0);
            EXPECT_GT (captionPixels (width, bright), 0); // the caption itself, in secondary text colour

            // The points used for the three dials are their centres: 21 of 42, 17 of 34 and 76 of
            // 152 pixels.
            talvex::test::moveMouseTo (size.dial, { 21.0f, 21.0f });
            EXPECT_TRUE (size.dial.isMouseOverOrDragging());
            EXPECT_GT (captionPixels (size, violet), 5);

            talvex::test::moveMouseTo (width.dial, { 17.0f, 17.0f });
            // Moving on to the next dial must end the hover of the first and bring its caption
            // back.
            EXPECT_FALSE (size.dial.isMouseOverOrDragging());
            EXPECT_EQ (captionPixels (size, violet), 0);
            EXPECT_GT (captionPixels (width, white), 5);

            // A large knob keeps its dim caption while hovered.
            talvex::test::moveMouseTo (time.dial, { 76.0f, 76.0f });
            EXPECT_EQ (captionPixels (time, bright), 0);

            talvex::test::moveMouseTo (view, { 5.0f, 5.0f });
            for (auto* knob : { &size, &width, &time })
                view.removeChildComponent (knob);
        });
}

TEST (KnobHover, TooltipAppearsAfterSixHundredMilliseconds)
{
    TALVEX_SKIP_UNLESS_ALONE_ON_THE_DISPLAY();
    TALVEX_SKIP_WITHOUT_DISPLAY();
    TalvexProcessor processor;
    talvex::test::withEditor (processor,
                              [&] (TalvexEditor& editor)
                              {
                                  auto& view = editor.getMainView();
                                  Knob depth (processor.apvts, "rev_depth", "Depth", Knob::medium);
                                  depth.setBounds (214, 318, 96, 115);
                                  view.addAndMakeVisible (depth);

                                  juce::TooltipWindow* tip = nullptr;
                                  // Searches only the direct children of the editor, where the
                                  // tooltip window has to sit.
                                  for (auto* child : editor.getChildren())
                                      if (auto* t = dynamic_cast<juce::TooltipWindow*> (child))
                                          tip = t;
                                  // A failure here leaves the lambda, not the whole test body;
                                  // nothing after the withEditor call depends on it.
                                  ASSERT_NE (tip, nullptr);

                                  // Tips only show while the program is in the foreground: give the window
                                  // the focus.
                                  if (!talvex::test::focusWindowOf (editor))
                                      GTEST_SKIP() << "the window system gave the test window no focus";

                                  talvex::test::moveMouseTo (depth.dial, { 48.0f, 48.0f });
                                  const auto start = juce::Time::getMillisecondCounterHiRes();
                                  // Messages have to be pumped for the tip's timer to run. 400 ms
                                  // is well short of the delay, so the tip must still be hidden.
                                  talvex::test::pumpMessages (400);
                                  EXPECT_FALSE (tip->isVisible());

                                  // Polls about every 10 ms and gives up after 3 seconds, so a tip
                                  // that does not come fails the check below instead of hanging
                                  // the run.
                                  while (!tip->isVisible() &&
                                         juce::Time::getMillisecondCounterHiRes() - start < 3000.0)
                                      talvex::test::pumpMessages (10);
                                  const auto shownAfter = juce::Time::getMillisecondCounterHiRes() - start;
                                  EXPECT_TRUE (tip->isVisible());
                                  EXPECT_GE (shownAfter, 600.0);
                                  // A timer tick can come up to 123 ms after the delay has passed,
                                  // so about 723 ms is expected at worst; the rest is slack for a
                                  // slow machine.
                                  EXPECT_LT (shownAfter, 1500.0); // the tip timer ticks every 123 ms
                                  EXPECT_EQ (tip->getHeight(), 24);
                                  talvex::test::saveSnapshot (editor, "editor-tooltip");

                                  // The pointer leaves the knob before it is taken out of the view
                                  // and destroyed.
                                  talvex::test::moveMouseTo (view, { 5.0f, 5.0f });
                                  view.removeChildComponent (&depth);
                              });
}
