/*
 * Drives a top bar with posted clicks, mouse events and dialog results, then checks its texts,
 * menu and dialogs against the preset manager, the processor and the files on disk. The fixture
 * gives a test a fresh processor and preset folder, and withBar() lends it a bar for the length of
 * one callback. Clicks and dialog results take effect through the message loop, so the helpers
 * pump it before the checks read anything. Manager indices count from 0, with -1 for "Init", while
 * menu ids are one higher because 0 means a dismissed menu.
 */
#include "presets/PresetManager.h"
#include "tests/support/EditorHelpers.h"
#include "tests/support/ProcessorHelpers.h"
#include "tests/support/ScopedPresetFolder.h"
#include "ui/Palette.h"
#include "ui/TalvexEditor.h"
#include "ui/TopBar.h"

#include <gtest/gtest.h>

using talvex::test::makeMouseEvent;
using talvex::test::pumpMessages;
using talvex::test::setPlainValue;
using talvex::ui::TopBar;

namespace
{
// Top-level windows alone are searched, which is where dialogs live. The pointers are not owned
// and go stale once their window is dismissed, so take a new list after pumping messages.
std::vector<juce::AlertWindow*> alertWindowsOnDesktop()
{
    std::vector<juce::AlertWindow*> found;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* w = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            found.push_back (w);
    return found;
}

/** Ends a dialog with a button's result, as a press would, and lets JUCE run its callback. */
void dismiss (juce::AlertWindow& window, int result)
{
    // JUCE delivers the modal result asynchronously, so without the pumping below the callback
    // would not have run when the caller checks its effects.
    window.exitModalState (result);
    pumpMessages (30);
}

/** A top bar on an editor that is on the desktop (the bar's dialogs go there too), over a
    processor whose user presets live in a temporary folder. */
struct TopBarFixture : public ::testing::Test
{
    // Declared before the processor so that it is destroyed after it; the manager's folder thus
    // stays valid for the processor's whole life.
    talvex::test::ScopedPresetFolder presets;
    std::unique_ptr<TalvexProcessor> processor = talvex::test::makePreparedProcessor();
    TopBar* bar = nullptr;

    TopBarFixture() { processor->presetManager->setUserPresetFolder (presets.folder()); }

    // A skip raised in SetUp keeps the test body from running.
    void SetUp() override { TALVEX_SKIP_WITHOUT_DISPLAY(); }

    ~TopBarFixture() override
    {
        // Closes what a test leaves open, such as the warning in FailedSaveShowsTheWarning, so
        // that it is not counted by the next test. The loop runs over a copied list, so windows
        // may leave the desktop meanwhile.
        for (auto* w : alertWindowsOnDesktop())
            dismiss (*w, 0);
    }

    // Runs body while the bar exists; bar is null before and after. A failed ASSERT in body
    // returns from body alone, so the bar is still deleted ahead of the editor, and the test goes
    // on after withBar().
    void withBar (const std::function<void()>& body)
    {
        talvex::test::withEditor (*processor,
                                  [&] (TalvexEditor& editor)
                                  {
                                      auto owned = std::make_unique<TopBar> (*processor);
                                      bar = owned.get();
                                      editor.addAndMakeVisible (*bar);
                                      // The bounds expected in LaysOutItsChildren hold for this
                                      // size.
                                      bar->setBounds (0, 0, 960, 54);
                                      body();
                                      owned.reset();
                                      bar = nullptr;
                                  });
    }

    talvex::PresetManager& manager() { return *processor->presetManager; }
    // Reads the button rather than the manager, so it shows whether the bar has caught up with the
    // manager.
    juce::String shownName() const { return bar->getPresetNameButton().getButtonText(); }

    void click (juce::Button& b)
    {
        // triggerClick() posts a message instead of calling the handler, hence the pumping.
        b.triggerClick();
        pumpMessages (30);
    }

    // Half 0 presses 5 px from the left edge, any other value 5 px from the right: x is 67 on a
    // switch 72 wide. The handler is called directly, so no pumping is needed.
    void pressSlotHalf (int half)
    {
        auto& slotSwitch = bar->getSlotSwitch();
        const float x = half == 0 ? 5.0f : (float)slotSwitch.getWidth() - 5.0f;
        slotSwitch.mouseDown (makeMouseEvent (slotSwitch, { x, 10.0f }));
    }

