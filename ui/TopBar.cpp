/*
 * Draws the header strip and turns its clicks into calls on the processor and its preset manager.
 * The bar keeps no preset or slot state of its own beyond what it last showed: a handler changes
 * the model first and then calls refresh(), which reads the result back into the child components.
 * The preset menu and the save dialog run asynchronously, so their callbacks hold a SafePointer to
 * the bar and do nothing once it is gone. resized() must have set nameBox before paint() can frame
 * it, since the name and arrow buttons sit inside that frame without drawing one.
 */
#include "ui/TopBar.h"

#include "core/TalvexProcessor.h"
#include "presets/PresetManager.h"
#include "ui/Compat.h"
#include "ui/LookAndFeel.h"
#include "ui/Palette.h"

namespace talvex::ui
{
namespace
{
    // Moves the edges to pixel centres so that a 1 px outline covers whole pixels: 100 x 30
    // becomes 99 x 29 at (0.5, 0.5). The position of bounds is ignored, so this suits local bounds
    // only.
    juce::Rectangle<float> insetHalfPixel (juce::Rectangle<int> bounds)
    {
        return { 0.5f, 0.5f, (float)juce::jmax (bounds.getWidth() - 1, 0),
                 (float)juce::jmax (bounds.getHeight() - 1, 0) };
    }

    // Leaves the outline colour set in g. SlotSwitch::paint and TopBar::paint rely on that for the
    // divider lines they fill right after.
    void drawPanel (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour fill, juce::Colour outline)
    {
        g.setColour (fill);
        g.fillRoundedRectangle (r, 5.0f);
        g.setColour (outline);
        g.drawRoundedRectangle (r, 5.0f, 1.0f);
    }
} // namespace

//==============================================================================
IconButton::IconButton (const juce::String& buttonName, Kind glyph, bool drawFrame)
    : juce::Button (buttonName)
    , kind (glyph)
    , framed (drawFrame)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto r = insetHalfPixel (getLocalBounds());
    const auto c = r.getCentre();

    if (framed)
    {
        const auto panel = juce::Colour (Palette::panel);
        // Pressed is tested before highlighted, because a pressed button is usually under the
        // mouse as well.
        const auto fill = down ? panel.brighter (0.25f) : highlighted ? panel.brighter (0.12f) : panel;
        const auto outline = juce::Colour (Palette::outline);
        drawPanel (g, r, fill, highlighted ? outline.brighter (0.3f) : outline);
    }
    else if (down || highlighted)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (down ? 26 : 13)));
        g.fillRect (r);
    }

    // Has to come after the background, which leaves its own colour in g; the glyphs below are
    // drawn with this one.
    g.setColour (highlighted ? juce::Colours::white
                             : juce::Colour (Palette::text).withAlpha ((juce::uint8)217));
    const juce::PathStrokeType stroke (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    switch (kind)
    {
        case previous:
        case next:
        {
            // The sign of d mirrors the chevron: for next the tip lies 2.25 px right of the
            // centre, for previous 2.25 px left.
            const float d = kind == next ? 2.25f : -2.25f;
            juce::Path chevron;
            chevron.startNewSubPath (c.x - d, c.y - 4.5f);
            chevron.lineTo (c.x + d, c.y);
            chevron.lineTo (c.x - d, c.y + 4.5f);
            g.strokePath (chevron, stroke);
            break;
        }
        case save:
        {
            juce::Path plus;
            plus.startNewSubPath (c.x - 6.5f, c.y);
            plus.lineTo (c.x + 6.5f, c.y);
            plus.startNewSubPath (c.x, c.y - 6.5f);
            plus.lineTo (c.x, c.y + 6.5f);
            g.strokePath (plus, stroke);
            break;
        }
        case text:
            // The font follows the height up to a cap: a button 24 high gives 23 * 0.42 = 9.66,
            // one 36 high would give 14.7 and gets 13.
            g.setFont (uiFont (juce::jmin (r.getHeight() * 0.42f, 13.0f), 3, 0.08f));
            g.drawText (getButtonText(), r, juce::Justification::centred, true);
            break;
    }
}

