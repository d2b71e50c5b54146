/*
 * Draws widgets and logos with the look-and-feel into off-screen images and checks sampled pixels,
 * bounds, colours and font properties against fixed numbers. The drawing methods are called
 * directly, with hand-made widgets supplying the state, so no window or message loop takes part in
 * these tests. A typical check fills an image with a known colour, draws into it through a
 * juce::Graphics, then compares pixels with a tolerance or searches an area for its brightest
 * channel. Tests share no objects except what the tested code itself keeps between calls, such as
 * typefaces and the decoded logo. The last test collects the widgets on one sheet and hands it to
 * the snapshot helper.
 */
#include "TalvexBinaryData.h"
#include "tests/support/EditorHelpers.h"
#include "ui/Compat.h"
#include "ui/Fonts.h"
#include "ui/LookAndFeel.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

using talvex::ui::Palette;
using talvex::ui::TalvexLookAndFeel;
using talvex::ui::uiFont;

namespace
{
// The fill is opaque by default, so translucent drawing blends with a known colour and the
// expected result can be computed.
juce::Image blank (int width, int height, juce::Colour fill = Palette::background)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    // The temporary Graphics ends with this statement, so its drawing context is gone before the
    // caller opens its own on the same image.
    juce::Graphics (image).fillAll (fill);
    return image;
}

// Compares red, green and blue separately and leaves alpha out. A failing channel prints the whole
// colour with its alpha, so one message is enough to see what was drawn. The default tolerance of
// 2 absorbs rounding from blending; edge pixels are given more by their callers.
void expectNear (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << actual.toDisplayString (true);
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << actual.toDisplayString (true);
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << actual.toDisplayString (true);
}

// Takes the largest single channel found in the area, from 0 to 255, not a perceived brightness:
// pure red counts as 255. Right and bottom edges are exclusive, and an empty area gives 0.
int brightestIn (const juce::Image& image, juce::Rectangle<int> area)
{
    int brightest = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            brightest = juce::jmax (brightest, (int)p.getRed(), (int)p.getGreen(), (int)p.getBlue());
        }
    return brightest;
}
} // namespace

TEST (Palette, HoldsTheFifteenNamedColours)
{
    const std::pair<juce::Colour, juce::uint32> colours[] = {
        { Palette::background, 0xff060608 },      { Palette::surface, 0xff0f0f13 },
        { Palette::fieldBackground, 0xff0c0b10 }, { Palette::panel, 0xff16161b },
        { Palette::outline, 0xff2d2c35 },         { Palette::text, 0xffeceaf2 },
        { Palette::highlight, 0xfff1e9ff },       { Palette::textSecondary, 0xff9a97a6 },
        { Palette::textCaption, 0xff8b8994 },     { Palette::textMuted, 0xff5a5764 },
        { Palette::textDim, 0xff4d4b56 },         { Palette::accentReverb, 0xffb072ff },
        { Palette::accentDelay, 0xffff4f74 },     { Palette::glowPink, 0xffe847ff },
        { Palette::glowViolet, 0xff7d3cff },
    };
    // Ties the table to the count in the test's name: adding or removing a row stops compilation
    // until this number is changed too.
    static_assert (std::size (colours) == 15);
    for (const auto& [colour, argb] : colours)
        EXPECT_EQ (colour.getARGB(), argb);
}