    // The reference holds until the dialog is dismissed or the bar is deleted.
    juce::AlertWindow& openSaveDialog()
    {
        click (bar->getSaveButton());
        auto* dialog = bar->getSaveDialog();
        EXPECT_NE (dialog, nullptr);
        return *dialog;
    }

    // Result 1 confirms the dialog and 0 cancels it. The text goes in as given, so trimming and
    // checking it are left to the bar.
    void saveAs (const juce::String& typed)
    {
        auto& dialog = openSaveDialog();
        dialog.getTextEditor ("name")->setText (typed);
        dismiss (dialog, 1);
    }

    // File names with their extension, subfolders left out. A folder that does not exist yet gives
    // an empty list.
    juce::StringArray userFiles() const
    {
        juce::StringArray names;
        for (const auto& f : presets.folder().findChildFiles (juce::File::findFiles, false))
            names.add (f.getFileName());
        return names;
    }
};
} // namespace

TEST_F (TopBarFixture, LaysOutItsChildren)
{
    withBar (
        [&]
        {
            const struct
            {
                juce::Component& c;
                juce::Rectangle<int> bounds;
            } cases[] = {
                { bar->getPresetNameButton(), { 300, 12, 250, 30 } },
                { bar->getPrevButton(), { 551, 12, 34, 30 } },
                { bar->getNextButton(), { 586, 12, 34, 30 } },
                { bar->getSaveButton(), { 628, 12, 30, 30 } },
                { bar->getSlotSwitch(), { 806, 12, 72, 30 } },
                { bar->getCopyButton(), { 886, 12, 56, 30 } },
            };
            for (const auto& c : cases)
                EXPECT_EQ (c.c.getBounds(), c.bounds) << c.c.getName();
            // The name button and both arrows fill this box with gaps of one pixel: 300 + 250 =
            // 550 and previous starts at 551, which ends at 585, and next runs from 586 to 620 =
            // 300 + 320.
            EXPECT_EQ (bar->getNameBox(), juce::Rectangle<int> (300, 12, 320, 30));
        });
}

TEST_F (TopBarFixture, MenuListsInitThenEveryBankWithIdsAndTicks)
{
    presets.folder().createDirectory();
    presets.folder()
        .getChildFile ("Mine.talvexpreset")
        .replaceWithText ("<TalvexPreset name=\"Mine\" bank=\"User\" version=\"1\"><PARAMS/></TalvexPreset>");
    // The file was written after the manager was given the folder, so it has to scan again before
    // the entry exists.
    manager().refreshUserPresets();
    const auto& entries = manager().getEntries();
    ASSERT_GT (entries.size(), 1u);
    // User presets come last, which is why the last entry is expected to be "Mine" further down.
    EXPECT_EQ (entries.back().bank, "User");

    // Builds the menu anew and compares it with the entries; current is the index that should be
    // ticked, or -1 for "Init". It reads bar when called, so it must be called inside withBar().
    const auto check = [&] (int current)
    {
        SCOPED_TRACE (current);
        const auto menu = bar->buildPresetMenu();
        juce::PopupMenu::MenuItemIterator items (menu);

        ASSERT_TRUE (items.next());
        EXPECT_EQ (items.getItem().itemID, TopBar::initItemId);
        EXPECT_EQ (items.getItem().text, "Init");
        EXPECT_TRUE (items.getItem().isEnabled);
        EXPECT_EQ (items.getItem().isTicked, current < 0);
        ASSERT_TRUE (items.next());
        EXPECT_TRUE (items.getItem().isSeparator);

        juce::StringArray banks;
        int seen = 0;
        while (items.next())
        {
            const auto& bank = items.getItem();
            ASSERT_NE (bank.subMenu, nullptr);
            banks.add (bank.text);

            bool holdsCurrent = false;
            int previousIndex = -1;
            // Entry ids start at 1, so id 5 is entry 4. The previous index starts again at -1 for
            // each bank, which lets a bank begin at any entry.
            juce::PopupMenu::MenuItemIterator inBank (*bank.subMenu);
            while (inBank.next())
            {
                const auto& item = inBank.getItem();
                const int index = item.itemID - 1;
                // Strictly rising indices rule out a preset listed twice in a bank. Together with
                // the bank check and the total at the end, this shows that no entry is missing or
                // repeated.
                ASSERT_GT (index, previousIndex) << "list order";
                ASSERT_LT (index, (int)entries.size());
                EXPECT_EQ (item.text, entries[(size_t)index].name);
                EXPECT_EQ (entries[(size_t)index].bank, bank.text);
                EXPECT_EQ (item.isTicked, index == current);
                holdsCurrent = holdsCurrent || index == current;
                previousIndex = index;
                ++seen;
            }
            // The tick on a bank leads the user to the current preset, so it must be absent from
            // the other banks and, while "Init" is shown, from all of them.
            EXPECT_EQ (bank.isTicked, holdsCurrent) << bank.text;
        }
        EXPECT_EQ (banks, manager().bankNames());
        EXPECT_EQ (seen, (int)entries.size());
    };

    withBar (
        [&]
        {
            check (-1);

            bar->presetMenuFinished (0 + 1); // id 1 is entry 0
            EXPECT_EQ (manager().getCurrentIndex(), 0);
            EXPECT_EQ (shownName(), entries[0].name);
            check (0);

            const int last = (int)entries.size() - 1;
            // The id for the last entry equals the number of entries: with 5 entries, last is 4
            // and its id is 5.
            bar->presetMenuFinished (last + 1);
            EXPECT_EQ (shownName(), "Mine");
            check (last);

            bar->presetMenuFinished (0); // dismissed
            EXPECT_EQ (manager().getCurrentIndex(), last);

            bar->presetMenuFinished (TopBar::initItemId);
            EXPECT_EQ (manager().getCurrentIndex(), -1);
            EXPECT_EQ (shownName(), "Init");
            check (-1);
        });
}