//==============================================================================
TopBar::PresetName::PresetName()
    : juce::Button ("Preset")
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void TopBar::PresetName::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    if (down || highlighted)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (down ? 20 : 10)));
        g.fillRect (getLocalBounds());
    }

    g.setColour (highlighted ? juce::Colours::white : juce::Colour (Palette::text));
    g.setFont (uiFont (14.5f, 1, 0.02f));
    // Only the drawing substitutes "Init"; the button text itself stays empty.
    const auto name = getButtonText().isEmpty() ? juce::String ("Init") : getButtonText();
    // Keeps 12 px free on either side. A long name is squeezed to 80 % of its width at most before
    // it is cut short.
    g.drawFittedText (name, { 12, 0, juce::jmax (getWidth() - 24, 0), getHeight() },
                      juce::Justification::centredLeft, 1, 0.8f);
}

//==============================================================================
void TopBar::SlotSwitch::setSlot (int s)
{
    if (s == slot)
        return;
    slot = s;
    repaint();
}

void TopBar::SlotSwitch::paint (juce::Graphics& g)
{
    const auto r = insetHalfPixel (getLocalBounds());
    const float half = r.getWidth() / 2.0f;

    drawPanel (g, r, juce::Colour (Palette::panel), juce::Colour (Palette::outline));

    // The divider stops 1 px inside the frame at both ends, and its x is rounded to a whole pixel
    // to stay sharp. At a width of 72, half is 35.5 and the line lands on x = 36.
    const float dividerLength = (r.getBottom() - 1.0f) - (r.getY() + 1.0f);
    if (dividerLength > 0.0f)
        g.fillRect (juce::Rectangle<float> ((float)juce::roundToInt (r.getX() + half), r.getY() + 1.0f, 1.0f,
                                            dividerLength));

    for (int i = 0; i < 2; ++i)
    {
        // Segments start at the frame's left edge and at its middle, 0.5 and 36 for a width of 72.
        // The lit one is filled 3 px inside its segment.
        const float segmentX = 0.5f + (float)i * half;
        const bool lit = i == slot;

        if (lit)
        {
            g.setColour (juce::Colour (Palette::accentReverb).withAlpha ((juce::uint8)41));
            g.fillRoundedRectangle (segmentX + 3.0f, 3.5f, juce::jmax (half - 6.0f, 0.0f),
                                    juce::jmax (r.getHeight() - 6.0f, 0.0f), 3.0f);
            g.setColour (juce::Colours::white);
            g.setFont (uiFont (13.0f, 4));
        }
        else
        {
            g.setColour (juce::Colour (Palette::textMuted).brighter (0.3f));
            g.setFont (uiFont (13.0f, 2));
        }

        g.drawText (i == 0 ? "A" : "B", juce::Rectangle<float> (segmentX, 0.5f, half, r.getHeight()),
                    juce::Justification::centred, true);
    }
}

void TopBar::SlotSwitch::mouseDown (const juce::MouseEvent& e)
{
    // The exact middle counts as B.
    const int pressed = e.position.x >= (float)getWidth() * 0.5f ? 1 : 0;
    // onChange carries no slot number, since with two slots a change can only mean the other one.
    // slot is not touched here; it follows when the owner calls setSlot().
    if (pressed != slot && onChange != nullptr)
        onChange();
}

//==============================================================================
TopBar::TopBar (TalvexProcessor& p)
    : processor (p)
{
    presetName.setTooltip ("Browse presets");
    prevButton.setTooltip ("Previous preset");
    nextButton.setTooltip ("Next preset");
    saveButton.setTooltip ("Save as user preset");
    slotSwitch.setTooltip ("A/B compare");

    // The list type is spelled out because the children have different classes and share only the
    // Component base.
    for (juce::Component* child : std::initializer_list<juce::Component*>{
             &presetName, &prevButton, &nextButton, &saveButton, &copyButton, &slotSwitch })
        addAndMakeVisible (child);

    // Like the other handlers that change the model, this one refreshes straight away, so the bar
    // does not wait for an outside call to show the new state.
    prevButton.onClick = [this]
    {
        processor.presetManager->previousPreset();
        refresh();
    };
    nextButton.onClick = [this]
    {
        processor.presetManager->nextPreset();
        refresh();
    };
    presetName.onClick = [this] { showPresetMenu(); };
    saveButton.onClick = [this] { showSaveDialog(); };
    copyButton.onClick = [this]
    {
        processor.copyToOtherSlot();
        refresh();
    };
    slotSwitch.onChange = [this]
    {
        processor.switchSlot();
        refresh();
    };

    // shownSlot starts at -1, so this first call sees a slot change and gives the copy button its
    // label and tooltip.
    refresh();
}

