#include "ui/TalvexEditor.h"

#include "core/TalvexProcessor.h"
#include "ui/Palette.h"

TalvexEditor::TalvexEditor (TalvexProcessor& p)
    : juce::AudioProcessorEditor (p)
    , mainView (p)
    , tooltipWindow (this, 600)
{
    setLookAndFeel (&lookAndFeel);
    tooltipWindow.setLookAndFeel (&lookAndFeel);
    // JUCE makes its tooltip window opaque, so nothing would be drawn behind the rounded tip's
    // corners.
    tooltipWindow.setOpaque (false);
    addAndMakeVisible (mainView);

    setResizable (true, true);
    setResizeLimits (720, 450, 1920, 1200);
    if (auto* sizeRules = getConstrainer())
        sizeRules->setFixedAspectRatio ((double)designWidth / (double)designHeight);

    setSize (designWidth, designHeight);
}

TalvexEditor::~TalvexEditor()
{
    // An open menu holds on to our look-and-feel; close it before that goes.
    juce::PopupMenu::dismissAllActiveMenus();

    tooltipWindow.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

void TalvexEditor::paint (juce::Graphics& g)
{
    // The main view paints every pixel it covers in full with opaque colour: filling them first
    // would only be painted over. Edge pixels that it covers in part still get the fill.
    if (mainView.usesPaintShortcuts() && mainView.isVisible())
        g.excludeClipRegion (talvex::ui::largestIntegerWithin (
            mainView.getBounds().toFloat().transformedBy (mainView.getTransform())));

    g.fillAll (talvex::ui::Palette::background);
}

void TalvexEditor::resized()
{
    // Hosts briefly size editors to 0; a zero scale would make the transform singular.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    const auto scale = (float)getWidth() / (float)designWidth;
    mainView.setTransform (juce::AffineTransform::scale (scale, scale));
    mainView.setBounds (0, 0, designWidth, designHeight);
}
