/*
 * Renders the round buttons and the ping-pong toggle into images and reads single pixels to check
 * their states, then clicks them to check the parameters behind them. Colours are compared on
 * enlarged renders, at points where a stroke covers the whole pixel, so that smoothing at the
 * edges cannot disturb the result. Clicks arrive through the message queue, so each triggerClick
 * is followed by pumping messages before anything is checked. The last test puts all the buttons
 * on one sheet and saves it.
 */
#include "tests/support/EditorHelpers.h"
#include "tests/support/GestureRecorder.h"
#include "ui/Palette.h"
#include "ui/RoundButtons.h"

#include <gtest/gtest.h>

using talvex::ui::Palette;
using talvex::ui::PongToggle;
using talvex::ui::RoundButton;

namespace
{
// Paints the component over an opaque background, without a window. The image grows with the
// scale, so a 30 x 30 button at scale 4 gives 120 x 120 pixels and test points must be given in
// those enlarged pixels.
juce::Image render (juce::Component& component, float scale = 1.0f)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float)component.getWidth() * scale),
                       juce::roundToInt ((float)component.getHeight() * scale), true);
    juce::Graphics g (image);
    g.fillAll (Palette::background);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, false);
    return image;
}

// Reddest pixel on the circle of the given radius (sampled every 10 degrees).
int maxRedOnCircle (const juce::Image& image, float radius)
{
    // The result is the largest excess of red over green, not the red value itself, so neutral
    // greys count as 0 and only a reddish accent scores.
    int reddest = 0;
    for (int degrees = 0; degrees < 360; degrees += 10)
    {
        const auto a = juce::degreesToRadians ((float)degrees);
        // Angle 0 is at the top and angles run clockwise. The radius must keep the samples inside
        // the image: on a 30 pixel image, radius 14 reaches at most pixel 29.
        const auto x = (int)((float)image.getWidth() * 0.5f + radius * std::sin (a));
        const auto y = (int)((float)image.getHeight() * 0.5f - radius * std::cos (a));
        const auto p = image.getPixelAt (x, y);
        reddest = juce::jmax (reddest, (int)p.getRed() - (int)p.getGreen());
    }
    return reddest;
}
} // namespace

TEST (RoundButton, SizesItselfByItsShorterSide)
{
    struct Case
    {
        float width, height, radius;
    };
    // The radius is half the shorter side less 2: 30 gives 13, and 60 x 30 gives the same. There
    // is no lower clamp, so 3 x 3 gives -0.5.
    for (const auto& c : { Case{ 30, 30, 13 }, Case{ 18, 18, 7 }, Case{ 60, 30, 13 }, Case{ 30, 80, 13 },
                           Case{ 3, 3, -0.5f } })
        EXPECT_FLOAT_EQ (RoundButton::rimRadius (c.width, c.height), c.radius) << c.width << "x" << c.height;
}

TEST (RoundButton, OnStateShowsTheAccentRingAndDarkenedGlyph)
{
    // These pin the darkened accents as plain numbers; the glyph cases of the next test use the
    // first one.
    EXPECT_EQ (Palette::accentReverb.darker (0.2f), juce::Colour (0xff925fd4));
    EXPECT_EQ (Palette::accentDelay.darker (0.2f), juce::Colour (0xffd44160));

    // The delay accent suits this check because its red is far above its green, which is what
    // maxRedOnCircle measures.
    RoundButton tap ("TAP", RoundButton::Kind::text, Palette::accentDelay);
    tap.setSize (30, 30);
    // The ring has diameter 2 (r + 1) = 28: radius 14 on the 30 x 30 button.
    EXPECT_LT (maxRedOnCircle (render (tap), 14.0f), 20);
    tap.setToggleState (true, juce::dontSendNotification);
    EXPECT_GT (maxRedOnCircle (render (tap), 14.0f), 60);
}

