/*
 * Lays out, draws and handles a modal-looking grid of modes: a dimmed backdrop, a centred panel
 * with header and footer, and rows of five cells. resized computes the panel, and the header,
 * footer and cell rectangles are derived from it on demand, so painting and hit testing share the
 * same geometry. Mouse movement sets the hovered index, which highlights a cell and picks the mode
 * described in the footer. Presses and Escape leave through the callbacks; the grid neither
 * changes its own selection nor hides itself.
 */
#include "ui/ModeBrowser.h"

#include "ui/LookAndFeel.h"
#include "ui/Palette.h"

namespace talvex::ui
{
namespace
{
    constexpr int cellsPerRow = 5;
    constexpr int panelWidth = 780;
    constexpr int rowPitch = 40;
    constexpr int cellHeight = 34;
    constexpr int cellGap = 6;
    constexpr int headerHeight = 50;

    juce::String twoDigits (int number)
    {
        // Pads 7 to "07" and leaves 12 or 100 as they are.
        return juce::String (number).paddedLeft ('0', 2);
    }
} // namespace

// modeTable must hold at least modeCount entries, because painting reads the name of each index
// below that count.
ModeGrid::ModeGrid (const ModeInfo* modeTable, int modeCount, int selected, juce::String gridTitle,
                    juce::Colour gridAccent)
    : modes (modeTable)
    , numModes (modeCount)
    , selectedIndex (selected)
    , title (std::move (gridTitle))
    , accent (gridAccent)
{
    // Without keyboard focus, keyPressed would not get the Escape key directly.
    setWantsKeyboardFocus (true);
}

ModeGrid::~ModeGrid() = default;

void ModeGrid::resized()
{
    // Rounds up, so 12 modes give (12 + 4) / 5 = 3 rows.
    const int rows = (numModes + cellsPerRow - 1) / cellsPerRow;
    // The 122 px are the 50 px header, the 54 px that footerBounds reserves at the bottom and 18
    // px between rows and footer. Three rows make 242 px. A change to the header or footer height
    // has to be carried over here.
    const int height = rows * rowPitch + 122;
    panel = { (getWidth() - panelWidth) / 2, (getHeight() - height) / 2, panelWidth, height };
}

juce::Rectangle<int> ModeGrid::headerBounds() const
{
    return { panel.getX() + 20, panel.getY(), juce::jmax (panel.getWidth() - 40, 0), headerHeight };
}

juce::Rectangle<int> ModeGrid::footerBounds() const
{
    return { panel.getX() + 20, panel.getBottom() - 54, juce::jmax (panel.getWidth() - 40, 0), 44 };
}

juce::Rectangle<int> ModeGrid::cellBounds (int index) const
{
    // With the 780 px panel: (780 - 36 - 4 * 6) / 5 = 144 px per cell. Index 7 is then column 2,
    // row 1, at 318 px from the panel's left and 90 px from its top.
    const int cellWidth = (juce::jmax (panel.getWidth() - 36, 0) - 4 * cellGap) / cellsPerRow;
    return { panel.getX() + 18 + (index % cellsPerRow) * (cellWidth + cellGap),
             panel.getY() + headerHeight + (index / cellsPerRow) * rowPitch, cellWidth, cellHeight };
}

int ModeGrid::cellAt (juce::Point<float> p) const
{
    // The gaps between cells belong to no cell, so a point there gives -1.
    for (int i = 0; i < numModes; ++i)
        if (cellBounds (i).toFloat().contains (p))
            return i;

    return -1;
}

juce::String ModeGrid::headerInfoText() const
{
    // The separator dots are UTF-8 bytes, hence fromUTF8; a plain char literal is expected to be
    // ASCII.
    return juce::String (numModes) +
           juce::String::fromUTF8 (" modes  \xc2\xb7  click to select  \xc2\xb7  esc to close");
}

int ModeGrid::footerIndex() const noexcept
{
    // The hovered mode wins over the selected one. The range check lets callers index the table
    // with any result but -1, even when the selected index matches no mode.
    const int shown = hoverIndex >= 0 ? hoverIndex : selectedIndex;
    return shown >= 0 && shown < numModes ? shown : -1;
}

void ModeGrid::mouseMove (const juce::MouseEvent& e)
{
    const int cell = cellAt (e.position);
    // Moves within one cell cost no repaint. A change redraws the whole panel, since the footer
    // text changes along with the two cells.
    if (cell != hoverIndex)
    {
        hoverIndex = cell;
        repaint (panel);
    }
}

void ModeGrid::mouseExit (const juce::MouseEvent&)
{
    hoverIndex = -1;
    repaint (panel);
}

void ModeGrid::mouseDown (const juce::MouseEvent& e)
{
    // While the flag is set, the later presses of a multiple click are dropped, so they can't pick
    // a cell or close the grid. The first press that gets past this test clears the flag, and
    // double clicks count normally from then on.
    if (e.getNumberOfClicks() > 1 && continuesOpeningClick)
        return;
    continuesOpeningClick = false;

    const int cell = cellAt (e.position);

    if (cell >= 0)
    {
        if (onSelect)
        {
            // onClosingPress gets the event before the callback that acts on it, and only if that
            // callback is set. Nothing here touches the grid after onSelect or onClose; keep it
            // so, as a callback may delete the grid.
            if (onClosingPress)
                onClosingPress (e);
            onSelect (cell);
        }
    }
    else if (!panel.toFloat().contains (e.position))
    {
        if (onClose)
        {
            if (onClosingPress)
                onClosingPress (e);
            onClose();
        }
    }
}

bool ModeGrid::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Escape with Shift, Ctrl or Alt isn't consumed, and neither is plain Escape without an
    // onClose handler; returning false lets JUCE offer the key elsewhere.
    const bool plainEscape = key.getKeyCode() == juce::KeyPress::escapeKey && !mods.isShiftDown() &&
                             !mods.isCtrlDown() && !mods.isAltDown();

