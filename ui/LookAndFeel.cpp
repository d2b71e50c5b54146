/*
 * Draws the editor's stock widgets, supplies its fonts and places its two logos. Widget text gets
 * its font from uiFont, which limits the height, so drawing code can derive sizes from component
 * bounds without checking them. The constructor fills in the colour IDs that JUCE's own drawing
 * looks up, while most overrides here read the Palette directly. Outlines share insetFrame, and
 * both logos go through logoArea, so equal origin and size make them line up.
 */
#include "ui/LookAndFeel.h"

#include "TalvexBinaryData.h"
#include "ui/Compat.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace talvex::ui
{
juce::Font uiFont (float height, int style, float extraKerning)
{
    // Callers derive heights from bounds: a text button 0 pixels high asks for 0 and gets 0.1
    // here.
    const auto limitedHeight = juce::jlimit (0.1f, 10000.0f, height);
    auto options = compat::FontOptions (fonts::interfaceTypeface (style));

    // Only when the compiled-in data cannot be read: the same family from the system.
    if (options.getTypeface() == nullptr)
        options = compat::FontOptions ("Open Sans", fonts::styleName (style), limitedHeight);

    // The embedded typeface was wrapped without a height, so it is set here for both routes.
    // Kerning is a proportion of the height: 0.1 at height 10 adds one pixel after each character.
    return options.withHeight (limitedHeight).withKerningFactor (extraKerning).toFont();
}

//==============================================================================
TalvexLookAndFeel::TalvexLookAndFeel()
{
    // These IDs serve the JUCE drawing that is not overridden. The button, menu background and
    // tooltip overrides take Palette colours directly, so a new look for those needs a change in
    // the override too.
    setColour (juce::ResizableWindow::backgroundColourId, Palette::background);
    setColour (juce::PopupMenu::backgroundColourId, Palette::panel);
    setColour (juce::PopupMenu::textColourId, Palette::text);
    setColour (juce::PopupMenu::headerTextColourId, Palette::textSecondary);
    // The cast picks the 0 to 255 overload of withAlpha; the float overload expects 0 to 1. 56 is
    // about 22 % opaque.
    setColour (juce::PopupMenu::highlightedBackgroundColourId,
               Palette::accentReverb.withAlpha ((juce::uint8)56));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xffffffff));
    setColour (juce::TextButton::buttonColourId, Palette::panel);
    setColour (juce::TextButton::buttonOnColourId, Palette::accentReverb);
    setColour (juce::TextButton::textColourOffId, Palette::text);
    setColour (juce::TextButton::textColourOnId, Palette::text);
    setColour (juce::Label::textColourId, Palette::text);
    setColour (juce::TextEditor::backgroundColourId, Palette::background);
    setColour (juce::TextEditor::textColourId, Palette::text);
    setColour (juce::TextEditor::outlineColourId, Palette::outline);
    setColour (juce::TextEditor::focusedOutlineColourId, Palette::accentReverb);
    setColour (juce::TextEditor::highlightColourId, Palette::accentReverb.withAlpha ((juce::uint8)76));
    setColour (juce::CaretComponent::caretColourId, Palette::accentReverb);
    setColour (juce::AlertWindow::backgroundColourId, Palette::panel);
    setColour (juce::AlertWindow::textColourId, Palette::text);
    setColour (juce::AlertWindow::outlineColourId, Palette::outline);
    setColour (juce::TooltipWindow::backgroundColourId, Palette::panel);
    setColour (juce::TooltipWindow::textColourId, Palette::text);
    setColour (juce::TooltipWindow::outlineColourId, Palette::outline);
}

juce::Font TalvexLookAndFeel::getAlertWindowTitleFont()
{
    return uiFont (17.0f, 3);
}
juce::Font TalvexLookAndFeel::getAlertWindowMessageFont()
{
    return uiFont (14.0f, 1);
}
juce::Font TalvexLookAndFeel::getAlertWindowFont()
{
    return uiFont (14.0f, 1);
}