TEST_F (TopBarFixture, PreviousAndNextWrapAround)
{
    const int n = (int)manager().getEntries().size();
    // The cases step between 2, 3 and 4, so index 4 must exist.
    ASSERT_GT (n, 4);

    // Stepping goes round the presets and leaves "Init" out: next from the last gives 0, not -1.
    // From "Init", next gives the first preset and previous the last.
    const struct
    {
        int from; // -1: "Init"
        bool next;
        int expected;
    } cases[] = { { n - 1, true, 0 },   { 0, false, n - 1 }, { -1, true, 0 },
                  { -1, false, n - 1 }, { 3, true, 4 },      { 3, false, 2 } };

    withBar (
        [&]
        {
            for (const auto& c : cases)
            {
                // The load goes straight to the manager and the bar is not refreshed, so the click
                // has to step from the manager's index and not from the name on show.
                if (c.from < 0)
                    manager().loadInit();
                else
                    manager().loadPreset (c.from);

                click (c.next ? bar->getNextButton() : bar->getPrevButton());
                EXPECT_EQ (manager().getCurrentIndex(), c.expected)
                    << c.from << (c.next ? " next" : " previous");
                EXPECT_EQ (shownName(), manager().getEntries()[(size_t)c.expected].name);
            }
        });
}

TEST_F (TopBarFixture, SlotSwitchAndCopyButton)
{
    withBar (
        [&]
        {
            auto& copy = bar->getCopyButton();
            EXPECT_EQ (copy.getButtonText(), "A>B");
            EXPECT_EQ (copy.getTooltip(), "Copy A to B");

            // Pressing the half already shown must leave the slot alone; a switch that merely
            // toggled would go to B here.
            pressSlotHalf (0); // "A" while A is shown
            EXPECT_EQ (processor->currentSlot, 0);

            pressSlotHalf (1);
            EXPECT_EQ (processor->currentSlot, 1);
            EXPECT_EQ (bar->getSlotSwitch().getSlot(), 1);
            EXPECT_EQ (copy.getButtonText(), "B>A");
            EXPECT_EQ (copy.getTooltip(), "Copy B to A");

            // B>A copies the live settings into A, which switching back then brings in.
            setPlainValue (*processor, "mix", 12.0f);
            click (copy);
            // Makes the live value differ from the copy. The 12 read after switching back can then
            // come from slot A alone, since the live mix was 88 just before.
            setPlainValue (*processor, "mix", 88.0f);
            pressSlotHalf (0);
            EXPECT_EQ (processor->currentSlot, 0);
            EXPECT_NEAR (processor->apvts.getRawParameterValue ("mix")->load(), 12.0f, 0.01f);
            EXPECT_EQ (copy.getButtonText(), "A>B");
        });
}