    if (plainEscape && onClose)
    {
        onClose();
        return true;
    }

    return false;
}

void ModeGrid::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.62f));

    const auto panelF = panel.toFloat();
    const float topCentreX = panelF.getCentreX();

    // A radial glow centred on the panel's top edge, fading out at 0.9 of its height. It has to
    // come before the opaque panel, which covers all but the 40 px rim.
    g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.22f), topCentreX, panelF.getY(),
                                             juce::Colours::transparentBlack, topCentreX,
                                             panelF.getY() + 0.9f * panelF.getHeight(), true));
    g.fillRoundedRectangle (panelF.expanded (40.0f), 60.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff17151d), 0.0f, panelF.getY(),
                                             juce::Colour (0xff0b0a0e), 0.0f, panelF.getBottom(), false));
    g.fillRoundedRectangle (panelF, 14.0f);

    g.setColour (accent.withAlpha (0.5f));
    // The half-pixel inset centres the 1 px line on whole pixels, keeping it sharp and inside the
    // panel.
    g.drawRoundedRectangle (panelF.getX() + 0.5f, panelF.getY() + 0.5f,
                            juce::jmax (panelF.getWidth() - 1.0f, 0.0f),
                            juce::jmax (panelF.getHeight() - 1.0f, 0.0f), 14.0f, 1.0f);

    auto header = headerBounds();
    // removeFromLeft shrinks header, so the info text gets what the title leaves: 740 - 320 = 420
    // px.
    const auto titleArea = header.removeFromLeft (juce::jmin (320, header.getWidth()));
    g.setColour (accent);
    g.setFont (uiFont (14.0f, 3, 0.14f));
    g.drawText (headerTitleText(), titleArea, juce::Justification::centredLeft, true);
    g.setColour (Palette::textSecondary);
    g.setFont (uiFont (12.0f, 2, 0.04f));
    g.drawText (headerInfoText(), header, juce::Justification::centredRight, true);

    for (int i = 0; i < numModes; ++i)
    {
        const auto cell = cellBounds (i);
        const auto cellF = cell.toFloat();
        const bool selected = i == selectedIndex;
        const bool hovered = i == hoverIndex;

        // Selected is tested first, so hovering over the selected cell doesn't change its look.
        // The uint8 casts choose the 0 to 255 overload of withAlpha, where 51 means 20 %.
        g.setColour (selected  ? accent.withAlpha ((juce::uint8)51)
                     : hovered ? juce::Colours::white.withAlpha (0.08f)
                               : juce::Colours::white.withAlpha (0.035f));
        g.fillRoundedRectangle (cellF, 6.0f);

        g.setColour (selected  ? accent.withAlpha ((juce::uint8)230)
                     : hovered ? accent.withAlpha ((juce::uint8)115)
                               : juce::Colours::white.withAlpha ((juce::uint8)18));
        // 33 is cellHeight less the 1 px line and must change with it.
        g.drawRoundedRectangle (cellF.getX() + 0.5f, cellF.getY() + 0.5f,
                                juce::jmax (cellF.getWidth() - 1.0f, 0.0f), 33.0f, 6.0f, 1.0f);

        auto inner = juce::Rectangle<float> (cellF.getX() + 10.0f, cellF.getY(),
                                             juce::jmax (cellF.getWidth() - 20.0f, 0.0f), cellF.getHeight());
        const auto numberArea = inner.removeFromLeft (juce::jmin (inner.getWidth(), 20.0f));

        g.setColour (selected ? accent : Palette::textMuted);
        g.setFont (uiFont (10.0f, 3));
        g.drawText (twoDigits (i + 1), numberArea, juce::Justification::centredLeft, true);

        g.setColour (selected || hovered ? juce::Colours::white : Palette::text.withAlpha ((juce::uint8)204));
        g.setFont (uiFont (13.0f, selected ? 3 : 2, 0.02f));
        // A long name is squeezed to no less than 80 % of its width before it is shortened.
        g.drawFittedText (juce::String (modes[i].name).toUpperCase(), inner.toNearestInt(),
                          juce::Justification::centredLeft, 1, 0.8f);
    }

    const auto footer = footerBounds();
    if (footer.getWidth() > 0)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8)20));
        g.fillRect (footer.getX(), footer.getY() - 4, footer.getWidth(), 1);
    }

    const int shown = footerIndex();
    if (shown >= 0)
    {
        // A copy, because removeFromTop cuts it down: the 44 px footer splits into 22 px for the
        // name and 22 px for the description.
        auto area = footer;
        g.setColour (juce::Colours::white);
        g.setFont (uiFont (15.0f, 3, 0.06f));
        g.drawText (juce::String (modes[shown].name).toUpperCase(), area.removeFromTop (22),
                    juce::Justification::centredLeft, true);
        g.setColour (Palette::textSecondary);
        g.setFont (uiFont (13.0f, 2));
        g.drawFittedText (modes[shown].description, area.removeFromTop (22), juce::Justification::centredLeft,
                          1, 0.0f);
    }
}
} // namespace talvex::ui