TEST (TalvexLookAndFeel, SetsTheWidgetColours)
{
    TalvexLookAndFeel lf;
    // Literal ARGB values are used instead of Palette members, so a palette change shows up here
    // as well. Two highlights are the reverb accent with reduced alpha: 0x38 is 56 of 255, about
    // 22 percent, and 0x4c is 76 of 255, about 30 percent.
    const std::pair<int, juce::uint32> colours[] = {
        { juce::ResizableWindow::backgroundColourId, 0xff060608 },
        { juce::PopupMenu::backgroundColourId, 0xff16161b },
        { juce::PopupMenu::textColourId, 0xffeceaf2 },
        { juce::PopupMenu::headerTextColourId, 0xff9a97a6 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0x38b072ff },
        { juce::PopupMenu::highlightedTextColourId, 0xffffffff },
        { juce::TextButton::buttonColourId, 0xff16161b },
        { juce::TextButton::buttonOnColourId, 0xffb072ff },
        { juce::TextButton::textColourOffId, 0xffeceaf2 },
        { juce::TextButton::textColourOnId, 0xffeceaf2 },
        { juce::Label::textColourId, 0xffeceaf2 },
        { juce::TextEditor::backgroundColourId, 0xff060608 },
        { juce::TextEditor::textColourId, 0xffeceaf2 },
        { juce::TextEditor::outlineColourId, 0xff2d2c35 },
        { juce::TextEditor::focusedOutlineColourId, 0xffb072ff },
        { juce::TextEditor::highlightColourId, 0x4cb072ff },
        { juce::CaretComponent::caretColourId, 0xffb072ff },
        { juce::AlertWindow::backgroundColourId, 0xff16161b },
        { juce::AlertWindow::textColourId, 0xffeceaf2 },
        { juce::AlertWindow::outlineColourId, 0xff2d2c35 },
        { juce::TooltipWindow::backgroundColourId, 0xff16161b },
        { juce::TooltipWindow::textColourId, 0xffeceaf2 },
        { juce::TooltipWindow::outlineColourId, 0xff2d2c35 },
    };
    for (const auto& [id, argb] : colours)
        EXPECT_EQ (lf.findColour (id).getARGB(), argb) << "colour id 0x" << std::hex << id;
}

TEST (UiFont, GivesTheEmbeddedFaceForEachStyle)
{
    // Only 0, 1, 3 and 4 select a face of their own. Style 2 and out-of-range values such as 7 and
    // -1 must fall back to Regular instead of failing.
    const std::pair<int, const char*> styles[] = { { 0, "Light" },    { 1, "Regular" }, { 2, "Regular" },
                                                   { 3, "Semibold" }, { 4, "Bold" },    { 7, "Regular" },
                                                   { -1, "Regular" } };
    for (const auto& [style, name] : styles)
    {
        SCOPED_TRACE (style);
        const auto font = uiFont (14.0f, style);
        EXPECT_EQ (talvex::ui::fonts::styleName (style), name);
        EXPECT_EQ (font.getTypefaceName(), "Open Sans");
        EXPECT_EQ (font.getTypefaceStyle(), name);
        // The same typeface object every time: each face is made once per process.
        EXPECT_EQ (font.getTypefacePtr(), talvex::ui::fonts::interfaceTypeface (style));
        EXPECT_GT (talvex::ui::compat::getStringWidth (font, "Talvex"), 20.0f);
    }

    // Heights are limited to 0.1 ... 10000, so a zero height still gives a usable font and 20000
    // is cut to the upper end.
    EXPECT_FLOAT_EQ (uiFont (0.0f, 1).getHeight(), 0.1f);
    EXPECT_FLOAT_EQ (uiFont (20000.0f, 1).getHeight(), 10000.0f);
    // Kerning is an optional third argument; leaving it out must mean no extra spacing.
    EXPECT_FLOAT_EQ (uiFont (13.0f, 3).getExtraKerningFactor(), 0.0f);
    EXPECT_FLOAT_EQ (uiFont (13.0f, 3, 0.04f).getExtraKerningFactor(), 0.04f);
    // Comparing Light with Bold at the same height shows that the style changes the glyphs in use
    // and not just the reported name.
    EXPECT_LT (talvex::ui::compat::getStringWidth (uiFont (13.0f, 0), "WWWW"),
               talvex::ui::compat::getStringWidth (uiFont (13.0f, 4), "WWWW"));
}

// Runs in its own ctest entry with JUCE's font search pointed at an empty folder.
TEST (UiFontWithoutSystemFonts, StillDrawsTheEmbeddedFaces)
{
    // Without the variable the machine's own fonts would be visible, so the test skips itself,
    // which also leaves the function before the checks below.
    if (juce::SystemStats::getEnvironmentVariable ("TALVEX_EXPECT_NO_SYSTEM_FONTS", {}).isEmpty())
        GTEST_SKIP() << "needs the environment of the UiFontWithoutSystemFonts ctest entry";

    // Confirms the precondition: if system fonts were found, the glyphs drawn below could come
    // from one of them and prove nothing about the embedded faces.
    EXPECT_TRUE (juce::Font::findAllTypefaceNames().isEmpty());
    for (int style = 0; style <= 4; ++style)
    {
        SCOPED_TRACE (style);
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (uiFont (20.0f, style), "Talvex", 0.0f, 0.0f);
        juce::Path outlines;
        // Outlines are measured instead of text width because a face that supplies no shapes would
        // leave the path empty, with bounds of zero size.
        glyphs.createPath (outlines);
        EXPECT_GT (outlines.getBounds().getWidth(), 30.0f);
        EXPECT_GT (outlines.getBounds().getHeight(), 10.0f);
    }
}

