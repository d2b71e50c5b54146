/*
 * Builds the plug-in's main view on a fixed 960 x 600 canvas: it paints the housing, places the
 * controls and ties them to the processor's parameters. What seldom changes is painted as still
 * layers, kept in a pixel cache that also serves as the orb's backdrop; the rate caption is drawn
 * live on top. A 33 ms timer carries data the other way, from the processor's level ring and meter
 * atomics to the orb, the meters and the caption. Path and caption coordinates are canvas
 * literals, so they must move together with the bounds set in resized.
 */
#include "ui/MainView.h"

#include "core/TalvexProcessor.h"
#include "ui/Compat.h"
#include "ui/ControlHelpers.h"
#include "ui/LookAndFeel.h"
#include "ui/Palette.h"

#include <cmath>

namespace talvex::ui
{
namespace
{
    // Opacity of the controls of a switched-off engine.
    constexpr float dimmedAlpha = 0.42f;

    juce::Colour colour (juce::uint32 argb)
    {
        return juce::Colour (argb);
    }

    // The offset applies to the path only, so one shape can be stroked several times, a pixel or
    // more apart, as shadow, highlight and line.
    void strokeTranslated (juce::Graphics& g, const juce::Path& path, float width, juce::Colour c, float dy)
    {
        g.setColour (c);
        g.strokePath (path, juce::PathStrokeType (width), juce::AffineTransform::translation (0.0f, dy));
    }
} // namespace

//==============================================================================
juce::String formatDelayTime (double ms)
{
    // Tested from the largest unit down: 1500 gives "1.50s", 250 gives "250ms" and 42.5 gives
    // "42.5ms".
    if (reachesBoundary (ms, 1000.0))
        return juce::String (ms / 1000.0, 2) + "s";
    if (reachesBoundary (ms, 100.0))
        return juce::String (juce::roundToInt (ms)) + "ms";
    return juce::String (ms, 1) + "ms";
}

// Left open on purpose: drawChassis strokes it as a line, and makeChassisOutline continues from
// its last point. It is symmetrical about x = 480 and dips from y 206 to 258 in the middle, where
// the orb sits.
juce::Path makeChassisTopEdge()
{
    juce::Path p;
    p.startNewSubPath (0.0f, 222.0f);
    p.quadraticTo (0.0f, 206.0f, 16.0f, 206.0f);
    p.lineTo (226.0f, 206.0f);
    p.cubicTo (292.0f, 206.0f, 296.0f, 258.0f, 362.0f, 258.0f);
    p.lineTo (598.0f, 258.0f);
    p.cubicTo (664.0f, 258.0f, 668.0f, 206.0f, 734.0f, 206.0f);
    p.lineTo (944.0f, 206.0f);
    p.quadraticTo (960.0f, 206.0f, 960.0f, 222.0f);
    return p;
}

juce::Path makeChassisOutline()
{
    // The path still ends at (960, 222), so the next line runs down the right side. Closing it
    // draws the left side, from (0, 546) back up to (0, 222).
    auto p = makeChassisTopEdge();
    p.lineTo (960.0f, 546.0f);
    p.quadraticTo (960.0f, 556.0f, 950.0f, 556.0f);
    p.lineTo (10.0f, 556.0f);
    p.quadraticTo (0.0f, 556.0f, 0.0f, 546.0f);
    p.closeSubPath();
    return p;
}

// Encloses everything above the chassis, so the orb is cut off along its edge. The curves repeat
// makeChassisTopEdge with each pair of control points swapped; a change to one path has to be made
// in the other, or the orb overlaps the housing or leaves a gap.
juce::Path makeOrbClipPath()
{
    // The top edge walked backwards, from right to left.
    juce::Path p;
    p.startNewSubPath (0.0f, 0.0f);
    p.lineTo (960.0f, 0.0f);
    p.lineTo (960.0f, 222.0f);
    p.quadraticTo (960.0f, 206.0f, 944.0f, 206.0f);
    p.lineTo (734.0f, 206.0f);
    p.cubicTo (668.0f, 206.0f, 664.0f, 258.0f, 598.0f, 258.0f);
    p.lineTo (362.0f, 258.0f);
    p.cubicTo (296.0f, 258.0f, 292.0f, 206.0f, 226.0f, 206.0f);
    p.lineTo (16.0f, 206.0f);
    p.quadraticTo (0.0f, 206.0f, 0.0f, 222.0f);
    p.closeSubPath();
    return p;
}

// A recess standing on the chassis's lower edge at y 556, symmetrical about x = 480. The blend
// slider, at x 380 to 580, fits inside its flat top of 374 to 586.
juce::Path makeBlendPocket()
{
    juce::Path p;
    p.startNewSubPath (310.0f, 556.0f);
    p.cubicTo (326.0f, 556.0f, 334.0f, 496.0f, 374.0f, 496.0f);
    p.lineTo (586.0f, 496.0f);
    p.cubicTo (626.0f, 496.0f, 634.0f, 556.0f, 650.0f, 556.0f);
    p.closeSubPath();
    return p;
}

void drawChassis (juce::Graphics& g)
{
    const auto outline = makeChassisOutline();
    const auto topEdge = makeChassisTopEdge();
    const auto pocket = makeBlendPocket();

    // The stops are fractions of the 350-pixel height: 0.35 falls at y 328.5 and 0.75 at y 468.5.
    auto body = verticalGradient (colour (0xfff1f1f4), 206.0f, colour (0xffb8b7c0), 556.0f);
    body.addColour (0.35, colour (0xffe0e0e5));
    body.addColour (0.75, colour (0xffcfcfd5));
    g.setGradientFill (body);
    g.fillPath (outline);

    {
        // The glows and wide strokes below reach past the chassis; the ellipses, for instance,
        // start at y 180, above the edge at 206. This clip keeps them off the dark area behind.
        juce::Graphics::ScopedSaveState chassisClip (g);
        g.reduceClipRegion (outline);

        juce::ColourGradient sides (colour (0x1a000000), 0.0f, 0.0f, colour (0x1a000000), 960.0f, 0.0f,
                                    false);
        // The 10 % black at both sides fades out over 12 % of the width, about 115 pixels, leaving
        // the middle untouched.
        sides.addColour (0.12, colour (0x00000000));
        sides.addColour (0.88, colour (0x00000000));
        g.setGradientFill (sides);
        g.fillRect (juce::Rectangle<float> (0.0f, 206.0f, 960.0f, 350.0f));

        // One soft glow under each engine's half, mirrored about x = 480. The gradient's radius
        // equals the ellipse's half width, so the glow ends without a visible rim at the sides.
        for (const float cx : { 150.0f, 810.0f })
        {
            g.setGradientFill (juce::ColourGradient (colour (0x59ffffff), cx, 330.0f, colour (0x00ffffff),
                                                     cx + 230.0f, 330.0f, true));
            g.fillEllipse (cx - 230.0f, 180.0f, 460.0f, 300.0f);
        }

        // Together these make a bevel: along the flat parts the light stroke covers 0.5 to 5.5
        // pixels below the edge and the dark one 5 to 13. The light one comes second so that it
        // wins where they meet.
        strokeTranslated (g, topEdge, 8.0f, colour (0x0f000000), 9.0f);
        strokeTranslated (g, topEdge, 5.0f, colour (0x8cffffff), 3.0f);

        g.setGradientFill (verticalGradient (colour (0xff8a8992), 496.0f, colour (0xffa3a2ab), 556.0f));
        g.fillPath (pocket);

        {
            // Clipping to the pocket keeps only the inner half of the stroke, which reads as a
            // shadow cast into the recess. The scope ends before the highlight, which lies one
            // pixel above the pocket and would otherwise be lost.
            juce::Graphics::ScopedSaveState pocketClip (g);
            g.reduceClipRegion (pocket);
            strokeTranslated (g, pocket, 6.0f, colour (0x38000000), 2.0f);
        }

        strokeTranslated (g, pocket, 1.0f, colour (0xa6ffffff), -1.0f);
    }

    // Drawn after the clip is released; inside it, the outer half of this line would be cut away.
    strokeTranslated (g, topEdge, 1.3f, colour (0xf2ffffff), 0.0f);
}

// Draws a bracket along one edge of the area, broken in the middle for the text. The ticks at its
// ends point into the area: down from a line at the top, up from one at the bottom.
void drawSectionLabel (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text,
                       bool lineAtTop)
{
    const auto font = uiFont (10.0f, 3, 0.14f);
    // Leaves 7 pixels clear on each side of the text: a 40-pixel word opens a gap of 54.
    const float gap = compat::getStringWidth (font, text) + 14.0f;
    const float cx = area.getCentreX();
    const float lineY = lineAtTop ? area.getY() : area.getBottom();
    const float tickY = lineAtTop ? lineY + 6.0f : lineY - 6.0f;

    juce::Path bracket;
    bracket.startNewSubPath (area.getX(), tickY);
    bracket.lineTo (area.getX(), lineY);
    bracket.lineTo (cx - gap / 2.0f, lineY);
    // Starting a second sub-path is what leaves the gap open.
    bracket.startNewSubPath (cx + gap / 2.0f, lineY);
    bracket.lineTo (area.getRight(), lineY);
    bracket.lineTo (area.getRight(), tickY);

    // The light copy one pixel lower goes first, so the dark line on top of it looks engraved.
    strokeTranslated (g, bracket, 1.0f, colour (0xb2ffffff), 1.0f);
    strokeTranslated (g, bracket, 1.0f, juce::Colour (Palette::textCaption), 0.0f);

    g.setColour (juce::Colour (Palette::textDim));
    g.setFont (font);
    // The box is centred on the line, so the text reaches up to 7 pixels outside the given area.
    g.drawText (text, juce::Rectangle<float> (cx - gap / 2.0f, lineY - 7.0f, gap, 14.0f),
                juce::Justification::centred, true);
}

// Punches a round patch of holes out of a 7 x 7 grid whose odd rows are shifted by half a step.
void drawGrille (juce::Graphics& g, juce::Point<float> centre)
{
    constexpr float pitch = 8.5f;
    for (int i = -3; i <= 3; ++i)
    {
        // 0.87 is close to half the square root of 3, which puts neighbouring holes at nearly
        // equal distances in all directions.
        const float rowY = centre.y + (float)i * pitch * 0.87f;
        for (int j = -3; j <= 3; ++j)
        {
            // The bit test also holds for negative rows: -3 & 1 is 1.
            const float px = centre.x + (float)j * pitch + ((i & 1) != 0 ? pitch * 0.5f : 0.0f);
            // Trims the grid to a circle. In the middle row the holes at 17 pixels stay and those
            // at 25.5 go, leaving five; the top and bottom rows keep two each.
            if (juce::Point<float> (px, rowY).getDistanceFrom (centre) > 23.0f)
                continue;

            g.setColour (colour (0xccffffff));
            g.fillEllipse (px - 1.5f, rowY + 0.8f - 1.5f, 3.0f, 3.0f);
            g.setColour (colour (0xff8e8d97));
            g.fillEllipse (px - 1.5f, rowY - 1.5f, 3.0f, 3.0f);
        }
    }
}

//==============================================================================
void MainView::paint (juce::Graphics& g)
{
    showStillLayers (g);
    // The caption follows the host's tempo, so it stays out of the cached layers; inside them it
    // would show an old tempo until the next render.
    drawRateCaption (g);
}

// Serves both paint and the orb's backdrop, so the two show the same pixels.
void MainView::showStillLayers (juce::Graphics& g)
{
    if (paintShortcuts)
    {
        const auto pixelScale = PixelCache::pixelScaleOf (g);
        // The cache is good for one pixel scale only, so a move to a display with another scale
        // renders it again.
        if (!stillLayers.holds (pixelScale))
        {
            stillLayers.render (getWidth(), getHeight(), pixelScale, true,
                                [this] (juce::Graphics& cg) { paintStillLayers (cg); });
            ++stillLayerRenders;
        }

        // Asked again because the render may not have left a usable cache; in that case the layers
        // are painted directly below.
        if (stillLayers.holds (pixelScale))
        {
            stillLayers.show (g);
            return;
        }
    }

    paintStillLayers (g);
}

// Switches the cache and the orb's skipping of hidden pixels together. When off, each paint goes
// straight to paintStillLayers.
void MainView::setUsesPaintShortcuts (bool shouldUse)
{
    paintShortcuts = shouldUse;
    stillLayers.reset();
    orb.setSkipsHiddenPixels (shouldUse);

    // The orb's cache starts from what lies beneath it, taken from the same cache (no child
    // behind the orb reaches into it).
    if (shouldUse)
        orb.setBackdrop (
            [this] (juce::Graphics& g)
            {
                // The orb paints in its own coordinates. With the orb at (300, 54), shifting by
                // (-300, -54) brings the matching part of this view under it. The position is read
                // on each call, so a later move is followed.
                juce::Graphics::ScopedSaveState state (g);
                g.addTransform (juce::AffineTransform::translation ((float)-orb.getX(), (float)-orb.getY()));
                showStillLayers (g);
            });
    else
        orb.setBackdrop (nullptr);

    repaint();
}

// What is drawn here may depend only on things that stay put between resets of stillLayers, such
// as the children's bounds. Anything that changes while the editor is open would stay frozen in
// the cache.
void MainView::paintStillLayers (juce::Graphics& g) const
{
    g.fillAll (juce::Colour (Palette::background));

    // A faint radial glow, 480 pixels in radius, that reaches the background colour at the side
    // edges. The strip runs from below the top bar at 54 to the lowest point of the chassis edge
    // at 258.
    g.setGradientFill (juce::ColourGradient (colour (0xff0c0b11), 480.0f, 140.0f,
                                             juce::Colour (Palette::background), 960.0f, 140.0f, true));
    g.fillRect (juce::Rectangle<float> (0.0f, 54.0f, 960.0f, 204.0f));

    drawChassis (g);
    drawScreen (g);
    drawCaptions (g);
}

void MainView::drawScreen (juce::Graphics& g) const
{
    const auto r = screenArea.toFloat();
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

    // The shadow reaches 4 pixels above the screen and 9 below, so it seems to fall downwards. The
    // bezel and the glass then cover its middle.
    g.setColour (colour (0x26000000));
    g.fillRoundedRectangle (x - 6.5f, y - 4.0f, w + 13.0f, h + 13.0f, 11.0f);

    g.setGradientFill (verticalGradient (colour (0xff94939d), y - 5.0f, colour (0xfffbfbfd), y + h + 5.0f));
    g.fillRoundedRectangle (x - 5.0f, y - 5.0f, w + 10.0f, h + 10.0f, 10.0f);

    g.setGradientFill (verticalGradient (colour (0xff1a1920), y, colour (0xff08070b), y + h));
    g.fillRoundedRectangle (r, 6.0f);

    g.setColour (colour (0xff000000));
    g.drawRoundedRectangle (r, 6.0f, 1.0f);

    g.setColour (colour (0x14ffffff));
    // Dividers placed from the children's bounds, at x 408 and 573 in the current layout. This is
    // why resized has to discard the cached layers.
    for (const int sx : { routingPicker.getRight() + 4, grMeter.getX() - 5 })
        g.fillRect (juce::Rectangle<float> ((float)sx, y + 10.0f, 1.0f, h - 20.0f));
}

void MainView::drawCaptions (juce::Graphics& g) const
{
    // The brackets are fitted to the controls by hand: this one runs from 22 to 322 over the row
    // of small knobs, which spans 24 to 322. Moving a row means moving its bracket.
    drawSectionLabel (g, { 22.0f, 448.0f, 300.0f, 10.0f }, "ALGO CONTROL", true);
    drawSectionLabel (g, { 788.0f, 386.0f, 136.0f, 30.0f }, "DELAY RATE", true);
    drawSectionLabel (g, { 726.0f, 470.0f, 212.0f, 34.0f }, "DELAY FILTER", false);
    drawSectionLabel (g, { 418.0f, 450.0f, 124.0f, 18.0f }, "MIX", false);

    g.setColour (juce::Colour (Palette::textDim));
    g.setFont (uiFont (10.0f, 3, 0.12f));
    // The words flank the mix knob: DRY ends at its left edge, 436, and WET begins at its right
    // edge, 524.
    g.drawText ("DRY", juce::Rectangle<float> (402.0f, 434.0f, 34.0f, 12.0f),
                juce::Justification::centredRight, true);
    g.drawText ("WET", juce::Rectangle<float> (524.0f, 434.0f, 34.0f, 12.0f),
                juce::Justification::centredLeft, true);

    // Only the height follows the slider; the horizontal positions are literals next to its ends
    // at 380 and 580.
    const auto b = (float)blendSlider.getBottom();
    g.setColour (colour (0xff3e3d46));
    g.setFont (uiFont (9.5f, 3, 0.16f));
    g.drawText ("REVERB", juce::Rectangle<float> (316.0f, b - 20.0f, 64.0f, 12.0f),
                juce::Justification::centredRight, true);
    g.drawText ("DELAY", juce::Rectangle<float> (582.0f, b - 20.0f, 60.0f, 12.0f),
                juce::Justification::centredLeft, true);

    drawGrille (g, { 372.0f, 404.0f });
    drawGrille (g, { 588.0f, 404.0f });
}

void MainView::drawRateCaption (juce::Graphics& g) const
{
    const auto caption = getRateCaption();
    if (caption.isNotEmpty())
    {
        g.setColour (juce::Colour (Palette::textCaption));
        g.setFont (uiFont (9.5f, 3, 0.1f));
        g.drawText (caption, rateCaptionArea().toFloat(), juce::Justification::centred, true);
    }
}

// Modes are the parameter's values: 0 free time, 1 host tempo, 2 manual. Manual has no caption
// because the BPM field occupies that place.
juce::String MainView::getRateCaption() const
{
    if (rateMode == 1)
        return "HOST " + juce::String (captionBpm()) + " BPM";
    if (rateMode == 0)
        return "FREE TIME";
    return {};
}

// timerCallback compares this rounded value, so a drift from 120.2 to 120.4 stays 120 and causes
// no repaint.
juce::int64 MainView::captionBpm() const
{
    // Any finite tempo a host sends is shown; roundToInt would wrap above 2^31 (a host's 3e9 read
    // as a negative tempo). 1e15 is far beyond any tempo and still exact in a double.
    return (juce::int64)std::llround (juce::jmin (processor.hostBpm.load(), 1.0e15));
}

// Widening the 80-pixel field by 20 on each side gives x 796 to 916, the same width as the rate
// choice above.
juce::Rectangle<int> MainView::rateCaptionArea() const
{
    // Where the BPM field stands in manual tempo.
    return bpmSlider.getBounds().expanded (20, 0);
}
} // namespace talvex::ui

