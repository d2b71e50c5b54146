/*
 * Opens the real editor and checks its size limits, the scaling of its fixed-size main view, its
 * look-and-feel, its tooltips and menus, and its lifetime. Most tests hand withEditor a lambda
 * that works on the open editor and make their last checks after it has closed; the zero-size test
 * creates and closes the editor by hand. Where a test counts assertions, the counter is made
 * before the editor opens, so that closing is covered too.
 */
#include "tests/support/EditorHelpers.h"
#include "ui/Knob.h"
#include "ui/LookAndFeel.h"
#include "ui/Palette.h"
#include "ui/RoundButtons.h"
#include "ui/TalvexEditor.h"

#include <gtest/gtest.h>

#include <thread>

using talvex::test::withEditor;

namespace
{
// Looks through direct children only and returns null if there is none, so a tooltip window placed
// on the desktop or deeper in the tree is not found.
juce::TooltipWindow* findTooltipWindow (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* tip = dynamic_cast<juce::TooltipWindow*> (child))
            return tip;
    return nullptr;
}
} // namespace

TEST (Editor, OpensAtDesignSizeWithResizeLimitsAndFixedRatio)
{
    TALVEX_SKIP_WITHOUT_DISPLAY();
    TalvexProcessor processor;
    withEditor (
        processor,
        [] (TalvexEditor& editor)
        {
            EXPECT_EQ (editor.getWidth(), 960);
            EXPECT_EQ (editor.getHeight(), 600);
            EXPECT_TRUE (editor.isResizable());

            auto* constrainer = editor.getConstrainer();
            // A failed ASSERT leaves only the lambda, so control still goes back to withEditor;
            // the same holds for the other lambdas here.
            ASSERT_NE (constrainer, nullptr);
            EXPECT_EQ (constrainer->getMinimumWidth(), 720);
            EXPECT_EQ (constrainer->getMinimumHeight(), 450);
            EXPECT_EQ (constrainer->getMaximumWidth(), 1920);
            EXPECT_EQ (constrainer->getMaximumHeight(), 1200);
            EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1.6);

            // A corner drag far beyond the limits lands on them, at the fixed ratio.
            juce::Rectangle<int> bounds (0, 0, 5000, 900);
            const juce::Rectangle<int> previous (0, 0, 960, 600);
            // The four flags are top, left, bottom and right, so this drags the bottom right
            // corner. The height of 900 is within its own limits; the 1200 comes from the ratio,
            // as the width stops at 1920 and 1920 / 1.6 = 1200.
            constrainer->checkBounds (bounds, previous, { 0, 0, 10000, 10000 }, false, false, true, true);
            EXPECT_EQ (bounds.getWidth(), 1920);
            EXPECT_EQ (bounds.getHeight(), 1200);
        });
}

TEST (Editor, ScalesTheFixedMainViewByWidth)
{
    TALVEX_SKIP_WITHOUT_DISPLAY();
    struct Case
    {
        int width, height;
        float scale;
    };
    // The last case is off the 1.6 ratio to show that width alone decides: 1000 / 960 is about
    // 1.04, while fitting the height would give 500 / 600, about 0.83.
    const Case cases[] = {
        { 720, 450, 0.75f }, { 960, 600, 1.0f }, { 1920, 1200, 2.0f }, { 1000, 500, 1000.0f / 960.0f }
    };

    TalvexProcessor processor;
    withEditor (processor,
                [&] (TalvexEditor& editor)
                {
                    auto& view = editor.getMainView();
                    // Child 0 is the one at the back, so the editor's other children, such as the
                    // tooltip window, are drawn over the main view.
                    EXPECT_EQ (editor.getNumChildComponents() > 0 ? editor.getChildComponent (0) : nullptr,
                               &view);

                    for (const auto& c : cases)
                    {
                        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
                        editor.setSize (c.width, c.height);
                        // The view keeps its design size whatever the editor's size; only the
                        // transform changes. Its children can thus be laid out once, in 960 x 600
                        // units.
                        EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (0, 0, 960, 600));
                        const auto t = view.getTransform();
                        EXPECT_FLOAT_EQ (t.mat00, c.scale);
                        EXPECT_FLOAT_EQ (t.mat11, c.scale);
                        EXPECT_FLOAT_EQ (t.mat01, 0.0f);
                        EXPECT_FLOAT_EQ (t.mat02, 0.0f);
                        EXPECT_FLOAT_EQ (t.mat12, 0.0f);
                    }
                });
}