TEST (TalvexLookAndFeel, PlacesTooltipsAwayFromThePointer)
{
    TalvexLookAndFeel lf;
    const juce::String tip ("Reverb time");
    // The expected width is computed from the same font the tip should use, Regular at 13, plus 18
    // pixels of padding. Fixed numbers would break with any small change in text measuring.
    const auto w = juce::roundToInt (talvex::ui::compat::getStringWidth (uiFont (13.0f, 1), tip)) + 18;
    const juce::Rectangle<int> parent (0, 0, 960, 600);

    struct Case
    {
        juce::Point<int> pointer;
        juce::Point<int> expected;
    };
    // The parent's centre, (480, 300), decides the side. To the right the gap is 24 pixels, to the
    // left 12 between the tip's right edge and the pointer. Below, the tip starts 6 pixels down;
    // above, it ends 6 pixels over the pointer, so y = 500 - 24 - 6 = 470.
    const Case cases[] = {
        { { 100, 100 }, { 124, 106 } },          // upper left: right of and below the pointer
        { { 800, 100 }, { 800 - w - 12, 106 } }, // right of the centre: to the left
        { { 100, 500 }, { 124, 470 } },          // below the centre: above
        { { 480, 300 }, { 504, 306 } },          // the centre itself counts as upper left
        { { 5, 590 }, { 29, 560 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pointer.toString());
        EXPECT_EQ (lf.getTooltipBounds (tip, c.pointer, parent),
                   juce::Rectangle<int> (c.expected.x, c.expected.y, w, 24));
    }

    // A tip wider than the room beside the pointer is moved back inside the parent area.
    const juce::String longTip ("Delay rate: BPM (manual tempo), SYNC (host tempo), MS (free time)");
    const juce::Rectangle<int> narrow (0, 0, 500, 300);
    // The pointer's x of 240 is just left of the centre at 250, so the tip goes to the right,
    // starting at 264 before it is moved. Its y is 2 + 6 = 8, which needs no correction.
    const auto longBounds = lf.getTooltipBounds (longTip, { 240, 2 }, narrow);
    // Guards the test itself: the unmoved tip must really pass the right edge at 500, or the
    // getRight check below would not exercise the shift.
    EXPECT_GT (240 + 24 + longBounds.getWidth(), 500);
    EXPECT_EQ (longBounds.getHeight(), 24);
    EXPECT_EQ (longBounds.getRight(), 500);
    EXPECT_EQ (longBounds.getY(), 8);
    // Near the bottom right corner the tip goes left and above. Only containment is checked, since
    // the exact place depends on the text width.
    EXPECT_TRUE (narrow.contains (lf.getTooltipBounds (longTip, { 495, 295 }, narrow)));
}

TEST (TalvexLookAndFeel, TextButtonPanelBrightensWhenHoveredAndPressed)
{
    TalvexLookAndFeel lf;
    juce::TextButton button;
    button.setSize (80, 20);

    struct Case
    {
        bool highlighted, down;
        float fill, outline;
    };
    // Hover and press are not added together: pressed gives a fill of 0.2 whether or not the mouse
    // is over the button. The outline follows hover alone, so a press without hover leaves it at
    // its base colour.
    for (const auto& c : { Case{ false, false, 0.0f, 0.0f }, Case{ true, false, 0.1f, 0.3f },
                           Case{ false, true, 0.2f, 0.0f }, Case{ true, true, 0.2f, 0.3f } })
    {
        SCOPED_TRACE (juce::String ((int)c.highlighted) + juce::String ((int)c.down));
        auto image = blank (80, 20);
        juce::Graphics g (image);
        // Red is passed as the background colour on purpose: the expected colours come from the
        // palette alone, so any use of this argument would show up as a mismatch.
        lf.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, c.down);
        expectNear (image.getPixelAt (40, 10), Palette::panel.brighter (c.fill));
        // Sampled halfway down the left edge, away from the corners, where the outline covers the
        // pixel.
        expectNear (image.getPixelAt (0, 10), Palette::outline.brighter (c.outline), 3);
    }
}

