/*
 * Drives the reverb and delay sections through clicks and parameter changes, and checks that the
 * shown state, the parameter and the recorded gestures agree. The view, click driver and gesture
 * recorder come from SectionsFixture. A click runs from the driver through the view to a title and
 * must come out as a changed parameter; a parameter set directly must come back as the section's
 * shown state. The last test does without the view and binds a selector to a bare float parameter,
 * which can hold values a choice cannot.
 */
#include "SectionsTestView.h"

#include <gtest/gtest.h>

using namespace talvex;
using talvex::test::SectionsFixture;

namespace
{
class EngineSectionTest : public ::testing::Test, protected SectionsFixture
{
};
} // namespace

TEST_F (EngineSectionTest, TitleAndSelectorLayout)
{
    auto& section = view->reverbSection;
    EXPECT_EQ (section.getPowerTitle().getBounds(), juce::Rectangle<int> (50, 0, 140, 24));
    EXPECT_EQ (section.getModeSelector().getBounds(), juce::Rectangle<int> (0, 104, 240, 24));
    EXPECT_EQ (section.getPowerTitle().getTooltip(), juce::String ("Reverb on/off"));
    EXPECT_EQ (view->delaySection.getPowerTitle().getTooltip(), juce::String ("Delay on/off"));
}

TEST_F (EngineSectionTest, TitleClickTogglesItsEngineAsOneGesture)
{
    struct Case
    {
        ui::EngineSection* section;
        const char* id;
    };
    for (auto c : { Case{ &view->reverbSection, "reverb_on" }, Case{ &view->delaySection, "delay_on" } })
    {
        std::vector<bool> reported;
        c.section->onPowerChanged = [&] (bool on) { reported.push_back (on); };
        // The driver takes view coordinates, so the middle of the 140 by 24 title, (70, 12), is
        // converted from the title's own space.
        const auto title =
            view->getLocalPoint (&c.section->getPowerTitle(), juce::Point<int> (70, 12)).toFloat();

        // The start state is read rather than assumed; the checks below only compare against it,
        // so they hold for either default.
        const bool wasOn = plain (c.id) > 0.5f;
        // The gesture counts are checked before the second click, so they cover the first click
        // alone.
        recorder.clear();
        driver.click (title);
        EXPECT_EQ (plain (c.id) > 0.5f, !wasOn);
        EXPECT_EQ (c.section->isEngineOn(), !wasOn);
        EXPECT_EQ (recorder.touchedIDs(), std::set<juce::String>{ c.id });
        EXPECT_EQ (recorder.beginCount (c.id), 1);
        EXPECT_EQ (recorder.endCount (c.id), 1);

        driver.click (title);
        EXPECT_EQ (plain (c.id) > 0.5f, wasOn);
        // Exactly two reports, in click order: setting the callback reports nothing, and a click
        // must not report twice.
        EXPECT_EQ (reported, (std::vector<bool>{ !wasOn, wasOn }));
    }
}

TEST_F (EngineSectionTest, PowerFollowsAutomationAndHalfIsOff)
{
    auto& section = view->delaySection;
    std::vector<bool> reported;
    section.onPowerChanged = [&] (bool on) { reported.push_back (on); };

    auto& power = test::parameter (*processor, "delay_on");
    power.setValueNotifyingHost (1.0f);
    EXPECT_TRUE (section.isEngineOn());
    EXPECT_TRUE (section.getPowerTitle().getToggleState());
    power.setValueNotifyingHost (0.0f);
    EXPECT_FALSE (section.isEngineOn());
    EXPECT_FALSE (section.getPowerTitle().getToggleState());
    // Only the last report is checked, so this test does not fix how many reports a host change
    // causes.
    EXPECT_EQ (reported.back(), false);
}

TEST_F (EngineSectionTest, SelectorShowsModesFromAnywhere)
{
    struct Case
    {
        ui::EngineSection* section;
        const char* id;
        const ModeInfo* modes;
        float value;
        int shown;
    };
    // The two delay cases run in this order on the same selector, so the last one also checks the
    // way back from row 32 to row 0.
    for (auto c : { Case{ &view->reverbSection, "rev_mode", reverbModes, 12.0f, 12 },
                    Case{ &view->delaySection, "dly_mode", delayModes, 32.0f, 32 },
                    Case{ &view->delaySection, "dly_mode", delayModes, 0.0f, 0 } })
    {
        set (c.id, c.value);
        auto& selector = c.section->getModeSelector();
        EXPECT_EQ (selector.getCurrentIndex(), c.shown);
        EXPECT_EQ (selector.getTooltip(), juce::String (c.modes[c.shown].description));
    }
}

// The program's mode parameters are choices, whose values JUCE already rounds; the selector
// still rounds and clamps what it hears itself, so no parameter can make it read outside its
// table.
TEST (ModeSelector, ShowsTheNearestRowOfItsTableForAnyValue)
{
    // The range is wider than the table on both sides and has no steps, so fractions and values
    // beyond either end reach the selector.
    juce::AudioParameterFloat mode (juce::ParameterID{ "m", 1 }, "Mode", { -3.0f, 40.0f }, 0.0f);
    juce::Component overlay;
    ui::ModeSelector selector (mode, reverbModes, numReverbModes, "Reverb modes", juce::Colours::violet,
                               overlay);

    // Rounding comes first, then the clamp: 12.4 gives 12 and 12.6 gives 13, while 28.6 rounds to
    // 29 and is held at 28, the last row.
    const struct
    {
        float value;
        int shown;
    } cases[] = { { -3.0f, 0 },  { -0.4f, 0 },  { 0.4f, 0 },   { 0.6f, 1 },   { 12.4f, 12 },
                  { 12.6f, 13 }, { 27.6f, 28 }, { 28.4f, 28 }, { 28.6f, 28 }, { 40.0f, 28 } };
    for (const auto& c : cases)
    {
        mode.setValueNotifyingHost (mode.convertTo0to1 (c.value));
        EXPECT_EQ (selector.getCurrentIndex(), c.shown) << c.value;
        EXPECT_EQ (selector.getTooltip(), juce::String (reverbModes[c.shown].description)) << c.value;
    }

    // A selector without rows has nothing to show and reads nothing.
    ui::ModeSelector empty (mode, nullptr, 0, "Reverb modes", juce::Colours::violet, overlay);
    // Row 5 would exist in the full table; with no rows the index must stay at 0.
    mode.setValueNotifyingHost (mode.convertTo0to1 (5.0f));
    EXPECT_EQ (empty.getCurrentIndex(), 0);
    EXPECT_TRUE (empty.getTooltip().isEmpty());
    // The snapshot needs a size, and it runs the paint code, which must also cope with a null
    // table.
    empty.setSize (240, 24);
    EXPECT_TRUE (empty.createComponentSnapshot (empty.getLocalBounds()).isValid());
}