//==============================================================================
namespace talvex::ui
{
MainView::MainView (TalvexProcessor& p)
    : processor (p)
    , topBar (p)
    , reverbSection (p.apvts, EngineSection::Kind::reverb, *this)
    , delaySection (p.apvts, EngineSection::Kind::delay, *this)
    , reverbTimeKnob (p.apvts, "rev_time", "Reverb Time", Knob::large, false)
    , depthKnob (p.apvts, "rev_depth", "Depth", Knob::medium, false)
    , preDelayKnob (p.apvts, "rev_predelay", "Pre", Knob::small, false)
    , preDelayNoteKnob (p.apvts, "rev_predelay_div", "Pre", Knob::small, false)
    , lowColorKnob (p.apvts, "rev_lowcolor", "Low", Knob::small, true)
    , highColorKnob (p.apvts, "rev_highcolor", "High", Knob::small, true)
    , sizeKnob (p.apvts, "rev_size", "Size", Knob::small, false)
    , diffusionKnob (p.apvts, "rev_diffusion", "Diff", Knob::small, false)
    , modulationKnob (p.apvts, "rev_mod", "Mod", Knob::small, false)
    , freezeButton ("Freeze", RoundButton::Kind::snowflake, Palette::accentReverb)
    , preDelaySyncButton ("Sync pre-delay to tempo", RoundButton::Kind::note, Palette::accentReverb)
    , freezeAttachment (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
          p.apvts, "rev_freeze", freezeButton))
    , preDelaySyncAttachment (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
          p.apvts, "rev_predelay_sync", preDelaySyncButton))
    , preDelaySyncWatcher (
          parameter ("rev_predelay_sync"), [this] (float v) { showPreDelayNote (v > 0.5f); }, nullptr)
    , routingPicker (parameter ("routing"))
    , duckAmountKnob (p.apvts, "duck_amount", "Duck", Knob::mini, false)
    , duckShapeKnob (p.apvts, "duck_shape", "Shape", Knob::mini, false)
    , widthKnob (p.apvts, "width", "Width", Knob::mini, false)
    , mixKnob (p.apvts, "mix", {}, Knob::medium, false)
    , blendSlider (parameter ("blend"))
    , delayTimeKnob (p.apvts, "dly_time", {}, Knob::large, false)
    , delayNoteKnob (p.apvts, "dly_div", {}, Knob::large, false)
    , feedbackKnob (p.apvts, "dly_feedback", "Feedback", Knob::medium, false)
    , tapButton ("TAP", RoundButton::Kind::text, Palette::accentDelay)
    , pongAttachment (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
          p.apvts, "dly_pingpong", pongToggle))
    , rateChoice (parameter ("dly_sync"), juce::StringArray{ "BPM", "SYNC", "MS" },
                  std::vector<int>{ 2, 1, 0 })
    , filterRange (parameter ("dly_lowcut"), parameter ("dly_highcut"))
    , bottomStrip (p.apvts)
{
    if (auto* bpm = p.apvts.getParameter ("dly_bpm"))
        bpmAttachment = std::make_unique<juce::SliderParameterAttachment> (*bpm, bpmSlider, nullptr);

    // The attachments mirror a toggle state, so the buttons must switch it on a click.
    freezeButton.setClickingTogglesState (true);
    freezeButton.setTooltip ("Freeze: hold the reverb tail");
    preDelaySyncButton.setClickingTogglesState (true);
    preDelaySyncButton.setTooltip ("Sync pre-delay to tempo");
    tapButton.setTooltip ("Tap tempo");
    tapButton.onClick = [this] { processor.tapTempo(); };
    rateChoice.setTooltip ("Delay rate: BPM (manual tempo), SYNC (host tempo), MS (free time)");

    // The look-and-feel draws this style itself, value text included, which is why no text box is
    // wanted.
    bpmSlider.setSliderStyle (juce::Slider::LinearBar);
    bpmSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // Without a text box JUCE outlines a bar slider itself, a square frame over the pill.
    bpmSlider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    // A drag moves the tempo from where it was instead of jumping to the click.
    bpmSlider.setMouseDragSensitivity (600);
    bpmSlider.setSliderSnapsToMousePosition (false);
    bpmSlider.setDoubleClickReturnValue (true, 120.0);
    bpmSlider.setTooltip ("Delay tempo (drag)");

    delayTimeKnob.setValueToText ([] (double ms) { return formatDelayTime (ms); });
    // Moves the value up by 14 % of the cap radius, making room for the ping-pong toggle that lies
    // over the lower half of these dials.
    delayTimeKnob.setValueTextOffset (-0.14f);
    delayNoteKnob.setValueTextOffset (-0.14f);
    reverbTimeKnob.dial.setTooltip ("Reverb time");
    delayTimeKnob.dial.setTooltip ("Delay time");
    delayNoteKnob.dial.setTooltip ("Delay note");

    // Back to front.
    for (juce::Component* child : std::initializer_list<juce::Component*>{
             &topBar,         &orb,           &reverbSection,      &delaySection,
             &reverbTimeKnob, &depthKnob,     &preDelayKnob,       &preDelayNoteKnob,
             &lowColorKnob,   &highColorKnob, &sizeKnob,           &diffusionKnob,
             &modulationKnob, &freezeButton,  &preDelaySyncButton, &routingPicker,
             &duckAmountKnob, &duckShapeKnob, &widthKnob,          &grMeter,
             &mixKnob,        &blendSlider,   &delayTimeKnob,      &delayNoteKnob,
             &feedbackKnob,   &tapButton,     &pongToggle,         &rateChoice,
             &bpmSlider,      &filterRange,   &bottomStrip })
        addAndMakeVisible (child);

    // Both knobs of a swapped pair are listed, so the one that is hidden has the right opacity
    // when it appears. The sections that hold the power switches are left out and stay bright.
    reverbGroup = { &reverbTimeKnob, &depthKnob,     &preDelayKnob,      &preDelayNoteKnob,
                    &lowColorKnob,   &highColorKnob, &sizeKnob,          &diffusionKnob,
                    &modulationKnob, &freezeButton,  &preDelaySyncButton };
    delayGroup = { &delayTimeKnob, &delayNoteKnob, &feedbackKnob, &tapButton,
                   &pongToggle,    &rateChoice,    &bpmSlider,    &filterRange };

    reverbSection.onPowerChanged = [this] (bool on) { setGroupActive (reverbGroup, on); };
    delaySection.onPowerChanged = [this] (bool on) { setGroupActive (delayGroup, on); };

    // The starting state is read from the parameters here; the callbacks above handle later
    // changes.
    setGroupActive (reverbGroup, p.apvts.getRawParameterValue ("reverb_on")->load() > 0.5f);
    setGroupActive (delayGroup, p.apvts.getRawParameterValue ("delay_on")->load() > 0.5f);

    rateChoice.onChange = [this] (int mode) { setDelayRateMode (mode); };
    // Has to come after the loop above, since addAndMakeVisible shows every child and would bring
    // back the knob this call hides. The same goes for the pre-delay pair below.
    setDelayRateMode (rateChoice.getCurrent());

    preDelaySyncWatcher.sendInitialUpdate();

    setUsesPaintShortcuts (true);

    // Triggers resized, which needs the children and their paths in place.
    setSize (960, 600);
    // About 30 ticks a second.
    startTimer (33);
}

