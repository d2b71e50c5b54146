#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace talvex::ui
{
/** The interface's font: the embedded typeface of a style (0 Light, 1 and 2 Regular, 3 Semibold,
    4 Bold, anything else Regular) at a height limited to 0.1 ... 10000, with an optional extra
    kerning factor. Characters the embedded face lacks (a preset name in Japanese) are drawn
    with an installed face that has them. Every text of the interface is drawn in one of these. */
juce::Font uiFont (float height, int style, float extraKerning = 0.0f);

/** The look of JUCE's stock widgets as the editor uses them: popup menus, tooltips, text buttons,
    text editors, alert windows and the bar-style slider. Set on the editor only, never as the
    process-wide default, because plug-in instances share that default. */
class TalvexLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TalvexLookAndFeel();

    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    /** JUCE's header drawing, but in the embedded bold face rather than a system lookup. */
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                           juce::Slider&) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
};

//==============================================================================
// The two logos are placed in the units of the wordmark's view box (0, -30, 1024, 160): at size
// 100 one unit is one pixel and the letters, 100 units tall, hang from the origin's y.

/** r (in logo units) in component coordinates for a logo drawn at origin with the given size. */
juce::Rectangle<float> logoArea (juce::Rectangle<float> r, juce::Point<float> origin, float size);

/** The raster glitch logo, decoded once per process; a null image when it does not decode. */
juce::Image glitchLogoImage();

/** Draws the glitch logo at origin and size; nothing when the image is null. */
void drawGlitchLogo (juce::Graphics&, juce::Point<float> origin, float size);

/** The vector wordmark in white; null when it does not parse. */
std::unique_ptr<juce::Drawable> createLogoDrawable();

/** Draws a drawable from createLogoDrawable at origin and size; nothing for a null drawable. */
void drawLogoDrawable (juce::Graphics&, const juce::Drawable*, juce::Point<float> origin, float size,
                       float opacity);
} // namespace talvex::ui
