/*
 * Drives the mode browser of the reverb and delay sections with simulated clicks, moves and keys,
 * and checks what the grid, the selector and the parameter recorder report. A click on the
 * selector opens a grid as a child of the whole view; choosing a cell, pressing the scrim or
 * Escape hides it at once, and a later message deletes it. Tests therefore pump messages before
 * they expect the grid pointer to be null or open another one. The parameterised tests run once
 * per section, further tests use a bare grid without an editor, and the last one sends keys
 * through a real window.
 */
#include "SectionsTestView.h"
#include "ui/TalvexEditor.h"

#include <gtest/gtest.h>

using namespace talvex;
using talvex::test::pumpMessages;
using talvex::test::SectionsFixture;

namespace
{
// What one section's browser must show; the same test bodies run against each row.
struct EngineCase
{
    ui::EngineSection::Kind kind;
    const char* modeID;
    const ModeInfo* modes;
    int numModes;
    juce::Rectangle<int> panel;
    const char* title;
    const char* info;
};

// Both panels are centred in a 960 by 600 view: 90 + 780 + 90 and 119 + 362 + 119. The 29 reverb
// modes need 6 rows of five and the 33 delay modes need 7, so the delay panel is one 40-pixel row
// taller. Adding a mode changes the info text, and a new row changes the panel too.
const EngineCase engineCases[] = {
    { ui::EngineSection::Kind::reverb,
      "rev_mode",
      reverbModes,
      numReverbModes,
      { 90, 119, 780, 362 },
      "REVERB MODES",
      "29 modes  \xc2\xb7  click to select  \xc2\xb7  esc to close" },
    { ui::EngineSection::Kind::delay,
      "dly_mode",
      delayModes,
      numDelayModes,
      { 90, 99, 780, 402 },
      "DELAY MODES",
      "33 modes  \xc2\xb7  click to select  \xc2\xb7  esc to close" },
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of EngineCase.
void PrintTo (const EngineCase& c, std::ostream* os)
{
    *os << c.modeID;
}

class ModeBrowserTest : public ::testing::TestWithParam<EngineCase>, protected SectionsFixture
{
protected:
    ui::EngineSection& section()
    {
        return GetParam().kind == ui::EngineSection::Kind::reverb ? view->reverbSection : view->delaySection;
    }
    ui::ModeSelector& selector() { return section().getModeSelector(); }
    // Null while no grid exists; fetch it again after pumping messages, since a closed grid is
    // deleted there and older references dangle.
    ui::ModeGrid* grid() { return selector().getGrid(); }

    juce::Point<float> selectorCentre()
    {
        // The driver takes points in the view's coordinates, so a point of a child has to be
        // converted first.
        return view->getLocalPoint (&selector(), selector().getLocalBounds().getCentre()).toFloat();
    }

    // Call only when no grid exists: the click toggles, so with a grid present, even a hidden one
    // waiting for deletion, it would close instead of open.
    ui::ModeGrid& open()
    {
        driver.click (selectorCentre());
        EXPECT_NE (grid(), nullptr);
        return *grid();
    }

    // Visibility counts as well as existence, because a closed grid lives on hidden until the
    // message loop runs.
    bool isOpen() { return grid() != nullptr && grid()->isVisible(); }
    int mode() { return juce::roundToInt (plain (GetParam().modeID)); }
};
} // namespace

TEST_P (ModeBrowserTest, OpensOverTheWholeViewWithItsPanel)
{
    auto& g = open();
    const auto& c = GetParam();
    // The grid belongs to the view and not to the small selector, which would clip it to its own
    // bounds.
    EXPECT_EQ (g.getParentComponent(), view.get());
    EXPECT_EQ (g.getBounds(), view->getLocalBounds());
    EXPECT_EQ (view->getIndexOfChildComponent (&g), view->getNumChildComponents() - 1); // in front
    EXPECT_EQ (g.getPanel(), c.panel);
    EXPECT_EQ (g.headerTitleText(), juce::String (c.title));
    // The text holds a middle dot encoded as two UTF-8 bytes, so it needs fromUTF8 and not the
    // plain constructor used for the title.
    EXPECT_EQ (g.headerInfoText(), juce::String::fromUTF8 (c.info));
    EXPECT_EQ (g.getSelectedIndex(), mode());
}

TEST_P (ModeBrowserTest, CellsFiveARowWithGapsBetween)
{
    auto& g = open();
    const auto& c = GetParam();
    const auto panel = g.getPanel();

    std::set<int> hit;
    for (int i = 0; i < c.numModes; ++i)
    {
        const auto cell = g.cellBounds (i);
        // Column i % 5 and row i / 5 step by 150 and 40, which leaves gaps of 6 around cells of
        // 144 by 34. Reverb cell 7 is in column 2, row 1: x = 90 + 18 + 300 = 408, y = 119 + 50 +
        // 40 = 209.
        EXPECT_EQ (cell, juce::Rectangle<int> (panel.getX() + 18 + (i % 5) * 150,
                                               panel.getY() + 50 + (i / 5) * 40, 144, 34));
        EXPECT_EQ (g.cellAt (cell.getTopLeft().toFloat()), i);
        EXPECT_EQ (g.cellAt ((cell.getBottomRight() - juce::Point<int> (1, 1)).toFloat()), i);
        EXPECT_EQ (g.cellAt (cell.getTopRight().toFloat()), -1);   // the 6-pixel gap
        EXPECT_EQ (g.cellAt (cell.getBottomLeft().toFloat()), -1); // the gap between rows

        // At a scale above 1 a point falls between whole units: a quarter unit past each edge.
        const auto f = cell.toFloat();
        // Left and top edges belong to the cell, right and bottom edges do not. Rounding the point
        // to whole units would wrongly accept the one a quarter unit before the left edge.
        const struct
        {
            juce::Point<float> p;
            bool inside;
        } nearEdges[] = { { { f.getX() - 0.25f, f.getCentreY() }, false },
                          { { f.getRight() - 0.25f, f.getCentreY() }, true },
                          { { f.getCentreX(), f.getY() - 0.25f }, false },
                          { { f.getCentreX(), f.getBottom() - 0.25f }, true } };
        for (const auto& e : nearEdges)
            EXPECT_EQ (g.cellAt (e.p), e.inside ? i : -1) << "cell " << i << " at " << e.p.toString();

        hit.insert (g.cellAt (cell.getCentre().toFloat()));
    }
    // As many distinct hits as modes means that no two cells answer with the same index.
    EXPECT_EQ ((int)hit.size(), c.numModes);
    // Both tables leave their last row part empty. For reverb, index 29 falls in column 4 of row
    // 5, a slot with bounds inside the panel but no mode to hit.
    EXPECT_EQ (g.cellAt (g.cellBounds (c.numModes).getCentre().toFloat()), -1); // beyond the last cell
    EXPECT_EQ (g.cellBounds (c.numModes - 1).getY(), panel.getY() + 50 + ((c.numModes - 1) / 5) * 40);
}

TEST_P (ModeBrowserTest, ClickingCellIChoosesModeIAndClosesLater)
{
    const auto& c = GetParam();
    // Counts grids in the view itself, so one left behind shows up even if the selector has
    // already forgotten it.
    const auto gridsInView = [this]
    {
        int count = 0;
        for (auto* child : view->getChildren())
            count += dynamic_cast<ui::ModeGrid*> (child) != nullptr ? 1 : 0;
        return count;
    };

    for (int i = 0; i < c.numModes; ++i)
    {
        auto& g = open();
        // Each round leaves mode i - 1 selected, so only the first can find its cell already
        // current; then no gesture may be sent.
        const int before = mode();
        // Cleared after opening, so the counts below cover the choosing click alone.
        recorder.clear();
        driver.click (view->getLocalPoint (&g, g.cellBounds (i).getCentre()).toFloat());

        EXPECT_EQ (mode(), i);
        EXPECT_EQ (selector().getCurrentIndex(), i);
        EXPECT_EQ (selector().getTooltip(), juce::String (c.modes[i].description));
        EXPECT_EQ (recorder.beginCount (c.modeID), before == i ? 0 : 1) << i;
        EXPECT_EQ (recorder.endCount (c.modeID), before == i ? 0 : 1) << i;

        // Hidden at once, deleted from the message loop, not inside its own handler.
        ASSERT_NE (grid(), nullptr);
        EXPECT_FALSE (grid()->isVisible());
        // Without this the hidden grid would still exist, and the next open() would close it
        // again.
        pumpMessages (10);
        EXPECT_EQ (grid(), nullptr);
        EXPECT_EQ (gridsInView(), 0);
    }
}

TEST_P (ModeBrowserTest, ChoosingTheCurrentModeClosesAndSendsNothing)
{
    set (GetParam().modeID, 3.0f);
    auto& g = open();
    recorder.clear();
    driver.click (view->getLocalPoint (&g, g.cellBounds (3).getCentre()).toFloat());
    EXPECT_TRUE (recorder.touchedIDs().empty());
    EXPECT_FALSE (isOpen());
    pumpMessages (10);
}

TEST_P (ModeBrowserTest, GapsHeaderAndFooterDoNothingWhileTheScrimCloses)
{
    auto& g = open();
    const auto panel = g.getPanel();
    recorder.clear();

    const auto inView = [&] (juce::Point<int> p) { return view->getLocalPoint (&g, p).toFloat(); };
    // The four points are 2 pixels into the 6-pixel gap beside cell 0, the header, the footer and
    // the panel's corner, which lies outside the cells as they start 18 in and 50 down.
    for (auto p : { g.cellBounds (0).getTopRight() + juce::Point<int> (2, 10), g.headerBounds().getCentre(),
                    g.footerBounds().getCentre(), panel.getTopLeft() + juce::Point<int> (5, 5) })
    {
        driver.click (inView (p));
        EXPECT_TRUE (isOpen()) << p.toString();
    }
    EXPECT_TRUE (recorder.touchedIDs().empty());

    // The point (20, 20) is left of and above both panels, so it lands on the scrim.
    driver.click (inView ({ 20, 20 }));
    EXPECT_FALSE (isOpen());
    EXPECT_TRUE (recorder.touchedIDs().empty());
    pumpMessages (10);
    EXPECT_EQ (grid(), nullptr);
}

TEST_P (ModeBrowserTest, EscapeClosesButModifiedEscapeIsPassedOn)
{
    auto& g = open();
    for (auto mods : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier,
                       juce::ModifierKeys::altModifier })
    {
        // Returning false leaves the key unconsumed, so JUCE can offer it to parent components.
        EXPECT_FALSE (g.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, mods, 0)));
        EXPECT_TRUE (isOpen());
    }
    EXPECT_FALSE (g.keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (isOpen());

    // From here g may only be used until messages are pumped, which is why the checks go through
    // grid().
    EXPECT_TRUE (g.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (isOpen());
    pumpMessages (10);
    EXPECT_EQ (grid(), nullptr);
}

TEST_P (ModeBrowserTest, FooterFollowsTheHoveredCell)
{
    set (GetParam().modeID, 5.0f);
    auto& g = open();
    EXPECT_EQ (g.footerIndex(), 5);
    const auto inView = [&] (juce::Point<int> p) { return view->getLocalPoint (&g, p).toFloat(); };
    // The footer shows the hovered cell if there is one and the selected mode otherwise, so it
    // must fall back to 5 after each move to the header.
    for (int cell : { 7, 0, GetParam().numModes - 1 })
    {
        driver.move (inView (g.cellBounds (cell).getCentre()));
        EXPECT_EQ (g.getHoverIndex(), cell);
        EXPECT_EQ (g.footerIndex(), cell);
        driver.move (inView (g.headerBounds().getCentre()));
        EXPECT_EQ (g.footerIndex(), 5) << "after cell " << cell;
    }

    // The pointer leaving the editor from a cell leaves no hovered cell behind.
    driver.move (inView (g.cellBounds (7).getCentre()));
    driver.exit (g);
    EXPECT_EQ (g.footerIndex(), 5);
}

TEST_P (ModeBrowserTest, SelectorClickWhileClosingClosesAgain)
{
    open();
    // Hides the grid but leaves its deletion pending, the state the next click has to cope with.
    selector().closeGrid();
    ASSERT_NE (grid(), nullptr);
    driver.click (selectorCentre()); // the hidden grid is still there: this closes, not opens
    EXPECT_FALSE (isOpen());
    pumpMessages (10);
    EXPECT_EQ (grid(), nullptr);
    driver.click (selectorCentre());
    EXPECT_TRUE (isOpen());
}

TEST_P (ModeBrowserTest, ClosingEditorWithAPendingCloseIsSafe)
{
    auto& g = open();
    driver.click (view->getLocalPoint (&g, g.cellBounds (1).getCentre()).toFloat());
    // The view goes before the posted deletion has run. Pumping afterwards gives that message its
    // chance to touch destroyed objects; the test passes by reaching its end.
    view.reset();
    pumpMessages (10);
    SUCCEED();
}

TEST_P (ModeBrowserTest, ClosingEditorWithTheGridOpenRemovesIt)
{
    open();
    // Here no close was requested, so destroying the view has to take the open grid along.
    view.reset();
    pumpMessages (10);
    SUCCEED();
}

// GoogleTest allows only letters, digits and underscores in these names, which the mode IDs
// satisfy; a case ends in /rev_mode or /dly_mode.
INSTANTIATE_TEST_SUITE_P (BothEngines, ModeBrowserTest, ::testing::ValuesIn (engineCases),
                          [] (const auto& testInfo)
                          { return juce::String (testInfo.param.modeID).toStdString(); });

TEST (ModeGrid, WithoutCallbacksClicksDoNothingAndEscapeIsPassedOn)
{
    ui::ModeGrid grid (reverbModes, numReverbModes, 0, "Reverb modes", juce::Colours::violet);
    // A bare grid has no view to size it, and the panel is placed from its size; 960 by 600 gives
    // the reverb panel used above.
    grid.setSize (960, 600);
    grid.mouseDown (test::makeMouseEvent (grid, grid.cellBounds (2).getCentre().toFloat()));
    grid.mouseDown (test::makeMouseEvent (grid, { 10.0f, 10.0f }));
    EXPECT_FALSE (grid.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));

    // With no rows and no selection, even the middle of the grid must hit nothing.
    ui::ModeGrid empty (reverbModes, 0, -1, "Reverb modes", juce::Colours::violet);
    empty.setSize (960, 600);
    EXPECT_EQ (empty.cellAt ({ 480, 300 }), -1);
    EXPECT_EQ (empty.footerIndex(), -1);
}

