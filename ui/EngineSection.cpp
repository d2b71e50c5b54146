/*
 * Shows an engine's power title, emblem and mode line, and opens the grid in which a mode is
 * chosen. infoFor supplies what differs between the two engines, and EngineSection hands it to its
 * child components. Clicks reach the parameters through attachments, whose callbacks store the new
 * value and repaint, so host changes and clicks take the same way back. The mode grid lives in the
 * overlay parent, not in the selector, and closes in two steps: hidden at once, deleted later by
 * the message loop.
 */
#include "ui/EngineSection.h"

#include "ui/Compat.h"
#include "ui/LookAndFeel.h"
#include "ui/Palette.h"

namespace talvex::ui
{
namespace
{
    constexpr int stripHeight = 24;
    constexpr int titleWidth = 140;

    // What sets one engine apart from the other. numModes must be the length of the modes table,
    // since the selector limits its index by it.
    struct KindInfo
    {
        const char* title;
        juce::Colour accent;
        const char* modeParameterID;
        const ModeInfo* modes;
        int numModes;
        const char* browserTitle;
        const char* powerParameterID;
    };

    // Each member of EngineSection that needs a value calls this again while it is initialised.
    // Every kind but reverb gets the delay's entry.
    KindInfo infoFor (EngineSection::Kind kind)
    {
        if (kind == EngineSection::Kind::reverb)
            return { "Reverb",       Palette::accentReverb, "rev_mode", reverbModes,
                     numReverbModes, "Reverb modes",        "reverb_on" };

        return { "Delay",       Palette::accentDelay, "dly_mode", delayModes,
                 numDelayModes, "Delay modes",        "delay_on" };
    }

    juce::RangedAudioParameter& parameterFor (juce::AudioProcessorValueTreeState& state, const char* id)
    {
        auto* parameter = state.getParameter (id);
        // The parameter layout always holds the engines' mode and power parameters.
        jassert (parameter != nullptr);
        return *parameter;
    }