TEST (Editor, ZeroSizeKeepsTheLastUsableScale)
{
    // Off the desktop, so the size really reaches 0 (a window would keep at least 1 pixel).
    TalvexProcessor processor;
    // Declared after the processor, so the editor is destroyed before the processor it refers to.
    std::unique_ptr<juce::AudioProcessorEditor> base (processor.createEditorIfNeeded());
    auto* editor = dynamic_cast<TalvexEditor*> (base.get());
    ASSERT_NE (editor, nullptr);

    // Sets a scale of 2, which differs from the 1 of the design size, so that a fallback to the
    // default would be noticed below.
    editor->setSize (1920, 1200);
    // Either side at 0 makes the size unusable. The last case shows it: its width of 960 would
    // give a scale of 1, yet 2 has to stay because the height is 0.
    for (auto size : { juce::Point<int> (0, 0), { 0, 600 }, { 960, 0 } })
    {
        editor->setSize (size.x, size.y);
        // A scale of 0 would make the transform singular, with no inverse for mapping mouse
        // positions back into the view.
        EXPECT_FALSE (editor->getMainView().getTransform().isSingularity());
        EXPECT_FLOAT_EQ (editor->getMainView().getTransform().mat00, 2.0f);
    }
    editor->setSize (720, 450);
    EXPECT_FLOAT_EQ (editor->getMainView().getTransform().mat00, 0.75f);
    // The processor has to forget the editor before the unique_ptr deletes it at the end of the
    // test; JUCE asserts when an editor is destroyed while still the active one.
    processor.editorBeingDeleted (editor);
}

TEST (Editor, UsesItsOwnLookAndFeelNotTheGlobalDefault)
{
    TALVEX_SKIP_WITHOUT_DISPLAY();
    TalvexProcessor processor;
    auto& globalDefault = juce::LookAndFeel::getDefaultLookAndFeel();

    withEditor (processor,
                [&] (TalvexEditor& editor)
                {
                    auto* own = dynamic_cast<talvex::ui::TalvexLookAndFeel*> (&editor.getLookAndFeel());
                    ASSERT_NE (own, nullptr);
                    EXPECT_NE (static_cast<juce::LookAndFeel*> (own), &globalDefault);
                    // Nothing has to be set on the view or the tip: a JUCE component without a
                    // look of its own takes its parent's. That is why the tip has to be a child of
                    // the editor.
                    EXPECT_EQ (&editor.getMainView().getLookAndFeel(), own);

                    auto* tip = findTooltipWindow (editor);
                    ASSERT_NE (tip, nullptr);
                    EXPECT_EQ (&tip->getLookAndFeel(), own);
                    EXPECT_EQ (tip->getParentComponent(), &editor);
                });

    // Checked after the editor has closed, so that a default swapped on opening or on closing
    // would both show.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &globalDefault);
    EXPECT_EQ (dynamic_cast<talvex::ui::TalvexLookAndFeel*> (&globalDefault), nullptr);
}

TEST (Editor, ClosingWithAPopupMenuOpenDismissesIt)
{
    TALVEX_SKIP_WITHOUT_DISPLAY();
    TalvexProcessor processor;
    talvex::test::ScopedAssertionCounter assertions;

    withEditor (processor,
                [] (TalvexEditor& editor)
                {
                    // An open menu is a desktop window of its own, so a higher count proves that
                    // it is up when the lambda ends and the editor closes under it.
                    const auto windowsBefore = juce::Desktop::getInstance().getNumComponents();
                    juce::PopupMenu menu;
                    menu.addSectionHeader ("Basics");
                    menu.addItem (1, "Init");
                    menu.addItem (2, "Bright Hall");
                    // JUCE 7 menus take the global default look unless given one, as the editor's
                    // menus are.
                    menu.setLookAndFeel (&editor.getLookAndFeel());
                    // The call returns at once with the menu still open, and the menu's target is
                    // a part of the editor that is about to go.
                    menu.showMenuAsync (
                        juce::PopupMenu::Options().withTargetComponent (&editor.getMainView()));
                    // No message pumping here: without a focused window the menu would close itself.
                    EXPECT_GT (juce::Desktop::getInstance().getNumComponents(), windowsBefore);
                });

    // Gives messages left over from the menu time to arrive, so that a late one that touches the
    // closed editor fails here and not in a later test.
    talvex::test::pumpMessages (50);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()); // none left to dismiss
    EXPECT_EQ (assertions.count(), 0);
}