// At a scale above 1 a press falls between whole units of the grid: whether it chooses a cell,
// closes from the scrim or does nothing on the panel's margins is decided on its exact point.
TEST (ModeGrid, APressDecidesOnItsExactPointAtEveryEdge)
{
    ui::ModeGrid grid (reverbModes, numReverbModes, 0, "Reverb modes", juce::Colours::violet);
    grid.setSize (960, 600);
    std::vector<int> chosen;
    int closes = 0;
    grid.onSelect = [&] (int index) { chosen.push_back (index); };
    grid.onClose = [&] { ++closes; };

    const auto panel = grid.getPanel().toFloat(); // (90, 119, 780, 362)
    const auto cell = grid.cellBounds (0).toFloat();
    constexpr float q = 0.25f;
    enum Outcome
    {
        staysOpen,
        choosesCell0,
        closesIt
    };
    // Bounds include their left and top edges and exclude the right and bottom ones. The panel's
    // bottom is 119 + 362 = 481: a press at 480.75 keeps the grid open, one at 481 closes it.
    // Rounding would turn 480.75 into 481 and close it, and would turn 107.75, just left of cell
    // 0, into a hit at 108.
    const struct
    {
        juce::Point<float> at;
        Outcome outcome;
    } cases[] = {
        // The panel's left and right margins, its header and its footer, and the scrim beyond.
        { { panel.getX(), 300.0f }, staysOpen },
        { { panel.getX() - q, 300.0f }, closesIt },
        { { panel.getRight() - q, 300.0f }, staysOpen },
        { { panel.getRight(), 300.0f }, closesIt },
        { { 480.0f, panel.getY() }, staysOpen },
        { { 480.0f, panel.getY() - q }, closesIt },
        { { 480.0f, panel.getBottom() - q }, staysOpen },
        { { 480.0f, panel.getBottom() }, closesIt },
        // The first cell, beside the margin on its left and the header above it.
        { { cell.getX() - q, cell.getCentreY() }, staysOpen },
        { { cell.getRight() - q, cell.getCentreY() }, choosesCell0 },
        { { cell.getCentreX(), cell.getY() - q }, staysOpen },
        { { cell.getCentreX(), cell.getBottom() - q }, choosesCell0 },
    };

    for (const auto& c : cases)
    {
        chosen.clear();
        closes = 0;
        grid.mouseDown (test::makeMouseEvent (grid, c.at));
        // Comparing whole lists also fails if one press reports its choice twice.
        EXPECT_EQ (chosen, c.outcome == choosesCell0 ? std::vector<int>{ 0 } : std::vector<int>{})
            << c.at.toString();
        EXPECT_EQ (closes, c.outcome == closesIt ? 1 : 0) << c.at.toString();
    }
}