MainView::~MainView()
{
    // No tick may reach a member that is already gone.
    stopTimer();
}

// Called from the member initialisers, so processor has to be initialised before the members that
// use it. Returning a reference suits controls that take their parameter that way.
juce::RangedAudioParameter& MainView::parameter (const char* id) const
{
    auto* found = processor.apvts.getParameter (id);
    jassert (found != nullptr); // every ID bound here is in the parameter layout
    return *found;
}

// Every position is a literal of the 960 x 600 canvas; giving the view another size does not
// rearrange or scale anything here.
void MainView::resized()
{
    stillLayers.reset(); // they show the children's places
    topBar.setBounds (0, 0, 960, 54);
    bottomStrip.setBounds (0, 556, 960, 44);
    orb.setBounds (300, 54, 360, 206);
    auto orbClip = makeOrbClipPath();
    // The clip is built in canvas coordinates but used in the orb's own, so this offset must match
    // the orb's top-left corner set above.
    orbClip.applyTransform (juce::AffineTransform::translation (-300.0f, -54.0f));
    orb.setClipPath (std::move (orbClip));
    reverbSection.setBounds (45, 66, 240, 128);
    delaySection.setBounds (675, 66, 240, 128);

    reverbTimeKnob.setBounds (28, 222, 152, 171);
    freezeButton.setBounds (200, 266, 30, 30);
    depthKnob.setBounds (214, 318, 96, 115);
    preDelayKnob.setBounds (24, 458, 48, 58);
    lowColorKnob.setBounds (74, 458, 48, 58);
    highColorKnob.setBounds (124, 458, 48, 58);
    sizeKnob.setBounds (174, 458, 48, 58);
    diffusionKnob.setBounds (224, 458, 48, 58);
    modulationKnob.setBounds (274, 458, 48, 58);
    // The two knobs share one place; showPreDelayNote shows one at a time.
    preDelayNoteKnob.setBounds (preDelayKnob.getBounds());
    // Sits on the knob's upper right corner, at (66, 452) in this layout. It can be clicked there
    // because it is added after the knobs and so lies in front of them.
    preDelaySyncButton.setBounds (preDelayKnob.getRight() - 6, 452, 18, 18);

    // Not a component but the frame drawScreen paints. The routing picker, the three mini knobs
    // and the gain reduction meter have to stay inside x 346 to 614 and y 272 to 354.
    screenArea = { 346, 272, 268, 82 };
    routingPicker.setBounds (352, 278, 52, 70);
    duckAmountKnob.setBounds (412, 282, 52, 46);
    duckShapeKnob.setBounds (464, 282, 52, 46);
    widthKnob.setBounds (516, 282, 52, 46);
    grMeter.setBounds (578, 278, 32, 70);
    mixKnob.setBounds (436, 362, 88, 88);
    blendSlider.setBounds (380, 508, 200, 40);

    tapButton.setBounds (730, 266, 30, 30);
    feedbackKnob.setBounds (650, 318, 96, 115);
    delayTimeKnob.setBounds (780, 222, 152, 152);
    // Same place again; setDelayRateMode decides which of the two is visible.
    delayNoteKnob.setBounds (delayTimeKnob.getBounds());
    pongToggle.setBounds (816, 318, 80, 16);
    rateChoice.setBounds (796, 396, 120, 26);
    bpmSlider.setBounds (816, 428, 80, 16);
    filterRange.setBounds (724, 442, 216, 46);
}

