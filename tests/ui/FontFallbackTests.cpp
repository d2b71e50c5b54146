#include "core/TalvexProcessor.h"
#include "tests/support/EditorHelpers.h"
#include "ui/Compat.h"
#include "ui/FontFallback.h"
#include "ui/Fonts.h"
#include "ui/LookAndFeel.h"
#include "ui/Palette.h"
#include "ui/TopBar.h"

#include <gtest/gtest.h>

#include <functional>

using talvex::ui::uiFont;

namespace
{
const juce::String japanese =
    juce::CharPointer_UTF8 ("\xe5\xa4\x8f\xe3\x81\xae\xe5\xa4\x9c\xe3\x83\x9b\xe3\x83\xbc\xe3\x83"
                            "\xab"); // "summer night hall"
const juce::String cyrillic = juce::CharPointer_UTF8 ("\xd0\xa2\xd1\x91\xd0\xbf\xd0\xbb\xd1\x8b\xd0\xb9 "
                                                      "\xd0\xb7\xd0\xb0\xd0\xbb"); // "warm hall"
// A private-use character that no installed face has: it keeps the embedded face's box.
const juce::String unknown = juce::String::charToString ((juce::juce_wchar)0x10fffd);

/** The test font: a small CJK face of Debian's fonts-wqy-microhei (scripts/debian-packages.txt). */
constexpr const char* testFontFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

juce::Image render (const juce::Font& font, const juce::String& text, int width = 360, int height = 48)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawSingleLineText (text, 4, height * 3 / 4);
    return image;
}

/** A font of the embedded face itself, without any stand-in faces. */
juce::Font embeddedOnly (float height, int style)
{
    return talvex::ui::compat::FontOptions (talvex::ui::fonts::embeddedTypeface (style))
        .withHeight (height)
        .toFont();
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return differing;
}

int inkedPixels (const juce::Image& image)
{
    int inked = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            inked += image.getPixelAt (x, y).getBrightness() > 0.25f ? 1 : 0;
    return inked;
}

/** Rows from the first to the last with ink. */
int inkHeight (const juce::Image& image)
{
    int top = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.5f)
            {
                top = top < 0 ? y : top;
                bottom = y;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

bool testFontInstalled()
{
    return juce::File (testFontFile).existsAsFile();
}
} // namespace

// Each character of a Japanese and of a Cyrillic name, alone, against the box that the embedded
// face draws for a character it lacks: a glyph with ink of its own, not the box.
TEST (UiFontFallback, DrawsNamesInOtherScriptsWithGlyphsNotBoxes)
{
    ASSERT_TRUE (testFontInstalled()) << "install the packages of scripts/debian-packages.txt";

    for (const int style : { 1, 3 }) // the name box, menu and dialog; buttons and captions
    {
        const auto font = uiFont (28.0f, style);
        const auto box = render (font, unknown, 48);
        ASSERT_EQ (differingPixels (box, render (embeddedOnly (28.0f, style), unknown, 48)), 0);
        ASSERT_GT (inkedPixels (box), 20);

        for (const auto& name : { japanese, cyrillic })
            for (auto t = name.getCharPointer(); !t.isEmpty();)
            {
                const auto c = juce::String::charToString (t.getAndAdvance());
                if (c == " ")
                    continue;
                SCOPED_TRACE (juce::String (style) + " " + c);
                const auto glyph = render (font, c, 48);
                EXPECT_GT (differingPixels (glyph, box), 60);
                EXPECT_GT (inkedPixels (glyph), 15);
            }

        // A stand-in glyph is drawn at the embedded face's em: an ideograph, which fills most of
        // its em, stands about 1.2 times as tall as a capital H (0.71 em) of the embedded face.
        const auto ideograph =
            inkHeight (render (uiFont (60.0f, style), japanese.substring (0, 1), 100, 100));
        const auto capital = inkHeight (render (uiFont (60.0f, style), "H", 100, 100));
        EXPECT_NEAR ((double)ideograph / capital, 1.2, 0.1);
    }
}