// The footer describes a row of the table only, whatever index it was handed.
TEST (ModeGrid, FooterShowsOnlyARowOfTheTable)
{
    // The 29 reverb modes have indices 0 to 28, so 29 is the first one past the table and shows
    // nothing, like -1.
    for (const auto& [selected, shown] : { std::pair{ -1, -1 }, { 0, 0 }, { 28, 28 }, { 29, -1 } })
    {
        ui::ModeGrid grid (reverbModes, numReverbModes, selected, "Reverb modes", juce::Colours::violet);
        EXPECT_EQ (grid.footerIndex(), shown) << selected;
    }
}

//==============================================================================
namespace
{
/** Every component of the editor that would take the keyboard focus, in the order of the tree. */
void collectFocusable (juce::Component& parent, std::vector<juce::Component*>& found)
{
    for (auto* c : parent.getChildren())
    {
        // Skips the whole subtree, as children of a hidden or disabled component cannot take the
        // focus either.
        if (!c->isShowing() || !c->isEnabled())
            continue;
        // The grid is left out because the checks below need the focus to be somewhere other than
        // on it.
        if (c->getWantsKeyboardFocus() && dynamic_cast<ui::ModeGrid*> (c) == nullptr)
            found.push_back (c);
        collectFocusable (*c, found);
    }
}
} // namespace