TEST_F (TopBarFixture, RefreshShowsANameChangedElsewhere)
{
    withBar (
        [&]
        {
            manager().loadPreset (2);
            // Loading through the manager does not reach the button by itself; the bar takes up
            // the name in refresh().
            EXPECT_EQ (shownName(), "Init");
            bar->refresh();
            EXPECT_EQ (shownName(), manager().getEntries()[2].name);
        });
}

//==============================================================================
TEST_F (TopBarFixture, OnlyOneSaveDialogAndItStartsEmptyWhileInitIsShown)
{
    withBar (
        [&]
        {
            auto& dialog = openSaveDialog();
            EXPECT_EQ (dialog.getName(), "Save Preset");
            EXPECT_EQ (dialog.getTextEditorContents ("name"), "");
            EXPECT_TRUE (dialog.isCurrentlyModal());

            // A triggered click does not pass through mouse input, so the modal dialog does not
            // block it. The bar itself has to keep a second dialog from opening.
            click (bar->getSaveButton());
            EXPECT_EQ (bar->getSaveDialog(), &dialog);
            EXPECT_EQ (alertWindowsOnDesktop().size(), 1u);

            dismiss (dialog, 0);
            EXPECT_EQ (bar->getSaveDialog(), nullptr);
            EXPECT_TRUE (alertWindowsOnDesktop().empty());

            manager().loadPreset (1);
            bar->refresh();
            auto& named = openSaveDialog();
            EXPECT_EQ (named.getTextEditorContents ("name"), manager().getEntries()[1].name);
            talvex::test::saveSnapshot (named, "save-dialog");
            dismiss (named, 0);
        });
}

// The dialog opens with the keyboard in its name field and the old name selected, so what is
// typed at once replaces it; while "Init" is shown the empty field still takes the typing.
struct SaveDialogFocus : public TopBarFixture
{
};

TEST_F (SaveDialogFocus, TypingAtOnceReplacesTheOldName)
{
    TALVEX_SKIP_UNLESS_ALONE_ON_THE_DISPLAY();
    withBar (
        [&]
        {
            for (const bool named : { true, false })
            {
                SCOPED_TRACE (named ? "a preset shown" : "Init shown");
                if (named)
                    manager().loadPreset (1);
                else
                    manager().loadInit();
                bar->refresh();

                auto& dialog = openSaveDialog();
                // Without window focus the key checks mean nothing. The skip leaves this callback
                // alone, and withBar() then deletes the bar and the open dialog with it.
                if (!dialog.getPeer()->isFocused())
                    GTEST_SKIP() << "the window system gave the dialog no focus";
                auto* field = dialog.getTextEditor ("name");
                const auto oldName = named ? manager().getEntries()[1].name : juce::String();
                EXPECT_EQ (field->getText(), oldName);
                EXPECT_TRUE (field->hasKeyboardFocus (false));
                // While "Init" is shown the name is empty, so the expected selection is the empty
                // range from 0 to 0.
                EXPECT_EQ (field->getHighlightedRegion(), juce::Range<int> (0, oldName.length()));

                // Keys go in through the window's peer, which passes them to the focused
                // component, so they reach the field just when it has the focus. The first key
                // replaces the selection; without one, the old name would remain beside "Hall".
                for (auto c : juce::String ("Hall"))
                    dialog.getPeer()->handleKeyPress (juce::KeyPress ((int)c, {}, c));
                EXPECT_EQ (field->getText(), "Hall");
                dismiss (dialog, 0);
            }
        });
}

TEST_F (TopBarFixture, SavingWritesAFileThatThenAppearsInTheMenu)
{
    withBar (
        [&]
        {
            // The outer spaces must be gone from both the file name and the shown name, while the
            // inner one stays.
            saveAs ("  My Space  ");

            EXPECT_TRUE (alertWindowsOnDesktop().empty());
            EXPECT_EQ (userFiles(), juce::StringArray ("My Space.talvexpreset"));
            EXPECT_EQ (shownName(), "My Space");

            const auto menu = bar->buildPresetMenu();
            // The second argument makes the iterator enter submenus, where the presets are; the
            // top level holds "Init" and the banks.
            juce::PopupMenu::MenuItemIterator items (menu, true);
            bool listedAndTicked = false;
            while (items.next())
                listedAndTicked =
                    listedAndTicked || (items.getItem().text == "My Space" && items.getItem().isTicked);
            EXPECT_TRUE (listedAndTicked);
        });
}