// The note knob serves both tempo-based modes, and the BPM field appears only for the manual one.
void MainView::setDelayRateMode (int mode)
{
    rateMode = mode;
    delayTimeKnob.setVisible (mode == 0);
    delayNoteKnob.setVisible (mode != 0);
    bpmSlider.setVisible (mode == 2);
    // The rate label above and the caption below the choice.
    captionTempo = captionBpm();
    // Covers x 766 to 946 and y 356 to 462, which takes in the caption at y 428 to 444. The tempo
    // was stored just before, so the next tick does not repaint the same number.
    repaint (rateChoice.getBounds().expanded (30, 40));
}

// Changes the opacity only: dimmed controls still take the mouse, so a switched-off engine can be
// set up in advance.
void MainView::setGroupActive (const std::vector<juce::Component*>& group, bool active)
{
    for (auto* member : group)
        member->setAlpha (active ? 1.0f : dimmedAlpha);
}

// Keeps exactly one of the two stacked knobs visible.
void MainView::showPreDelayNote (bool synced)
{
    preDelayKnob.setVisible (!synced);
    preDelayNoteKnob.setVisible (synced);
}

void MainView::timerCallback()
{
    // The timer is the ring's only consumer.
    bool got = false;
    float peak = 0.0f;
    // Empties the ring on each tick and keeps the largest magnitude, so short peaks between two
    // ticks still show.
    for (float v = 0.0f; processor.levelFifo.pop (v);)
    {
        // Set even for a value that is not finite: data did arrive, so the level drops to the
        // finite peak, or 0, rather than decaying.
        got = true;
        if (std::isfinite (v))
            peak = juce::jmax (peak, std::abs (v));
    }

    // Without new data the orb fades by a fifth per tick: 1.0, 0.8, 0.64 and about 0.11 after ten
    // ticks, a third of a second.
    if (!got)
        peak = orbLevel * 0.8f;
    orbLevel = peak;

    // The level goes in first so that this tick's step already uses it.
    orb.setLevel (peak);
    orb.advance();

    // Relaxed loads are enough: each meter value stands alone and no other data is read on the
    // strength of it.
    const auto& meters = processor.meters;
    bottomStrip.inputMeter.setLevels (meters.inputLeft.load (std::memory_order_relaxed),
                                      meters.inputRight.load (std::memory_order_relaxed));
    bottomStrip.outputMeter.setLevels (meters.outputLeft.load (std::memory_order_relaxed),
                                       meters.outputRight.load (std::memory_order_relaxed));
    grMeter.setGainReduction (meters.gainReductionDb.load (std::memory_order_relaxed));

    topBar.refresh();

    // Nothing else repaints the caption when only the host's tempo moves.
    if (rateMode == 1)
    {
        const auto tempo = captionBpm();
        if (tempo != captionTempo)
        {
            captionTempo = tempo;
            // Limits the repaint to the caption, so the rest of the view is left alone when the
            // tempo moves.
            repaint (rateCaptionArea());
        }
    }
}
} // namespace talvex::ui