// The open browser takes the keyboard focus, but Tab moves it on to the controls under the
// browser. Escape closes the browser wherever in the editor the focus is, after any number of
// Tabs or on any control that takes the focus; a modified Escape still closes nothing.
TEST (ModeBrowserFocus, EscapeClosesTheBrowserWhereverTheFocusIs)
{
    TALVEX_SKIP_UNLESS_ALONE_ON_THE_DISPLAY();
    TALVEX_SKIP_WITHOUT_DISPLAY();
    TalvexProcessor processor;
    test::withEditor (
        processor,
        [&] (TalvexEditor& editor)
        {
            // Skip and ASSERT macros return from this lambda only, so anything after withEditor
            // would still run.
            if (!test::focusWindowOf (editor))
                GTEST_SKIP() << "the window system gave the test window no focus";
            // Keys sent through the peer go to the focused component and then up its parents,
            // unlike a direct keyPressed call on the grid.
            auto& peer = *editor.getPeer();
            std::vector<juce::Component*> focusable;
            collectFocusable (editor, focusable);
            ASSERT_GE (focusable.size(), 10u); // the top bar's buttons, the titles, the round buttons

            std::vector<ui::EngineSection*> sections;
            for (auto* c : editor.getMainView().getChildren())
                if (auto* section = dynamic_cast<ui::EngineSection*> (c))
                    sections.push_back (section);
            ASSERT_EQ (sections.size(), 2u);

            for (auto* section : sections)
            {
                auto& selector = section->getModeSelector();
                const auto open = [&]
                {
                    selector.openGrid();
                    // The argument false asks whether the grid itself has the focus, not one of
                    // its children.
                    EXPECT_TRUE (selector.getGrid()->hasKeyboardFocus (false));
                };
                const auto escapeCloses = [&] (const juce::String& where)
                {
                    SCOPED_TRACE (where);
                    const auto* focused = juce::Component::getCurrentlyFocusedComponent();
                    // Shows that the focus really left the grid; otherwise Escape would reach it
                    // directly and the round would prove nothing.
                    EXPECT_NE (focused, selector.getGrid());
                    EXPECT_TRUE (editor.isParentOf (focused));

                    // The modified key goes first, while the grid is still open to show that it
                    // stays so.
                    peer.handleKeyPress (
                        juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0));
                    EXPECT_TRUE (selector.getGrid()->isVisible());
                    EXPECT_TRUE (peer.handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)));
                    EXPECT_FALSE (selector.getGrid()->isVisible());
                    // Lets the pending deletion run, so the next round opens a fresh grid.
                    test::pumpMessages (10);
                    EXPECT_EQ (selector.getGrid(), nullptr);
                };

                // Every count starts from a newly opened grid that holds the focus, so Escape is
                // tried after each stop along the Tab order and not just at its end.
                for (size_t tabs = 1; tabs <= focusable.size(); ++tabs)
                {
                    open();
                    for (size_t i = 0; i < tabs; ++i)
                        peer.handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey));
                    escapeCloses (juce::String ((int)tabs) + " tabs");
                }

                // Reaches each listed control directly, whether or not the Tab order visits it.
                for (auto* control : focusable)
                {
                    open();
                    control->grabKeyboardFocus();
                    // The dynamic type is added so that a failure can be traced to its control
                    // even when the name is empty.
                    escapeCloses (control->getName() + " " + typeid (*control).name());
                }
            }
        });
}