// A tip is a rounded panel: its window's corner pixels outside the rounding show the editor
// beneath it (here the top bar), not a square of the editor's background.
TEST (Editor, TooltipCornersShowWhatLiesBeneath)
{
    TALVEX_SKIP_WITHOUT_DISPLAY();
    TalvexProcessor processor;
    withEditor (
        processor,
        [&] (TalvexEditor& editor)
        {
            auto* tip = findTooltipWindow (editor);
            ASSERT_NE (tip, nullptr);
            // Taken before the tip appears, as the reference for the corner pixels.
            const auto beneath = editor.createComponentSnapshot (editor.getLocalBounds());

            tip->displayTip (editor.localPointToGlobal (juce::Point<int> (200, 14)), "Browse presets");
            ASSERT_TRUE (tip->isVisible());
            // The tip is a child of the editor, so its bounds are already in the coordinates of
            // the snapshots.
            const auto r = tip->getBounds();
            ASSERT_TRUE (juce::Rectangle<int> (0, 0, 960, 54).contains (r));
            const auto shown = editor.createComponentSnapshot (editor.getLocalBounds());
            talvex::test::saveSnapshotImage (shown, "editor-tooltip-corners");

            // getTopRight and the bottom corners lie one past the last column or row, hence the
            // steps back by 1 onto pixels of the tip.
            for (const auto& corner : { r.getTopLeft(), r.getTopRight() - juce::Point<int> (1, 0),
                                        r.getBottomLeft() - juce::Point<int> (0, 1),
                                        r.getBottomRight() - juce::Point<int> (1, 1) })
            {
                SCOPED_TRACE (corner.toString());
                // Guards the comparison that follows: if the editor showed its plain background
                // here, a square of that colour around the tip would pass unseen.
                ASSERT_NE (beneath.getPixelAt (corner.x, corner.y), talvex::ui::Palette::background);
                EXPECT_EQ (shown.getPixelAt (corner.x, corner.y), beneath.getPixelAt (corner.x, corner.y));
            }
            // Four pixels in from the left edge at half height is inside the panel, which proves
            // that the tip was painted at all and that the corners are not equal merely for want
            // of one.
            EXPECT_EQ (shown.getPixelAt (r.getX() + 4, r.getCentreY()), talvex::ui::Palette::panel);
            tip->hideTip();
        });
}