    float textWidth (const juce::Font& font, const juce::String& text)
    {
        return compat::getStringWidth (font, text);
    }
} // namespace

//==============================================================================
PowerTitle::PowerTitle (const juce::String& title, juce::Colour titleAccent)
    : juce::ToggleButton (title)
    , accent (titleAccent)
{
    // The button flips its own state on a click; the ButtonAttachment in EngineSection then passes
    // that state on to the power parameter.
    setClickingTogglesState (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip (title + " on/off");
}

void PowerTitle::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    const bool on = getToggleState();

    const auto font = uiFont (0.62f * h, 3, 0.1f);
    const auto caption = getButtonText().toUpperCase();
    const float tw = textWidth (font, caption);

    // Glyph, gap and caption are centred as one group. With w = 140, h = 24 and a caption 60 wide,
    // s is 13.44 and gap 7.2, so the group is 80.64 wide and x0 is 29.68.
    const float s = 0.56f * h;
    const float gap = 0.3f * h;
    const float x0 = w / 2.0f - (gap + s + tw) / 2.0f;

    auto colour = accent;
    // Hovering changes the colour only while the engine is off; a lit title keeps its accent.
    if (!on)
        colour = shouldDrawButtonAsHighlighted ? Palette::textMuted.brighter (0.5f) : Palette::textMuted;

    const float gx = x0 + s / 2.0f;
    const float gy = h / 2.0f;
    const float rho = 0.42f * s;
    juce::Path glyph;
    // JUCE measures these angles clockwise from the top, so the arc from 45 to 315 degrees leaves
    // a quarter open at the top, where the stem goes.
    glyph.addCentredArc (gx, gy + 0.08f * rho, rho, rho, 0.0f, juce::MathConstants<float>::pi / 4.0f,
                         7.0f * juce::MathConstants<float>::pi / 4.0f, true);
    glyph.startNewSubPath (gx, gy - 1.2f * rho);
    glyph.lineTo (gx, gy - 0.15f * rho);

    // The glow is the same path in a wider, fainter stroke, and has to come first so that the
    // sharp line lies on top.
    if (on)
    {
        g.setColour (accent.withAlpha ((juce::uint8)76));
        g.strokePath (
            glyph, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    g.setColour (colour);
    g.strokePath (glyph,
                  juce::PathStrokeType (1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // The 4 extra pixels keep a rounding difference from shortening the caption to an ellipsis.
    const juce::Rectangle<float> textBox (x0 + s + gap, 0.0f, tw + 4.0f, h);
    g.setFont (font);
    if (on)
    {
        g.setColour (accent.withAlpha ((juce::uint8)64));
        g.drawText (caption, textBox.translated (-0.5f, 0.5f).withWidth (textBox.getWidth() + 1.0f),
                    juce::Justification::centredLeft, true);
    }
    g.setColour (colour);
    g.drawText (caption, textBox, juce::Justification::centredLeft, true);
}

//==============================================================================
ModeSelector::ModeSelector (juce::RangedAudioParameter& modeParameter, const ModeInfo* modeTable,
                            int modeCount, juce::String browserTitle, juce::Colour selectorAccent,
                            juce::Component& overlay)
    : modes (modeTable)
    , numModes (modeCount)
    , title (std::move (browserTitle))
    , accent (selectorAccent)
    , overlayParent (overlay)
    , attachment (modeParameter,
                  [this] (float value)
                  {
                      // paint and the tooltip index the table without a check of their own, so the
                      // value is limited here: with 5 modes a value of 7 gives index 4. The inner
                      // jmax keeps the upper limit at 0 for an empty table.
                      currentIndex = juce::jlimit (0, juce::jmax (numModes - 1, 0), juce::roundToInt (value));
                      if (numModes > 0)
                          setTooltip (modes[currentIndex].description);
                      repaint();
                  })
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Runs the callback once with the parameter's present value; otherwise index 0 and no tooltip
    // would stand until the first change.
    attachment.sendInitialUpdate();
}

ModeSelector::~ModeSelector()
{
    // The window holds a plain pointer to unusedKeys, so it must be taken back before that member
    // is destroyed.
    stopHearingUnusedKeys();
    if (grid != nullptr)
        overlayParent.removeChildComponent (grid.get());
}

bool ModeSelector::UnusedKeys::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // The grid's own rule decides which keys close it.
    auto* open = selector.grid.get();
    // A grid that is already hidden but not yet deleted takes no more keys, and the key counts as
    // unused.
    return open != nullptr && open->isVisible() && open->keyPressed (key);
}

void ModeSelector::stopHearingUnusedKeys()
{
    // The SafePointer is null if the window was deleted first, and is cleared below, so calling
    // this twice does no harm.
    if (auto* source = unusedKeysSource.getComponent())
        source->removeKeyListener (&unusedKeys);
    unusedKeysSource = nullptr;
}

void ModeSelector::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void ModeSelector::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void ModeSelector::mouseDown (const juce::MouseEvent&)
{
    if (grid != nullptr)
        closeGrid();
    else
        openGrid();
}

void ModeSelector::openGrid()
{
    // A hidden grid that still waits for its deletion counts as open here, so there are never two.
    if (grid != nullptr)
        return;

    grid = std::make_unique<ModeGrid> (modes, numModes, currentIndex, title, accent);
    grid->onSelect = [this] (int index)
    {
        // Choosing the current mode sends nothing: the attachment skips unchanged values.
        attachment.setValueAsCompleteGesture ((float)index);
        // This lambda belongs to the grid and is still running, which is possible because
        // closeGrid only hides the grid for now.
        closeGrid();
    };
    grid->onClose = [this] { closeGrid(); };
    // The guard goes into the same parent as the grid, so it covers the components that the
    // closing grid uncovers.
    grid->onClosingPress = [this] (const juce::MouseEvent& press)
    { clickGuard.cover (overlayParent, press); };

    overlayParent.addAndMakeVisible (*grid);
    grid->setBounds (overlayParent.getLocalBounds());
    // The argument true also asks for the keyboard focus, for which the grid must already be in
    // its parent and visible.
    grid->toFront (true);

    // Keys travel from the focused component up to the window's top; those nobody took reach it.
    unusedKeysSource = overlayParent.getTopLevelComponent();
    // getTopLevelComponent returns the component itself when it has no parent, so the source is
    // not null here.
    unusedKeysSource->addKeyListener (&unusedKeys);
    repaint();
}

void ModeSelector::closeGrid()
{
    if (grid == nullptr)
        return;

    grid->setVisible (false);
    stopHearingUnusedKeys();

    // The grid may be inside its own mouse or key handler: delete it from the message loop.
    juce::MessageManager::callAsync (
        [safeThis = juce::Component::SafePointer<ModeSelector> (this)]
        {
            // The selector may be gone by the time this runs. Two closeGrid calls in a row also
            // post two messages, and the second then finds the grid already deleted.
            if (safeThis == nullptr || safeThis->grid == nullptr)
                return;

            safeThis->overlayParent.removeChildComponent (safeThis->grid.get());
            safeThis->grid.reset();
            // paint keeps the line lit for as long as the grid exists, so it needs drawing again
            // only now.
            safeThis->repaint();
        });
}

void ModeSelector::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    const bool active = isMouseOver() || grid != nullptr;

    const auto font = uiFont (0.6f * h, 2, 0.12f);
    const auto text = numModes > 0 ? juce::String (modes[currentIndex].name).toUpperCase() : juce::String();
    const float tw = textWidth (font, text);

    const float gw = 0.42f * h;
    const float gap = 0.4f * h;
    const float x0 = w / 2.0f - (gap + gw + tw) / 2.0f;

    g.setColour (active ? accent : juce::Colour (0xccb9b6c5));
    // Three bars 1.2 high, spaced by 0.17 of the height around the middle: at h = 24 their centres
    // lie at 7.92, 12 and 16.08.
    for (int k = -1; k <= 1; ++k)
        g.fillRect (juce::Rectangle<float> (x0, h / 2.0f + (float)k * 0.17f * h - 0.6f, gw, 1.2f));

    g.setColour (active ? juce::Colours::white : juce::Colour (0xffb9b6c5));
    g.setFont (font);
    g.drawText (text, juce::Rectangle<float> (x0 + gw + gap, 0.0f, tw + 6.0f, h),
                juce::Justification::centredLeft, true);
}

//==============================================================================
EngineSection::EngineSection (juce::AudioProcessorValueTreeState& state, Kind sectionKind,
                              juce::Component& overlayParent)
    : kind (sectionKind)
    , accent (infoFor (sectionKind).accent)
    , powerTitle (infoFor (sectionKind).title, accent)
    , modeSelector (parameterFor (state, infoFor (sectionKind).modeParameterID), infoFor (sectionKind).modes,
                    infoFor (sectionKind).numModes, infoFor (sectionKind).browserTitle, accent, overlayParent)
    , powerButtonAttachment (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
          state, infoFor (sectionKind).powerParameterID, powerTitle))
    , powerAttachment (parameterFor (state, infoFor (sectionKind).powerParameterID),
                       [this] (float value)
                       {
                           // The parameter arrives as a float; anything above 0.5 is on. This
                           // attachment serves the emblem and onPowerChanged, while the button has
                           // its own.
                           isOn = value > 0.5f;
                           repaint();
                           if (onPowerChanged)
                               onPowerChanged (isOn);
                       })
{
    addAndMakeVisible (powerTitle);
    addAndMakeVisible (modeSelector);
    // Called from the body because isOn is declared after the attachment and would otherwise be
    // reset to its default. onPowerChanged is still empty at this point, so an owner reads the
    // first state with isEngineOn.
    powerAttachment.sendInitialUpdate();
}

EngineSection::~EngineSection() = default;

juce::Rectangle<float> EngineSection::bodyBounds() const
{
    const int w = getWidth();
    const int h = getHeight();
    // The top strip takes its height first, the bottom one what is left, and the body the rest, so
    // no height turns negative: h = 30 gives 24, 6 and 0. resized splits the height the same way
    // and must stay in step.
    const int top = juce::jmin (h, stripHeight);
    const int bottom = juce::jmin (h - top, stripHeight);
    return juce::Rectangle<int> (0, top, w, h - top - bottom).toFloat();
}

void EngineSection::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int top = juce::jmin (h, stripHeight);
    const int bottom = juce::jmin (h - top, stripHeight);
    // The title keeps its full size and stays centred on a strip that is too small for it: with h
    // = 10 the strip is 10 high and the title starts at y = -7.
    powerTitle.setBounds ((w - titleWidth) / 2, (top - stripHeight) / 2, titleWidth, stripHeight);
    modeSelector.setBounds (0, h - bottom, w, bottom);
}