TEST (TalvexLookAndFeel, DisabledTextButtonDimsItsText)
{
    TalvexLookAndFeel lf;
    juce::TextButton button ("SAVE");
    button.setSize (80, 24);
    // Captures the button by reference, so each call draws its current enabled state. The black
    // background makes text opacity show directly as brightness, with nothing else in the image to
    // raise the maximum.
    const auto textBrightness = [&]
    {
        auto image = blank (80, 24, juce::Colours::black);
        juce::Graphics g (image);
        lf.drawButtonText (g, button, false, false);
        return brightestIn (image, { 0, 0, 80, 24 });
    };

    const auto enabled = textBrightness();
    button.setEnabled (false);
    const auto disabled = textBrightness();
    // A floor for the enabled text. Without it, a button that drew no text at all would give 0 for
    // both measurements and still satisfy the ratio below.
    EXPECT_GT (enabled, 200);
    // Disabled text is expected at 40 percent. If the enabled text reaches 242, the largest
    // channel of its colour, the target is 96.8 and about 85 to 108 passes.
    EXPECT_NEAR (disabled, enabled * 0.4, 12);
}

TEST (TalvexLookAndFeel, BarSliderFillsUpToItsPosition)
{
    TalvexLookAndFeel lf;
    juce::Slider slider (juce::Slider::LinearBar, juce::Slider::NoTextBox);
    slider.setRange (40.0, 240.0);
    // The size has to be set before rendering, because getPositionOfValue maps values to pixels
    // from the slider's current layout. The range spans 200 and so does the width, so 140 lies
    // near x = 100.
    slider.setSize (200, 20);

    const auto render = [&] (double value)
    {
        // The slider's own value is set along with the position argument, so the two agree
        // whichever one the drawing reads.
        slider.setValue (value, juce::dontSendNotification);
        auto image = blank (200, 20);
        juce::Graphics g (image);
        const auto position = (float)slider.getPositionOfValue (value);
        lf.drawLinearSlider (g, 0, 0, 200, 20, position, 0.0f, 200.0f, juce::Slider::LinearBar, slider);
        return image;
    };

    // The cast picks the overload taking alpha as 0 ... 255; a plain int would be ambiguous
    // between that and the float one. 71 of 255 is about 28 percent.
    const auto filled = Palette::accentDelay.withAlpha ((juce::uint8)71);
    const auto atMinimum = render (40.0);
    expectNear (atMinimum.getPixelAt (20, 10), Palette::fieldBackground);
    expectNear (atMinimum.getPixelAt (180, 10), Palette::fieldBackground);

    const auto atMaximum = render (240.0);
    expectNear (atMaximum.getPixelAt (20, 10), Palette::fieldBackground.overlaidWith (filled));
    expectNear (atMaximum.getPixelAt (180, 10), Palette::fieldBackground.overlaidWith (filled));

    // The samples at x = 20 and x = 180 lie on either side of the middle, so this one picture
    // shows both the filled and the empty part.
    const auto halfway = render (140.0);
    expectNear (halfway.getPixelAt (20, 10), Palette::fieldBackground.overlaidWith (filled));
    expectNear (halfway.getPixelAt (180, 10), Palette::fieldBackground);
    // The outline is grey while the mouse is elsewhere.
    expectNear (halfway.getPixelAt (100, 0), juce::Colour (0xff8f8e98), 30);
}

