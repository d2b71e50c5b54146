#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace talvex::ui
{
/** A transparent patch that takes the rest of a click once the component it pressed has gone
    (a browser that closes on the press): the presses that continue that click, which JUCE
    counts as a double- or triple-click, land here and do nothing instead of reaching what lies
    beneath. A press that begins a new click reaches what lies beneath as before. */
class ClickContinuationGuard : public juce::Component, private juce::Timer
{
public:
    ClickContinuationGuard();
    ~ClickContinuationGuard() override;

    /** Puts the patch in front of parent over the point of press, for as long as a press there
        would continue its click; then it takes itself out of parent again. */
    void cover (juce::Component& parent, const juce::MouseEvent& press);

    /** True while a press at the covered point would continue the click. */
    bool isCovering() const;

    /** Milliseconds of a steady clock, read when a press comes and when a pointer is tested;
        juce::Time::getMillisecondCounterHiRes unless a test gives its own. */
    void setClock (std::function<double()> milliseconds);

    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    void timerCallback() override;
    /** Moves the patch over press and the deadline to a double-click time after it. */
    void followPress (const juce::MouseEvent& press);

    std::function<double()> clock;
    double deadlineMs = 0.0;
    juce::ModifierKeys pressButtons;
    bool covering = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClickContinuationGuard)
};
} // namespace talvex::ui