namespace
{
    // The outline rectangle of a w x h component: half a pixel in, so 1-pixel lines stay sharp.
    juce::Rectangle<float> insetFrame (int width, int height)
    {
        // A 100 x 24 component gives 0.5, 0.5, 99, 23: a 1-pixel stroke centred on those edges
        // fills the outermost pixels exactly. The lower limit of 0 keeps an empty component from
        // producing a negative size.
        return { 0.5f, 0.5f, (float)juce::jmax (width - 1, 0), (float)juce::jmax (height - 1, 0) };
    }
} // namespace

// The colour JUCE passes in is ignored; the face is always derived from the panel colour.
void TalvexLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool highlighted, bool down)
{
    const auto r = insetFrame (button.getWidth(), button.getHeight());
    // Pressed is tested first because a pressed button is normally highlighted as well, and the
    // stronger step must win.
    const auto brighten = down ? 0.2f : (highlighted ? 0.1f : 0.0f);

    g.setColour (Palette::panel.brighter (brighten));
    g.fillRoundedRectangle (r, 5.0f);

    g.setColour (highlighted ? Palette::outline.brighter (0.3f) : Palette::outline);
    g.drawRoundedRectangle (r, 5.0f, 1.0f);
}

juce::Font TalvexLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Half the button height up to 14: a 24-pixel button gets 12, and from 28 pixels on the text
    // stops growing.
    return uiFont (juce::jmin ((float)buttonHeight * 0.5f, 14.0f), 3);
}

void TalvexLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // Taken from getTextButtonFont so that the size is decided in one place.
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.setColour (Palette::text.withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.4f));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

void TalvexLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (Palette::panel);
    g.setColour (Palette::outline);
    g.drawRect (0, 0, width, height, 1);
}

void TalvexLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                    const juce::String& sectionName)
{
    // The height follows getPopupMenuFont, so headers keep pace with the items; only the weight
    // differs.
    g.setFont (uiFont (getPopupMenuFont().getHeight(), 4));
    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    // Text starts 12 pixels in and ends 4 before the right edge. The box covers the upper 80 % of
    // the row: in a 30-pixel row the text rests at 24, leaving 6 pixels above the first item.
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16,
                      (int)((float)area.getHeight() * 0.8f), juce::Justification::bottomLeft, 1);
}

juce::Font TalvexLookAndFeel::getPopupMenuFont()
{
    return uiFont (15.0f, 1);
}

void TalvexLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                          float sliderPos, float minSliderPos, float maxSliderPos,
                                          juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Only the bar style has its own look; other styles keep JUCE's drawing.
    if (style != juce::Slider::LinearBar)
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos,
                                                style, slider);
        return;
    }

    const auto r = insetFrame (width, height).translated ((float)x, (float)y);
    // Half the height as corner radius turns the ends into semicircles.
    const auto corner = r.getHeight() * 0.5f;

    g.setColour (Palette::fieldBackground);
    g.fillRoundedRectangle (r, corner);

    // sliderPos is in component coordinates, so x is subtracted to get a width, then limited to
    // the frame.
    const auto filled = juce::jlimit (0.0f, r.getWidth(), sliderPos - (float)x);
    {
        // The full pill is painted again through a clip, so the filled part keeps the pill's round
        // left end even at low values. The clip must end with this scope, or the outline and text
        // below would be cut off too.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (juce::roundToInt (r.getX()), juce::roundToInt (r.getY()),
                            juce::roundToInt (filled), juce::roundToInt (r.getHeight()));
        g.setColour (Palette::accentDelay.withAlpha ((juce::uint8)71));
        g.fillRoundedRectangle (r, corner);
    }

    g.setColour (slider.isMouseOverOrDragging() ? Palette::accentDelay.withAlpha ((juce::uint8)230)
                                                : juce::Colour (0xff8f8e98));
    g.drawRoundedRectangle (r, corner, 1.0f);

    g.setColour (Palette::text);
    g.setFont (uiFont (r.getHeight() * 0.62f, 3, 0.04f));
    // Asking the slider for the text keeps its own formatting and suffix.
    g.drawText (slider.getTextFromValue (slider.getValue()), r, juce::Justification::centred, true);
}