TEST (Editor, RendersSnapshotsAtTheThreeSizes)
{
    TALVEX_SKIP_WITHOUT_DISPLAY();
    TalvexProcessor processor;
    withEditor (
        processor,
        [&] (TalvexEditor& editor)
        {
            // A few controls at their places in the 960 x 600 layout, to see the scaling.
            using talvex::ui::Knob;
            using talvex::ui::RoundButton;
            auto& view = editor.getMainView();
            Knob reverbTime (processor.apvts, "rev_time", "Reverb Time", Knob::large);
            Knob depth (processor.apvts, "rev_depth", "Depth", Knob::medium);
            Knob size (processor.apvts, "rev_size", "Size", Knob::small);
            Knob duck (processor.apvts, "duck_amount", "Duck", Knob::mini);
            Knob delayTime (processor.apvts, "dly_time", "", Knob::large);
            RoundButton freeze ("Freeze", RoundButton::Kind::snowflake, talvex::ui::Palette::accentReverb);
            RoundButton tap ("TAP", RoundButton::Kind::text, talvex::ui::Palette::accentDelay);
            talvex::ui::PongToggle pong;
            // Bounds are in view units, unscaled. The reverb knob's area is 152 wide from x = 28,
            // so its middle is at 28 + 76 = 104, the x sampled below.
            const std::pair<juce::Component*, juce::Rectangle<int>> places[] = {
                { &reverbTime, { 28, 222, 152, 171 } }, { &depth, { 214, 318, 96, 115 } },
                { &size, { 174, 458, 48, 58 } },        { &duck, { 412, 282, 52, 46 } },
                { &delayTime, { 780, 222, 152, 152 } }, { &freeze, { 200, 266, 30, 30 } },
                { &tap, { 730, 266, 30, 30 } },         { &pong, { 760, 400, 80, 16 } },
            };
            for (const auto& [child, bounds] : places)
            {
                child->setBounds (bounds);
                view.addAndMakeVisible (*child);
            }
            delayTime.setValueTextOffset (-0.14f);

            for (auto sizeCase : { juce::Point<int> (960, 600), { 720, 450 }, { 1920, 1200 } })
            {
                // The controls are not touched between sizes; whatever changes in the image comes
                // from the view's transform.
                editor.setSize (sizeCase.x, sizeCase.y);
                const auto image = talvex::test::saveSnapshot (editor, "editor-" + juce::String (sizeCase.x) +
                                                                           "x" + juce::String (sizeCase.y));
                ASSERT_EQ (image.getWidth(), sizeCase.x);
                ASSERT_EQ (image.getHeight(), sizeCase.y);

                // The reverb-time cap lands where the layout puts it, scaled: its centre at
                // (104, 298) in view units.
                const auto scale = (float)sizeCase.x / 960.0f;
                // Samples 30 view units above that centre. At a width of 720 the scale is 0.75 and
                // the pixel is (78, 201); at 1920 it is (208, 536).
                const auto cap =
                    image.getPixelAt (juce::roundToInt (104.0f * scale), juce::roundToInt (268.0f * scale));
                EXPECT_GT (cap.getBlue(), cap.getGreen()); // the violet cap, not the background
            }

            // The controls are locals of this lambda, so they leave the view before they are
            // destroyed.
            for (const auto& place : places)
                view.removeChildComponent (place.first);
        });
}

TEST (Editor, SurvivesFiftyOpenCloseCyclesWhileTheHostAutomates)
{
    TALVEX_SKIP_WITHOUT_DISPLAY();
    auto processor = std::make_unique<TalvexProcessor>();
    processor->prepareToPlay (48000.0, 256);
    talvex::test::ScopedAssertionCounter assertions;

    std::atomic<bool> running{ true };
    // The thread uses the processor and the flag by reference, so both have to outlive it. It runs
    // across all the cycles, which puts parameter changes into the opening and closing of editors
    // as well as the time between.
    std::thread automation (
        [&]
        {
            auto& parameters = processor->getParameters();
            int step = 0;
            while (running.load())
            {
                // Sweeps every parameter through 17 values, 0, 1/16 and so on up to 1, so that
                // both ends of each range are reached.
                for (auto* parameter : parameters)
                    parameter->setValueNotifyingHost ((float)((step % 17) / 16.0));
                ++step;
                // A host sweeps no faster than this; a tighter loop keeps the message queue
                // from ever draining, with every control bound.
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

    for (int i = 0; i < 50; ++i)
    {
        withEditor (*processor,
                    [i] (TalvexEditor& editor)
                    {
                        // Alternates between the smallest and the largest allowed size, so that
                        // each cycle also lays out and scales while values change.
                        editor.setSize (i % 2 == 0 ? 720 : 1920, i % 2 == 0 ? 450 : 1200);
                        talvex::test::pumpMessages (5);
                    });
    }

    // The order matters: the flag lets the loop end, join waits for it, and only then are the last
    // messages pumped, with no new ones coming from the thread. A std::thread destroyed while
    // still joinable would end the whole program.
    running = false;
    automation.join();
    talvex::test::pumpMessages (20);

    // No editor may stay registered after the last close, or the processor would hold a pointer to
    // a deleted one.
    EXPECT_EQ (processor->getActiveEditor(), nullptr);
    EXPECT_EQ (assertions.count(), 0);
}