// saveDialog is a SafePointer and reads null once the window has been deleted, so a dialog that
// was already dismissed is not deleted twice.
TopBar::~TopBar()
{
    // The dialog lives on the desktop, not inside the bar; it must not outlive the editor.
    if (auto* dialog = saveDialog.getComponent())
        delete dialog;
}

void TopBar::refresh()
{
    const auto name = processor.presetManager->currentPresetName();
    if (name != shownName)
    {
        shownName = name;
        presetName.setButtonText (name);
    }

    // The copy button always names the direction away from the current slot, so its label and
    // tooltip change together with the switch.
    const int s = processor.currentSlot;
    if (s != shownSlot)
    {
        shownSlot = s;
        slotSwitch.setSlot (s);
        copyButton.setButtonText (s == 0 ? "A>B" : "B>A");
        copyButton.setTooltip (s == 0 ? "Copy A to B" : "Copy B to A");
    }
}

void TopBar::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff141419), 0.0f, 0.0f,
                                             juce::Colour (Palette::surface), 0.0f, (float)h, false));
    g.fillAll();

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)15));
    g.fillRect (0, h - 1, w, 1);

    // Centres the 18 px logo vertically: a bar 60 high puts its top at 60 / 2 - 9 = 21.
    drawGlitchLogo (g, { 26.0f, (float)(h / 2 - 9) }, 18.0f);

    // Same half-pixel inset as insetHalfPixel, but kept at the box's own position, because the box
    // does not start at the bar's origin.
    const juce::Rectangle<float> r ((float)nameBox.getX() + 0.5f, (float)nameBox.getY() + 0.5f,
                                    (float)juce::jmax (nameBox.getWidth() - 1, 0),
                                    (float)juce::jmax (nameBox.getHeight() - 1, 0));
    drawPanel (g, r, juce::Colour (Palette::panel), juce::Colour (Palette::outline));

    // The dividers fall in the 1 px gaps that resized() leaves to the left of each arrow button,
    // in the outline colour drawPanel left set.
    const float top = r.getY() + 1.0f;
    const float length = (r.getBottom() - 1.0f) - top;
    if (length > 0.0f)
    {
        for (const auto* button : { &prevButton, &nextButton })
            g.fillRect (juce::Rectangle<float> ((float)(button->getX() - 1), top, 1.0f, length));
    }
}

void TopBar::resized()
{
    // The right-hand controls are cut from the right edge inwards: copy, an 8 px gap, then the
    // switch. Each cut is limited to the width that is left, so in a very narrow bar they shrink
    // to nothing instead of going negative.
    auto area =
        juce::Rectangle<int> (18, 12, juce::jmax (getWidth() - 36, 0), juce::jmax (getHeight() - 24, 0));
    copyButton.setBounds (area.removeFromRight (juce::jmin (56, area.getWidth())));
    area.removeFromRight (juce::jmin (8, area.getWidth()));
    slotSwitch.setBounds (area.removeFromRight (juce::jmin (72, area.getWidth())));

    const int boxHeight = area.getHeight();
    // Placed from the full width of the bar, not from what is left of area: at 960 wide, x is (960
    // - 320) / 2 - 20 = 300.
    nameBox =
        juce::Rectangle<int> ((getWidth() - 320) / 2 - 20, (getHeight() - boxHeight) / 2, 320, boxHeight);

    // The parts fill the 320 px box exactly: 250 + 1 + 34 + 1 + 34. Changing one width means
    // changing the offsets after it, or the dividers in paint() lose their gaps.
    presetName.setBounds (nameBox.getX(), nameBox.getY(), 250, boxHeight);
    prevButton.setBounds (nameBox.getX() + 251, nameBox.getY(), 34, boxHeight);
    nextButton.setBounds (nameBox.getX() + 286, nameBox.getY(), 34, boxHeight);
    saveButton.setBounds (nameBox.getRight() + 8, nameBox.getY(), boxHeight, boxHeight);
}