TEST (RoundButton, HoverAndPressChangeGlyphAndFace)
{
    // Four times enlarged, so the 1.2-pixel glyph strokes cover whole pixels.
    RoundButton freeze ("Freeze", RoundButton::Kind::snowflake, Palette::accentReverb);
    freeze.setSize (30, 30);
    // The centre of the enlarged image is at 60 and a stroke is 4.8 pixels wide there, covering
    // 57.6 to 62.4, so pixel 59 lies wholly inside it.
    const juce::Point<int> onGlyph (59, 59);                      // the vertical diameter of the snowflake
    const juce::Point<int> faceTop (60, 24), faceBottom (60, 96); // 0.7 r above and below the centre

    struct Case
    {
        juce::Button::ButtonState state;
        bool on;
        juce::Colour glyph;
        bool topLighter;
    };
    // Pressing turns the shading of the face over, so its top becomes the darker end. When the
    // button is on, hovering leaves the accent glyph as it is.
    const Case cases[] = {
        { juce::Button::buttonNormal, false, Palette::textDim, true },
        { juce::Button::buttonOver, false, juce::Colour (0xff2a2930), true },
        { juce::Button::buttonDown, false, juce::Colour (0xff2a2930), false },
        { juce::Button::buttonNormal, true, juce::Colour (0xff925fd4), true },
        { juce::Button::buttonOver, true, juce::Colour (0xff925fd4), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int)c.state) + (c.on ? " on" : " off"));
        freeze.setToggleState (c.on, juce::dontSendNotification);
        freeze.setState (c.state);
        const auto image = render (freeze, 4.0f);
        const auto glyph = image.getPixelAt (onGlyph.x, onGlyph.y);
        EXPECT_NEAR (glyph.getRed(), c.glyph.getRed(), 3);
        EXPECT_NEAR (glyph.getGreen(), c.glyph.getGreen(), 3);
        EXPECT_NEAR (glyph.getBlue(), c.glyph.getBlue(), 3);
        EXPECT_EQ (image.getPixelAt (faceTop.x, faceTop.y).getBrightness() >
                       image.getPixelAt (faceBottom.x, faceBottom.y).getBrightness(),
                   c.topLighter);
    }
}

TEST (PongToggle, RingsAndWordFollowTheState)
{
    PongToggle pong;
    pong.setSize (80, 16);
    const auto l = PongToggle::layoutFor (80.0f, 16.0f);
    // The left edge of the first ring, four times enlarged (the 1.1 stroke is 4.4 pixels wide there).
    const juce::Point<int> onRing ((int)std::floor (l.ring1.getX() * 4.0f - 0.5f), 32);

    struct Case
    {
        juce::Button::ButtonState state;
        bool on;
        juce::Colour colour;
    };
    const Case cases[] = {
        { juce::Button::buttonNormal, false, juce::Colour (0xff8a8298) },
        { juce::Button::buttonOver, false, juce::Colour (0xffa59eaf) },
        { juce::Button::buttonNormal, true, juce::Colours::white },
        { juce::Button::buttonOver, true, juce::Colours::white },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int)c.state) + (c.on ? " on" : " off"));
        pong.setToggleState (c.on, juce::dontSendNotification);
        pong.setState (c.state);
        const auto ring = render (pong, 4.0f).getPixelAt (onRing.x, onRing.y);
        EXPECT_NEAR (ring.getRed(), c.colour.getRed(), 3);
        EXPECT_NEAR (ring.getGreen(), c.colour.getGreen(), 3);
        EXPECT_NEAR (ring.getBlue(), c.colour.getBlue(), 3);
    }

    // The glow of the on state reaches outside the 1.1 ring.
    const juce::Point<int> besideRing ((int)std::floor (l.ring1.getX() * 4.0f) - 4, 32);
    // The loop above ends with the toggle hovered and on, so both states are set back before the
    // dark reading.
    pong.setState (juce::Button::buttonNormal);
    pong.setToggleState (false, juce::dontSendNotification);
    EXPECT_LT (render (pong, 4.0f).getPixelAt (besideRing.x, besideRing.y).getRed(), 20);
    pong.setToggleState (true, juce::dontSendNotification);
    EXPECT_GT (render (pong, 4.0f).getPixelAt (besideRing.x, besideRing.y).getRed(), 50);
}

TEST (RoundButton, ClickSwitchesItsParameterAsOneCompleteGesture)
{
    TalvexProcessor processor;
    struct Case
    {
        const char* id;
        RoundButton::Kind kind;
        juce::Colour accent;
    };
    for (const auto& c : { Case{ "rev_freeze", RoundButton::Kind::snowflake, Palette::accentReverb },
                           Case{ "rev_predelay_sync", RoundButton::Kind::note, Palette::accentReverb } })
    {
        SCOPED_TRACE (c.id);
        RoundButton button (c.id, c.kind, c.accent);
        button.setClickingTogglesState (true);
        // Declared after the processor and the button, so it is destroyed before them, as an
        // attachment must be. It also precedes the recorder, which keeps its initial update of the
        // button out of the counts.
        juce::AudioProcessorValueTreeState::ButtonAttachment attachment (processor.apvts, c.id, button);
        auto& parameter = *processor.apvts.getParameter (c.id);
        const auto before = parameter.getValue();
        talvex::test::GestureRecorder gestures (parameter);

        // triggerClick only posts the click; without the pumping below, the parameter would still
        // hold its old value.
        button.triggerClick();
        talvex::test::pumpMessages (20);

        EXPECT_NE (parameter.getValue(), before);
        EXPECT_EQ (button.getToggleState(), parameter.getValue() > 0.5f);
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
        EXPECT_EQ (gestures.valueChangesOutsideGesture, 0);
    }
}