TEST (TalvexLookAndFeel, PopupMenuAndTooltipPanels)
{
    TalvexLookAndFeel lf;
    {
        auto image = blank (120, 60);
        juce::Graphics g (image);
        lf.drawPopupMenuBackground (g, 120, 60);
        expectNear (image.getPixelAt (60, 30), Palette::panel);
        expectNear (image.getPixelAt (0, 30), Palette::outline);
        // The last pixel in both directions: it must have the outline colour too, so the menu
        // frame has square corners and reaches the image's edge.
        expectNear (image.getPixelAt (119, 59), Palette::outline);
    }
    {
        auto image = blank (120, 24);
        juce::Graphics g (image);
        lf.drawTooltip (g, "Tap tempo", 120, 24);
        expectNear (image.getPixelAt (4, 12), Palette::panel);
        expectNear (image.getPixelAt (0, 12), Palette::outline, 8);
        // The area runs from x = 8 to 111 and leaves out the side edges. The outline along top and
        // bottom can't satisfy the check, as its largest channel is 0x35, or 53, far below 180.
        EXPECT_GT (brightestIn (image, { 8, 0, 104, 24 }), 180); // the text
    }
    EXPECT_EQ (lf.getPopupMenuFont().getHeight(), 15.0f);
    EXPECT_EQ (lf.getAlertWindowTitleFont().getTypefaceStyle(), "Semibold");
    EXPECT_EQ (lf.getAlertWindowMessageFont().getHeight(), 14.0f);

    juce::TextButton button;
    // Consistent with half the button height, limited to 14: a height of 20 gives 10, while 40
    // would give 20 and is held at 14.
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (button, 20).getHeight(), 10.0f);
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (button, 40).getHeight(), 14.0f);
}

TEST (Logo, EmbeddedImagesHaveTheirFrames)
{
    const auto svgFile = juce::File (TALVEX_SOURCE_DIR).getChildFile ("resources/talvex.svg");
    juce::MemoryBlock fileBytes;
    ASSERT_TRUE (svgFile.loadFileAsData (fileBytes));
    // A byte-for-byte comparison, so even a changed line ending in the source file fails here
    // until the embedded copy is built from the same bytes.
    ASSERT_EQ (fileBytes,
               juce::MemoryBlock (TalvexBinaryData::talvex_svg, (size_t)TalvexBinaryData::talvex_svgSize));

    const auto text = juce::String::fromUTF8 (TalvexBinaryData::talvex_svg, TalvexBinaryData::talvex_svgSize);
    EXPECT_TRUE (text.endsWith ("\r\n"));
    auto svg = juce::parseXML (text);
    // parseXML returns null for malformed text, so this has to stop the test before the pointer is
    // used.
    ASSERT_NE (svg, nullptr);
    EXPECT_EQ (svg->getTagName(), "svg");
    EXPECT_EQ (svg->getStringAttribute ("viewBox"), "0 -30 1024 160");
    EXPECT_EQ (svg->getStringAttribute ("width"), "1024");
    EXPECT_EQ (svg->getStringAttribute ("height"), "160");
    EXPECT_EQ (svg->getStringAttribute ("fill"), "none");
    EXPECT_EQ (svg->getStringAttribute ("aria-label"), "talvex-mono");
    // Also fatal, because getChildElement (0) below is dereferenced without a check of its own.
    ASSERT_EQ (svg->getNumChildElements(), 1);
    auto* group = svg->getChildElement (0);
    EXPECT_EQ (group->getTagName(), "g");
    EXPECT_EQ (group->getStringAttribute ("fill"), "currentColor");
    EXPECT_EQ (group->getNumChildElements(), 7);

    // 8-bit RGBA, not interlaced.
    const auto* png =
        static_cast<const unsigned char*> (static_cast<const void*> (TalvexBinaryData::talvexglitch_png));
    // A PNG starts with an 8-byte signature and the header chunk's 8 bytes of length and type.
    // Width and height take 16 to 23, so bit depth is at 24, colour type at 25 and interlacing at
    // 28. With the checksum the header ends at 33, so the reads below stay inside the data.
    ASSERT_GT (TalvexBinaryData::talvexglitch_pngSize, 33);
    EXPECT_EQ (png[24], 8);
    EXPECT_EQ (png[25], 6);
    EXPECT_EQ (png[28], 0);

    const auto image = talvex::ui::glitchLogoImage();
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1257);
    EXPECT_EQ (image.getHeight(), 220);
    EXPECT_TRUE (image.hasAlphaChannel());
    // Equal pixel data pointers mean that the two returned images share one buffer, so drawing
    // into one would change the other.
    EXPECT_EQ (image.getPixelData(), talvex::ui::glitchLogoImage().getPixelData()); // decoded once

    auto drawable = talvex::ui::createLogoDrawable();
    ASSERT_NE (drawable, nullptr);
    // The paths touch the view box on all four sides, so fitting by bounds fits the view box.
    const auto bounds = drawable->getDrawableBounds();
    // The expected ratio is 6.4, that of the view box checked in the previous steps.
    EXPECT_NEAR (bounds.getWidth() / bounds.getHeight(), 1024.0f / 160.0f, 0.01f);
}