// Where the name shows: the top bar's name box, a preset menu item and the save dialog's field.
TEST (UiFontFallback, NameBoxMenuAndDialogDrawTheJapaneseName)
{
    ASSERT_TRUE (testFontInstalled()) << "install the packages of scripts/debian-packages.txt";

    TalvexProcessor processor;
    talvex::ui::TalvexLookAndFeel lf;
    talvex::ui::TopBar bar (processor);
    bar.setLookAndFeel (&lf);
    bar.setBounds (0, 0, 960, 54);

    struct Surface
    {
        const char* name;
        std::function<juce::Image (const juce::String&)> draw;
    };
    const Surface surfaces[] = {
        { "name box",
          [&] (const juce::String& text)
          {
              processor.apvts.state.setProperty ("preset_name", text, nullptr);
              bar.refresh();
              auto& button = bar.getPresetNameButton();
              return button.createComponentSnapshot (button.getLocalBounds());
          } },
        { "menu item",
          [&] (const juce::String& text)
          {
              juce::Image image (juce::Image::ARGB, 320, 24, true);
              juce::Graphics g (image);
              lf.drawPopupMenuBackground (g, 320, 24);
              lf.drawPopupMenuItem (g, { 0, 0, 320, 24 }, false, true, false, false, false, text, {}, nullptr,
                                    nullptr);
              return image;
          } },
        { "dialog field",
          [&] (const juce::String& text)
          {
              juce::TextEditor field;
              field.setLookAndFeel (&lf);
              field.setFont (lf.getAlertWindowMessageFont());
              field.setBounds (0, 0, 320, 28);
              field.setText (text, false);
              auto image = field.createComponentSnapshot (field.getLocalBounds());
              field.setLookAndFeel (nullptr);
              return image;
          } },
    };

    juce::String boxes;
    for (int i = 0; i < japanese.length(); ++i)
        boxes += unknown;

    juce::Image sheet (juce::Image::ARGB, 340, 250, true);
    juce::Graphics sheetGraphics (sheet);
    sheetGraphics.fillAll (talvex::ui::Palette::background);
    int y = 6;
    for (const auto& surface : surfaces)
    {
        SCOPED_TRACE (surface.name);
        // Before, every character was the same box: the name looked exactly like boxes.
        const auto name = surface.draw (japanese);
        EXPECT_GT (differingPixels (name, surface.draw (boxes)), 150);

        sheetGraphics.drawImageAt (name, 6, y);
        sheetGraphics.drawImageAt (surface.draw ("Hall " + cyrillic + " " + japanese), 6, y + 32);
        y += 64;
    }
    sheetGraphics.drawImageAt (render (uiFont (28.0f, 1), "Hall " + japanese + " AV"), 0, y);
    EXPECT_TRUE (talvex::test::saveSnapshotImage (sheet, "names-in-other-scripts"));
    bar.setLookAndFeel (nullptr);
}

// Text the embedded face has is laid out and drawn by it alone, whatever faces are installed;
// in mixed text its runs keep their places and kerning.
TEST (UiFontFallback, TextTheEmbeddedFaceHasLooksAsBefore)
{
    for (const int style : { 0, 1, 3, 4 })
        for (const auto& text :
             { juce::String ("Bright Hall AV To Wa"), cyrillic, juce::String ("1/4 > -12.0 dB") })
        {
            SCOPED_TRACE (juce::String (style) + " " + text);
            EXPECT_EQ (differingPixels (render (uiFont (20.0f, style), text),
                                        render (embeddedOnly (20.0f, style), text)),
                       0);
            EXPECT_FLOAT_EQ (uiFont (20.0f, style).getStringWidthFloat (text),
                             embeddedOnly (20.0f, style).getStringWidthFloat (text));
        }

    const juce::String latin ("AVAV Hall ");
    juce::GlyphArrangement mixed, plain;
    mixed.addLineOfText (uiFont (20.0f, 1), latin + japanese + " AV", 0.0f, 0.0f);
    plain.addLineOfText (embeddedOnly (20.0f, 1), latin, 0.0f, 0.0f);
    ASSERT_EQ (mixed.getNumGlyphs(), latin.length() + japanese.length() + 3);
    for (int i = 0; i < latin.length(); ++i)
        EXPECT_FLOAT_EQ (mixed.getGlyph (i).getLeft(), plain.getGlyph (i).getLeft()) << i;
    // The width follows the same layout as the glyphs.
    EXPECT_NEAR (uiFont (20.0f, 1).getStringWidthFloat (latin + japanese + " AV"),
                 mixed.getBoundingBox (0, -1, true).getRight(), 0.01f);
}

TEST (UiFontFallback, LanguageOfAScript)
{
    struct Case
    {
        juce::juce_wchar c;
        const char* context;
        const char* language;
    };
    const Case cases[] = {
        { 'A', "", nullptr },
        { 0x0416, "", "ru" },
        { 0x05d0, "", "he" },
        { 0x3042, "", "ja" },
        { 0xac00, "", "ko" },
        { 0x0e01, "", "th" },
        { 0x590f, "", "zh" },
        { 0x2603, "", nullptr },
        { 0x590f, "\xe5\xa4\x8f\xe3\x81\xae", "ja" }, // with a hiragana
        { 0x590f, "\xe5\xa4\x8f\xea\xb0\x80", "ko" }, // with a hangul syllable
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int)c.c);
        const auto* language = talvex::ui::fonts::scriptLanguage (c.c, juce::CharPointer_UTF8 (c.context));
        EXPECT_EQ (juce::String (language == nullptr ? "" : language),
                   juce::String (c.language == nullptr ? "" : c.language));
    }
}

// Runs in the ctest entry that hides the machine's fonts: nothing stands in, the boxes stay.
TEST (UiFontWithoutSystemFonts, KeepsTheBoxesOfCharactersTheEmbeddedFaceLacks)
{
    if (juce::SystemStats::getEnvironmentVariable ("TALVEX_EXPECT_NO_SYSTEM_FONTS", {}).isEmpty())
        GTEST_SKIP() << "needs the environment of the UiFontWithoutSystemFonts ctest entry";

    for (const int style : { 1, 3 })
        EXPECT_EQ (differingPixels (render (uiFont (20.0f, style), japanese),
                                    render (embeddedOnly (20.0f, style), japanese)),
                   0);
}
