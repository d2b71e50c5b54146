#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class TalvexProcessor;

namespace talvex::ui
{
/** A small drawn button of the top bar: a chevron, a plus sign or a short text. */
class IconButton : public juce::Button
{
public:
    enum Kind
    {
        previous = 0,
        next = 1,
        save = 2,
        text = 3
    };

    IconButton (const juce::String& buttonName, Kind glyph, bool drawFrame);

    Kind getKind() const noexcept { return kind; }
    bool isFramed() const noexcept { return framed; }

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    Kind kind;
    bool framed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};

/** The header strip: glitch logo, preset name with its menu, previous/next, save, A/B switch
    and copy. Everything it shows is re-read from the processor by refresh(). Message thread. */
class TopBar : public juce::Component
{
public:
    /** The preset name; a click opens the preset menu. */
    class PresetName : public juce::Button
    {
    public:
        PresetName();
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    };

    /** Two halves, "A" and "B"; pressing the half that is not lit asks for a switch. */
    class SlotSwitch : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        SlotSwitch() = default;

        /** Repaints only when s differs from the shown slot. */
        void setSlot (int s);
        int getSlot() const noexcept { return slot; }

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;

        std::function<void()> onChange;

    private:
        int slot = 0;
    };

    explicit TopBar (TalvexProcessor& processor);
    ~TopBar() override;

    /** Shows the current preset name and A/B slot; changes nothing while both stay the same. */
    void refresh();

    void paint (juce::Graphics& g) override;
    void resized() override;

    // For the editor's tests.
    PresetName& getPresetNameButton() noexcept { return presetName; }
    IconButton& getPrevButton() noexcept { return prevButton; }
    IconButton& getNextButton() noexcept { return nextButton; }
    IconButton& getSaveButton() noexcept { return saveButton; }
    IconButton& getCopyButton() noexcept { return copyButton; }
    SlotSwitch& getSlotSwitch() noexcept { return slotSwitch; }
    juce::Rectangle<int> getNameBox() const noexcept { return nameBox; }
    juce::AlertWindow* getSaveDialog() const noexcept { return saveDialog.getComponent(); }

    /** The preset menu as it would be shown now. */
    juce::PopupMenu buildPresetMenu() const;
    /** What choosing a menu item does: 0 nothing, 1000000 "Init", r the entry r - 1. */
    void presetMenuFinished (int result);

    static constexpr int initItemId = 1000000;

private:
    void showPresetMenu();
    void showSaveDialog();
    void saveDialogFinished (int result);

    TalvexProcessor& processor;
    PresetName presetName;
    IconButton prevButton{ "Previous preset", IconButton::previous, false };
    IconButton nextButton{ "Next preset", IconButton::next, false };
    IconButton saveButton{ "Save preset", IconButton::save, true };
    IconButton copyButton{ "Copy", IconButton::text, true };
    SlotSwitch slotSwitch;
    juce::Rectangle<int> nameBox;
    juce::Component::SafePointer<juce::AlertWindow> saveDialog;
    juce::String shownName;
    int shownSlot = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBar)
};
} // namespace talvex::ui
