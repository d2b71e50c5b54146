#include "ui/ClickContinuationGuard.h"

#include <cmath>

namespace talvex::ui
{
namespace
{
    // How far from the press before, in screen pixels along each axis, JUCE still counts a press
    // as part of the same click.
    float clickToleranceFor (const juce::MouseInputSource& source)
    {
        return source.isTouch() ? 25.0f : 8.0f;
    }
} // namespace

ClickContinuationGuard::ClickContinuationGuard()
    : clock ([] { return juce::Time::getMillisecondCounterHiRes(); })
{
    setAccessible (false);
    setMouseClickGrabsKeyboardFocus (false);
}

ClickContinuationGuard::~ClickContinuationGuard() = default;

void ClickContinuationGuard::setClock (std::function<double()> milliseconds)
{
    clock = std::move (milliseconds);
}

void ClickContinuationGuard::cover (juce::Component& parent, const juce::MouseEvent& press)
{
    if (getParentComponent() != &parent)
        parent.addChildComponent (this);

    covering = true;
    followPress (press);
    setVisible (true);
    toFront (false);
}

void ClickContinuationGuard::followPress (const juce::MouseEvent& press)
{
    // JUCE counts a press into the click before while it comes with the same buttons, within the
    // double-click time and the tolerance of the press before it. Timing from when the press is
    // handled keeps the guard on the clock it is tested against.
    deadlineMs = clock() + juce::MouseEvent::getDoubleClickTimeout();
    startTimer (juce::MouseEvent::getDoubleClickTimeout());
    pressButtons = press.mods.withOnlyMouseButtons();

    auto* parent = getParentComponent();
    const float pixelsPerUnit = juce::Component::getApproximateScaleFactorForComponent (parent) *
                                juce::Desktop::getInstance().getGlobalScaleFactor();
    const float reach = clickToleranceFor (press.source) / juce::jmax (pixelsPerUnit, 0.001f);
    const auto centre = parent->getLocalPoint (press.eventComponent, press.position);

    // JUCE finds the component under a point by rounding it to whole units of that component:
    // the patch spans every unit a continuing press rounds to (and so up to a unit more).
    const auto unitAt = [] (float edge, bool low)
    { return (int)(low ? std::floor (edge + 0.5f) : std::ceil (edge + 0.5f)); };
    setBounds (juce::Rectangle<int>::leftTopRightBottom (
        unitAt (centre.x - reach, true), unitAt (centre.y - reach, true), unitAt (centre.x + reach, false),
        unitAt (centre.y + reach, false)));
}

bool ClickContinuationGuard::isCovering() const
{
    return covering && clock() < deadlineMs;
}

bool ClickContinuationGuard::hitTest (int, int)
{
    // A press with other buttons is a click of its own to JUCE. The window system sets the
    // buttons of a press before JUCE looks for the component under it.
    const auto buttons = juce::ModifierKeys::currentModifiers.withOnlyMouseButtons();
    return isCovering() && (!buttons.isAnyMouseButtonDown() || buttons == pressButtons);
}

void ClickContinuationGuard::mouseDown (const juce::MouseEvent& e)
{
    if (e.getNumberOfClicks() > 1)
    {
        followPress (e);
        return;
    }

    // A new click, which JUCE's event times and our clock placed either side of the deadline:
    // it is lost, which is better than a late copy of it reaching what lies beneath.
    covering = false;
    startTimer (1);
}

void ClickContinuationGuard::timerCallback()
{
    if (isCovering())
    {
        startTimer (juce::jmax (1, (int)std::ceil (deadlineMs - clock())));
        return;
    }

    stopTimer();
    covering = false;
    setVisible (false);
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
}
} // namespace talvex::ui