TEST (Logo, BothLogosLandOnTheSameLetters)
{
    // A size of 50 halves the logo's units, so letters are 100 units tall. The bounds' own offset
    // is scaled and added to the origin: x = 10 - 11.7 * 0.5 = 4.15, and the width is 1047.4 * 0.5
    // = 523.7.
    EXPECT_EQ (talvex::ui::logoArea ({ -11.7f, -41.7f, 1047.4f, 183.4f }, { 10.0f, 20.0f }, 50.0f),
               juce::Rectangle<float> (10.0f - 5.85f, 20.0f - 20.85f, 523.7f, 91.7f));

    const juce::Point<float> origin (30.0f, 40.0f);
    const float size = 40.0f; // letters 40 pixels tall, the view box 409.6 x 64
    auto drawable = talvex::ui::createLogoDrawable();

    auto vector = blank (480, 120, juce::Colours::black);
    {
        juce::Graphics g (vector);
        talvex::ui::drawLogoDrawable (g, drawable.get(), origin, size, 1.0f);
        talvex::ui::drawLogoDrawable (g, nullptr, origin, size, 1.0f); // draws nothing
    }
    auto raster = blank (480, 120, juce::Colours::black);
    {
        juce::Graphics g (raster);
        talvex::ui::drawGlitchLogo (g, origin, size);
    }

    // Nothing outside the view box; the crossbar of the T at the origin's top left.
    EXPECT_LT (brightestIn (vector, { 0, 0, 480, 27 }), 10);
    EXPECT_LT (brightestIn (vector, { 0, 0, 29, 120 }), 10);
    EXPECT_GT (brightestIn (vector, { 31, 41, 20, 6 }), 240);

    // Where the vector wordmark is solid, the raster one mostly is too (the glitch moves a few slices).
    int solid = 0, matched = 0;
    // Counts in one direction only: pixels lit in the raster logo but not in the vector one are
    // ignored, so glow around the letters costs nothing. The raster threshold is lower because
    // scaling softens its edges.
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 480; ++x)
            if (vector.getPixelAt (x, y).getBrightness() > 0.9f)
            {
                ++solid;
                matched += raster.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;
            }
    // Keeps the ratio from resting on a handful of pixels or on none. This check is not fatal, but
    // with solid at 0 the division gives NaN, which fails the next comparison as well.
    EXPECT_GT (solid, 2000);
    EXPECT_GT ((double)matched / solid, 0.75);
}

TEST (Compat, BehavesLikeTheNewerJuceCalls)
{
    using talvex::ui::compat::FontOptions;
    const auto regular = talvex::ui::fonts::embeddedTypeface (1);
    const auto options = FontOptions (regular).withHeight (18.0f).withKerningFactor (0.1f);
    EXPECT_EQ (options.getName(), "Open Sans");
    EXPECT_EQ (options.getStyle(), "Regular");
    const auto font = options.toFont();
    // The options must hand on the very typeface object they were given, not look up another one
    // by name.
    EXPECT_EQ (font.getTypefacePtr(), regular);
    EXPECT_FLOAT_EQ (font.getHeight(), 18.0f);
    EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.1f);

    const auto named = FontOptions ("Open Sans", "Bold", 12.0f).toFont();
    EXPECT_EQ (named.getTypefaceName(), "Open Sans");
    EXPECT_EQ (named.getTypefaceStyle(), "Bold");
    EXPECT_FLOAT_EQ (named.getHeight(), 12.0f);

    // Whitespace counts in the width.
    EXPECT_GT (talvex::ui::compat::getStringWidth (font, "A  "),
               talvex::ui::compat::getStringWidth (font, "A"));
    EXPECT_FLOAT_EQ (talvex::ui::compat::getStringWidth (font, ""), 0.0f);

    juce::Component owner;
    // The empty fourth argument asks for the default button text, which is expected to be OK; the
    // call at the end passes its own label instead.
    const auto box = talvex::ui::compat::makeOptionsOk (juce::MessageBoxIconType::WarningIcon, "Save",
                                                        "Could not save the preset.", {}, &owner);
    EXPECT_EQ (box.getIconType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (box.getTitle(), "Save");
    EXPECT_EQ (box.getMessage(), "Could not save the preset.");
    // Fatal, so the button text is read only when there is exactly one button.
    ASSERT_EQ (box.getNumButtons(), 1);
    EXPECT_EQ (box.getButtonText (0), "OK");
    EXPECT_EQ (box.getAssociatedComponent(), &owner);
    EXPECT_EQ (talvex::ui::compat::makeOptionsOk (juce::MessageBoxIconType::InfoIcon, "", "", "Close")
                   .getButtonText (0),
               "Close");
}