void EngineSection::paint (juce::Graphics& g)
{
    paintBody (g, bodyBounds().getCentre());
}

void EngineSection::paintBody (juce::Graphics& g, juce::Point<float> centre) const
{
    const float cx = centre.x;
    const float cy = centre.y;

    if (isOn)
    {
        // The radial gradient reaches full transparency at 38 pixels, the radius of the ellipse
        // below, so the halo shows no edge.
        g.setGradientFill (juce::ColourGradient (accent.withAlpha ((juce::uint8)82), cx, cy,
                                                 juce::Colours::transparentBlack, cx + 38.0f, cy, true));
        g.fillEllipse (cx - 38.0f, cy - 38.0f, 76.0f, 76.0f);
    }

    auto addCircle = [] (juce::Path& path, float x, float y, float radius)
    { path.addEllipse (x - radius, y - radius, 2.0f * radius, 2.0f * radius); };

    // Two paths, because the inner circle gets a whiter and slightly thicker line than the outer
    // ones.
    juce::Path outer, inner;
    if (kind == Kind::reverb)
    {
        addCircle (outer, cx, cy, 16.0f);
        addCircle (outer, cx, cy, 10.5f);
        addCircle (inner, cx, cy, 5.0f);
    }
    else
    {
        // The outer circles stand 3 pixels apart (24 between centres, less twice 10.5), and the
        // inner one reaches from one centre to the other.
        addCircle (outer, cx - 12.0f, cy, 10.5f);
        addCircle (outer, cx + 12.0f, cy, 10.5f);
        addCircle (inner, cx, cy, 12.0f);
    }

    auto stroke = [] (float width)
    { return juce::PathStrokeType (width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt); };

    if (isOn)
    {
        // The glow builds up from the widest and faintest stroke to a narrower, stronger one,
        // before the sharp lines cover both.
        g.setColour (accent.withAlpha ((juce::uint8)56));
        g.strokePath (outer, stroke (6.0f));
        g.strokePath (inner, stroke (6.0f));
        g.setColour (accent.withAlpha ((juce::uint8)115));
        g.strokePath (outer, stroke (3.0f));
        g.strokePath (inner, stroke (3.0f));
    }

    const auto offColour = Palette::textMuted.withAlpha (0.7f);
    g.setColour (isOn ? accent.interpolatedWith (juce::Colours::white, 0.35f).withAlpha (1.0f) : offColour);
    g.strokePath (outer, stroke (1.4f));
    g.setColour (isOn ? accent.interpolatedWith (juce::Colours::white, 0.55f).withAlpha (1.0f) : offColour);
    g.strokePath (inner, stroke (1.6f));
}
} // namespace talvex::ui
