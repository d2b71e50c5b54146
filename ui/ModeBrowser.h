#pragma once

#include "core/Parameters.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace talvex::ui
{
/** The overlay listing every mode of one engine, five cells a row, with the shown mode's
    description underneath. It only reports choices; its owner closes and deletes it. */
class ModeGrid : public juce::Component
{
public:
    ModeGrid (const ModeInfo* modes, int numModes, int selectedIndex, juce::String title,
              juce::Colour accent);
    ~ModeGrid() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    /** The index of the cell containing p (grid coordinates, exact: at a scale above 1 a press
        falls between whole units), or -1 for gaps, header, footer and scrim. */
    int cellAt (juce::Point<float> p) const;
    juce::Rectangle<int> cellBounds (int index) const;
    juce::Rectangle<int> getPanel() const noexcept { return panel; }
    juce::Rectangle<int> headerBounds() const;
    juce::Rectangle<int> footerBounds() const;
    /** The header's left-hand text: the title in capitals. */
    juce::String headerTitleText() const { return title.toUpperCase(); }
    /** The header's right-hand text: the mode count and how to use the grid. */
    juce::String headerInfoText() const;
    /** The mode the footer describes: the hovered cell, else the selected one; -1 for none. */
    int footerIndex() const noexcept;

    int getSelectedIndex() const noexcept { return selectedIndex; }
    int getHoverIndex() const noexcept { return hoverIndex; }

    std::function<void (int)> onSelect;
    std::function<void()> onClose;
    /** Called with a press that chooses a cell or asks to close, before onSelect or onClose: the
        later presses of its click fall on whatever the closing grid uncovers. */
    std::function<void (const juce::MouseEvent&)> onClosingPress;

private:
    const ModeInfo* modes;
    int numModes;
    int selectedIndex;
    int hoverIndex = -1;
    juce::String title;
    juce::Colour accent;
    juce::Rectangle<int> panel;
    /** True until the first single press: the grid opens under the pointer on a press, and the
        later presses of that click (a double-click) are no choice. */
    bool continuesOpeningClick = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModeGrid)
};
} // namespace talvex::ui