TEST (TalvexLookAndFeel, RendersTheWidgetSheetForTheSnapshot)
{
    TalvexLookAndFeel lf;
    auto sheet = blank (700, 420);
    juce::Graphics g (sheet);

    // Text buttons: normal, hovered, pressed, disabled.
    juce::TextButton button ("SAVE");
    button.setSize (90, 28);
    // The states are placed at x = 20, 130, 240 and 350. Pressed is drawn as hovered too, as it is
    // under a real mouse, and only the last button is disabled.
    for (int i = 0; i < 4; ++i)
    {
        button.setEnabled (i != 3);
        // Restores the origin at the end of each pass; otherwise the offsets would add up and push
        // later widgets off the sheet.
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (20 + i * 110, 20);
        lf.drawButtonBackground (g, button, {}, i == 1 || i == 2, i == 2);
        lf.drawButtonText (g, button, i == 1, i == 2);
    }

    // Bar slider at 120 BPM of 40 ... 240.
    juce::Slider bpm (juce::Slider::LinearBar, juce::Slider::NoTextBox);
    bpm.setRange (40.0, 240.0, 0.1);
    bpm.setValue (120.0);
    bpm.textFromValueFunction = [] (double v) { return juce::String (v, 1) + " BPM"; };
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (20, 70);
        // The position is worked out by hand for a bar 120 pixels wide: 120 BPM is 80 above the
        // minimum in a range of 200, so 120 * 80 / 200 = 48 pixels. Multiplying first keeps the
        // integer division exact.
        lf.drawLinearSlider (g, 0, 0, 120, 22, (float)(120 * 80 / 200), 0.0f, 120.0f, juce::Slider::LinearBar,
                             bpm);
    }

    // Tooltip and popup menu panel with a header and an item.
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (170, 70);
        lf.drawTooltip (g, "Freeze: hold the reverb tail", 190, 24);
    }
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (400, 70);
        g.reduceClipRegion (0, 0, 200, 90); // a menu window's own bounds
        lf.drawPopupMenuBackground (g, 200, 90);
        lf.drawPopupMenuSectionHeader (g, { 0, 4, 200, 24 }, "Halls");
        // The flags stand for separator, active, highlighted, ticked and submenu, in that order.
        // This item is highlighted and the next one ticked, so the sheet shows both looks.
        lf.drawPopupMenuItem (g, { 0, 30, 200, 24 }, false, true, true, false, false, "Bright Hall", {},
                              nullptr, nullptr);
        lf.drawPopupMenuItem (g, { 0, 56, 200, 24 }, false, true, false, true, false, "Cathedral", {},
                              nullptr, nullptr);
    }

    // The two logos, raster above vector, at equal origin and size.
    talvex::ui::drawGlitchLogo (g, { 20.0f, 200.0f }, 50.0f);
    // At size 50 the vector view box is 512 by 80 pixels and spans y = 285 to 365, which keeps it
    // inside the sheet.
    auto drawable = talvex::ui::createLogoDrawable();
    talvex::ui::drawLogoDrawable (g, drawable.get(), { 20.0f, 300.0f }, 50.0f, 0.7f);

    // The single assertion here: the drawing above has no pixel checks of its own, so the test's
    // outcome rests on what the helper reports for the finished sheet.
    EXPECT_TRUE (talvex::test::saveSnapshotImage (sheet, "look-and-feel"));
}
