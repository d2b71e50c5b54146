#pragma once

#include "core/Parameters.h"
#include "ui/ClickContinuationGuard.h"
#include "ui/ModeBrowser.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace talvex::ui
{
/** An engine's on/off title: a power glyph and the name, lit in the engine's accent while on. */
class PowerTitle : public juce::ToggleButton
{
public:
    PowerTitle (const juce::String& text, juce::Colour accent);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted,
                      bool shouldDrawButtonAsDown) override;

private:
    juce::Colour accent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PowerTitle)
};

/** A one-line display of an engine's current mode; a click opens (or closes) its mode grid over
    the overlay parent. */
class ModeSelector : public juce::Component, public juce::SettableTooltipClient
{
public:
    ModeSelector (juce::RangedAudioParameter& modeParameter, const ModeInfo* modes, int numModes,
                  juce::String title, juce::Colour accent, juce::Component& overlayParent);
    ~ModeSelector() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    void openGrid();
    /** Hides the grid at once and deletes it from the message loop, never inside its own handlers. */
    void closeGrid();

    int getCurrentIndex() const noexcept { return currentIndex; }
    /** The open (or closing) grid, or null. */
    ModeGrid* getGrid() const noexcept { return grid.get(); }
    /** Takes the rest of the click that closed the grid. */
    ClickContinuationGuard& getClickGuard() noexcept { return clickGuard; }

private:
    /** Hears the keys that nothing in the window took, so that Escape closes the grid wherever
        the keyboard focus went while it was open (Tab moves it to the controls beneath). */
    struct UnusedKeys : public juce::KeyListener
    {
        explicit UnusedKeys (ModeSelector& s)
            : selector (s)
        {
        }
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override;
        ModeSelector& selector;
    };

    void stopHearingUnusedKeys();

    const ModeInfo* modes;
    int numModes;
    juce::String title;
    juce::Colour accent;
    juce::Component& overlayParent;
    int currentIndex = 0;
    std::unique_ptr<ModeGrid> grid;
    juce::ParameterAttachment attachment;
    ClickContinuationGuard clickGuard;
    UnusedKeys unusedKeys{ *this };
    juce::Component::SafePointer<juce::Component> unusedKeysSource;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModeSelector)
};

/** An engine's header block: the on/off title, the glowing emblem and the mode selector. */
class EngineSection : public juce::Component
{
public:
    enum class Kind : int
    {
        reverb = 0,
        delay = 1
    };

    /** overlayParent receives the mode grid and must outlive the section. */
    EngineSection (juce::AudioProcessorValueTreeState& state, Kind kind, juce::Component& overlayParent);
    ~EngineSection() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    bool isEngineOn() const noexcept { return isOn; }
    PowerTitle& getPowerTitle() noexcept { return powerTitle; }
    ModeSelector& getModeSelector() noexcept { return modeSelector; }

    /** Called with the new on-state after every update of the power parameter. */
    std::function<void (bool)> onPowerChanged;

private:
    juce::Rectangle<float> bodyBounds() const;
    void paintBody (juce::Graphics&, juce::Point<float> centre) const;

    Kind kind;
    juce::Colour accent;
    PowerTitle powerTitle;
    ModeSelector modeSelector;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> powerButtonAttachment;
    juce::ParameterAttachment powerAttachment;
    bool isOn = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EngineSection)
};
} // namespace talvex::ui