//==============================================================================
juce::PopupMenu TopBar::buildPresetMenu() const
{
    const auto& manager = *processor.presetManager;
    const auto& entries = manager.getEntries();
    const int current = manager.getCurrentIndex();

    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    // A negative current index means that no entry is loaded, which ticks Init.
    menu.addItem (initItemId, "Init", true, current < 0);
    menu.addSeparator();

    for (const auto& bank : manager.bankNames())
    {
        juce::PopupMenu sub;
        bool holdsCurrent = false;
        // Walks the whole list for each bank, so i stays the position in entries and not the
        // position within the bank.
        for (int i = 0; i < (int)entries.size(); ++i)
        {
            if (entries[(size_t)i].bank != bank)
                continue;
            // Ids are shifted by one because a menu reports 0 when it is dismissed: entry 4 gets
            // id 5, and presetMenuFinished turns 5 back into 4. They must stay below initItemId.
            sub.addItem (i + 1, entries[(size_t)i].name, true, i == current);
            holdsCurrent = holdsCurrent || i == current;
        }
        // Ticks the bank that holds the current preset, so it can be found without opening each
        // submenu.
        menu.addSubMenu (bank, sub, true, nullptr, holdsCurrent);
    }
    return menu;
}

void TopBar::presetMenuFinished (int result)
{
    if (result == 0)
        return;
    // Must be tested before the general case, which would take this id for entry 999999.
    if (result == initItemId)
        processor.presetManager->loadInit();
    else
        processor.presetManager->loadPreset (result - 1);
    refresh();
}

void TopBar::showPresetMenu()
{
    // showMenuAsync returns at once, and the bar may be deleted while the menu is still open.
    juce::Component::SafePointer<TopBar> safeThis (this);
    buildPresetMenu().showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (&presetName).withMinimumWidth (nameBox.getWidth()),
        [safeThis] (int result)
        {
            if (safeThis != nullptr)
                safeThis->presetMenuFinished (result);
        });
}

void TopBar::showSaveDialog()
{
    // Allows one save dialog at a time; a second click brings the open one forward with its typed
    // text intact.
    if (auto* open = saveDialog.getComponent())
    {
        open->toFront (true);
        return;
    }

    auto* dialog =
        new juce::AlertWindow ("Save Preset", "Name your preset", juce::MessageBoxIconType::NoIcon, this);
    dialog->setLookAndFeel (&getLookAndFeel());

    // "Init" stands for no preset, so it is not offered as a name; the field starts empty instead.
    const auto current = processor.presetManager->currentPresetName();
    dialog->addTextEditor ("name", current == "Init" ? juce::String() : current, "Name", false);
    // The window hands the focus to its first child in focus order, which would be a button (JUCE
    // numbers them 1): put the name field first, so typing goes into it and replaces the old name,
    // which the field selects when it takes the focus.
    dialog->getTextEditor ("name")->setExplicitFocusOrder (1);
    // The numbers come back as the modal result: saveDialogFinished saves on 1 and ignores the
    // rest.
    dialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    saveDialog = dialog;
    juce::Component::SafePointer<TopBar> safeThis (this);
    // The last argument has the window deleted after it is dismissed. The callback runs before
    // that, so saveDialogFinished can still read the name field.
    dialog->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safeThis] (int result)
                                 {
                                     if (safeThis != nullptr)
                                         safeThis->saveDialogFinished (result);
                                 }),
                             true);
}

void TopBar::saveDialogFinished (int result)
{
    auto* dialog = saveDialog.getComponent();
    if (dialog == nullptr || result != 1)
        return;

    // A name of spaces alone is empty after trimming and saves nothing; the dialog closes all the
    // same.
    const auto name = dialog->getTextEditorContents ("name").trim();
    if (name.isEmpty())
        return;

    // On success the bar re-reads the current name; on failure it stays as it was and a warning
    // appears without blocking.
    if (processor.presetManager->saveUserPreset (name))
    {
        refresh();
        return;
    }

    // No associated component: the warning may outlive the editor.
    juce::AlertWindow::showAsync (compat::makeOptionsOk (juce::MessageBoxIconType::WarningIcon, "Save Preset",
                                                         "Could not save the preset."),
                                  static_cast<juce::ModalComponentManager::Callback*> (nullptr));
}
} // namespace talvex::ui