TEST_F (TopBarFixture, BlankNameOrCancelSavesNothingAndSaysNothing)
{
    withBar (
        [&]
        {
            // Confirmed with result 1, yet a name of spaces counts as no name: nothing is written
            // and no warning appears, just as with a cancel.
            saveAs ("   ");
            EXPECT_TRUE (alertWindowsOnDesktop().empty());

            auto& dialog = openSaveDialog();
            dialog.getTextEditor ("name")->setText ("Kept Out");
            dismiss (dialog, 0);

            EXPECT_TRUE (userFiles().isEmpty());
            EXPECT_EQ (shownName(), "Init");
        });
}

TEST_F (TopBarFixture, FailedSaveShowsTheWarning)
{
    withBar (
        [&]
        {
            // Nothing of this name is left once it is made a legal file name.
            saveAs ("///");

            const auto windows = alertWindowsOnDesktop();
            // An ASSERT, because windows[0] is read next. The save dialog bears the same title, so
            // the description and the null getSaveDialog() tell the two apart.
            ASSERT_EQ (windows.size(), 1u);
            EXPECT_EQ (windows[0]->getName(), "Save Preset");
            EXPECT_TRUE (windows[0]->getDescription().contains ("Could not save the preset."));
            EXPECT_EQ (bar->getSaveDialog(), nullptr);
            EXPECT_EQ (shownName(), "Init");
        });
}

TEST_F (TopBarFixture, DeletingTheBarWithTheDialogOpenLeavesNothingBehind)
{
    // SafePointer turns null when its component is deleted, so it can be checked after the bar has
    // gone.
    juce::Component::SafePointer<juce::AlertWindow> dialog;
    withBar (
        [&]
        {
            dialog = &openSaveDialog();
            dialog->getTextEditor ("name")->setText ("Never Saved");
        });
    pumpMessages (30);

    EXPECT_EQ (dialog, nullptr);
    EXPECT_TRUE (alertWindowsOnDesktop().empty());
    // A modal component left behind would go on blocking input to other windows.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_TRUE (userFiles().isEmpty());
}

TEST_F (TopBarFixture, ClosingTheEditorWithTheDialogOpenLeavesNothingBehind)
{
    juce::Component::SafePointer<juce::AlertWindow> dialog;
    // Uses the editor's own top bar, so the dialog's life is tied to the editor here; the
    // fixture's bar stays null.
    talvex::test::withEditor (
        *processor,
        [&] (TalvexEditor& editor)
        {
            editor.getMainView().getTopBar().getSaveButton().triggerClick();
            pumpMessages (30);
            dialog = editor.getMainView().getTopBar().getSaveDialog();
            ASSERT_NE (dialog, nullptr);
            // A window on the desktop has no parent to inherit its look from, so its colours are
            // checked on the dialog itself.
            EXPECT_EQ (dialog->getLookAndFeel().findColour (juce::AlertWindow::backgroundColourId),
                       talvex::ui::Palette::panel);
        });
    pumpMessages (30);

    EXPECT_EQ (dialog, nullptr);
    EXPECT_TRUE (alertWindowsOnDesktop().empty());
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST_F (TopBarFixture, PresetNameOpensTheMenuAndADismissedMenuChangesNothing)
{
    withBar (
        [&]
        {
            manager().loadPreset (2);
            bar->refresh();
            click (bar->getPresetNameButton());
            // Returns true when a menu was open, which proves that the click opened one.
            EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
            pumpMessages (30);
            EXPECT_EQ (manager().getCurrentIndex(), 2);

            // A menu still open when the bar goes is ignored when it closes.
            click (bar->getPresetNameButton());
        });
    // JUCE may already have closed it on its own timer once the bar went; either way it must
    // not act on the manager.
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages (30);
    EXPECT_EQ (manager().getCurrentIndex(), 2);
}