juce::Rectangle<int> TalvexLookAndFeel::getTooltipBounds (const juce::String& tipText,
                                                          juce::Point<int> screenPos,
                                                          juce::Rectangle<int> parentArea)
{
    // The font must match the one in drawTooltip, which keeps 8 pixels free on each side; 18
    // covers that plus 2 spare.
    const auto w = juce::roundToInt (compat::getStringWidth (uiFont (13.0f, 1), tipText)) + 18;
    const auto h = 24;

    // Open away from the nearer edges, so the tip never covers the pointer.
    const auto x =
        screenPos.x > parentArea.getX() + parentArea.getWidth() / 2 ? screenPos.x - w - 12 : screenPos.x + 24;
    // With a height of 24, 30 up leaves the tip's lower edge 6 pixels above the pointer, matching
    // the 6 pixels below it in the other case.
    const auto y =
        screenPos.y > parentArea.getY() + parentArea.getHeight() / 2 ? screenPos.y - 30 : screenPos.y + 6;

    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void TalvexLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour (Palette::panel);
    g.fillRoundedRectangle (0.0f, 0.0f, (float)width, (float)height, 4.0f);

    g.setColour (Palette::outline);
    g.drawRoundedRectangle (insetFrame (width, height), 4.0f, 1.0f);

    g.setColour (Palette::text);
    g.setFont (uiFont (13.0f, 1));
    g.drawText (text, juce::Rectangle<int> (8, 0, juce::jmax (width - 16, 0), height),
                juce::Justification::centred, true);
}

//==============================================================================
juce::Rectangle<float> logoArea (juce::Rectangle<float> r, juce::Point<float> origin, float size)
{
    // At size 20 the scale is 0.2, so the view box (0, -30, 1024, 160) drawn at origin (10, 10)
    // becomes (10, 4, 204.8, 32).
    const auto s = size / 100.0f;
    return { origin.x + r.getX() * s, origin.y + r.getY() * s, r.getWidth() * s, r.getHeight() * s };
}

juce::Image glitchLogoImage()
{
    // The static keeps a reference, so the image cache does not drop the image between paints.
    // Returned copies share the same pixels.
    static const juce::Image image = juce::ImageCache::getFromMemory (TalvexBinaryData::talvexglitch_png,
                                                                      TalvexBinaryData::talvexglitch_pngSize);
    return image;
}

void drawGlitchLogo (juce::Graphics& g, juce::Point<float> origin, float size)
{
    const auto image = glitchLogoImage();
    if (!image.isValid())
        return;

    // This is the wordmark's view box grown by 11.7 units on every side, so the artwork may reach
    // past the letters and still register with the vector logo.
    const auto d = logoArea ({ -11.7f, -41.7f, 1047.4f, 183.4f }, origin, size);

    juce::Graphics::ScopedSaveState state (g);
    // drawImage takes its opacity from the current colour, so an opaque one has to be set first.
    g.setColour (juce::Colours::white);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (image, d, juce::RectanglePlacement::stretchToFit);
}

std::unique_ptr<juce::Drawable> createLogoDrawable()
{
    // The placeholder colour is replaced in the text before parsing, as nothing here would supply
    // a current colour.
    const auto svg = juce::String::fromUTF8 (TalvexBinaryData::talvex_svg, TalvexBinaryData::talvex_svgSize)
                         .replace ("currentColor", "#ffffff");

    if (auto xml = juce::parseXML (svg))
        return juce::Drawable::createFromSVG (*xml);

    return nullptr;
}

void drawLogoDrawable (juce::Graphics& g, const juce::Drawable* drawable, juce::Point<float> origin,
                       float size, float opacity)
{
    if (drawable == nullptr)
        return;

    const auto d = logoArea ({ 0.0f, -30.0f, 1024.0f, 160.0f }, origin, size);
    // Maps whatever bounds the drawable reports onto the view box area, stretching each axis
    // separately.
    const auto transform = juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                               .getTransformToFit (drawable->getDrawableBounds(), d);
    drawable->draw (g, opacity, transform);
}
} // namespace talvex::ui