TEST (RoundButton, MomentaryButtonStaysOffAndCallsOnClick)
{
    RoundButton tap ("TAP", RoundButton::Kind::text, Palette::accentDelay);
    EXPECT_EQ (tap.getButtonText(), "TAP");
    EXPECT_TRUE (tap.getTooltip().isEmpty());
    int clicks = 0;
    tap.onClick = [&] { ++clicks; };

    tap.triggerClick();
    talvex::test::pumpMessages (20);
    EXPECT_EQ (clicks, 1);
    // Without setClickingTogglesState a click leaves the toggle state alone and only runs onClick.
    EXPECT_FALSE (tap.getToggleState());
}

TEST (PongToggle, LaysOutRingsAndWordCentred)
{
    const auto l = PongToggle::layoutFor (80.0f, 16.0f);
    EXPECT_FLOAT_EQ (l.textHeight, 9.92f);
    EXPECT_FLOAT_EQ (l.ring1.getWidth(), 8.64f);
    EXPECT_FLOAT_EQ (l.ring2.getHeight(), 8.64f);
    EXPECT_FLOAT_EQ (l.iconWidth, 15.2f);
    EXPECT_FLOAT_EQ (l.gap, 4.0f);
    // The rings overlap by 2.08, which accounts for the icon width: 2 * 8.64 - 2.08 = 15.2. Adding
    // the gap of 4 puts the word 19.2 from the left.
    EXPECT_NEAR (l.ring1.getRight() - l.ring2.getX(), 2.08f, 1.0e-4f);
    EXPECT_FLOAT_EQ (l.ring1.getCentreY(), 8.0f);
    EXPECT_GT (l.textWidth, 10.0f);
    // The group (icon, gap, word) is centred in the 80 pixels.
    EXPECT_NEAR (l.left + (l.iconWidth + l.gap + l.textWidth) * 0.5f, 40.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (l.textArea.getX(), l.left + 19.2f);

    EXPECT_EQ (juce::Colour (0xff8a8298).brighter (0.3f), juce::Colour (0xffa59eaf));
}

TEST (PongToggle, ClickSwitchesPingPongAsOneCompleteGesture)
{
    TalvexProcessor processor;
    PongToggle pong;
    EXPECT_EQ (pong.getTooltip(), "Ping pong");
    EXPECT_EQ (pong.getButtonText(), "PONG");
    juce::AudioProcessorValueTreeState::ButtonAttachment attachment (processor.apvts, "dly_pingpong", pong);
    auto& parameter = *processor.apvts.getParameter ("dly_pingpong");

    // Two clicks cover both directions whatever the starting value is. The recorder is made anew
    // for each click, so its counts start from zero.
    for (int click = 0; click < 2; ++click)
    {
        const auto before = parameter.getValue() > 0.5f;
        talvex::test::GestureRecorder gestures (parameter);
        pong.triggerClick();
        talvex::test::pumpMessages (20);
        EXPECT_EQ (parameter.getValue() > 0.5f, !before);
        EXPECT_EQ (pong.getToggleState(), !before);
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
    }
}

TEST (RoundButton, RendersTheButtonsForTheSnapshot)
{
    RoundButton freeze ("Freeze", RoundButton::Kind::snowflake, Palette::accentReverb);
    RoundButton sync ("Sync pre-delay to tempo", RoundButton::Kind::note, Palette::accentReverb);
    RoundButton tap ("TAP", RoundButton::Kind::text, Palette::accentDelay);
    PongToggle pong;
    freeze.setSize (30, 30);
    sync.setSize (18, 18);
    tap.setSize (30, 30);
    pong.setSize (80, 16);

    // Off in the top row, on in the bottom row, four times enlarged.
    const float scale = 4.0f;
    // Each cell is 130 pixels: a 30 pixel button enlarged to 120, with 5 on either side. The
    // toggle is 320 wide and starts at 395, so the last column needs the extra width.
    juce::Image sheet (juce::Image::ARGB, 4 * 130 + 340, 2 * 130, true);
    juce::Graphics g (sheet);
    g.fillAll (Palette::background);
    int x = 0;
    for (auto* button : std::initializer_list<juce::Button*>{ &freeze, &sync, &tap, &pong })
    {
        for (int on = 0; on < 2; ++on)
        {
            button->setToggleState (on == 1, juce::dontSendNotification);
            g.drawImageAt (render (*button, scale), x + 5, on * 130 + 5);
        }
        x += 130;
    }
    EXPECT_TRUE (talvex::test::saveSnapshotImage (sheet, "round-buttons"));
}
